/*
 * Checks the child-process layer in two groups. The helpers for environment, program search,
 * failure texts and wait status run on fixed inputs without starting anything, while the other
 * tests start real programs such as /bin/cat and look at what comes back. Those build their input
 * with Options, drain output with ReadAll and, where the exit matters, wait before they reap. The
 * tests that change signal actions or descriptors 0 and 2 affect the whole process, so they
 * restore them before checking what the children reported.
 */
#include "base/child_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace borvik {
namespace {

using namespace std::chrono_literals;

std::vector<std::string> Entries(const Environment& env) { return env.entries; }

TEST(ChildEnvironmentTest, PlacesPrefixAheadOfInheritedPath) {
  struct Case {
    const char* name;
    std::vector<const char*> parent;
    std::vector<std::string> prefix;
    std::vector<std::string> overrides;
    std::vector<std::string> entries;
    std::string path_value;
  };
  // PATH is expected as the last entry even when the parent has it in the middle. In the last row
  // the override first turns PATH=/a into PATH=/z, then the prefix goes ahead of it, giving
  // PATH=/p:/z.
  const Case cases[] = {
      {"inherited only", {"A=1", "PATH=/usr/bin", "B=2"}, {}, {}, {"A=1", "B=2", "PATH=/usr/bin"}, "/usr/bin"},
      {"prefix first",
       {"PATH=/usr/bin"},
       {"/opt/node/bin", "/opt/py/bin"},
       {},
       {"PATH=/opt/node/bin:/opt/py/bin:/usr/bin"},
       "/opt/node/bin:/opt/py/bin:/usr/bin"},
      {"prefix without PATH", {"A=1"}, {"/opt/x"}, {}, {"A=1", "PATH=/opt/x"}, "/opt/x"},
      {"no PATH at all", {"A=1"}, {}, {}, {"A=1"}, ""},
      {"last PATH wins", {"PATH=/a", "PATH=/b"}, {}, {}, {"PATH=/b"}, "/b"},
      {"PATHX is not PATH", {"PATHX=1", "PATH=/a"}, {}, {}, {"PATHX=1", "PATH=/a"}, "/a"},
      {"override replaces", {"A=1", "B=2"}, {}, {"B=3", "C=4"}, {"A=1", "B=3", "C=4"}, ""},
      {"override PATH is inherited PATH", {"PATH=/a"}, {"/p"}, {"PATH=/z"}, {"PATH=/p:/z"}, "/p:/z"},
  };
  for (const Case& c : cases) {
    std::vector<const char*> parent = c.parent;
    parent.push_back(nullptr);
    const Environment env = BuildEnvironment(parent.data(), c.prefix, c.overrides);
    EXPECT_EQ(Entries(env), c.entries) << c.name;
    EXPECT_EQ(env.path_value, c.path_value) << c.name;
    // Stops the test on a mismatch, because the loop below indexes `envp` by the size of
    // `entries`.
    ASSERT_EQ(env.envp.size(), env.entries.size() + 1) << c.name;
    EXPECT_EQ(env.envp.back(), nullptr) << c.name;
    for (std::size_t i = 0; i < env.entries.size(); ++i) EXPECT_EQ(std::string(env.envp[i]), env.entries[i]);
  }
}

TEST(ChildEnvironmentTest, ProgramCandidatesFollowSearchPath) {
  EXPECT_EQ(ProgramCandidates("/bin/sh", "/x"), std::vector<std::string>{"/bin/sh"});
  EXPECT_EQ(ProgramCandidates("./run", ""), std::vector<std::string>{"./run"});
  EXPECT_EQ(ProgramCandidates("rg", ""), (std::vector<std::string>{"/bin/rg", "/usr/bin/rg"}));
  // "/a::/b:" splits into "/a", "", "/b" and "", so the bare name turns up twice; duplicates are
  // kept.
  EXPECT_EQ(ProgramCandidates("rg", "/a::/b:"), (std::vector<std::string>{"/a/rg", "rg", "/b/rg", "rg"}));
}

TEST(ChildEnvironmentTest, StageTextsAndWaitStatus) {
  EXPECT_EQ(ChildFailureStageText(0), "start child process");  // the stages before exec are not told apart
  EXPECT_EQ(ChildFailureStageText(2), "change directory");
  EXPECT_EQ(ChildFailureStageText(3), "open /dev/null");
  // 7 and 9 are the neighbours of ExecuteProgram's 8, so a range check in place of an exact match
  // would show here.
  EXPECT_EQ(ChildFailureStageText(7), "start child process");
  EXPECT_EQ(ChildFailureStageText(8), "execute shell");
  EXPECT_EQ(ChildFailureStageText(9), "start child process");
  EXPECT_EQ(ChildFailureStageText(-1), "start child process");
  // On Linux the exit code sits in the second byte of a wait status and the ending signal in the
  // low bits: 3 << 8 is exit 3, and a plain 9 (SIGKILL) becomes 128 + 9 = 137.
  EXPECT_EQ(DecodeWaitStatus(3 << 8), 3);
  EXPECT_EQ(DecodeWaitStatus(SIGKILL), 137);
  EXPECT_EQ(DecodeWaitStatus(SIGTERM), 143);
}

ChildProcessOptions Options(std::vector<std::string> argv, bool pipe_stdin = false) {
  ChildProcessOptions options;
  options.argv = std::move(argv);
  options.pipe_stdin = pipe_stdin;
  return options;
}

// Alternates Read and WaitForActivity until Read meets the end and closes the stream. An error or
// the 5 s deadline returns what has arrived so far, so the caller's comparison fails instead of
// the test hanging. The other stream is not drained meanwhile, so a child must not write more to
// it than a pipe holds.
std::string ReadAll(ChildProcess& child, ChildProcess::Stream stream) {
  std::string out;
  bool dropped = false;
  int error_number = 0;
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (child.stream_open(stream) && std::chrono::steady_clock::now() < deadline) {
    if (child.Read(stream, &out, 1 << 20, 0, &dropped, &error_number) == ChildProcess::ReadStatus::Error) break;
    // This may also return for the other stream or for the child's exit, so the loop goes back to
    // Read instead of assuming there is data.
    child.WaitForActivity(50ms);
  }
  return out;
}

TEST(ChildProcessTest, StdinPipeCarriesDataToTheChild) {
  ChildProcess child;
  std::string error;
  ASSERT_TRUE(child.Start(Options({"/bin/cat"}, true), &error)) << error;
  ASSERT_EQ(child.WriteStdin("line one\n"), 9);
  // cat ends only when its input does; with this end left open, ReadAll would run into its
  // deadline.
  child.CloseStdin();
  EXPECT_EQ(ReadAll(child, ChildProcess::Stream::Stdout), "line one\n");
  // DecodeWaitStatus has no result of -5, so a value that was never written stands out from a real
  // exit code.
  int exit_code = -5;
  ASSERT_TRUE(child.WaitExited(5s, &exit_code));
  EXPECT_EQ(exit_code, 0);
  child.Reap();
  EXPECT_TRUE(child.reaped());
  EXPECT_FALSE(child.SignalGroup(SIGTERM));  // the group id may belong to someone else now
}

TEST(ChildProcessTest, WritingToAChildThatClosedItsInputFailsWithoutSignal) {
  ChildProcess child;
  std::string error;
  ASSERT_TRUE(child.Start(Options({"/bin/sh", "-c", "exec 0<&-; sleep 5"}, true), &error));
  // The engine would die of SIGPIPE here if the write were not guarded.
  ssize_t written = 0;
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  // The first writes can succeed, as the shell may not have closed its input yet. One byte per 5
  // ms is about 1000 bytes at most, too few to fill a Linux pipe, so -1 does not come from a full
  // one. A failed write ends the loop before the clock is read, which leaves its errno for the
  // check below.
  while ((written = child.WriteStdin("x")) >= 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_EQ(written, -1);
  EXPECT_EQ(errno, EPIPE);
}

TEST(ChildProcessTest, DestroyingARunningChildKillsAndReapsIt) {
  pid_t pid = -1;
  {
    ChildProcess child;
    std::string error;
    ASSERT_TRUE(child.Start(Options({"/bin/sleep", "30"}), &error)) << error;
    // Copied out because `child` is destroyed at the end of this block, long before the sleep
    // would end by itself.
    pid = child.pid();
  }
  int status = 0;
  // 0 would mean the child still runs, and its pid that it was left as a zombie. WNOHANG keeps the
  // first case from blocking the test.
  EXPECT_EQ(waitpid(pid, &status, WNOHANG), -1);  // already collected
  EXPECT_EQ(errno, ECHILD);
}

TEST(ChildProcessTest, FailedStartLeavesNoChild) {
  ChildProcess child;
  std::string error;
  EXPECT_FALSE(child.Start(Options({"/nonexistent/program"}), &error));
  EXPECT_EQ(error, "child failed to execute shell: No such file or directory");
  EXPECT_FALSE(child.started());
  // The same object takes another Start after a failed one. This one fails before there is a
  // child, hence no "child failed to" in the message.
  EXPECT_FALSE(child.Start(Options({}), &error));
  EXPECT_EQ(error, "empty argv");
}

// The error number tells the callers what failed, where the message only names the step.
TEST(ChildProcessTest, AFailedStartGivesTheErrorNumberOfItsStep) {
  // The long argument is 204800 bytes, above the 131072 that Linux allows for a single argument
  // with 4 KiB pages. /etc/passwd exists but is no directory, which gives ENOTDIR rather than
  // ENOENT.
  const struct {
    const char* label;
    ChildProcessOptions options;
    int error_number;
  } cases[] = {
      {"a program that is not there", Options({"/nonexistent/program"}), ENOENT},
      {"an argument longer than a program can take", Options({"/bin/true", std::string(200 * 1024, 'x')}), E2BIG},
      {"a working folder that is a file", [] {
         ChildProcessOptions options = Options({"/bin/true"});
         options.working_directory = "/etc/passwd";
         return options;
       }(), ENOTDIR},
      {"no program", Options({}), 0},
  };
  for (const auto& c : cases) {
    ChildProcess child;
    std::string error;
    // Neither 0 nor an errno value, so the row that expects 0 also proves that Start wrote it.
    int error_number = -1;
    EXPECT_FALSE(child.Start(c.options, &error, &error_number)) << c.label;
    EXPECT_EQ(error_number, c.error_number) << c.label << ": " << error;
    EXPECT_FALSE(child.started()) << c.label;
  }
}

// Runs `argv` to its end and returns its standard output.
std::string OutputOf(std::vector<std::string> argv) {
  ChildProcess child;
  std::string error;
  EXPECT_TRUE(child.Start(Options(std::move(argv)), &error)) << error;
  // gtest's ASSERT macros cannot be used in a function that returns a value, so a failed start is
  // left by hand.
  if (!child.started()) return "";
  // Output is drained before waiting: a child with more output than the pipe holds would block in
  // its write and never exit.
  std::string out = ReadAll(child, ChildProcess::Stream::Stdout);
  int exit_code = -5;
  EXPECT_TRUE(child.WaitExited(5s, &exit_code));
  child.Reap();
  return out;
}

// The value of `field` ("SigBlk", ...) in a /proc/<pid>/status text.
std::string StatusField(const std::string& status, const std::string& field) {
  std::istringstream lines(status);
  for (std::string line; std::getline(lines, line);) {
    // The colon keeps a field from matching a longer name that begins the same way. For "SigBlk:"
    // the search for the value starts at index 7 and skips the tab.
    if (line.starts_with(field + ":")) return line.substr(line.find_first_not_of(" \t", field.size() + 1));
  }
  return "(missing)";
}

TEST(ChildProcessTest, ChildStartsWithDefaultSignalsInItsOwnSession) {
  // An engine that ignores and blocks signals on the starting thread must not hand that on.
  struct sigaction ignore {};
  // exec resets caught signals but keeps ignored ones ignored and keeps the signal mask, so either
  // would show in the child's status unless the start clears it. Ignored and blocked signals are
  // different ones here, so that each is tested by itself.
  ignore.sa_handler = SIG_IGN;
  struct sigaction saved_int {}, saved_term {};
  ASSERT_EQ(sigaction(SIGINT, &ignore, &saved_int), 0);
  ASSERT_EQ(sigaction(SIGTERM, &ignore, &saved_term), 0);
  sigset_t blocked, saved_mask;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGUSR1);
  sigaddset(&blocked, SIGHUP);
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &blocked, &saved_mask), 0);
  const std::string status = OutputOf({"/bin/cat", "/proc/self/status"});
  const std::string stat = OutputOf({"/bin/cat", "/proc/self/stat"});
  pthread_sigmask(SIG_SETMASK, &saved_mask, nullptr);
  sigaction(SIGINT, &saved_int, nullptr);
  sigaction(SIGTERM, &saved_term, nullptr);

  EXPECT_EQ(StatusField(status, "SigBlk"), "0000000000000000");
  EXPECT_EQ(StatusField(status, "SigIgn"), "0000000000000000");
  // pid (comm) state ppid pgrp session ...: the child leads its process group and its session.
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  char state = 0;
  pid_t ppid = 0, pgrp = 0, session = 0;
  // In "123 (cat) S 45 123 123" reading begins at "S". Starting after the last ")" keeps a command
  // name with spaces or brackets from shifting the fields.
  fields >> state >> ppid >> pgrp >> session;
  const pid_t pid = static_cast<pid_t>(std::stol(stat));
  EXPECT_EQ(ppid, getpid());
  EXPECT_EQ(pgrp, pid);
  EXPECT_EQ(session, pid);
}

