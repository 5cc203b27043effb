#include "cases/mcp/mcp_connection_gate.h"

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

void closeGateConnection(int socket) {
  ::shutdown(socket, SHUT_RDWR);
  ::close(socket);
}

}  // namespace

struct McpConnectionGate::Held {
  Held(int socket, SteadyClock::time_point deadline, uint64_t arrival, bool lingering)
      : socket(socket), deadline(deadline), arrival(arrival), lingering(lingering) {}

  int socket = -1;
  std::string bytes;
  // How much of `bytes` was searched for the head's end.
  size_t searched = 0;
  SteadyClock::time_point deadline;
  uint64_t arrival = 0;
  bool lingering = false;
  size_t discarded = 0;
};

McpConnectionGate::McpConnectionGate(McpGateLimits limits, HeadArrived headArrived)
    : limits_(limits), headArrived_(std::move(headArrived)) {
  wakeEvent_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wakeEvent_ < 0) throw std::runtime_error("MCP service cannot make its wake-up event");
  thread_ = std::thread([this] { run(); });
}

McpConnectionGate::~McpConnectionGate() {
  stop();
  join();
  ::close(wakeEvent_);
}

void McpConnectionGate::admit(int socket) {
  {
    std::lock_guard lock(mutex_);
    if (!stopping_) {
      admitted_.push_back(socket);
      socket = -1;
    }
  }
  if (socket >= 0) {
    closeGateConnection(socket);
    return;
  }
  wake();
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

McpConnectionGate::Progress McpConnectionGate::readHead(Held& held) {
  char chunk[kGateReadChunk];
  for (;;) {
    const ssize_t count = ::recv(held.socket, chunk, sizeof chunk, MSG_DONTWAIT);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Progress::waiting;
    if (count <= 0) {
      closeGateConnection(held.socket);
      return Progress::closed;
    }
    const size_t searched = held.bytes.size();
    held.bytes.append(chunk, static_cast<size_t>(count));
    if (const std::optional<size_t> length = mcpRequestHeadLength(held.bytes, searched);
        length && *length <= limits_.maxHeadBytes) {
      headArrived_(McpConnection{held.socket, std::move(held.bytes), *length, held.deadline});
      return Progress::handedOver;
    }
    if (held.bytes.size() > limits_.maxHeadBytes) {
      sendMcpPlainAnswer(held.socket, 431);
      finish(held.socket);
      return Progress::handedOver;
    }
  }
}

McpConnectionGate::Progress McpConnectionGate::discard(Held& held) {
  char chunk[kGateReadChunk];
  const ssize_t count = ::recv(held.socket, chunk, sizeof chunk, MSG_DONTWAIT);
  if (count < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return Progress::waiting;
  held.discarded += count > 0 ? static_cast<size_t>(count) : 0;
  if (count <= 0 || held.discarded > limits_.maxLingerBytes) {
    closeGateConnection(held.socket);
    return Progress::closed;
  }
  return Progress::waiting;
}

void McpConnectionGate::run() {
  std::vector<Held> held;
  uint64_t arrivals = 0;
  std::vector<pollfd> watched;
  for (;;) {
    std::vector<int> admitted;
    std::vector<int> finished;
    bool stopping = false;
    {
      std::lock_guard lock(mutex_);
      admitted.swap(admitted_);
      finished.swap(finished_);
      stopping = stopping_;
    }
    if (stopping) {
      for (const Held& connection : held) closeGateConnection(connection.socket);
      for (const int socket : admitted) closeGateConnection(socket);
      for (const int socket : finished) closeGateConnection(socket);
      return;
    }

    const SteadyClock::time_point now = SteadyClock::now();
    for (const int socket : finished) {
      held.emplace_back(socket, now + limits_.headTimeout, ++arrivals, true);
    }
    for (const int socket : admitted) {
      Held connection(socket, now + limits_.headTimeout, ++arrivals, false);
      // A peer usually sends its head right after connecting: read it now, before it takes a place.
      if (readHead(connection) == Progress::waiting) held.push_back(std::move(connection));
    }
    while (held.size() > limits_.maxConnections) {
      const auto oldest = std::min_element(held.begin(), held.end(),
                                           [](const Held& a, const Held& b) { return a.arrival < b.arrival; });
      closeGateConnection(oldest->socket);
      held.erase(oldest);
    }
    std::erase_if(held, [&](const Held& connection) {
      if (connection.deadline > now) return false;
      closeGateConnection(connection.socket);
      return true;
    });

    watched.assign(1, pollfd{wakeEvent_, POLLIN, 0});
    SteadyClock::time_point nearest = SteadyClock::time_point::max();
    for (const Held& connection : held) {
      watched.push_back(pollfd{connection.socket, POLLIN, 0});
      nearest = std::min(nearest, connection.deadline);
    }
    int timeout = -1;
    if (!held.empty()) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(nearest - now).count();
      timeout = static_cast<int>(std::clamp<int64_t>(left, 0, 60'000));
    }
    const int ready = ::poll(watched.data(), watched.size(), timeout);
    if (ready < 0 && errno != EINTR) {
      // Nothing to wait on any more: give every connection up rather than spin.
      for (const Held& connection : held) closeGateConnection(connection.socket);
      held.clear();
      continue;
    }
    if (ready <= 0) continue;
    if (watched[0].revents != 0) {
      uint64_t count = 0;
      (void)::read(wakeEvent_, &count, sizeof count);
    }
    // `held` lines up with `watched` after its first entry; go backwards so erasing keeps the rest in step.
    for (size_t i = held.size(); i-- > 0;) {
      if (watched[i + 1].revents == 0) continue;
      Held& connection = held[i];
      const Progress progress = connection.lingering ? discard(connection) : readHead(connection);
      if (progress != Progress::waiting) held.erase(held.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
}

}  // namespace dorvane
