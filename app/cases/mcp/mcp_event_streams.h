#pragma once

// The local MCP server's open event streams: stream session id to the texts waiting to be written to it. The
// request threads add texts; each stream's own thread takes them in order and writes them. Thread-safe.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace dorvane {

class McpEventStreams {
 public:
  // A stream with nothing to write for `heartbeat` gets an event-stream comment, so a connection the peer closed
  // is noticed by the failing write.
  explicit McpEventStreams(std::chrono::milliseconds heartbeat) : heartbeat_(heartbeat) {}

  // Opens a stream under `id` with `first` waiting to be written; false when closed for good or `id` is taken.
  bool open(const std::string& id, std::string first);
  // Queues `text` for the stream `id`; false when no such stream is open.
  bool post(const std::string& id, std::string text);
  bool contains(const std::string& id) const;
  // The next text for `id`, waiting for one; a heartbeat comment when none came in time; none once the stream is
  // closed (then nothing more is to be written).
  std::optional<std::string> next(const std::string& id);
  // The connection of `id` is done.
  void forget(const std::string& id);
  // Closes every stream and refuses new ones.
  void closeAll();
  size_t count() const;

 private:
  struct Stream {
    std::deque<std::string> waiting;
  };

  std::chrono::milliseconds heartbeat_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, Stream> streams_;
  bool closed_ = false;
};

}  // namespace dorvane