// An engine started with its standard streams closed hands out 0, 1 and 2 to the pipes it makes; the child
// must still get its own ends there and /dev/null as input.
TEST(ChildProcessTest, StandardStreamsArrangedWhenTheEngineHasNone) {
  // Asks for a number of at least 10, which keeps the saved copies out of 0 to 2; close-on-exec
  // keeps them out of the children.
  const int saved_in = fcntl(0, F_DUPFD_CLOEXEC, 10);
  const int saved_err = fcntl(2, F_DUPFD_CLOEXEC, 10);
  ASSERT_GE(saved_in, 0);
  ASSERT_GE(saved_err, 0);
  close(0);
  close(2);
  std::string out, err, piped, error;
  // Results are only collected while the streams are closed. An ASSERT in the blocks below would
  // return early and leave the test process without 0 and 2.
  bool started = false, piped_started = false;
  {
    ChildProcess child;
    started = child.Start(Options({"/bin/sh", "-c", "echo out; echo err >&2; cat"}), &error);
    if (started) {
      out = ReadAll(child, ChildProcess::Stream::Stdout);
      err = ReadAll(child, ChildProcess::Stream::Stderr);
    }
  }
  {
    ChildProcess child;
    piped_started = child.Start(Options({"/bin/cat"}, true), &error);
    if (piped_started) {
      child.WriteStdin("in\n");
      child.CloseStdin();
      piped = ReadAll(child, ChildProcess::Stream::Stdout);
    }
  }
  // Both children are destroyed by now. A live one could own a pipe end numbered 0 or 2, which
  // dup2 would replace and its destructor would then close again.
  dup2(saved_in, 0);
  dup2(saved_err, 2);
  close(saved_in);
  close(saved_err);
  ASSERT_TRUE(started && piped_started) << error;
  EXPECT_EQ(out, "out\n");  // cat found its input at its end at once
  EXPECT_EQ(err, "err\n");
  EXPECT_EQ(piped, "in\n");
}

