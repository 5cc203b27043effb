/*
 * Checks how the executable is chosen, how the command line is built, when a run is repeated, and
 * how output and failures become text. Path, splitting and message functions are called directly
 * with prepared input, while most runs go through RunRipgrep to a fake ripgrep that gives a set
 * answer and reports the arguments, folder and number of runs it saw. The test of a failed start
 * sets the process-wide executable override itself and has to clear it again.
 */
#include "tools/ripgrep_runner.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "testing/fake_ripgrep.h"
#include "testing/temp_dir.h"

namespace borvik::file_tool {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

TEST(RipgrepExecutableTest, PrefersTheLibraryThenTheProgramThenPath) {
  testing::TempDir dir;
  const fs::path library = dir / "lib";
  const fs::path program = dir / "bin";
  const fs::path nothing = dir / "none";
  // Plain text is enough here, because a candidate only has to be a regular file.
  dir.WriteFile("lib/vendor/ripgrep/x64-linux/rg", "not even executable");
  dir.WriteFile("bin/vendor/ripgrep/x64-linux/rg", "#!/bin/sh\n");
  fs::create_directories(dir / "dirs/vendor/ripgrep/x64-linux/rg");  // a folder named rg does not count
  fs::create_directories(dir / "link/vendor/ripgrep/x64-linux");
  // The link leads to a regular file and so counts, but the expected result below is the link's
  // own path, not its target.
  fs::create_symlink(RuntimeRipgrepPath(program), dir / "link/vendor/ripgrep/x64-linux/rg");

  EXPECT_EQ(RuntimeRipgrepPath(""), fs::path());
  EXPECT_EQ(RuntimeRipgrepPath("/opt/app"), fs::path("/opt/app/vendor/ripgrep/x64-linux/rg"));
  EXPECT_EQ(ComputeRipgrepExecutable({library, program}), RuntimeRipgrepPath(library).string());
  // The empty entry is skipped and the second directory does not exist, so the third one wins.
  EXPECT_EQ(ComputeRipgrepExecutable({"", nothing, program}), RuntimeRipgrepPath(program).string());
  EXPECT_EQ(ComputeRipgrepExecutable({dir / "dirs", dir / "link"}), RuntimeRipgrepPath(dir / "link").string());
  EXPECT_EQ(ComputeRipgrepExecutable({nothing, ""}), "rg");
}

TEST(RipgrepRunnerTest, BuildsTheCommandLineAndSplitsLines) {
  testing::FakeRipgrep rg;
  testing::TempDir work;
  fs::create_directories(work / "lib");
  // Splits into "a\r", "\r" and "b"; without the CR the middle one is empty and is dropped from
  // the lines, while stdout_text keeps the raw text.
  rg.SetAnswer("a\r\n\r\nb");
  RipgrepRunOptions options;
  options.args = {"--files", "-e", "x y"};
  // Normalized by text alone to "lib", so it does not matter that no src folder was created.
  options.search_path = "./src/../lib";
  options.working_directory = work.path() / "lib" / "..";
  const RipgrepRunResult result = RunRipgrep(options);
  EXPECT_EQ(rg.Args(), (Strings{"--files", "-e", "x y", "lib"}));
  // Both sides need the resolved form, since the temporary folder may itself be reached through a
  // link.
  EXPECT_EQ(rg.WorkingDirectory(), fs::canonical(work.path()));
  EXPECT_EQ(result.lines, (Strings{"a", "b"}));
  EXPECT_EQ(result.stdout_text, "a\r\n\r\nb");
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_FALSE(result.single_threaded);

  // With both paths empty nothing is appended after the arguments, and the run takes place in the
  // test's own current directory.
  options.search_path.clear();
  options.working_directory.clear();
  RunRipgrep(options);
  EXPECT_EQ(rg.Args(), (Strings{"--files", "-e", "x y"}));
  EXPECT_EQ(rg.WorkingDirectory(), fs::canonical(fs::current_path()));
}

TEST(RipgrepRunnerTest, RetriesOnceSingleThreadedWhenResourcesRanShort) {
  struct Case {
    const char* name;
    bool allowed;
    std::string out;
    std::string err;
    int exit_code;
    int runs;
  };
  // The first two rows differ only in the stream that carries the signal. Each of the others takes
  // away one condition for a retry: the permission, the signal text, or an exit code other than 0
  // and 1.
  const Case cases[] = {
      {"signal on stderr", true, "", "rg: Resource temporarily unavailable\n", 2, 2},
      {"signal on stdout", true, "failed (os error 11)", "", 2, 2},
      {"retry not allowed", false, "", "Resource temporarily unavailable", 2, 1},
      {"no signal", true, "", "regex parse error", 2, 1},
      {"nothing found is no failure", true, "", "Resource temporarily unavailable", 1, 1},
  };
  for (const Case& c : cases) {
    // A new fake for each case, so that the run count covers this case alone.
    testing::FakeRipgrep rg;
    rg.SetAnswer(c.out, c.err, c.exit_code);
    RipgrepRunOptions options;
    options.args = {"--files"};
    options.retry_on_eagain = c.allowed;
    const RipgrepRunResult result = RunRipgrep(options);
    EXPECT_EQ(rg.RunCount(), c.runs) << c.name;
    EXPECT_EQ(result.single_threaded, c.runs == 2) << c.name;
    if (c.runs == 2) {
      // The second run puts "-j" "1" in front of the unchanged arguments.
      EXPECT_EQ(rg.Args(2), (Strings{"-j", "1", "--files"})) << c.name;
      EXPECT_EQ(result.exit_code, c.exit_code) << c.name;  // the second result, failing alike
    }
  }
}

TEST(RipgrepRunnerTest, NeverRetriesATimeout) {
  testing::FakeRipgrep rg;
  rg.SetAnswer("", "Resource temporarily unavailable", 2);
  // The 200 ms limit set below runs out long before these 5 seconds. The resulting -3 is neither 0
  // nor 1, so the exit code alone would not rule out a second run.
  rg.SetDelaySeconds(5);
  RipgrepRunOptions options;
  options.timeout = 200;
  options.retry_on_eagain = true;
  const RipgrepRunResult result = RunRipgrep(options);
  EXPECT_TRUE(result.timed_out);
  EXPECT_EQ(result.exit_code, -3);
  EXPECT_EQ(rg.RunCount(), 1);
}

TEST(RipgrepRunnerTest, FailedStartCarriesTheSupervisorMessage) {
  SetRipgrepExecutableForTesting("/nonexistent/rg");
  RipgrepRunOptions options;
  // Retrying is allowed, yet the message for a missing file contains no resource signal, so the
  // result is still that of the first run.
  options.retry_on_eagain = true;
  const RipgrepRunResult result = RunRipgrep(options);
  // An empty path brings back the resolved executable; without this, later tests in the process
  // would still use the missing one.
  SetRipgrepExecutableForTesting("");
  EXPECT_EQ(result.exit_code, -1);
  EXPECT_EQ(result.stderr_text, "child failed to execute shell: No such file or directory");
  EXPECT_FALSE(result.single_threaded);
}

TEST(RipgrepRunnerTest, AFailureSaysWhatHappened) {
  RipgrepRunResult too_long;
  too_long.exit_code = -1;
  too_long.start_error = E2BIG;
  // Present to show that E2BIG takes precedence over whatever standard error holds.
  too_long.stderr_text = "child failed to execute shell: Argument list too long";
  RipgrepRunResult plain;
  plain.exit_code = 2;
  plain.stderr_text = "  regex parse error  \n";
  plain.stdout_text = "ignored";
  RipgrepRunResult silent;
  silent.exit_code = 2;
  silent.stdout_text = " only here ";
  EXPECT_EQ(RipgrepFailureDetail(too_long), "ripgrep could not start: its pattern, globs and path are longer than the "
                                            "system passes to a program (Argument list too long)");
  EXPECT_EQ(RipgrepFailureDetail(plain), "regex parse error");
  EXPECT_EQ(RipgrepFailureDetail(silent), "only here");
  // A default result has exit code -1 but no start error and no text, so there is nothing to tell.
  EXPECT_EQ(RipgrepFailureDetail(RipgrepRunResult{}), "");
}

TEST(RipgrepRunnerTest, SplitsOutputIntoLines) {
  const struct {
    const char* text;
    bool keep_empty;
    Strings lines;
  } cases[] = {
      {"", true, {}},
      {"a\r\n\nb", true, {"a", "", "b"}},
      {"a\r\n\nb", false, {"a", "b"}},
      {"a\n\r\n", true, {"a", ""}},  // no line after the final break; a lone CR is an empty line
      {"a\n\r\n", false, {"a"}},
      {"a\r\r\n", true, {"a\r"}},  // only one trailing CR goes
  };
  for (const auto& c : cases) EXPECT_EQ(SplitRipgrepOutput(c.text, c.keep_empty), c.lines) << c.text;
}

TEST(RipgrepRunnerTest, EagainSignalTexts) {
  // The signal may stand anywhere in the text, as ripgrep puts its own words around it.
  EXPECT_TRUE(ContainsEagainSignal("x (os error 11) y"));
  EXPECT_TRUE(ContainsEagainSignal("Resource temporarily unavailable"));
  EXPECT_FALSE(ContainsEagainSignal("resource temporarily unavailable"));  // case matters
  EXPECT_FALSE(ContainsEagainSignal(""));
}

}  // namespace
}  // namespace borvik::file_tool
