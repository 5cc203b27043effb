#include "cases/mcp/mcp_connection_gate.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <stdexcept>

#include "cases/mcp/mcp_http_head.h"

namespace dorvane {
namespace {

using SteadyClock = std::chrono::steady_clock;

// One read: a head is far smaller; a lingering peer's bytes are thrown away this much at a time, so that one busy
// peer does not keep the gate from the others.
constexpr size_t kGateReadChunk = 16 * 1024;
// Connections taken from the system's queue before the held ones are looked at again, so that a flood of new
// connections does not keep the gate from the heads of those it holds.
constexpr int kAcceptBatch = 64;
// How long accepting waits when the process has no descriptor left: the rest of the program needs them more.
constexpr std::chrono::milliseconds kAcceptPause{100};

}  // namespace

struct McpConnectionGate::Held {
  Held(int socket, SteadyClock::time_point deadline) : socket(socket), deadline(deadline) {}

  int socket = -1;
  std::string bytes;
  // How much of `bytes` was searched for the head's end.
  size_t searched = 0;
  SteadyClock::time_point deadline;
  bool lingering = false;
  size_t discarded = 0;
};

McpConnectionGate::McpConnectionGate(int listener, McpGateLimits limits, HeadArrived headArrived)
    : listener_(listener), limits_(limits), headArrived_(std::move(headArrived)) {
  wakeEvent_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wakeEvent_ < 0) {
    ::close(listener_);
    throw std::runtime_error("MCP service cannot make its wake-up event");
  }
  thread_ = std::thread([this] { run(); });
}

McpConnectionGate::~McpConnectionGate() {
  stop();
  join();
  ::close(wakeEvent_);
}

void McpConnectionGate::finish(int socket) {
  ::shutdown(socket, SHUT_WR);
  {
    std::lock_guard lock(mutex_);
    if (!stopping_) {
      finished_.push_back(socket);
      socket = -1;
    }
  }
  if (socket >= 0) {
    ::close(socket);
    return;
  }
  wake();
}

void McpConnectionGate::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake();
}

void McpConnectionGate::join() {
  if (thread_.joinable()) thread_.join();
}

void McpConnectionGate::wake() {
  const uint64_t one = 1;
  (void)::write(wakeEvent_, &one, sizeof one);
}

