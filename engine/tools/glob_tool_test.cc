/*
 * Checks the Glob handler mostly against a fake ripgrep: a test sets the output and exit code to
 * be returned, calls the handler, then compares the text along with the recorded arguments and
 * working directory. A run count of zero proves that a request was settled without ripgrep. One
 * test uses the installed program to confirm what the flags really include, and the last checks
 * the registered schema.
 */
#include "tools/glob_tool.h"

#include <gtest/gtest.h>

#include <algorithm>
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

// The full argument list in its exact order, including the trailing "." that the handler passes
// separately as the search path. A change to the handler's flags must be repeated here.
Strings ListingArgs(const std::string& glob) {
  return {"--files",          "--glob", glob, "--sort=modified", "--no-ignore", "--hidden", "--no-messages",
          "--path-separator", "/",      "."};
}

class GlobToolTest : public ::testing::Test {
 protected:
  std::string Glob(const json& arguments) {
    const ToolRegistry::ToolResult result = RunGlobTool(context_, arguments);
    EXPECT_EQ(result.content.size(), 1u);
    return std::get<TextBlock>(result.content.at(0)).text;
  }
  std::string GlobError(const json& arguments) {
    try {
      Glob(arguments);
    } catch (const std::runtime_error& e) {
      return e.what();
    }
    // A marker that differs from the expected messages, so a call that wrongly succeeds fails the
    // comparison. Exceptions other than std::runtime_error are not caught and fail the test
    // themselves.
    return "(no error)";
  }
  // The temporary folder may be reached through a symlink, so its path is resolved before it is
  // compared with the recorded working directory.
  fs::path Canonical(const fs::path& path) const { return fs::canonical(path); }

  testing::TempDir work_;
  testing::FakeRipgrep rg_;
  void SetUp() override { context_.working_dir = work_.path().string(); }

  ToolRegistry::ToolContext context_;
};

TEST_F(GlobToolTest, ListsThroughRipgrepInTheWorkingFolder) {
  // The names are deliberately out of alphabetical order, to show that the handler keeps ripgrep's
  // order.
  rg_.SetAnswer("./src/b.ts\n./src/a.ts\n");
  EXPECT_EQ(Glob({{"pattern", "**/*.ts"}}), "src/b.ts\nsrc/a.ts");
  EXPECT_EQ(rg_.Args(), ListingArgs("**/*.ts"));
  EXPECT_EQ(rg_.WorkingDirectory(), Canonical(work_.path()));
}

TEST_F(GlobToolTest, PathArgumentResolvesAgainstTheWorkingFolder) {
  fs::create_directories(work_ / "docs");
  rg_.SetAnswer("./x.md\n");
  // The result is relative to the working folder, not to the searched one, hence the "docs/"
  // prefix on a line that ripgrep gave as "./x.md".
  EXPECT_EQ(Glob({{"pattern", "*.md"}, {"path", "docs"}}), "docs/x.md");
  EXPECT_EQ(rg_.WorkingDirectory(), Canonical(work_ / "docs"));
}

TEST_F(GlobToolTest, AbsolutePatternChoosesTheSearchFolder) {
  testing::TempDir elsewhere;
  fs::create_directories(elsewhere / "src");
  rg_.SetAnswer("./m.ts\n");
  const std::string src = (elsewhere / "src").string();
  // The path argument gives way to the folder part of the pattern; matches outside the working folder are
  // shown as absolute paths.
  EXPECT_EQ(Glob({{"pattern", src + "/**/*.ts"}, {"path", "ignored"}}), src + "/m.ts");
  EXPECT_EQ(rg_.Args(), ListingArgs("**/*.ts"));
  EXPECT_EQ(rg_.WorkingDirectory(), Canonical(elsewhere / "src"));

  // The message quotes the folder cut from the pattern, which shows that the check applies to that
  // folder.
  EXPECT_EQ(GlobError({{"pattern", src + "/missing/*.ts"}}), "Search path not found: " + src + "/missing");

  rg_.SetAnswer("");
  // A wildcard directly below the root must search "/" itself rather than fall back to the working
  // folder.
  EXPECT_EQ(Glob({{"pattern", "/*.md"}}), "No files found");
  EXPECT_EQ(rg_.Args(), ListingArgs("*.md"));
  EXPECT_EQ(rg_.WorkingDirectory(), fs::path("/"));
}

TEST_F(GlobToolTest, PatternWithoutWildcardChecksOneFile) {
  work_.WriteFile("README.md", "hi");
  work_.WriteFile("sub/notes.txt", "hi");
  EXPECT_EQ(Glob({{"pattern", "README.md"}}), "README.md");
  EXPECT_EQ(Glob({{"pattern", "sub/notes.txt"}}), "sub/notes.txt");
  // An absolute pattern without wildcards is split into parent and file name, then shown relative
  // because it lies inside the working folder.
  EXPECT_EQ(Glob({{"pattern", (work_ / "sub/notes.txt").string()}}), "sub/notes.txt");
  EXPECT_EQ(Glob({{"pattern", "sub"}}), "No files found");  // a folder is no match
  EXPECT_EQ(Glob({{"pattern", "MISSING.md"}}), "No files found");
  EXPECT_EQ(rg_.RunCount(), 0);
}

