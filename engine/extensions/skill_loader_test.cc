/*
 * Exercises `SkillLoader` on real folders below a temporary directory and checks both its answers
 * and its log lines. A typical test writes SKILL.md files, registers their folders, clears the
 * captured log, makes the call in question and compares what was logged since. Reading is lazy:
 * adding, reloading or a change on disk marks a folder, and the next listing reads it, so tests
 * that count readings must list once to use up earlier marks. The parameterised tests at the end
 * need no folders and compare the context text written for skills built in memory.
 */
#include "extensions/skill_loader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "extensions/skill_list_json.h"
#include "testing/log_capture.h"
#include "testing/temp_dir.h"

namespace borvik {
namespace {

namespace fs = std::filesystem;

// A skill described by its names alone.
SkillMetadata Skill(std::string name, std::string description, std::string key) {
  // Fields not set here keep their defaults, so the skill is enabled and has an empty `rootDir`.
  SkillMetadata skill;
  skill.name = std::move(name);
  skill.description = std::move(description);
  skill.skillKey = std::move(key);
  return skill;
}

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// An upper bound, not a fixed delay: `ListUntil` returns as soon as its condition holds, so the
// full five seconds pass only when a test is about to fail.
constexpr std::chrono::seconds kWatchWait(5);

// `extra` lands directly before the closing `---`, so it must consist of whole lines that each end
// in a newline, as in "os: [linux]\n".
std::string SkillText(const std::string& name, const std::string& description, const std::string& extra = "") {
  return "---\nname: " + name + "\ndescription: " + description + "\n" + extra + "---\nUse " + name + ".\n";
}

// Keeps the order of the list, so comparing the result with `ElementsAre` checks the order of the
// skills as well as their names.
std::vector<std::string> Names(const std::vector<SkillMetadata>& skills) {
  std::vector<std::string> names;
  for (const SkillMetadata& skill : skills) names.push_back(skill.name);
  return names;
}

class SkillLoaderTest : public ::testing::Test {
 protected:
  // `log_` is declared before `loader_` and therefore already exists when its logger is handed
  // over here.
  SkillLoaderTest() : loader_(log_.logger()) {}

  // A skill folder below the temporary directory; returns its path.
  std::string MakeSkill(const std::string& folder, const std::string& text) {
    // The path is resolved because the loader reports resolved paths; if the temporary directory
    // itself lay behind a link, the plain path would not match its log lines and listings.
    return fs::canonical(dir_.WriteFile(folder + "/SKILL.md", text).parent_path()).string();
  }

  fs::path Base() const { return fs::canonical(dir_.path()); }

  // Counts the lines that contain `text`, not its occurrences: a line holding it twice counts
  // once.
  int CountLines(const std::string& text) const {
    const auto lines = log_.Lines();
    return static_cast<int>(std::count_if(lines.begin(), lines.end(),
                                          [&](const std::string& line) { return line.find(text) != std::string::npos; }));
  }

