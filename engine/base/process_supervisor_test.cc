/*
 * Runs real shell commands through RunPlatformSupervised and checks output, exit code, status and
 * elapsed time. Where the fate of a background process matters, the script prints its pid,
 * FirstLineAsPid picks it out of the output and ProcessEnds polls /proc for it. Lower time bounds
 * show that a wait took place; upper ones lie far below the scripts' sleeps and show that these
 * were cut short.
 */
#include "base/process_supervisor.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "testing/temp_dir.h"

namespace borvik {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

ShellStartSpec Sh(const std::string& script) {
  ShellStartSpec spec;
  spec.argv = {"/bin/sh", "-c", script};
  return spec;
}

// True once the process is gone or only a zombie is left of it.
bool ProcessEnds(pid_t pid, std::chrono::milliseconds within = 2000ms) {
  const auto deadline = Clock::now() + within;
  while (true) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!stat || !std::getline(stat, line)) return true;
    const std::size_t close = line.rfind(')');
    // The state letter follows the closing parenthesis and one blank. A zombie counts as ended
    // because a killed orphan keeps its entry until its new parent reaps it.
    if (close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z') return true;
    // Tested after the look at /proc, so even a zero `within` gets one look.
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
}

// Without a newline the whole output is parsed; output that does not begin with a number makes
// std::stol throw.
pid_t FirstLineAsPid(const std::string& out) { return static_cast<pid_t>(std::stol(out.substr(0, out.find('\n')))); }

void WriteExecutable(const std::filesystem::path& path, const std::string& script, mode_t mode = 0755) {
  // The temporary stream closes the file at the end of this statement; a program file still open
  // for writing could not be executed.
  std::ofstream(path) << script;
  chmod(path.c_str(), mode);
}

TEST(ProcessSupervisorTest, ReportsExitCodesAndStreams) {
  struct Case {
    const char* script;
    bool merge;
    const char* out;
    const char* err;
    int32_t exit_code;
  };
  // A merged result holds all of standard output and then all of standard error, not the order of
  // writing, hence o1 before e1. Deaths by signal give 128 + 9 = 137 for KILL and 128 + 15 = 143
  // for TERM.
  const Case cases[] = {
      {"printf 'out\\n'; printf 'err\\n' >&2; exit 3", true, "out\nerr\n", "", 3},
      {"printf 'out\\n'; printf 'err\\n' >&2; exit 3", false, "out\n", "err\n", 3},
      {"printf 'e1\\n' >&2; printf 'o1\\n'; printf 'e2\\n' >&2", true, "o1\ne1\ne2\n", "", 0},
      {"kill -KILL $$", true, "", "", 137},
      {"kill -TERM $$", true, "", "", 143},
      {"cat", true, "", "", 0},  // standard input is at its end at once
      {"exit 255", true, "", "", 255},
  };
  for (const Case& c : cases) {
    ShellStartSpec spec = Sh(c.script);
    spec.merge_stderr = c.merge;
    const SupervisedRunResult result = RunPlatformSupervised(spec);
    EXPECT_EQ(result.out, c.out) << c.script;
    EXPECT_EQ(result.err, c.err) << c.script;
    EXPECT_EQ(result.exit_code, c.exit_code) << c.script;
    EXPECT_EQ(result.status, SupervisedRunStatus::Exited) << c.script;
    EXPECT_FALSE(result.timed_out || result.cancelled || result.output_truncated) << c.script;
  }
}

TEST(ProcessSupervisorTest, StartFailuresComeBackAsResults) {
  testing::TempDir dir;
  // Mode 0644 has no execute bit at all, so starting it is refused even for root.
  WriteExecutable(dir / "borvik-noexec", "#!/bin/sh\necho no\n", 0644);
  struct Case {
    ShellStartSpec spec;
    std::string err;
  };
  ShellStartSpec missing_dir = Sh("true");
  missing_dir.working_directory = (dir / "missing").string();
  ShellStartSpec not_executable;
  not_executable.argv = {"borvik-noexec"};
  not_executable.path_prefix = {dir.path().string()};
  ShellStartSpec not_found;
  not_found.argv = {"borvik-no-such-program-anywhere"};
  const Case cases[] = {
      {ShellStartSpec{}, "empty argv"},
      {missing_dir, "child failed to change directory: No such file or directory"},
      // EACCES from one candidate outlasts the ENOENT of the others.
      {not_executable, "child failed to execute shell: Permission denied"},
      {not_found, "child failed to execute shell: No such file or directory"},
  };
  for (const Case& c : cases) {
    const SupervisedRunResult result = RunPlatformSupervised(c.spec);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.exit_code, -1);
    EXPECT_EQ(result.status, SupervisedRunStatus::Failed);
    EXPECT_FALSE(result.timed_out || result.cancelled);
  }
}