McpConnectionGate::Progress McpConnectionGate::refuse(Held& held, int status) {
  if (behind_) {
    // A reset frees the connection at both ends at once, with nothing written and nothing left to wait for.
    const linger reset{1, 0};
    ::setsockopt(held.socket, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    ::close(held.socket);
    return Progress::closed;
  }
  sendMcpPlainAnswer(held.socket, status);
  ::shutdown(held.socket, SHUT_WR);
  held.lingering = true;
  held.bytes = std::string();
  held.deadline = SteadyClock::now() + limits_.headTimeout;
  return Progress::lingering;
}

McpConnectionGate::Progress McpConnectionGate::readHead(Held& held) {
  char chunk[kGateReadChunk];
  for (;;) {
    const ssize_t count = ::recv(held.socket, chunk, sizeof chunk, MSG_DONTWAIT);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Progress::waiting;
    if (count <= 0) {
      ::close(held.socket);
      return Progress::closed;
    }
    const size_t searched = held.bytes.size();
    held.bytes.append(chunk, static_cast<size_t>(count));
    if (const std::optional<size_t> length = mcpRequestHeadLength(held.bytes, searched);
        length && *length <= limits_.maxHeadBytes) {
      McpConnection connection{held.socket, std::move(held.bytes), *length, held.deadline};
      const int refusal = headArrived_(connection);
      if (refusal == 0) return Progress::handedOver;
      return refuse(held, refusal);
    }
    if (held.bytes.size() > limits_.maxHeadBytes) return refuse(held, 431);
  }
}

McpConnectionGate::Progress McpConnectionGate::discard(Held& held) {
  char chunk[kGateReadChunk];
  const ssize_t count = ::recv(held.socket, chunk, sizeof chunk, MSG_DONTWAIT);
  if (count < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return Progress::lingering;
  held.discarded += count > 0 ? static_cast<size_t>(count) : 0;
  if (count <= 0 || held.discarded > limits_.maxLingerBytes) {
    ::close(held.socket);
    return Progress::closed;
  }
  return Progress::lingering;
}

void McpConnectionGate::makeRoom(std::vector<Held>& held) {
  if (held.size() < limits_.maxConnections) return;
  // `held` is in the order the connections came in (or finished): the first lingering one has been answered the
  // longest; without one, the first is the one waiting longest for its head.
  auto dropped = std::find_if(held.begin(), held.end(), [](const Held& connection) { return connection.lingering; });
  if (dropped == held.end()) dropped = held.begin();
  ::close(dropped->socket);
  held.erase(dropped);
}

size_t McpConnectionGate::queuedConnections() const {
  // For a listening socket the system reports its queue's length as the unacknowledged count.
  tcp_info info{};
  socklen_t length = sizeof info;
  if (::getsockopt(listener_, IPPROTO_TCP, TCP_INFO, &info, &length) != 0) return 0;
  return info.tcpi_unacked;
}

void McpConnectionGate::acceptWaiting(std::vector<Held>& held, SteadyClock::time_point now) {
  behind_ = queuedConnections() > static_cast<size_t>(kAcceptBatch);
  for (int taken = 0; taken < kAcceptBatch;) {
    // Room first, so that the descriptors held never pass the bound, not even for one accept.
    makeRoom(held);
    const int socket = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (socket < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        acceptPausedUntil_ = now + kAcceptPause;
      }
      return;
    }
    ++taken;
    Held connection(socket, now + limits_.headTimeout);
    // A peer usually sends its head right with its connection: read it now, before it takes a place.
    const Progress progress = readHead(connection);
    if (progress == Progress::waiting || progress == Progress::lingering) held.push_back(std::move(connection));
  }
}

void McpConnectionGate::run() {
  std::vector<Held> held;
  std::vector<pollfd> watched;
  for (;;) {
    std::vector<int> finished;
    bool stopping = false;
    {
      std::lock_guard lock(mutex_);
      finished.swap(finished_);
      stopping = stopping_;
    }
    if (stopping) {
      for (const Held& connection : held) ::close(connection.socket);
      for (const int socket : finished) ::close(socket);
      ::close(listener_);
      return;
    }

    const SteadyClock::time_point now = SteadyClock::now();
    for (const int socket : finished) {
      makeRoom(held);
      held.emplace_back(socket, now + limits_.headTimeout);
      held.back().lingering = true;
    }
    std::erase_if(held, [&](const Held& connection) {
      if (connection.deadline > now) return false;
      ::close(connection.socket);
      return true;
    });

    watched.assign(1, pollfd{wakeEvent_, POLLIN, 0});
    const bool accepting = now >= acceptPausedUntil_;
    SteadyClock::time_point nearest = accepting ? SteadyClock::time_point::max() : acceptPausedUntil_;
    if (accepting) watched.push_back(pollfd{listener_, POLLIN, 0});
    const size_t firstHeld = watched.size();
    for (const Held& connection : held) {
      watched.push_back(pollfd{connection.socket, POLLIN, 0});
      nearest = std::min(nearest, connection.deadline);
    }
    int timeout = -1;
    if (nearest != SteadyClock::time_point::max()) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(nearest - now).count();
      timeout = static_cast<int>(std::clamp<int64_t>(left, 0, 60'000));
    }
    const int ready = ::poll(watched.data(), watched.size(), timeout);
    if (ready < 0 && errno != EINTR) {
      // Nothing to wait on any more: give every connection up and wait a while rather than spin.
      for (const Held& connection : held) ::close(connection.socket);
      held.clear();
      acceptPausedUntil_ = SteadyClock::now() + kAcceptPause;
      continue;
    }
    if (ready <= 0) continue;
    if (watched[0].revents != 0) {
      uint64_t count = 0;
      (void)::read(wakeEvent_, &count, sizeof count);
    }
    // `held` lines up with `watched` from `firstHeld` on; go backwards so erasing keeps the rest in step.
    for (size_t i = held.size(); i-- > 0;) {
      if (watched[firstHeld + i].revents == 0) continue;
      Held& connection = held[i];
      const Progress progress = connection.lingering ? discard(connection) : readHead(connection);
      if (progress == Progress::handedOver || progress == Progress::closed) {
        held.erase(held.begin() + static_cast<std::ptrdiff_t>(i));
      }
    }
    if (accepting && watched[1].revents != 0) acceptWaiting(held, SteadyClock::now());
  }
}

}  // namespace dorvane