  // Lists until `done` holds or the wait runs out; the watcher reports on its own thread.
  bool ListUntil(const std::function<bool(const std::vector<SkillMetadata>&)>& done) {
    // The steady clock keeps the wait at its length even if the system time is changed meanwhile.
    const auto deadline = std::chrono::steady_clock::now() + kWatchWait;
    while (std::chrono::steady_clock::now() < deadline) {
      // Each round makes a new listing, and that listing is what reads a marked folder; waiting
      // without listing would never show a change.
      if (done(loader_.GetAllSkills())) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  testing::TempDir dir_;  // outlives the loader, so its watchers end before the folders go
  testing::LogCapture log_;
  SkillLoader loader_;
};

// Each refused path must leave exactly one warning and no registration. A path to a plain file is
// reported like a missing directory, and "odd/" appears in its warning without the trailing slash.
TEST_F(SkillLoaderTest, RefusesWhatIsNoSkillFolder) {
  const fs::path base = Base();
  const std::string file = fs::canonical(dir_.WriteFile("file.txt", "x")).string();
  fs::create_directories(base / "empty");
  // Here SKILL.md is itself a directory, which shows that an entry of that name is not enough to
  // make a skill folder.
  fs::create_directories(base / "odd/SKILL.md");
  struct Case {
    std::string path;
    std::string warning;
  };
  const Case cases[] = {
      {"", "Cannot add skill directory '': directory does not exist"},
      {(base / "missing").string(), "Cannot add skill directory '" + (base / "missing").string() +
                                        "': directory does not exist"},
      {file, "Cannot add skill directory '" + file + "': directory does not exist"},
      {(base / "empty").string(), "Cannot add skill directory '" + (base / "empty").string() + "': SKILL.md not found"},
      {(base / "odd/").string(), "Cannot add skill directory '" + (base / "odd").string() + "': SKILL.md not found"},
  };
  for (const Case& c : cases) {
    // Without clearing, the warnings of earlier cases would pile up and `ElementsAre`, which
    // demands exactly one line, would fail from the second case on.
    log_.Clear();
    EXPECT_FALSE(loader_.AddSkillDirectory(c.path)) << c.path;
    EXPECT_THAT(log_.Lines(), ElementsAre("[warning] " + c.warning));
  }
  EXPECT_THAT(loader_.GetSkillDirectories(), IsEmpty());
  EXPECT_THAT(loader_.GetAllSkills(), IsEmpty());
}

TEST_F(SkillLoaderTest, SameFolderIsRegisteredOnce) {
  const std::string folder = MakeSkill("pdf", SkillText("pdf", "Reads PDFs"));
  fs::create_directory_symlink(folder, Base() / "link");
  ASSERT_TRUE(loader_.AddSkillDirectory(folder));
  EXPECT_TRUE(log_.Contains("[info] Skill directory registered: " + folder));
  // Four spellings of one folder: the same text, a trailing slash, a detour through "..", and a
  // link. Each must be recognised as the registered folder, and the warning names the resolved
  // path rather than the spelling given.
  for (const std::string& other : {folder, folder + "/", folder + "/../pdf", (Base() / "link").string()}) {
    log_.Clear();
    EXPECT_FALSE(loader_.AddSkillDirectory(other)) << other;
    EXPECT_THAT(log_.Lines(), ElementsAre("[warning] Skill directory already registered: " + folder));
  }
  EXPECT_THAT(loader_.GetSkillDirectories(), ElementsAre(folder));
}

// The link is a parent of the skill folder here, not the folder itself, so the whole path has to
// be resolved and not just its last part.
TEST_F(SkillLoaderTest, LinkedFolderIsKnownByItsResolvedPath) {
  const std::string folder = MakeSkill("real/pdf", SkillText("pdf", "Reads PDFs"));
  fs::create_directory_symlink(Base() / "real", Base() / "alias");
  ASSERT_TRUE(loader_.AddSkillDirectory((Base() / "alias/pdf").string()));
  EXPECT_THAT(loader_.GetSkillDirectories(), ElementsAre(folder));
  EXPECT_EQ(loader_.GetAllSkills().at(0).rootDir, folder);

  EXPECT_TRUE(loader_.RemoveSkillDirectory((Base() / "alias/pdf").string()));
  EXPECT_TRUE(log_.Contains("[info] Skill directory removed: " + folder));
  // Added again through the link so that the removal below can use the resolved path: either
  // spelling must remove what the other registered.
  ASSERT_TRUE(loader_.AddSkillDirectory((Base() / "alias/pdf").string()));
  EXPECT_TRUE(loader_.RemoveSkillDirectory(folder));
  EXPECT_THAT(loader_.GetSkillDirectories(), IsEmpty());
}

// Removal reports an unknown folder through its return value alone, whereas adding a bad folder
// also logs a warning.
TEST_F(SkillLoaderTest, RemovingWhatIsNotRegisteredSaysNothing) {
  const std::string folder = MakeSkill("pdf", SkillText("pdf", "Reads PDFs"));
  log_.Clear();
  EXPECT_FALSE(loader_.RemoveSkillDirectory(""));
  EXPECT_FALSE(loader_.RemoveSkillDirectory(folder));
  EXPECT_THAT(log_.Lines(), IsEmpty());
}

// "review" is registered before "pdf", against alphabetical order, so a listing sorted by name or
// path would fail.
TEST_F(SkillLoaderTest, ListsInRegistrationOrderAsTheApplicationSeesThem) {
  const std::string review = MakeSkill("review", SkillText("Contract review", "Reviews <contracts> & deeds",
                                                           "skillKey: contract-review\n"));
  const std::string pdf = MakeSkill("pdf", SkillText("pdf", "Reads PDFs"));
  ASSERT_TRUE(loader_.AddSkillDirectory(review));
  ASSERT_TRUE(loader_.AddSkillDirectory(pdf));
  ASSERT_TRUE(loader_.SetSkillEnabled("pdf", false));

  // The whole text is compared, which fixes the alphabetical order of the keys, the unescaped `<`,
  // `>` and `&`, and the presence of the disabled skill with "enabled" false.
  const std::string expected =
      R"({"count":2,"directories":[")" + review + R"(",")" + pdf + R"("],"directoryCount":2,"skills":[)" +
      R"({"description":"Reviews <contracts> & deeds","enabled":true,"name":"Contract review","path":")" + review +
      R"(/SKILL.md","rootDir":")" + review + R"(","skillKey":"contract-review"},)" +
      R"({"description":"Reads PDFs","enabled":false,"name":"pdf","path":")" + pdf + R"(/SKILL.md","rootDir":")" +
      pdf + R"(","skillKey":""}]})";
  EXPECT_EQ(SkillListToJson(loader_.GetSkillDirectories(), loader_.GetAllSkills()).dump(), expected);
  EXPECT_EQ(SkillListToJson({}, {}).dump(), R"({"count":0,"directories":[],"directoryCount":0,"skills":[]})");
  // Bytes that are not valid UTF-8 must not make the dump fail: the lone \xFF and the cut-off
  // sequence \xC3 each become the replacement character, bytes EF BF BD. The path is plain
  // "SKILL.md" because the root directory it is joined to is empty.
  EXPECT_EQ(SkillListToJson({"/a\xFF"}, {Skill("n\xC3", "d", "")}).dump(),
            "{\"count\":1,\"directories\":[\"/a\xEF\xBF\xBD\"],\"directoryCount\":1,\"skills\":[{\"description\":\"d\","
            "\"enabled\":true,\"name\":\"n\xEF\xBF\xBD\",\"path\":\"SKILL.md\",\"rootDir\":\"\",\"skillKey\":\"\"}]}");
}

