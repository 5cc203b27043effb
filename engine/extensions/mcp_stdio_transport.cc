/*
 * Runs a server program as a child process and exchanges JSON lines with it. Start launches the
 * child and a thread that drains its standard error; Send writes a line and then reads output
 * through ReadResponse and HandleLine until the matching reply turns up; Stop ends the child and
 * joins the thread. Two locks order this: send_mutex_ covers a whole exchange, start or stop, and
 * process_mutex_ covers brief looks at the child handle and running_. Where both are needed,
 * send_mutex_ is taken first. Waits are cut into short slices so that stopping_ and the caller's
 * cancel function are noticed.
 */
#include "extensions/mcp_stdio_transport.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "base/json_parse.h"
#include "base/process_supervisor.h"
#include "base/string_util.h"
#include "extensions/mcp_incoming.h"

namespace borvik {
namespace {

using Clock = std::chrono::steady_clock;

// Counted afresh for each part of a line the child takes, so a long message to a slow but steady
// reader may take longer in all.
constexpr std::chrono::milliseconds kWriteWait{5000};
// Short enough that a stop or a destroyed session ends a wait for a server that never answers promptly.
constexpr std::chrono::milliseconds kPollSlice{50};
// Both waits follow SIGTERM, one after the other: a child that ignores it is killed after about 4
// seconds.
constexpr std::chrono::milliseconds kTerminateWait{3000};
constexpr std::chrono::milliseconds kSecondWait{1000};
constexpr std::size_t kReadLimit = 4096;
// What one look at the child's output reads at most: a whole pipe's worth, so that a reply of many megabytes (a
// long tool listing) costs few wake-ups.
constexpr std::size_t kOutputReadLimit = 64 * 1024;
// 1048576 descriptors. A soft limit at or below this is left alone; an unlimited one compares as
// larger and is lowered.
constexpr rlim_t kFdLimitCap = 1024 * 1024;

std::string StdioErrorText(int error_number) { return std::strerror(error_number); }

// Every stdio child starts under this lock: the descriptor limit lowered around the start belongs to the whole
// engine process.
std::mutex& ProcessStartLock() {
  // Created on first use, which the language makes thread-safe, and shared by all transports.
  static std::mutex lock;
  return lock;
}

// Children inherit the soft descriptor limit; some programs walk every descriptor number up to it, so a huge
// or unlimited limit is lowered for the start and put back afterwards.
bool StartWithCompatibleFdLimit(ChildProcess& process, const ChildProcessOptions& options, std::string* error,
                                const std::shared_ptr<spdlog::logger>& logger) {
  // Held until the limit is put back. Otherwise a second start could read the lowered limit as the
  // previous one and restore that for good.
  std::lock_guard<std::mutex> guard(ProcessStartLock());
  struct rlimit previous {};
  bool lowered = false;
  if (getrlimit(RLIMIT_NOFILE, &previous) == 0 && previous.rlim_cur > kFdLimitCap) {
    struct rlimit capped = previous;
    // Only the soft limit changes. The hard limit stays as it was, so the process may raise the
    // soft one again afterwards without special rights.
    capped.rlim_cur = kFdLimitCap;
    if (setrlimit(RLIMIT_NOFILE, &capped) == 0) {
      lowered = true;
    } else if (logger) {
      logger->warn("StdioTransport: failed to lower RLIMIT_NOFILE for reproc: {}", StdioErrorText(errno));
    }
  }
  // The start goes ahead even if the limit could not be lowered, and the limit is restored whether
  // or not the start succeeds.
  const bool started = process.Start(options, error);
  if (lowered && setrlimit(RLIMIT_NOFILE, &previous) != 0 && logger) {
    logger->warn("StdioTransport: failed to restore RLIMIT_NOFILE after reproc: {}", StdioErrorText(errno));
  }
  return started;
}

// One output line as JSON: null, with a warning, when it is blank, not JSON or not an object. Throws the parse
// error for the reply to the request with `request_id` when it nests too deep to be read.
nlohmann::json ParseStdioLine(std::string_view text, const nlohmann::json& request_id,
                              const std::shared_ptr<spdlog::logger>& logger) {
  // With CR LF line ends the CR is left over here. Removing it first makes a line of "\r" alone
  // count as empty, so it is passed over without a parse warning.
  if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
  if (text.empty()) return nullptr;
  // A stray invalid byte must not cost the whole reply.
  std::string mended;
  // `text` may be made to point into `mended`, which is therefore declared outside this block and
  // lives until parsing is done.
  if (!IsValidUtf8(text)) {
    mended = ToValidUtf8(text);
    text = mended;
  }
  nlohmann::json value;
  try {
    value = ParseJson(text);
  } catch (const nlohmann::json::exception& e) {
    if (logger) {
      logger->warn("StdioTransport: failed to parse line: {}", PrintablePeerText(e.what(), kShownPeerMessageBytes));
    }
    // This is not a JSON exception, so it passes up through HandleLine and ReadResponse and fails
    // the call in flight at once, where null would leave it waiting for the time-out.
    if (IsTooDeepMcpReply(text, request_id)) throw std::runtime_error(e.what());
    return nullptr;
  }
  // Well-formed JSON such as 5 or [1] ends here, so callers see either null or an object.
  if (!value.is_object()) {
    if (logger) logger->warn("StdioTransport: failed to parse line: {}", "not a JSON object");
    return nullptr;
  }
  return value;
}

}  // namespace

// Only stores the settings; no process exists until Start. The line buffer gets the same byte
// limit that the error message for an overlong line reports.
StdioTransport::StdioTransport(std::string command, std::vector<std::string> args,
                               std::map<std::string, std::string> env, int32_t timeout_sec,
                               std::shared_ptr<spdlog::logger> logger, std::size_t max_reply_bytes)
    : command_(std::move(command)),
      args_(std::move(args)),
      env_(std::move(env)),
      timeout_sec_(timeout_sec),
      logger_(std::move(logger)),
      max_reply_bytes_(max_reply_bytes),
      read_buffer_(max_reply_bytes) {}

// The drain thread uses members of this object and must be joined before they go; destroying a
// thread that is still joinable would also end the whole program.
StdioTransport::~StdioTransport() { Stop(); }

bool StdioTransport::Start() {
  std::lock_guard<std::mutex> send_guard(send_mutex_);
  {
    std::lock_guard<std::mutex> guard(process_mutex_);
    // running_ means started and not yet stopped. It stays true when the child exits by itself, so
    // a new child can be started only after Stop.
    if (running_) return true;
  }
  if (command_.empty()) {
    if (logger_) logger_->error("StdioTransport: cannot start with empty command");
    return false;
  }

  ChildProcessOptions options;
  options.argv.push_back(command_);
  options.argv.insert(options.argv.end(), args_.begin(), args_.end());
  env_texts_.clear();
  // The pair K and v becomes "K=v"; an empty value gives "Z=", which sets the variable to nothing.
  for (const auto& [key, value] : env_) env_texts_.push_back(key + "=" + value);
  options.environment_overrides = env_texts_;
  options.pipe_stdin = true;

  // Made before the child, so that a failure here leaves no process to clean up. The close-on-exec
  // flag keeps the descriptor out of started programs.
  Fd wake(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!wake.valid()) {
    if (logger_) logger_->error("StdioTransport: reproc_new() failed");
    env_texts_.clear();
    return false;
  }

  ChildProcess process;
  std::string error;
  if (!StartWithCompatibleFdLimit(process, options, &error, logger_)) {
    if (logger_) {
      logger_->error("StdioTransport: reproc_start failed for '{}': {}", PrintablePeerText(command_), error);
    }
    env_texts_.clear();
    return false;
  }

  // Read while the local handle still owns the child; it is moved into the member just below.
  const pid_t pid = process.pid();
  const int stderr_fd = process.stderr_fd();
  {
    std::lock_guard<std::mutex> guard(process_mutex_);
    process_ = std::move(process);
    running_ = true;
  }
  // An earlier Stop leaves this set, and with it set ReadResponse would give up without waiting
  // for output from the new child.
  stopping_ = false;
  wake_fd_ = std::move(wake);
  {
    std::lock_guard<std::mutex> guard(stderr_mutex_);
    stderr_tail_.clear();
  }
  try {
    // The thread gets both descriptors as plain numbers and so never touches process_ or wake_fd_.
    // In return they must stay open until it is joined, which Stop sees to.
    stderr_thread_ = std::thread(&StdioTransport::DrainStderr, this, stderr_fd, wake_fd_.get());
  } catch (const std::system_error& e) {
    // Without a drain a chatty child could block forever on its standard error: do not run it at all.
    if (logger_) {
      logger_->error("StdioTransport: reproc_start failed for '{}': {}", PrintablePeerText(command_), e.what());
    }
    std::lock_guard<std::mutex> guard(process_mutex_);
    running_ = false;
    process_ = ChildProcess();
    wake_fd_.reset();
    env_texts_.clear();
    return false;
  }
  if (logger_) logger_->info("StdioTransport: started process '{}' (pid={})", PrintablePeerText(command_), pid);
  return true;
}

// The child's standard error is kept, never logged: a server may print anything there, secrets included.
void StdioTransport::DrainStderr(int stderr_fd, int wake_fd) {
  std::array<char, kReadLimit> buffer;
  while (true) {
    std::array<pollfd, 2> fds{pollfd{stderr_fd, POLLIN, 0}, pollfd{wake_fd, POLLIN, 0}};
    // Waits without a time limit: output, the end of the stream or the wake-up descriptor ends the
    // wait, so an idle child costs nothing.
    const int rc = poll(fds.data(), fds.size(), -1);
    if (rc < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Checked before the output, so a child that keeps writing cannot hold up a stop; what it
    // wrote last may then stay unread.
    if (fds[1].revents != 0) return;
    if (fds[0].revents == 0) continue;
    const ssize_t n = read(stderr_fd, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      return;
    }
    // The writing ends are closed. The thread finishes here but still has to be joined by
    // StopStderrDrain.
    if (n == 0) return;
    std::lock_guard<std::mutex> guard(stderr_mutex_);
    stderr_tail_.append(buffer.data(), static_cast<std::size_t>(n));
    // Drops the oldest bytes: with 16384 kept and 4096 new ones the size is 20480, and the first
    // 4096 are erased.
    if (stderr_tail_.size() > kStderrTailLimit) stderr_tail_.erase(0, stderr_tail_.size() - kStderrTailLimit);
  }
}

// The order is wake, join, close. Closing the descriptor first would leave the thread polling a
// number that may already belong to something else.
void StdioTransport::StopStderrDrain() {
  if (wake_fd_.valid()) {
    const uint64_t one = 1;
    // An eventfd takes exactly eight bytes. Nobody reads the counter back, so the signal stays up
    // and is seen even if the thread is not in poll yet.
    [[maybe_unused]] const ssize_t n = write(wake_fd_.get(), &one, sizeof one);
  }
  if (stderr_thread_.joinable()) stderr_thread_.join();
  wake_fd_.reset();
}

// Waits for a request in flight to finish. Code that already holds send_mutex_ must call
// WriteMessageLocked, since locking this mutex twice would deadlock.
bool StdioTransport::WriteMessage(const nlohmann::json& message) {
  std::lock_guard<std::mutex> guard(send_mutex_);
  return WriteMessageLocked(message);
}

// The caller holds send_mutex_. That keeps process_ in place after process_mutex_ is released
// below, because Stop needs send_mutex_ before it may move the handle away.
bool StdioTransport::WriteMessageLocked(const nlohmann::json& message, const CancelFunction& cancel) {
  {
    std::lock_guard<std::mutex> guard(process_mutex_);
    if (!running_ || !process_.started()) return false;
  }
  // dump() without an indent writes no line breaks and escapes those inside texts, so the added
  // one marks the end of exactly one message. Text that is not valid UTF-8 makes it throw before
  // anything is written.
  const std::string line = message.dump() + "\n";
  std::string_view rest = line;
  while (!rest.empty()) {
    const auto deadline = Clock::now() + kWriteWait;
    while (true) {
      pollfd fd{process_.stdin_fd(), POLLOUT, 0};
      const int rc = poll(&fd, 1, static_cast<int>(kPollSlice.count()));
      // Readiness is looked at before cancel and stop: a pipe with room is written to, and only an
      // idle slice asks whether to give up.
      if (rc > 0) break;
      if (rc < 0 && errno != EINTR) {
        if (logger_) logger_->error("StdioTransport: poll for stdin write failed: {}", StdioErrorText(errno));
        return false;
      }
      if (cancel && cancel()) {
        if (logger_) logger_->info("StdioTransport: write cancelled by caller");
        return false;
      }
      if (Clock::now() >= deadline || stopping_) {
        if (logger_) logger_->error("StdioTransport: poll for stdin write failed: {}", "timeout");
        return false;
      }
    }
    const ssize_t n = process_.WriteStdin(rest);
    if (n < 0) {
      // The pipe filled up between poll and write; nothing was taken, so the same rest is waited
      // for again with a new deadline.
      if (errno == EAGAIN || errno == EWOULDBLOCK) continue;
      if (errno == EPIPE) {
        if (logger_) logger_->error("StdioTransport: stdin pipe closed by child");
      } else if (logger_) {
        logger_->error("StdioTransport: reproc_write failed: {}", StdioErrorText(errno));
      }
      return false;
    }
    // A pipe may take only part of a long line; the loop goes on with what is left.
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Takes process_mutex_ because IsAlive and pid may look at the same handle from other threads
// during a request.
bool StdioTransport::ChildExited() {
  std::lock_guard<std::mutex> guard(process_mutex_);
  int exit_code = 0;
  return process_.CheckExited(&exit_code);
}

// True only when `*reply` has been filled; for other lines the caller reads on. Needs send_mutex_
// held, since answering a server request writes to the child in the middle of the exchange.
bool StdioTransport::HandleLine(std::string_view line, const nlohmann::json& request_id, const CancelFunction& cancel,
                                nlohmann::json* reply) {
  nlohmann::json message = ParseStdioLine(line, request_id, logger_);
  if (message.is_null()) return false;
  switch (ClassifyMcpIncoming(message, request_id)) {
    case McpIncoming::kReply:
      *reply = std::move(message);
      return true;
    case McpIncoming::kRequest:
      // The server may wait for this answer before it sends the reply we wait for.
      if (logger_) logger_->debug("StdioTransport: server request: {}", PrintablePeerText(McpMethodOf(message)));
      // A failed answer does not fail the call; the reply may still come, and otherwise the
      // time-out ends the wait.
      if (!WriteMessageLocked(AnswerMcpServerRequest(message), cancel) && logger_) {
        logger_->warn("StdioTransport: could not answer server request: {}", PrintablePeerText(McpMethodOf(message)));
      }
      return false;
    case McpIncoming::kStrayReply:
      // Most likely the late answer to a request given up before (cancelled or timed out).
      if (logger_) {
        logger_->debug("StdioTransport: dropped reply to another request: id={}",
                       PrintablePeerText(message["id"].dump()));
      }
      return false;
    case McpIncoming::kNotification:
    // ParseStdioLine has already turned non-objects into null, so this case is listed only to
    // complete the switch.
    case McpIncoming::kNotAnObject:
      break;
  }
  if (logger_) logger_->debug("StdioTransport: server notification: {}", PrintablePeerText(McpMethodOf(message)));
  return false;
}

nlohmann::json StdioTransport::ReadResponse(const nlohmann::json& request_id, const CancelFunction& cancel) {
  // One deadline for the whole reply; notifications on the way do not extend it. With a time-out
  // of 0 or less, lines already buffered are handled, then the call gives up without reading the
  // pipe.
  const auto deadline = Clock::now() + std::chrono::seconds(std::max<int32_t>(timeout_sec_, 0));
  nlohmann::json reply;
  std::string chunk;
  // Returns the number of bytes added to the line buffer, or -1 for a read error. A broken pipe
  // counts as the end of the output, reported through `closed`, so buffered lines are still
  // handled.
  const auto read_stdout = [&](bool* closed) {
    bool dropped = false;
    int error_number = 0;
    chunk.clear();
    const auto status =
        process_.Read(ChildProcess::Stream::Stdout, &chunk, kOutputReadLimit, 0, &dropped, &error_number);
    if (status == ChildProcess::ReadStatus::Error) {
      if (error_number == EPIPE) {
        *closed = true;
      } else {
        if (logger_) logger_->error("StdioTransport: reproc_read failed: {}", StdioErrorText(error_number));
        return -1;
      }
    }
    if (status == ChildProcess::ReadStatus::EndOfFile) *closed = true;
    read_buffer_.Append(chunk);
    return static_cast<int>(chunk.size());
  };

  while (true) {
    // Buffered lines come before the checks for cancel and time-out, so a reply that has already
    // arrived is still delivered. Lines after it stay in the buffer for the next request.
    while (const std::optional<std::string_view> line = read_buffer_.NextLine()) {
      if (HandleLine(*line, request_id, cancel, &reply)) return reply;
    }
    // That line may well have been the reply: rather than wait out the time-out for another, the call fails.
    if (read_buffer_.TakeOverlongLine()) {
      if (logger_) {
        logger_->warn("StdioTransport: a line of more than {} bytes from '{}' was passed over", max_reply_bytes_,
                      PrintablePeerText(command_));
      }
      throw std::runtime_error(McpReplyTooLargeMessage(max_reply_bytes_));
    }

    if (cancel && cancel()) {
      if (logger_) logger_->info("StdioTransport: ReadResponse cancelled by caller");
      return nullptr;
    }
    if (Clock::now() >= deadline) {
      if (logger_) logger_->warn("StdioTransport: ReadResponse timed out after {}s", timeout_sec_);
      return nullptr;
    }
    if (stopping_) return nullptr;

    bool closed = !process_.stream_open(ChildProcess::Stream::Stdout);
    if (!closed) {
      pollfd fd{process_.stdout_fd(), POLLIN, 0};
      // Rounded up, so that 0.4 ms left waits 1 ms and does not spin with a wait of zero. With 3 s
      // left the slice is 50 ms, with 20 ms left it is 20.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
      const int rc = poll(&fd, 1, static_cast<int>(std::min(left, kPollSlice).count()));
      if (rc < 0 && errno != EINTR) {
        if (logger_) logger_->error("StdioTransport: reproc_poll failed: {}", StdioErrorText(errno));
        return nullptr;
      }
      if (rc > 0 && read_stdout(&closed) < 0) return nullptr;
    }
    if (closed) {
      // Complete lines that came with the end of the output are handled first.
      if (read_buffer_.HasLine()) continue;
      // A last line without a line break is still tried as the reply.
      if (HandleLine(read_buffer_.TakeRest(), request_id, cancel, &reply)) return reply;
      if (logger_) logger_->error("StdioTransport: child stdout closed unexpectedly");
      return nullptr;
    }
    if (ChildExited()) {
      // The child may have written its reply just before it exited, after the poll above came back
      // empty, so the pipe is read once more.
      const int got = read_stdout(&closed);
      if (got < 0) return nullptr;
      // An unfinished line also keeps the loop going: another process may still hold the pipe open
      // and complete it. The deadline bounds this.
      if (got > 0 || closed || !read_buffer_.empty()) continue;
      if (logger_) logger_->error("StdioTransport: child process exited unexpectedly");
      return nullptr;
    }
  }
}

// Failures are thrown, never returned as null. Headers and progress have no use on a pipe and are
// ignored.
nlohmann::json StdioTransport::Send(const nlohmann::json& request, const std::vector<std::string>& /*extra_headers*/,
                                    ProgressFunction /*progress*/, CancelFunction cancel) {
  std::lock_guard<std::mutex> guard(send_mutex_);
  bool running;
  {
    std::lock_guard<std::mutex> process_guard(process_mutex_);
    running = running_;
  }
  // IsAlive locks process_mutex_ itself, so the block above has to release it first. It catches a
  // child that exited by itself while running_ is still true.
  if (!running || !IsAlive()) throw std::runtime_error("MCP stdio transport not running");
  if (!WriteMessageLocked(request, cancel)) {
    // The write reports only false, so the cancel function is asked again to choose the message;
    // the same is done after reading.
    if (cancel && cancel()) throw std::runtime_error("MCP request cancelled by caller");
    throw std::runtime_error("Failed to send message to MCP stdio server");
  }
  // A request without an id is matched against null.
  const auto id = request.is_object() ? request.find("id") : request.end();
  nlohmann::json reply = ReadResponse(id != request.end() ? *id : nlohmann::json(), cancel);
  if (reply.is_object() && !reply.empty()) return reply;
  if (cancel && cancel()) throw std::runtime_error("MCP request cancelled by caller");
  throw std::runtime_error("MCP stdio server returned no response (timeout or EOF)");
}

void StdioTransport::SendNotification(const std::string& method, const nlohmann::json& params) {
  std::lock_guard<std::mutex> guard(send_mutex_);
  nlohmann::json message = {{"jsonrpc", "2.0"}, {"method", method}};
  // Null parameters are left out of the message, while an empty object is sent as it is.
  if (!params.is_null()) message["params"] = params;
  if (!WriteMessageLocked(message) && logger_) logger_->warn("MCP stdio notification send failed: {}", method);
}

void StdioTransport::Stop() {
  {
    std::lock_guard<std::mutex> guard(process_mutex_);
    // Lets a second Stop, or the destructor after it, return without waiting for the transport
    // lock.
    if (!running_) return;
  }
  // A request in flight sees this within one poll slice and gives up, so the lock below is not held long.
  stopping_ = true;
  // Writing and reading use process_ without process_mutex_, so the handle may be taken away only
  // once no exchange is under way.
  std::lock_guard<std::mutex> send_guard(send_mutex_);
  // Lives until the end of this function, so the child's standard error descriptor stays open
  // until the drain thread has been joined.
  ChildProcess process;
  {
    std::lock_guard<std::mutex> guard(process_mutex_);
    // Of two concurrent stops, the later one finds the work done here.
    if (!running_) return;
    running_ = false;
    // From here on IsAlive is false and pid() is -1, although ending the child may still take
    // seconds; those callers are not held up by it.
    process = std::move(process_);
    process_ = ChildProcess();
  }
  if (process.started()) {
    process.CloseStdin();
    int exit_code = 0;
    if (!process.CheckExited(&exit_code)) {
      // Descendants that left the child's group would survive the group signals below.
      TerminateEscapedPosixDescendants(process.pid());
      process.SignalGroup(SIGTERM);
      if (!process.WaitExited(kTerminateWait, &exit_code) && !process.WaitExited(kSecondWait, &exit_code)) {
        process.SignalGroup(SIGKILL);
      }
    }
    // Whatever of the child's group outlived the child goes too; releasing the handle then collects the child.
    process.SignalGroup(SIGKILL);
  }
  StopStderrDrain();
  env_texts_.clear();
}

// Does not take send_mutex_, so it can be asked while a request is waiting for its reply.
bool StdioTransport::IsAlive() {
  std::lock_guard<std::mutex> guard(process_mutex_);
  if (!running_ || !process_.started()) return false;
  int exit_code = 0;
  return !process_.CheckExited(&exit_code);
}

pid_t StdioTransport::pid() const {
  std::lock_guard<std::mutex> guard(process_mutex_);
  return running_ ? process_.pid() : -1;
}

// Returns a copy made under the lock, as the drain thread may be appending. The text survives Stop
// and is cleared by the next start, so it can still explain why a server ended.
std::string StdioTransport::stderr_tail() const {
  std::lock_guard<std::mutex> guard(stderr_mutex_);
  return stderr_tail_;
}

}  // namespace borvik