TEST(ProcessSupervisorTest, KillsTheGroupShortlyAfterTheMainProcessExits) {
  const auto start = Clock::now();
  // A non-interactive shell leaves its background job in its own process group, which is why the
  // group kill reaches the sleep.
  const SupervisedRunResult result = RunPlatformSupervised(Sh("sleep 30 & echo $!"));
  const auto elapsed = Clock::now() - start;
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.status, SupervisedRunStatus::Exited);
  // The background job holds the output pipe, so the drain window runs out before the group is killed.
  EXPECT_GE(elapsed, 90ms);
  EXPECT_LT(elapsed, 2s);
  EXPECT_TRUE(ProcessEnds(FirstLineAsPid(result.out)));

  // This job holds neither pipe, so the drain can finish early; the group must be killed on that
  // path too.
  const SupervisedRunResult quiet = RunPlatformSupervised(Sh("sleep 30 >/dev/null 2>&1 & echo $!"));
  EXPECT_EQ(quiet.exit_code, 0);
  EXPECT_TRUE(ProcessEnds(FirstLineAsPid(quiet.out)));
}

TEST(ProcessSupervisorTest, LeavesTheGroupAloneWhenAsked) {
  ShellStartSpec spec = Sh("sleep 30 >/dev/null 2>&1 & echo $!");
  spec.group_after_exit = 1;
  const SupervisedRunResult result = RunPlatformSupervised(spec);
  const pid_t survivor = FirstLineAsPid(result.out);
  // Still running after 200 ms means it was spared; the test then kills it itself, so that no
  // sleep is left behind.
  EXPECT_FALSE(ProcessEnds(survivor, 200ms));
  kill(survivor, SIGKILL);
  EXPECT_TRUE(ProcessEnds(survivor));
}

TEST(ProcessSupervisorTest, TimeoutStopsTheGroupAndKeepsOutput) {
  ShellStartSpec spec = Sh("echo started; sleep 10");
  spec.timeout = 300;
  const auto start = Clock::now();
  const SupervisedRunResult result = RunPlatformSupervised(spec);
  const auto elapsed = Clock::now() - start;
  EXPECT_TRUE(result.timed_out);
  EXPECT_FALSE(result.cancelled);
  EXPECT_EQ(result.exit_code, -3);
  EXPECT_EQ(result.status, SupervisedRunStatus::TimedOut);
  EXPECT_EQ(result.out, "started\n");
  // The supervisor counts its 300 ms from a moment after `start`, so the elapsed time cannot be
  // shorter.
  EXPECT_GE(elapsed, 300ms);
  EXPECT_LT(elapsed, 3s);
}

TEST(ProcessSupervisorTest, CancellationIsSeenInTheFirstPass) {
  ShellStartSpec spec = Sh("sleep 10");
  spec.is_cancelled = [] { return true; };
  const auto start = Clock::now();
  const SupervisedRunResult result = RunPlatformSupervised(spec);
  EXPECT_TRUE(result.cancelled);
  EXPECT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_code, -3);
  EXPECT_EQ(result.status, SupervisedRunStatus::Cancelled);
  EXPECT_LT(Clock::now() - start, 2s);
}

// setsid moves the inner shell to a new session and group, beyond the reach of group signals, so
// only the /proc sweep can find it. `exec` keeps the printed pid valid for the sleep, and `wait`
// keeps the outer shell alive as its ancestor.
TEST(ProcessSupervisorTest, StopSweepsDescendantsThatLeftTheGroup) {
  // The escapee reports its pid on standard error, which a separate pipe keeps apart from the echo.
  ShellStartSpec spec = Sh("setsid sh -c 'echo $$ >&2; exec sleep 30' & wait");
  spec.merge_stderr = false;
  spec.timeout = 400;
  const SupervisedRunResult result = RunPlatformSupervised(spec);
  ASSERT_TRUE(result.timed_out);
  ASSERT_FALSE(result.err.empty());
  EXPECT_TRUE(ProcessEnds(FirstLineAsPid(result.err)));
}

// An ignored signal stays ignored across `exec`, so the sleep survives SIGTERM while the outer
// shell, the group leader, ends on it. Only the SIGKILL sent to the group afterwards stops the
// sleep.
TEST(ProcessSupervisorTest, StopAlsoKillsGroupMembersThatIgnoreTerm) {
  ShellStartSpec spec = Sh("sh -c 'trap \"\" TERM; echo $$; exec sleep 30' & wait");
  spec.timeout = 300;
  const SupervisedRunResult result = RunPlatformSupervised(spec);
  ASSERT_TRUE(result.timed_out);
  EXPECT_TRUE(ProcessEnds(FirstLineAsPid(result.out)));
}