TEST_F(SkillLoaderTest, DisabledSkillIsListedButNotOffered) {
  const std::string pdf = MakeSkill("pdf", SkillText("pdf", "Reads PDFs"));
  const std::string docx = MakeSkill("docx", SkillText("docx", "Writes documents"));
  ASSERT_TRUE(loader_.AddSkillDirectory(pdf));
  ASSERT_TRUE(loader_.AddSkillDirectory(docx));

  log_.Clear();
  EXPECT_TRUE(loader_.SetSkillEnabled("pdf", false));
  EXPECT_TRUE(log_.Contains("[info] Skill 'pdf' disabled"));
  const auto all = loader_.GetAllSkills();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_FALSE(all[0].enabled);
  EXPECT_TRUE(all[1].enabled);
  // Cleared so that the debug line checked below can only come from `GetSkills`, the call that
  // leaves disabled skills out.
  log_.Clear();
  EXPECT_THAT(Names(loader_.GetSkills()), ElementsAre("docx"));
  EXPECT_TRUE(log_.Contains("[debug] Skipped disabled skill: pdf"));

  // The folder path serves as an identifier as well as the name, and the log line repeats the
  // identifier as it was given.
  EXPECT_TRUE(loader_.SetSkillEnabled(pdf, true));
  EXPECT_TRUE(log_.Contains("[info] Skill '" + pdf + "' enabled"));
  EXPECT_THAT(Names(loader_.GetSkills()), ElementsAre("pdf", "docx"));
}

