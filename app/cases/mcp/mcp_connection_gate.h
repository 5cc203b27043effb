#pragma once

// The local MCP server's connections while they cost no request thread: one thread accepts them and waits on all
// of them at once until a connection's request head has arrived, and again after its answer while the peer
// finishes (a lingering close, so that a peer still sending a body it was refused reads the answer instead of a
// reset). A peer that sends slowly, or nothing, holds only its socket here, for a bounded time.
//
// The sockets held here are bounded where they are accepted: a connection is taken from the system's queue only
// when there is room for it, and room is made by closing a lingering connection first (its answer is written
// already), else the one waiting longest for its head. So a flood of connections never takes more descriptors
// than the bound, and a new connection, whose head usually arrives with it, always gets in.
//
// The system's queue must not fill either: once it is full the system drops new connections, the token holder's
// among them, which then wait a second or more to try again. So while more connections wait in it than one turn
// takes (the gate is behind), a refused connection costs no answer and no lingering: it is reset at once, and the
// gate catches up. Once the queue is short again, refusals are answered as before.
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
  // Decides on each connection whose head has arrived, on the gate's thread (it must not block): 0 when it takes
  // the connection (moved out of the argument; it gives the socket back through `finish`), else the HTTP status
  // the gate refuses it with.
  using HeadArrived = std::function<int(McpConnection& connection)>;

  // `listener` is a listening socket, which the gate owns from now on and accepts on with a thread of its own.
  McpConnectionGate(int listener, McpGateLimits limits, HeadArrived headArrived);
  ~McpConnectionGate();
  McpConnectionGate(const McpConnectionGate&) = delete;
  McpConnectionGate& operator=(const McpConnectionGate&) = delete;

  // A connection whose answer is written (any thread): shut for writing, then closed once the peer closes, has
  // sent `maxLingerBytes` more or `headTimeout` has passed.
  void finish(int socket);
  // Closes the listener, every connection held and every one handed in later, and ends the thread (any thread).
  void stop();
  // Waits for the thread to end after `stop`.
  void join();

 private:
  struct Held;
  enum class Progress { waiting, handedOver, lingering, closed };

  void run();
  void acceptWaiting(std::vector<Held>& held, std::chrono::steady_clock::time_point now);
  // How many connections wait in the system's queue to be accepted.
  size_t queuedConnections() const;
  void makeRoom(std::vector<Held>& held);
  Progress readHead(Held& held);
  Progress discard(Held& held);
  // Answers `status` and lingers (lingering), or, while the gate is behind, resets the connection (closed).
  Progress refuse(Held& held, int status);
  void wake();

  int listener_;
  McpGateLimits limits_;
  HeadArrived headArrived_;
  int wakeEvent_ = -1;
  // While the process is out of descriptors, accepting waits until then.
  std::chrono::steady_clock::time_point acceptPausedUntil_{};
  // More connections wait in the system's queue than one turn takes.
  bool behind_ = false;
  std::mutex mutex_;
  std::vector<int> finished_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace dorvane