TEST(ProcessSupervisorTest, SearchesThePathPrefixFirst) {
  testing::TempDir dir;
  std::filesystem::create_directories(dir / "a");
  std::filesystem::create_directories(dir / "b");
  // The usual `true` prints nothing, so the output tells which of the candidates ran.
  WriteExecutable(dir / "a" / "true", "#!/bin/sh\necho from-a\n");
  WriteExecutable(dir / "b" / "true", "#!/bin/sh\necho from-b\n");
  ShellStartSpec spec;
  spec.argv = {"true"};  // would be /usr/bin/true without the prefix
  spec.path_prefix = {(dir / "a").string(), (dir / "b").string()};
  EXPECT_EQ(RunPlatformSupervised(spec).out, "from-a\n");

  ShellStartSpec shown = Sh("echo \"$PATH\"");
  shown.path_prefix = {"/opt/one", "/opt/two"};
  const std::string inherited = getenv("PATH") ? getenv("PATH") : "";
  // With no inherited PATH there must be no trailing colon, since an empty entry would stand for
  // the current directory.
  EXPECT_EQ(RunPlatformSupervised(shown).out, "/opt/one:/opt/two" + (inherited.empty() ? "" : ":" + inherited) + "\n");
}

// Removes PATH from the test process itself, because the child's environment derives from it, and
// puts it back afterwards, also when an assertion fails.
class WithoutPath : public ::testing::Test {
 protected:
  void SetUp() override {
    // Copied before unsetenv, which may invalidate the pointer. An empty optional records that
    // PATH was not set, as opposed to set but empty.
    if (const char* path = getenv("PATH")) saved_ = path;
    unsetenv("PATH");
  }
  void TearDown() override {
    if (saved_) setenv("PATH", saved_->c_str(), 1);
  }
  std::optional<std::string> saved_;
};

TEST_F(WithoutPath, SearchesBinDirectoriesAndGivesNoPathEntry) {
  ShellStartSpec spec;
  spec.argv = {"env"};
  const SupervisedRunResult result = RunPlatformSupervised(spec);
  ASSERT_EQ(result.exit_code, 0) << result.err;
  // Looks at the start of the output and after each newline, so that a variable whose name merely
  // ends in PATH does not match.
  EXPECT_FALSE(result.out.starts_with("PATH="));
  EXPECT_EQ(result.out.find("\nPATH="), std::string::npos);
}

TEST(ProcessSupervisorTest, ChildInheritsNoDescriptorBeyondTheStandardStreams) {
  const int leaked = open("/dev/null", O_RDONLY);  // deliberately without close-on-exec
  ASSERT_GE(leaked, 0);
  // The copy made by dup2 is inheritable as well; its high number shows that closing is not
  // confined to the first few descriptors.
  ASSERT_EQ(dup2(leaked, 200), 200);
  ShellStartSpec spec;
  spec.argv = {"/bin/ls", "/proc/self/fd"};
  const SupervisedRunResult result = RunPlatformSupervised(spec);
  close(leaked);
  close(200);
  // 3 is the directory ls opens to list itself; any inherited descriptor would push it higher.
  EXPECT_EQ(result.out, "0\n1\n2\n3\n");
}

TEST(ProcessSupervisorTest, OutputBeyondTheLimitIsDropped) {
  ShellStartSpec spec = Sh("head -c 200000 /dev/zero; echo done >&2");
  spec.output_limit = 1000;
  const SupervisedRunResult result = RunPlatformSupervised(spec);
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_TRUE(result.output_truncated);
  // The limit applies to each stream by itself: 1000 of the 200000 zero bytes are kept, while the
  // short standard error arrives whole behind them.
  EXPECT_EQ(result.out, std::string(1000, '\0') + "done\n");
}

// `yes` writes without pause and never exits, so the run can end only if the loop gets back to its
// deadline check between reads.
TEST(ProcessSupervisorTest, EndlessOutputDoesNotStarveTheTimeout) {
  ShellStartSpec spec;
  spec.argv = {"yes"};
  spec.timeout = 300;
  spec.output_limit = 4096;
  const auto start = Clock::now();
  const SupervisedRunResult result = RunPlatformSupervised(spec);
  EXPECT_TRUE(result.timed_out);
  EXPECT_EQ(result.out.size(), 4096u);
  EXPECT_LT(Clock::now() - start, 3s);
}

}  // namespace
}  // namespace borvik