TEST_F(SkillLoaderTest, SwitchingToTheCurrentStateChangesNothing) {
  ASSERT_TRUE(loader_.AddSkillDirectory(MakeSkill("pdf", SkillText("pdf", "Reads PDFs"))));
  // This listing uses up the mark left by the registration. Without it the listing further down
  // would read the folder anyway, and the count of zero would fail whatever the switch did.
  loader_.GetAllSkills();
  log_.Clear();
  // True here means that the skill was found, not that its state changed.
  EXPECT_TRUE(loader_.SetSkillEnabled("pdf", true));
  EXPECT_THAT(log_.Lines(), IsEmpty());
  loader_.GetAllSkills();
  EXPECT_EQ(CountLines("Loaded 1 skills from"), 0) << "the folder was marked for reading";
}

// Both skills are named "same" but only the first has a key, so the name fits two skills while the
// key, the folder path and the SKILL.md path each fit one.
TEST_F(SkillLoaderTest, IdentifiersThatNameNoneOrSeveralSkillsAreRefused) {
  const std::string first = MakeSkill("a/same", SkillText("same", "first", "skillKey: key-a\n"));
  const std::string second = MakeSkill("b/same", SkillText("same", "second"));
  ASSERT_TRUE(loader_.AddSkillDirectory(first));
  ASSERT_TRUE(loader_.AddSkillDirectory(second));

  log_.Clear();
  EXPECT_FALSE(loader_.SetSkillEnabled("", false));
  EXPECT_THAT(log_.Lines(), IsEmpty());
  EXPECT_FALSE(loader_.SetSkillEnabled("same", false));
  EXPECT_TRUE(log_.Contains("[warning] Skill identifier is ambiguous; use the SKILL.md path: same"));
  // Identifiers are matched exactly: a different case or a leading space is enough to find
  // nothing.
  EXPECT_FALSE(loader_.SetSkillEnabled("Same", false));
  EXPECT_FALSE(loader_.SetSkillEnabled(" key-a", false));
  EXPECT_TRUE(log_.Contains("[warning] Skill not found: Same"));
  EXPECT_TRUE(log_.Contains("[warning] Skill not found:  key-a"));

  EXPECT_TRUE(loader_.SetSkillEnabled(second + "/SKILL.md", false));
  EXPECT_TRUE(loader_.SetSkillEnabled("key-a", false));
  EXPECT_THAT(loader_.GetSkills(), IsEmpty());
  EXPECT_TRUE(loader_.SetSkillEnabled(first + "/", true));
  EXPECT_THAT(Names(loader_.GetSkills()), ElementsAre("same"));
}

// The switch is remembered apart from the registration: adding the folder again brings the skill
// back disabled, not with the default of enabled.
TEST_F(SkillLoaderTest, SwitchOutlivesRemovalOfTheFolder) {
  const std::string pdf = MakeSkill("pdf", SkillText("pdf", "Reads PDFs"));
  ASSERT_TRUE(loader_.AddSkillDirectory(pdf));
  ASSERT_TRUE(loader_.SetSkillEnabled("pdf", false));
  ASSERT_TRUE(loader_.RemoveSkillDirectory(pdf));
  EXPECT_THAT(loader_.GetAllSkills(), IsEmpty());
  ASSERT_TRUE(loader_.AddSkillDirectory(pdf));
  const auto all = loader_.GetAllSkills();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_FALSE(all[0].enabled);
}

