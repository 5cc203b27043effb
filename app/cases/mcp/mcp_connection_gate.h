#pragma once

// The local MCP server's connections while they cost no request thread: one thread waits on all of them at once
// until a connection's request head has arrived, and again after its answer while the peer finishes (a lingering
// close, so that a peer still sending a body it was refused reads the answer instead of a reset). A peer that
// sends slowly, or nothing, holds only its socket here, for a bounded time; when more connections wait than the
// bound, the one waiting longest is dropped, so new connections always get in.
#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace dorvane {

struct McpGateLimits {
  // From a connection's acceptance to the end of its head; also how long a finished connection lingers.
  std::chrono::milliseconds headTimeout;
  size_t maxHeadBytes;
  // Connections held at once, waiting for their heads or lingering.
  size_t maxConnections;
  // What a lingering connection may still send before it is closed anyway.
  size_t maxLingerBytes;
};

// A connection whose head has arrived. `bytes` holds the head and whatever followed it in the same reads.
struct McpConnection {
  int socket = -1;
  std::string bytes;
  size_t headLength = 0;
  // When the whole request (head and body) must have arrived.
  std::chrono::steady_clock::time_point deadline;
};

class McpConnectionGate {
 public:
  // Gets each connection whose head has arrived, on the gate's thread (it must not block); it owns the socket
  // from then on and gives it back through `finish`.
  using HeadArrived = std::function<void(McpConnection connection)>;

  McpConnectionGate(McpGateLimits limits, HeadArrived headArrived);
  ~McpConnectionGate();
  McpConnectionGate(const McpConnectionGate&) = delete;
  McpConnectionGate& operator=(const McpConnectionGate&) = delete;

  // A newly accepted connection (any thread); the gate owns it from then on.
  void admit(int socket);
  // A connection whose answer is written (any thread): shut for writing, then closed once the peer closes, has
  // sent `maxLingerBytes` more or `headTimeout` has passed.
  void finish(int socket);
  // Closes every connection held and every one handed in later, and ends the thread (any thread).
  void stop();
  // Waits for the thread to end after `stop`.
  void join();

 private:
  struct Held;
  enum class Progress { waiting, handedOver, closed };

  void run();
  Progress readHead(Held& held);
  Progress discard(Held& held);
  void wake();

  McpGateLimits limits_;
  HeadArrived headArrived_;
  int wakeEvent_ = -1;
  std::mutex mutex_;
  std::vector<int> admitted_;
  std::vector<int> finished_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace dorvane
