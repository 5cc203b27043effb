#pragma once

#include <spdlog/logger.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/child_process.h"
#include "base/line_buffer.h"
#include "extensions/mcp_transport.h"

namespace borvik {

// Speaks to a local MCP server program over its standard input and output, one compact JSON-RPC message per
// line. One request at a time: the transport lock is held from writing a request until its reply is read. The
// reply is the answer that carries the request's id; the server's own requests met on the way are answered.
// The child's standard error is drained by a thread of its own into a bounded tail, so a chatty server never
// blocks on a full pipe.
class StdioTransport : public ITransport {
 public:
  // Bytes of the child's standard error that are kept (the latest ones).
  static constexpr std::size_t kStderrTailLimit = 16 * 1024;

  // A message line longer than `max_reply_bytes` fails the call that meets it with McpReplyTooLargeMessage, at
  // once; the rest of that line is passed over as it arrives. A reply nested too deep to be read fails its call
  // at once with the reason.
  StdioTransport(std::string command, std::vector<std::string> args, std::map<std::string, std::string> env,
                 int32_t timeout_sec, std::shared_ptr<spdlog::logger> logger,
                 std::size_t max_reply_bytes = kMaxMcpReplyBytes);
  ~StdioTransport() override;
  StdioTransport(const StdioTransport&) = delete;
  StdioTransport& operator=(const StdioTransport&) = delete;

  // Starts the child; true at once when it already runs.
  bool Start();
  nlohmann::json Send(const nlohmann::json& request, const std::vector<std::string>& extra_headers,
                      ProgressFunction progress, CancelFunction cancel) override;
  void SendNotification(const std::string& method, const nlohmann::json& params) override;
  bool WriteMessage(const nlohmann::json& message);
  // Closes the child's input, then terminate, up to 3 s, up to 1 s more, kill; the child is always reaped.
  void Stop();
  void Close() override { Stop(); }
  bool IsAlive() override;

  // The child's process id while it runs, else -1.
  pid_t pid() const;
  // The latest bytes the child wrote to its standard error.
  std::string stderr_tail() const;

 private:
  // Gives up, false, when the child does not take the line within 5 s, is being stopped, or `cancel` says so.
  bool WriteMessageLocked(const nlohmann::json& message, const CancelFunction& cancel = {});
  // Reads output lines until the reply to the request with `request_id` arrives; null on time-out, cancel or
  // end. Notifications and stray replies are dropped, the server's own requests answered. Throws for a line over
  // the limit and for a reply too deep to read.
  nlohmann::json ReadResponse(const nlohmann::json& request_id, const CancelFunction& cancel);
  bool HandleLine(std::string_view line, const nlohmann::json& request_id, const CancelFunction& cancel,
                  nlohmann::json* reply);
  bool ChildExited();
  void DrainStderr(int stderr_fd, int wake_fd);
  void StopStderrDrain();

  const std::string command_;
  const std::vector<std::string> args_;
  const std::map<std::string, std::string> env_;
  const int32_t timeout_sec_;
  const std::shared_ptr<spdlog::logger> logger_;
  const std::size_t max_reply_bytes_;

  std::mutex send_mutex_;  // the transport lock: one request at a time; Stop takes it after signalling the child
  mutable std::mutex process_mutex_;  // guards the child handle and the running flag for short moments
  ChildProcess process_;
  bool running_ = false;
  std::atomic<bool> stopping_{false};
  LineBuffer read_buffer_;  // output not yet read as lines; kept from one request to the next
  std::vector<std::string> env_texts_;

  Fd wake_fd_;  // an eventfd that ends the stderr drain
  std::thread stderr_thread_;
  mutable std::mutex stderr_mutex_;
  std::string stderr_tail_;
};

}  // namespace borvik