TEST_F(SkillLoaderTest, FoldersAreReadOnlyWhenMarked) {
  ASSERT_TRUE(loader_.AddSkillDirectory(MakeSkill("pdf", SkillText("pdf", "Reads PDFs"))));
  ASSERT_TRUE(loader_.AddSkillDirectory(MakeSkill("docx", SkillText("docx", "Writes"))));
  log_.Clear();
  loader_.GetAllSkills();
  // One line for each of the two folders, since each holds a single skill.
  EXPECT_EQ(CountLines("[debug] Loaded 1 skills from"), 2);
  EXPECT_EQ(CountLines("[debug] Discovered skill: pdf ("), 1);
  log_.Clear();
  loader_.GetAllSkills();
  EXPECT_EQ(CountLines("Loaded 1 skills from"), 0);
  // Reloading and then listing must read each folder once; a total of four lines would mean that
  // both calls read them.
  loader_.ReloadSkills();
  loader_.GetAllSkills();
  EXPECT_EQ(CountLines("Loaded 1 skills from"), 2);
}

// "mac" fails its platform requirement, "always" has the same requirement but overrides it, and
// "here" meets its own only on Linux, so the expected list holds when the test runs there. Gating
// affects `GetSkills` alone; the full listing still has all three.
TEST_F(SkillLoaderTest, GatedOutSkillIsNotOffered) {
  ASSERT_TRUE(loader_.AddSkillDirectory(MakeSkill("mac", SkillText("mac", "Mac only", "os: [darwin]\n"))));
  ASSERT_TRUE(loader_.AddSkillDirectory(
      MakeSkill("always", SkillText("always", "Anywhere", "os: [darwin]\nalways: true\n"))));
  ASSERT_TRUE(loader_.AddSkillDirectory(MakeSkill("here", SkillText("here", "Here", "os: [linux]\n"))));
  log_.Clear();
  EXPECT_THAT(Names(loader_.GetSkills()), ElementsAre("always", "here"));
  EXPECT_TRUE(log_.Contains("[debug] Skipped skill (gating failed): mac"));
  EXPECT_EQ(loader_.GetAllSkills().size(), 3u);
}

TEST_F(SkillLoaderTest, EditedSkillIsSeenAtTheNextListingWithoutReload) {
  log_.logger()->set_level(spdlog::level::info);  // the watcher's thread then writes nothing to the log
  const std::string pdf = MakeSkill("pdf", SkillText("pdf", "Reads PDFs"));
  ASSERT_TRUE(loader_.AddSkillDirectory(pdf));
  ASSERT_EQ(loader_.GetAllSkills().at(0).description, "Reads PDFs");

  dir_.WriteFile("pdf/SKILL.md", SkillText("pdf", "Reads and fills PDFs"));
  // The size is tested first because a listing made while the file is being rewritten may be
  // empty, and `skills[0]` would then be out of range.
  EXPECT_TRUE(ListUntil([](const auto& skills) {
    return skills.size() == 1 && skills[0].description == "Reads and fills PDFs";
  }));

  dir_.WriteFile("pdf/scripts/fill.py", "print()");
  EXPECT_TRUE(ListUntil([&](const auto& skills) {
    return skills.size() == 1 && skills[0].scriptsDir == pdf + "/scripts";
  })) << "a change anywhere in the folder marks it";

  const std::string gone = "[warning] Registered skill directory no longer contains SKILL.md: " + pdf;
  fs::remove(fs::path(pdf) / "SKILL.md");
  EXPECT_TRUE(ListUntil([](const auto& skills) { return skills.empty(); }));
  EXPECT_TRUE(log_.Contains(gone));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // reports of the earlier writes may still come
  // Uses up any mark set by late reports, so that the two listings after the clearing have nothing
  // left to read.
  loader_.GetAllSkills();
  log_.Clear();
  loader_.GetAllSkills();
  loader_.GetAllSkills();
  EXPECT_EQ(CountLines(gone), 0) << "the warning comes with a reading, not with every listing";
  // The folder stays registered without its SKILL.md, which is why writing the file again below is
  // enough to bring the skill back without another `AddSkillDirectory`.
  EXPECT_THAT(loader_.GetSkillDirectories(), ElementsAre(pdf));

  dir_.WriteFile("pdf/SKILL.md", SkillText("pdf", "Back again"));
  EXPECT_TRUE(ListUntil([](const auto& skills) { return skills.size() == 1 && skills[0].description == "Back again"; }));
}