TEST_F(GlobToolTest, BackslashesBecomeSlashes) {
  // The answer is ignored, as only the glob handed to ripgrep matters. The pattern is relative, so
  // it arrives unsplit.
  Glob({{"pattern", "src\\**\\*.ts"}});
  EXPECT_EQ(rg_.Args(), ListingArgs("src/**/*.ts"));
}

TEST_F(GlobToolTest, RefusesBadSearchPaths) {
  work_.WriteFile("file.txt", "x");
  EXPECT_EQ(GlobError({{"pattern", "*"}, {"path", "file.txt"}}), "Search path is not a directory: file.txt");
  EXPECT_EQ(GlobError({{"pattern", "*"}, {"path", "nope"}}), "Search path not found: nope");
  EXPECT_EQ(GlobError({{"pattern", ""}}), "Missing required parameter: pattern");
  // All three requests must be refused before ripgrep is started.
  EXPECT_EQ(rg_.RunCount(), 0);
}

TEST_F(GlobToolTest, CutsTheListAtOneHundred) {
  std::string out;
  Strings expected;
  for (int i = 0; i < 150; ++i) {
    out += "./f" + std::to_string(i) + "\n";
    // All 150 names go to the fake, but only f0 to f99 are expected back, followed by the
    // truncation note.
    if (i < 100) expected.push_back("f" + std::to_string(i));
  }
  rg_.SetAnswer(out);
  std::string text;
  for (const std::string& line : expected) text += line + "\n";
  text += "(Results are truncated. Consider using a more specific path or pattern.)";
  EXPECT_EQ(Glob({{"pattern", "*"}}), text);
}

TEST_F(GlobToolTest, ReportsRipgrepFailures) {
  struct Case {
    std::string out;
    std::string err;
    int exit_code;
    std::string message;
  };
  // The cases cover the choice of detail: trimmed error output comes first, blank error output
  // gives way to standard output, and with both blank the message carries no detail.
  const Case cases[] = {
      {"", "  bad glob \n", 2, "Glob failed: bad glob"},
      {" partial ", " \n", 2, "Glob failed: partial"},
      {"", "", 2, "Glob failed"},
  };
  for (const Case& c : cases) {
    rg_.SetAnswer(c.out, c.err, c.exit_code);
    EXPECT_EQ(GlobError({{"pattern", "*"}}), c.message);
  }
  // Exit code 1 with no output is an empty result, not a failure.
  rg_.SetAnswer("", "", 1);
  EXPECT_EQ(Glob({{"pattern", "*"}}), "No files found");

  // Set last because it stays in the shared context and would cancel any later call in this test.
  context_.is_cancelled = [] { return true; };
  EXPECT_EQ(GlobError({{"pattern", "*"}}), "Glob cancelled by user");
}

TEST_F(GlobToolTest, NamesThatAreNotUtf8AreMended) {
  // The byte 0xFF never occurs in valid UTF-8; it must come back as U+FFFD, encoded as EF BF BD.
  rg_.SetAnswer("./bad\xff.txt\n");
  EXPECT_EQ(Glob({{"pattern", "*"}}), "bad\xEF\xBF\xBD.txt");
}

TEST(GlobToolRealRipgrepTest, IncludesIgnoredAndHiddenFiles) {
  if (std::system("rg --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "ripgrep is not installed";
  testing::TempDir work;
  work.WriteFile(".gitignore", "ignored.txt\n");
  work.WriteFile("ignored.txt", "x");
  work.WriteFile(".hidden/h.txt", "x");
  // Even the .git folder is searched, since --hidden does not exempt it.
  work.WriteFile(".git/config.txt", "x");
  work.WriteFile("plain.md", "x");
  ToolRegistry::ToolContext context;
  context.working_dir = work.path().string();
  const ToolRegistry::ToolResult result = RunGlobTool(context, {{"pattern", "**/*.txt"}});
  std::string text = std::get<TextBlock>(result.content.at(0)).text;
  Strings lines;
  // Splits on newlines without needing a final one: for "a\nb" the starts are 0 and 2, and the
  // next start, 4, exceeds the size and ends the loop.
  for (std::size_t start = 0; start <= text.size();) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  // Files written in quick succession may share a modification time, so the order is not relied
  // on.
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (Strings{".git/config.txt", ".hidden/h.txt", "ignored.txt"}));
}

TEST(GlobToolRegistrationTest, RegistersWithItsSchema) {
  ToolRegistry registry(nullptr, "/tmp", nullptr, "");
  RegisterGlobTool(registry);
  // The lowercase name must find the tool registered as "Glob".
  const auto found = registry.GetToolDefinition("glob");
  ASSERT_TRUE(found.schema.has_value());
  EXPECT_EQ(found.schema->name, "Glob");
  EXPECT_EQ(found.schema->result_size_limit, 50000);
  EXPECT_FALSE(found.schema->user_response || found.schema->deferred);
  EXPECT_EQ(found.schema->parameters["required"], json::array({"pattern"}));
  EXPECT_TRUE(found.schema->description.find("Returns matching file paths sorted by modification time") !=
              std::string::npos);
}

}  // namespace
}  // namespace borvik
