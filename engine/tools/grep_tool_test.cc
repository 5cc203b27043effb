/*
 * Checks the Grep tool mostly against a fake ripgrep, which gives a set answer and records the
 * arguments and folder it was run with. So the translation of arguments, the paging, the sorting
 * and the error texts are tested without a real search. Three tests do without the fake: one
 * splits globs, one runs the installed ripgrep on a small tree, and one reads the registered
 * schema.
 */
#include "tools/grep_tool.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "testing/fake_ripgrep.h"
#include "testing/temp_dir.h"
#include "tools/builtin_tools.h"

namespace borvik {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;
using nlohmann::json;

Strings Concat(Strings head, const Strings& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

// The arguments RunGrep puts first on each run. Tests compare the whole list in order, so a change
// to the fixed flags or excluded folders there must be made here too.
const Strings kLeading = {
    "--hidden", "--max-columns", "500",    "--color=never", "--no-heading", "--no-messages", "--path-separator",
    "/",        "--glob",        "!.git",  "--glob",        "!.svn",        "--glob",        "!.hg",
    "--glob",   "!.bzr",         "--glob", "!.jj",          "--glob",       "!.sl"};

// The count starts at a moment 400 days back, so a larger number is newer and even 200 stays in
// the past.
void SetMtime(const fs::path& path, int64_t seconds) {
  fs::last_write_time(path,
                      fs::file_time_type::clock::now() - std::chrono::hours(24 * 400) + std::chrono::seconds(seconds));
}

class GrepToolTest : public ::testing::Test {
 protected:
  void SetUp() override { context_.working_dir = work_.path().string(); }

  std::string Grep(const json& arguments) { return RunGrep(context_, arguments); }
  // Without an exception it returns a text that no expected message equals, so a missing error
  // shows up in the comparison. Other exception types are not caught and fail the test.
  std::string GrepError(const json& arguments) {
    try {
      Grep(arguments);
    } catch (const std::runtime_error& e) {
      return e.what();
    }
    return "(no error)";
  }

  testing::TempDir work_;
  testing::FakeRipgrep rg_;
  ToolRegistry::ToolContext context_;
};

TEST_F(GrepToolTest, TranslatesArgumentsForRipgrep) {
  struct Case {
    json arguments;
    Strings tail;
  };
  // -rf must follow -e, context 2 must beat -C 7, and empty or false arguments must add nothing.
  // Numbers reach ripgrep whole and not negative: -3 becomes 0, 1.9 becomes 1, and the string "4"
  // stays 4. In count mode -n and -A are dropped.
  const Case cases[] = {
      {{{"pattern", "foo"}}, {"--files-with-matches", "-e", "foo", "--", "."}},
      {{{"pattern", "-rf"},
        {"-i", true},
        {"multiline", true},
        {"glob", "*.ts, *.tsx\t*.{ts,tsx}"},
        {"type", "py"},
        {"output_mode", "count"}},
       {"-i", "-U", "--multiline-dotall", "--glob", "*.ts", "--glob", "*.tsx", "--glob", "*.{ts,tsx}", "--type", "py",
        "--count", "--with-filename", "-e", "-rf", "--", "."}},
      {{{"pattern", "x"}, {"-i", false}, {"multiline", false}, {"type", ""}, {"-n", true}},
       {"--files-with-matches", "-e", "x", "--", "."}},
      {{{"pattern", "x"}, {"output_mode", "content"}, {"context", 2}, {"-C", 7}, {"-B", 5}},
       {"--with-filename", "-n", "-C", "2", "-B", "5", "-e", "x", "--", "."}},
      {{{"pattern", "x"}, {"output_mode", "content"}, {"-C", -3}, {"-n", false}, {"-A", "4"}},
       {"--with-filename", "-C", "0", "-A", "4", "-e", "x", "--", "."}},
      {{{"pattern", "x"}, {"output_mode", "content"}, {"-B", 1.9}},
       {"--with-filename", "-n", "-B", "1", "-e", "x", "--", "."}},
      {{{"pattern", "x"}, {"output_mode", "count"}, {"-n", true}, {"-A", 3}},
       {"--count", "--with-filename", "-e", "x", "--", "."}},
  };
  for (const Case& c : cases) {
    Grep(c.arguments);
    EXPECT_EQ(rg_.Args(), Concat(kLeading, c.tail)) << c.arguments.dump();
    EXPECT_EQ(rg_.WorkingDirectory(), fs::canonical(work_.path())) << c.arguments.dump();
  }
}

TEST_F(GrepToolTest, SearchesASingleFileFromItsFolder) {
  work_.WriteFile("docs/-rf.txt", "x");
  Grep({{"pattern", "x"}, {"path", "docs/-rf.txt"}});
  // "--" keeps a file name that looks like an option a file name.
  EXPECT_EQ(rg_.Args(), Concat(kLeading, {"--files-with-matches", "-e", "x", "--", "-rf.txt"}));
  EXPECT_EQ(rg_.WorkingDirectory(), fs::canonical(work_ / "docs"));

  fs::create_directories(work_ / "src");
  Grep({{"pattern", "x"}, {"path", (work_ / "src").string()}});
  EXPECT_EQ(rg_.WorkingDirectory(), fs::canonical(work_ / "src"));
  EXPECT_EQ(rg_.Args().back(), ".");
}

TEST_F(GrepToolTest, PagesTheOutput) {
  std::string out;
  for (int i = 1; i <= 12; ++i) out += "f.txt:" + std::to_string(i) + ":line\r\n";
  rg_.SetAnswer(out);
  auto lines = [](int first, int last) {
    std::string text;
    for (int i = first; i <= last; ++i) text += (i > first ? "\n" : "") + ("f.txt:" + std::to_string(i) + ":line");
    return text;
  };
  struct Case {
    json extra;
    std::string text;
  };
  // Offset 10 with limit 5 finds only two of the 12 lines left, and offset 20 finds none. Offset
  // -4 counts as 0, a limit of 0 or -1 means no limit, and 2.7 is cut to 2. limit works alone but
  // gives way to head_limit.
  const Case cases[] = {
      {{{"offset", 10}, {"head_limit", 5}}, lines(11, 12)},
      {{{"offset", 3}, {"head_limit", 0}}, lines(4, 12)},
      {{{"offset", 20}}, ""},
      {{{"offset", -4}, {"head_limit", 2}}, lines(1, 2)},
      {{{"limit", 3}}, lines(1, 3)},
      {{{"limit", 3}, {"head_limit", 1}}, lines(1, 1)},
      {{{"head_limit", -1}}, lines(1, 12)},
      {{{"offset", "2"}, {"head_limit", 2.7}}, lines(3, 4)},
  };
  for (const Case& c : cases) {
    json arguments = {{"pattern", "line"}, {"output_mode", "content"}};
    arguments.update(c.extra);
    EXPECT_EQ(Grep(arguments), c.text) << c.extra.dump();
  }
}

TEST_F(GrepToolTest, DefaultPageIs250LinesAndEmptyLinesStay) {
  std::string out;
  for (int i = 0; i < 300; ++i) out += "l" + std::to_string(i) + "\n";
  rg_.SetAnswer(out);
  const std::string text = Grep({{"pattern", "l"}, {"output_mode", "count"}});
  // 250 lines joined by line feeds hold 249 of them, and counting from l0 makes l249 the last.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 249);
  EXPECT_TRUE(text.ends_with("\nl249"));

  rg_.SetAnswer("a:1:x\n\nb:2:y\n");
  EXPECT_EQ(Grep({{"pattern", "x"}, {"output_mode", "content"}}), "a:1:x\n\nb:2:y");
}

TEST_F(GrepToolTest, ListsFilesNewestFirst) {
  for (const char* name : {"old.txt", "mid_b.txt", "mid_a.txt", "new.txt"}) work_.WriteFile(name, "x");
  SetMtime(work_ / "old.txt", 0);
  SetMtime(work_ / "mid_b.txt", 100);
  SetMtime(work_ / "mid_a.txt", 100);
  SetMtime(work_ / "new.txt", 200);
  // gone.txt was never created, so its time cannot be read and it must come last.
  rg_.SetAnswer("./mid_b.txt\n./gone.txt\n./old.txt\n./new.txt\n./mid_a.txt\n");
  EXPECT_EQ(Grep({{"pattern", "x"}}), "./new.txt\n./mid_a.txt\n./mid_b.txt\n./old.txt\n./gone.txt");
  // In count mode ripgrep's order stands.
  rg_.SetAnswer("./old.txt:1\n./new.txt:1\n");
  EXPECT_EQ(Grep({{"pattern", "x"}, {"output_mode", "count"}}), "./old.txt:1\n./new.txt:1");
}

TEST_F(GrepToolTest, ReportsFailures) {
  EXPECT_EQ(GrepError({{"pattern", ""}}), "Missing required parameter: pattern");
  EXPECT_EQ(GrepError({{"pattern", "x"}, {"path", "missing"}}), "Search path not found: missing");
  EXPECT_EQ(rg_.RunCount(), 0);

  // Exit code 2 is a ripgrep error: its message is passed on without the closing line feed, and
  // with no message the plain text remains. Exit code 1 further down means no match and gives an
  // empty result.
  rg_.SetAnswer("", "regex parse error:\n    (\n", 2);
  EXPECT_EQ(GrepError({{"pattern", "("}}), "Grep failed: regex parse error:\n    (");
  rg_.SetAnswer("", "", 2);
  EXPECT_EQ(GrepError({{"pattern", "x"}}), "Grep failed");
  rg_.SetAnswer("", "", 1);
  EXPECT_EQ(Grep({{"pattern", "x"}}), "");
  EXPECT_EQ(GrepError({{"pattern", "x"}, {"head_limit", "ten"}}),
            "Parameter 'head_limit' must be a number or numeric string");

  context_.is_cancelled = [] { return true; };
  EXPECT_EQ(GrepError({{"pattern", "x"}}), "Grep cancelled by user");
}

TEST_F(GrepToolTest, OutputThatIsNotUtf8IsMended) {
  // These bytes are not valid UTF-8; the test asks for at least one U+FFFD, written as EF BF BD
  // below, and leaves open how many.
  rg_.SetAnswer("gbk.txt:1:\xc4\xe3\xba\xc3\n");
  const std::string text = Grep({{"pattern", "x"}, {"output_mode", "content"}});
  EXPECT_TRUE(text.starts_with("gbk.txt:1:"));
  EXPECT_NE(text.find("\xEF\xBF\xBD"), std::string::npos);
}

TEST(GrepGlobSplitTest, SplitsAtBlanksAndCommas) {
  struct Case {
    std::string text;
    Strings patterns;
  };
  // In "a,,b, ,c" the blank gives the tokens "a,,b," and ",c", and the empty pieces fall away.
  // "{a,b" lacks its closing brace, so it is split at the comma.
  const Case cases[] = {
      {"", {}},
      {"*.ts, *.tsx", {"*.ts", "*.tsx"}},
      {"*.{ts,tsx}", {"*.{ts,tsx}"}},
      {"a,,b, ,c", {"a", "b", "c"}},
      {"{a,b", {"{a", "b"}},
      {"  src/**/*.rs\n!target/** ", {"src/**/*.rs", "!target/**"}},
  };
  for (const Case& c : cases) EXPECT_EQ(SplitGlobPatterns(c.text), c.patterns) << c.text;
}

TEST(GrepToolRealRipgrepTest, SearchesLikeTheToolPromises) {
  if (std::system("rg --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "ripgrep is not installed";
  testing::TempDir work;
  // ripgrep heeds .gitignore only inside a git repository, which the .git folder made below
  // provides.
  work.WriteFile(".gitignore", "ignored.txt\n");
  work.WriteFile("ignored.txt", "needle\n");
  work.WriteFile(".git/HEAD", "needle\n");
  work.WriteFile(".hg/store", "needle\n");
  work.WriteFile(".hidden/h.txt", "needle\n");
  work.WriteFile("src/a.txt", "hay\n-needle-\nhay\n");
  work.WriteFile("-rf", "needle\n");
  ToolRegistry::ToolContext context;
  context.working_dir = work.path().string();

  std::string files = RunGrep(context, {{"pattern", "needle"}});
  Strings lines;
  for (std::size_t start = 0; start < files.size();) {
    const std::size_t end = std::min(files.find('\n', start), files.size());
    lines.push_back(files.substr(start, end - start));
    start = end + 1;
  }
  // The files are written almost at once, so their order by time is not something to rely on.
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (Strings{"./-rf", "./.hidden/h.txt", "./src/a.txt"}));

  // The pattern here and the file name in the next check start with a dash and must not be read as
  // options. Paths are relative to the folder searched, hence ./a.txt and not src/a.txt.
  EXPECT_EQ(RunGrep(context, {{"pattern", "-needle-"}, {"path", "src"}, {"output_mode", "content"}}),
            "./a.txt:2:-needle-");
  EXPECT_EQ(RunGrep(context, {{"pattern", "needle"}, {"path", "-rf"}, {"output_mode", "content"}}), "-rf:1:needle");
}

TEST(GrepToolRegistrationTest, RegistersWithItsSchema) {
  ToolRegistry registry(nullptr, "/tmp", nullptr, "");
  RegisterGrepTool(registry);
  const auto found = registry.GetToolDefinition("Grep");
  ASSERT_TRUE(found.schema.has_value());
  EXPECT_EQ(found.schema->result_size_limit, 50000);
  EXPECT_EQ(found.schema->parameters["required"], json::array({"pattern"}));
  // These three names must match the strings RunGrep compares output_mode with.
  EXPECT_EQ(found.schema->parameters["properties"]["output_mode"]["enum"],
            json::array({"content", "files_with_matches", "count"}));
  EXPECT_TRUE(found.schema->description.starts_with("A powerful search tool built on ripgrep\n\n  Usage:\n  - "));
}

}  // namespace
}  // namespace borvik
