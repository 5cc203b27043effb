/*
 * Checks how SkillLoader turns a SKILL.md into SkillMetadata and how it decides whether a skill
 * may be offered. The parsing cases write a document into a temporary folder, parse it, turn the
 * result into JSON and compare just the fields a case names, then look at the captured log. The
 * gating cases skip the file and fill a SkillMetadata by hand. Two plain tests cover the resource
 * folders and the error for a missing file. Each test has its own loader and temporary folder, so
 * no state passes between cases.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "base/text_encoding.h"
#include "extensions/skill_loader.h"
#include "testing/log_capture.h"
#include "testing/temp_dir.h"

namespace borvik {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The keys written here are the vocabulary of the "install" objects in kFileCases. A field left
// out here cannot be named in a case, because ReadsFields looks it up in a const JSON object,
// where a missing key is a precondition violation and not a null.
json ToJson(const SkillInstallInfo& entry) {
  return {{"method", entry.method},     {"formula", entry.formula},
          {"binary", entry.binary},     {"kind", entry.kind},
          {"id", entry.id},             {"label", entry.label},
          {"package", entry.package},   {"module", entry.module},
          {"url", entry.url},           {"archive", entry.archive},
          {"targetDir", entry.targetDir}, {"bins", entry.bins},
          {"os", entry.os},             {"extract", entry.extract},
          {"stripComponents", entry.stripComponents}};
}

json ToJson(const SkillMetadata& skill) {
  // Starts as an explicit array because a default json is null: with no entries, a null would not
  // equal the [] that some cases expect.
  json install = json::array();
  for (const auto& entry : skill.install) install.push_back(ToJson(entry));
  json commands = json::array();
  // A case's "commands" value is compared as a whole, so all four fields of each command have to
  // appear in the expected text, defaults included.
  for (const auto& command : skill.commands) {
    commands.push_back({{"name", command.name},
                        {"description", command.description},
                        {"toolName", command.toolName},
                        {"argMode", command.argMode}});
  }
  // The locals `install` and `commands` are used here in place of the struct's own vectors, since
  // their elements have to be converted one by one first.
  return {{"name", skill.name},         {"description", skill.description}, {"bins", skill.bins},
          {"env", skill.env},           {"anyBins", skill.anyBins},         {"config", skill.config},
          {"os", skill.os},             {"always", skill.always},           {"primaryEnv", skill.primaryEnv},
          {"emoji", skill.emoji},       {"homepage", skill.homepage},       {"skillKey", skill.skillKey},
          {"body", skill.body},         {"enabled", skill.enabled},         {"install", install},
          {"commands", commands}};
}

struct FileCase {
  const char* name;
  // A std::string and not a C string, because the UTF-16 case holds zero bytes that would end a C
  // string early.
  std::string content;
  // Only the keys present are compared; a field that is left out is not checked at all.
  const char* expected;  // the fields to check, as JSON
  const char* warning = "";  // a warning that must be logged, or none at all when empty
};

// Several cases pin an order of reading. In TextWhereListExpectedStops the description survives
// although it stands after the faulty `requires`, while homepage stays empty: fields are taken in
// a fixed order, not in that of the document, and the fault ends the reading. InstallMap lists
// pip, brew, apt but expects apt, brew, pip, the sorted order of the map's keys. In InstallList
// the second entry has no binary and gets "jq", the first of its bins [jq, yq]. In
// TopListsOnlyWhenStillEmpty bins keeps [a] from `requires`, while the empty env takes [E].
const FileCase kFileCases[] = {
    {"AllTextKeys",
     "---\nname: Contract review\ndescription: Reviews contracts\nemoji: x\nprimaryEnv: KEY\nhomepage: "
     "https://example.test\nskillKey: contract-review\n---\nDo it.\n",
     R"({"name":"Contract review","description":"Reviews contracts","emoji":"x","primaryEnv":"KEY",
         "homepage":"https://example.test","skillKey":"contract-review","body":"Do it.\n","enabled":true})"},
    {"NoFrontMatterUsesFolderName", "# Title\nText\n",
     R"({"name":"my-skill","description":"","body":"# Title\nText\n"})"},
    {"BlankLineBeforeOpening", "\n---\nname: x\n---\nB", R"({"name":"my-skill","body":"\n---\nname: x\n---\nB"})"},
    {"EmptyDelimitersOpenNothing", "---\n---\nB", R"({"name":"my-skill","body":"---\n---\nB"})"},
    {"EmptyBlock", "---\n\n---\nB", R"({"name":"my-skill","body":"B"})"},
    {"ClosingAtEndWithoutLineFeed", "---\nname: x\n---", R"({"name":"my-skill","body":"---\nname: x\n---"})"},
    {"BlankLinesAfterClosingAreNotBody", "---\nname: x\n---\n\n\nB\n", R"({"name":"x","body":"B\n"})"},
    {"Utf8MarkIsDropped", "\xEF\xBB\xBF---\nname: x\n---\nB", R"({"name":"x","body":"B"})"},
    {"Utf16IsDecoded", EncodeUtf8ToText("---\nname: caf\xC3\xA9\n---\nB", TextEncoding::Utf16Le),
     R"({"name":"café","body":"B"})"},
    {"CarriageReturnLineEnds", "---\r\nname: x\r\nos:\r\n  - linux\r\n---\r\nB\r\n",
     R"({"name":"x","os":["linux"],"body":"B\r\n"})"},
    {"EmptyNameFallsBackToFolder", "---\nname: \"\"\n---\n", R"({"name":"my-skill"})"},
    {"AlwaysTrue", "---\nalways: true\n---\n", R"({"always":true})"},
    {"AlwaysQuotedTrue", "---\nalways: \"true\"\n---\n", R"({"always":true})"},
    {"AlwaysCapitalised", "---\nalways: True\n---\n", R"({"always":false})"},
    {"AlwaysYes", "---\nalways: yes\n---\n", R"({"always":false})"},
    {"EnvsWinsOverEnv", "---\nrequires:\n  env: [A]\n  envs: [B]\n---\n", R"({"env":["B"]})"},
    {"SorvellRequiresReplacesKeyByKey",
     "---\nrequires:\n  bins: [a]\n  config: [c]\nmetadata:\n  sorvell:\n    requires:\n      bins: [b]\n---\n",
     R"({"bins":["b"],"config":["c"]})"},
    {"TopListsOnlyWhenStillEmpty", "---\nrequires:\n  bins: [a]\nbins: [b]\nenv: [E]\nanyBins: [x, y]\n---\n",
     R"({"bins":["a"],"env":["E"],"anyBins":["x","y"]})"},
    {"SkillKeyFromSorvellWinsEmojiFromTopWins",
     "---\nskillKey: top\nemoji: T\nmetadata:\n  sorvell:\n    skillKey: inner\n    emoji: I\n    homepage: h\n---\n",
     R"({"skillKey":"inner","emoji":"T","homepage":"h"})"},
    {"SorvellFillsOsAndAlways", "---\nmetadata:\n  sorvell:\n    os: [linux]\n    always: true\n---\n",
     R"({"os":["linux"],"always":true})"},
    {"SorvellAlwaysMustBeBoolean", "---\nmetadata:\n  sorvell:\n    always: \"x\"\n---\n", R"({"always":false})"},
    {"InlineMetadataIsNotRead", "---\nmetadata: {\"sorvell\": {\"skillKey\": \"k\"}}\n---\n", R"({"skillKey":""})"},
    {"InstallList",
     "---\ninstall:\n  - kind: brew\n    formula: jq\n  - kind: node\n    package: x\n    bins: [jq, yq]\n"
     "    os: [linux]\n    extract: true\n    stripComponents: 2\n---\n",
     R"({"install":[
        {"method":"brew","kind":"brew","formula":"jq","binary":"","bins":[],"extract":false,"stripComponents":0},
        {"method":"node","kind":"node","package":"x","binary":"jq","bins":["jq","yq"],"os":["linux"],
         "extract":true,"stripComponents":2}]})"},
    {"InstallMap", "---\ninstall:\n  pip: pkg\n  brew: jq\n  apt:\n    binary: b\n    bins: [b1]\n---\n",
     R"({"install":[
        {"method":"apt","kind":"apt","formula":"","binary":"b","bins":["b1"]},
        {"method":"brew","kind":"brew","formula":"jq","binary":""},
        {"method":"pip","kind":"pip","formula":"pkg"}]})"},
    {"SorvellInstallWins", "---\ninstall:\n  brew: top\nmetadata:\n  sorvell:\n    install:\n      brew: inner\n---\n",
     R"({"install":[{"kind":"brew","formula":"inner"}]})"},
    {"Commands",
     "---\ncommands:\n  - name: go\n    description: Goes\n    toolName: Bash\n  - description: nameless\n"
     "  - name: raw\n    argMode: raw\n---\n",
     R"({"commands":[{"name":"go","description":"Goes","toolName":"Bash","argMode":"freeform"},
                     {"name":"raw","description":"","toolName":"","argMode":"raw"}]})"},
    {"ExtractAsFirstItemKeyStopsReading",
     "---\nname: n\ninstall:\n  - extract: true\ncommands:\n  - name: c\n---\nB",
     R"({"name":"n","install":[],"commands":[],"body":"B"})", "Failed to parse skill frontmatter: "},
    {"NonNumericStripComponentsStopsReading", "---\ninstall:\n  - kind: k\n    stripComponents: two\n---\n",
     R"({"install":[]})", "Failed to parse skill frontmatter: stripComponents must be an integer"},
    {"ListAsNameStopsAtFirstKey", "---\nname: [a, b]\ndescription: d\n---\nB",
     R"({"name":"my-skill","description":"","body":"B"})", "Failed to parse skill frontmatter: "},
    {"TextWhereListExpectedStops", "---\nrequires:\n  bins: jq\ndescription: d\nhomepage: h\n---\n",
     R"({"description":"d","bins":[],"homepage":""})", "Failed to parse skill frontmatter: "},
};

// Inside borvik, a bare `testing::` finds the project's own helpers, so GoogleTest's names need
// the leading `::`. This matters for TempDir, which exists in both.
class SkillFileTest : public ::testing::TestWithParam<FileCase> {
 protected:
  // The loader takes its logger from log_, so log_ must stay declared before loader_: members are
  // built in declaration order and destroyed in reverse, which also lets the loader go first.
  SkillFileTest() : loader_(log_.logger()) {}

  testing::LogCapture log_;
  testing::TempDir dir_;
  SkillLoader loader_;
};

TEST_P(SkillFileTest, ReadsFields) {
  const FileCase& c = GetParam();
  // The folder name matters: "my-skill" is what the cases expect as the name when the front matter
  // gives none or an empty one.
  const fs::path document = dir_.WriteFile("my-skill/SKILL.md", c.content);
  log_.Clear();  // the loader's own start-up line
  const json actual = ToJson(loader_.ParseSkillFile(document.string()));
  // The expected text is parsed, so its spacing and key order play no part in the comparison.
  const json expected = json::parse(c.expected);
  for (const auto& [key, value] : expected.items()) {
    // Install entries have many fields, so a case may list just some of them and they are compared
    // field by field below. Other keys are compared whole.
    if (key != "install") {
      EXPECT_EQ(actual[key], value) << key;
      continue;
    }
    // Must be an ASSERT: with fewer actual entries than expected, the loop below would index past
    // the end of a const array.
    ASSERT_EQ(actual[key].size(), value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
      for (const auto& [field, field_value] : value[i].items()) EXPECT_EQ(actual[key][i][field], field_value) << field;
    }
  }
  // Without an expected warning the log has to be empty, so an unexpected message fails the case
  // even when the fields are right.
  if (std::string(c.warning).empty()) {
    EXPECT_THAT(log_.Lines(), ::testing::IsEmpty());
  } else {
    // Looks for a part of a line, so a case may end its warning at "frontmatter: " and leave the
    // rest of the message open.
    EXPECT_TRUE(log_.Contains(std::string("[warning] ") + c.warning)) << ::testing::PrintToString(log_.Lines());
  }
}

// The case name becomes part of the test name, so it must be unique in the table and made of
// letters and digits only.
INSTANTIATE_TEST_SUITE_P(Cases, SkillFileTest, ::testing::ValuesIn(kFileCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Covers both ways a resource folder can be absent or present: `scripts` exists but is a regular
// file, so scriptsDir stays empty, while the real folders are reported with their paths. The
// loader is built without a logger, which it has to tolerate.
TEST(SkillFileFoldersTest, RootAndResourceFolders) {
  testing::TempDir dir;
  const fs::path document = dir.WriteFile("s/SKILL.md", "body");
  fs::create_directories(dir / "s/references");
  fs::create_directories(dir / "s/assets");
  dir.WriteFile("s/scripts", "a file, not a folder");
  SkillLoader loader;
  const SkillMetadata skill = loader.ParseSkillFile(document.string());
  EXPECT_EQ(skill.rootDir, (dir / "s").string());
  EXPECT_EQ(skill.scriptsDir, "");
  EXPECT_EQ(skill.referencesDir, (dir / "s/references").string());
  EXPECT_EQ(skill.assetsDir, (dir / "s/assets").string());
  EXPECT_EQ(skill.body, "body");
}

// Catches the exception by hand because the message is compared too, and it must repeat the path
// exactly as it was passed in.
TEST(SkillFileFoldersTest, MissingFileThrows) {
  testing::TempDir dir;
  SkillLoader loader;
  const std::string path = (dir / "none/SKILL.md").string();
  try {
    loader.ParseSkillFile(path);
    // Reached only when nothing was thrown; without it, a loader that accepts the missing file
    // would pass the test.
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "Failed to open skill file: " + path);
  }
}

struct GatingCase {
  const char* name;
  std::vector<std::string> os;
  bool always;
  std::vector<std::string> config;  // "<present>" stands for an existing path
  // Programs the skill asks for; a missing one does not fail gating, as MissingBinsAreNotTested
  // shows.
  std::vector<std::string> bins;
  bool passes;
  // Part of the debug line a refusal must log; empty means that no gating line may appear.
  const char* debug;
};

// The results hold for Linux as the running platform: a list passes when it is empty or contains
// exactly "linux", so "Linux" is refused. AlwaysOverridesOs combines a foreign system with a
// missing config path and still passes, which shows that `always` outranks both checks.
const GatingCase kGatingCases[] = {
    {"NoRestrictions", {}, false, {}, {}, true, ""},
    {"Linux", {"linux"}, false, {}, {}, true, ""},
    {"LinuxAmongOthers", {"darwin", "linux"}, false, {}, {}, true, ""},
    {"Darwin", {"darwin"}, false, {}, {}, false, "Skill gating failed: OS not in allowed list"},
    {"Macos", {"macos"}, false, {}, {}, false, "Skill gating failed: OS not in allowed list"},
    {"CaseMatters", {"Linux"}, false, {}, {}, false, "Skill gating failed: OS not in allowed list"},
    {"AlwaysOverridesOs", {"darwin"}, true, {"/no/such/path"}, {}, true, ""},
    {"MissingConfig", {}, false, {"/no/such/path"}, {}, false, "Skill gating failed: config '/no/such/path' not found"},
    {"PresentConfig", {}, false, {"<present>"}, {}, true, ""},
    {"MissingBinsAreNotTested", {}, false, {}, {"no-such-program-here"}, true, ""},
};

class SkillGatingTest : public ::testing::TestWithParam<GatingCase> {};

TEST_P(SkillGatingTest, Decides) {
  const GatingCase& c = GetParam();
  testing::TempDir dir;
  testing::LogCapture log;
  // The reasons for a refusal are logged at debug level, so the level is lowered to let them reach
  // the capture.
  log.logger()->set_level(spdlog::level::debug);
  SkillLoader loader(log.logger());
  SkillMetadata skill;
  skill.os = c.os;
  skill.always = c.always;
  skill.bins = c.bins;
  // The placeholder is swapped for the temporary folder, whose path is known only at run time. It
  // also shows that a directory counts as a present config path.
  for (const std::string& entry : c.config) skill.config.push_back(entry == "<present>" ? dir.path().string() : entry);
  EXPECT_EQ(loader.CheckSkillGating(skill), c.passes);
  if (std::string(c.debug).empty()) {
    // Searches for a word and does not ask for an empty log, because the loader's start-up line
    // has already been captured here.
    EXPECT_FALSE(log.Contains("gating"));
  } else {
    EXPECT_TRUE(log.Contains(std::string("[debug] ") + c.debug)) << ::testing::PrintToString(log.Lines());
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, SkillGatingTest, ::testing::ValuesIn(kGatingCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace borvik