// There is nothing to compare at the end: the test passes if every destruction returns without a
// crash or a hang.
TEST(SkillLoaderLifetimeTest, DestructionEndsTheWatchersWhileTheyReport) {
  testing::TempDir dir;
  testing::LogCapture log;
  log.logger()->set_level(spdlog::level::info);
  const std::string pdf = dir.WriteFile("pdf/SKILL.md", SkillText("pdf", "Reads PDFs")).parent_path().string();
  for (int round = 0; round < 3; ++round) {
    // Declared inside the loop, so it is destroyed right after the five writes, when their reports
    // may still be arriving. The directory and the log live outside the loop and outlast each
    // loader.
    SkillLoader loader(log.logger());
    ASSERT_TRUE(loader.AddSkillDirectory(pdf));
    for (int i = 0; i < 5; ++i) dir.WriteFile("pdf/notes" + std::to_string(i) + ".md", "x");
  }
}

// Needed because the `std::string` constructor repeats only a single `char`, while a character
// such as U+5408 takes three bytes in UTF-8.
std::string Repeat(const std::string& text, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += text;
  return out;
}

// `name` becomes part of the test's name, so it must be unique among the cases and hold only
// letters, digits and underscores.
struct ContextCase {
  const char* name;
  std::vector<SkillMetadata> skills;
  std::string expected;
};

class SkillContextTest : public ::testing::TestWithParam<ContextCase> {};

// The loader has no folders registered: the text is made from the skills passed in.
TEST_P(SkillContextTest, Writes) {
  EXPECT_EQ(SkillLoader().GetSkillContext(GetParam().skills), GetParam().expected);
}

// A key replaces the name in `<name>`, and `<display_name>` appears only if the key is present and
// differs from the name. The limit counts characters: with a limit of L, L letters stay whole and
// L + 1 are cut to L plus an ellipsis. In the last case "x" and L wide characters make L + 1, so
// "x" and L - 1 of them remain.
const ContextCase kContextCases[] = {
    {"Empty", {}, ""},
    {"NameOnly",
     {Skill("pdf", "Reads PDFs", "")},
     "  <skill>\n    <name>pdf</name>\n    <description>Reads PDFs</description>\n  </skill>\n"},
    {"KeyEqualToName", {Skill("pdf", "d", "pdf")}, "  <skill>\n    <name>pdf</name>\n    <description>d</description>\n  </skill>\n"},
    {"KeyAndDisplayName",
     {Skill("Contract review", "a < b & c", "contract-review"), Skill("x", "", "")},
     "  <skill>\n    <name>contract-review</name>\n    <display_name>Contract review</display_name>\n"
     "    <description>a < b & c</description>\n  </skill>\n"
     "  <skill>\n    <name>x</name>\n    <description></description>\n  </skill>\n"},
    {"DescriptionAtTheLimitIsWhole",
     {Skill("long", std::string(SkillLoader::kListedDescriptionLimit, 'a'), "")},
     "  <skill>\n    <name>long</name>\n    <description>" + std::string(SkillLoader::kListedDescriptionLimit, 'a') +
         "</description>\n  </skill>\n"},
    {"LongerDescriptionIsCutWithAMark",
     {Skill("long", std::string(SkillLoader::kListedDescriptionLimit + 1, 'a'), "")},
     "  <skill>\n    <name>long</name>\n    <description>" + std::string(SkillLoader::kListedDescriptionLimit, 'a') +
         "\u2026</description>\n  </skill>\n"},
    {"CutCountsCharactersNotBytes",
     {Skill("wide", "x" + Repeat("\u5408", SkillLoader::kListedDescriptionLimit), "")},
     "  <skill>\n    <name>wide</name>\n    <description>x" +
         Repeat("\u5408", SkillLoader::kListedDescriptionLimit - 1) + "\u2026</description>\n  </skill>\n"},
};

// Names each test after its case instead of its index, so a failure reads
// "Cases/SkillContextTest.Writes/KeyEqualToName".
INSTANTIATE_TEST_SUITE_P(Cases, SkillContextTest, ::testing::ValuesIn(kContextCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace borvik