// The child shares the engine's memory until exec rather than copying it: after a start, writing pages the
// engine had written before takes no page faults. A copy (fork) would have left each of them copy-on-write. The
// start may be the process's first, which also starts the process watchdog: that must copy nothing either.
TEST(ChildProcessTest, StartingAChildLeavesTheEnginesPagesAlone) {
  ChildProcess child;
  std::string error;
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  constexpr std::size_t kPages = 16384;
  const std::size_t size = kPages * page;
  void* region = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(region, MAP_FAILED);
  madvise(region, size, MADV_NOHUGEPAGE);  // one fault per page, whatever the system's huge-page setting
  // volatile keeps the compiler from dropping writes whose values are never read.
  auto* bytes = static_cast<volatile char*>(region);
  const auto write_every_page = [&](char value) {
    for (std::size_t offset = 0; offset < size; offset += page) bytes[offset] = value;
  };
  const auto minor_faults = [] {
    // Counts this thread alone, so faults taken by other threads do not blur the result.
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
  };
  // Gives each page its own memory first; otherwise the measured pass would fault on every page
  // for its first use, however the child was started.
  write_every_page(1);

  ASSERT_TRUE(child.Start(Options({"/bin/sleep", "30"}), &error)) << error;
  const long before = minor_faults();
  write_every_page(2);
  const long faults = minor_faults() - before;
  munmap(region, size);
  // The limit is 1638 faults: room for a few stray ones, yet far below the roughly 16384 that
  // copy-on-write would cause.
  EXPECT_LT(faults, static_cast<long>(kPages / 10)) << "pages written: " << kPages;
}

}  // namespace
}  // namespace borvik
