#include "cases/mcp/mcp_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <utility>

#include <httplib.h>

#include "cases/mcp/mcp_connection_gate.h"
#include "cases/mcp/mcp_http_head.h"

namespace dorvane {
namespace {

using SteadyClock = std::chrono::steady_clock;

// A listening socket on 127.0.0.1 with a port the system chooses; the socket and the port.
std::pair<int, int> listenOnLoopback() {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (listener < 0) throw std::runtime_error("MCP service failed to start");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // While a flood fills the queue of connections not yet accepted, the system drops new ones, and the token
  // holder's would wait a second or more to try again: the system's bound keeps the queue long.
  if (::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener, SOMAXCONN) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(listener);
    throw std::runtime_error("MCP service failed to start");
  }
  return {listener, ntohs(address.sin_port)};
}

// A connection being served, as cpp-httplib reads and writes it: first the bytes the gate read, then the socket.
// Reads stop at the request's deadline, and once more than `maxBodyBytes` followed the head; every wait also ends
// when the server stops.
class McpConnectionStream final : public httplib::Stream {
 public:
  McpConnectionStream(McpConnection connection, size_t maxBodyBytes, std::chrono::milliseconds writeTimeout,
                      int stopEvent)
      : socket_(connection.socket),
        buffer_(std::move(connection.bytes)),
        bodyBytes_(buffer_.size() - connection.headLength),
        maxBodyBytes_(maxBodyBytes),
        deadline_(connection.deadline),
        writeTimeout_(writeTimeout),
        stopEvent_(stopEvent) {}

  bool passedBodyLimit() const { return passedBodyLimit_; }
  bool passedDeadline() const { return passedDeadline_; }

  bool is_readable() const override { return offset_ < buffer_.size() || waitFor(POLLIN, untilDeadline()); }
  bool is_writable() const override { return waitFor(POLLOUT, writeTimeout_); }

  ssize_t read(char* data, size_t size) override {
    if (offset_ == buffer_.size()) {
      const ssize_t filled = fill();
      if (filled <= 0) return filled;
    }
    const size_t count = std::min(size, buffer_.size() - offset_);
    std::memcpy(data, buffer_.data() + offset_, count);
    offset_ += count;
    return static_cast<ssize_t>(count);
  }

  ssize_t write(const char* data, size_t size) override {
    for (;;) {
      if (!waitFor(POLLOUT, writeTimeout_)) return -1;
      const ssize_t count = ::send(socket_, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (count >= 0) return count;
      if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) return -1;
    }
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override { address(::getpeername, ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { address(::getsockname, ip, port); }
  socket_t socket() const override { return socket_; }

 private:
  static constexpr size_t kReadChunk = 16 * 1024;

  std::chrono::milliseconds untilDeadline() const {
    return std::chrono::ceil<std::chrono::milliseconds>(deadline_ - SteadyClock::now());
  }

  // The next bytes from the socket into the buffer: their count, 0 at the end, -1 on a failure or a limit.
  ssize_t fill() {
    if (bodyBytes_ > maxBodyBytes_) {
      passedBodyLimit_ = true;
      return -1;
    }
    const std::chrono::milliseconds left = untilDeadline();
    if (left.count() <= 0 || !waitFor(POLLIN, left)) {
      passedDeadline_ = SteadyClock::now() >= deadline_;
      return -1;
    }
    char chunk[kReadChunk];
    ssize_t count = 0;
    do {
      count = ::recv(socket_, chunk, sizeof chunk, MSG_DONTWAIT);
    } while (count < 0 && errno == EINTR);
    if (count <= 0) return count < 0 ? -1 : 0;
    buffer_.assign(chunk, static_cast<size_t>(count));
    offset_ = 0;
    bodyBytes_ += static_cast<size_t>(count);
    return count;
  }

  // True when the socket is ready for `events` within `timeout` and the server is not stopping.
  bool waitFor(short events, std::chrono::milliseconds timeout) const {
    pollfd watched[2] = {{socket_, events, 0}, {stopEvent_, POLLIN, 0}};
    const int wait = static_cast<int>(std::clamp<int64_t>(timeout.count(), 0, 60'000));
    int ready = 0;
    do {
      ready = ::poll(watched, 2, wait);
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0 || watched[1].revents != 0) return false;
    return (watched[0].revents & (events | POLLHUP)) != 0 && (watched[0].revents & POLLNVAL) == 0;
  }

  void address(int (*query)(int, sockaddr*, socklen_t*), std::string& ip, int& port) const {
    sockaddr_storage stored{};
    socklen_t length = sizeof stored;
    if (query(socket_, reinterpret_cast<sockaddr*>(&stored), &length) != 0 || stored.ss_family != AF_INET) return;
    const auto* inet = reinterpret_cast<const sockaddr_in*>(&stored);
    char text[INET_ADDRSTRLEN] = {};
    if (::inet_ntop(AF_INET, &inet->sin_addr, text, sizeof text) != nullptr) ip = text;
    port = ntohs(inet->sin_port);
  }

  int socket_;
  std::string buffer_;
  size_t offset_ = 0;
  size_t bodyBytes_;
  size_t maxBodyBytes_;
  SteadyClock::time_point deadline_;
  std::chrono::milliseconds writeTimeout_;
  int stopEvent_;
  bool passedBodyLimit_ = false;
  bool passedDeadline_ = false;
};

// The stream the request thread is serving, for the body reader, which cpp-httplib gives no way to it.
thread_local McpConnectionStream* tServedStream = nullptr;

void answerMcpStatus(httplib::Response& response, int status) {
  response.status = status;
  response.set_content(mcpStatusReason(status), "text/plain");
}

bool carriesBody(const std::string& method) {
  return method == "POST" || method == "PUT" || method == "PATCH" || method == "DELETE";
}

}  // namespace

class McpHttpServer::Core : public httplib::Server {
 public:
  Core(McpHttpLimits limits, AccessCheck access, HeadHandler headHandler, BodyHandler bodyHandler)
      : limits_(limits),
        access_(std::move(access)),
        headHandler_(std::move(headHandler)),
        bodyHandler_(std::move(bodyHandler)),
        stopEvent_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
        requests_(new httplib::ThreadPool(static_cast<size_t>(limits.requestThreads))) {
    if (stopEvent_ < 0) throw std::runtime_error("MCP service cannot make its stop event");
    set_payload_max_length(limits_.maxBodyBytes);
    set_exception_handler([](const httplib::Request&, httplib::Response& response, std::exception_ptr) {
      answerMcpStatus(response, 500);
    });
    set_pre_routing_handler([this](const httplib::Request& request, httplib::Response& response) {
      if (headHandler_(request, response)) return HandlerResponse::Handled;
      // Only the methods with a body reader below come back for their body; the others have none to read.
      if (carriesBody(request.method)) return HandlerResponse::Unhandled;
      bodyHandler_(request, std::string(), response);
      return HandlerResponse::Handled;
    });
    // A peer that asks before sending a body it may not send is answered before it sends it.
    set_expect_100_continue_handler([this](const httplib::Request& request, httplib::Response& response) {
      if (!declaresTooLargeBody(request)) return 100;
      answerMcpStatus(response, 413);
      return 413;
    });
    const auto readBody = [this](const httplib::Request& request, httplib::Response& response,
                                 const httplib::ContentReader& reader) { answerWithBody(request, response, reader); };
    Post(".*", readBody);
    Put(".*", readBody);
    Patch(".*", readBody);
    Delete(".*", readBody);
  }

  ~Core() override {
    stop();
    join();
    if (listener_ >= 0) ::close(listener_);
    ::close(stopEvent_);
  }

  int bind() {
    const auto [listener, port] = listenOnLoopback();
    listener_ = listener;
    return port;
  }

  void listen() {
    if (listener_ < 0) throw std::runtime_error("MCP service failed to start");
    std::lock_guard lock(gateMutex_);
    if (stopped_) throw std::runtime_error("MCP service failed to start");
    // cpp-httplib ends a response it writes in pieces (an event stream) once its listening socket is gone. The gate
    // listens instead of it: the stop event stands in for that socket until the server stops.
    svr_sock_ = stopEvent_;
    // The gate owns the listener from here on.
    gate_ = std::make_unique<McpConnectionGate>(
        std::exchange(listener_, -1),
        McpGateLimits{limits_.requestTimeout, limits_.maxHeadBytes, limits_.maxWaitingConnections,
                      limits_.maxBodyBytes},
        [this](McpConnection& connection) { return headArrived(connection); });
  }

  void stop() {
    const uint64_t one = 1;
    (void)::write(stopEvent_, &one, sizeof one);
    svr_sock_ = INVALID_SOCKET;
    std::lock_guard lock(gateMutex_);
    stopped_ = true;
    if (gate_) gate_->stop();
  }

  void join() {
    if (gate_) gate_->join();
    // The gate hands over no more requests; those queued are served (their reads and writes fail at once).
    requests_.reset();
  }

 private:
  // On the gate's thread: 0 when the request goes to a request thread, else the status the gate refuses it with.
  int headArrived(McpConnection& connection) {
    int refusal = 400;
    try {
      const std::optional<McpRequestHead> head =
          parseMcpRequestHead(std::string_view(connection.bytes).substr(0, connection.headLength));
      if (head) refusal = access_(*head);
    } catch (...) {
      refusal = 500;
    }
    if (refusal != 0) return refusal;
    if (served_.load() >= limits_.maxServedConnections) return 503;
    ++served_;
    // Answers go out at once: with Nagle's algorithm a small answer waits for the peer's delayed acknowledgement of
    // the head, about 40 ms a request.
    const int noDelay = 1;
    ::setsockopt(connection.socket, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
    auto served = std::make_shared<McpConnection>(std::move(connection));
    requests_->enqueue([this, served] { serve(std::move(*served)); });
    return 0;
  }

  // On a request thread.
  void serve(McpConnection connection) {
    const int socket = connection.socket;
    {
      // Counting the bytes sent, not unpacked: twice the body limit leaves room for chunk framing and for data
      // that does not shrink when packed, and still bounds what one request makes the server read.
      McpConnectionStream stream(std::move(connection), 2 * limits_.maxBodyBytes, limits_.writeTimeout, stopEvent_);
      tServedStream = &stream;
      bool closed = false;
      try {
        process_request(stream, true, closed, nullptr);
      } catch (...) {
        // The connection is dropped; the server goes on.
      }
      tServedStream = nullptr;
    }
    gate_->finish(socket);
    --served_;
  }

  bool declaresTooLargeBody(const httplib::Request& request) const {
    return request.has_header("Content-Length") &&
           request.get_header_value<uint64_t>("Content-Length") > limits_.maxBodyBytes;
  }

  void answerWithBody(const httplib::Request& request, httplib::Response& response,
                      const httplib::ContentReader& reader) {
    if (declaresTooLargeBody(request)) return answerMcpStatus(response, 413);
    if (request.is_multipart_form_data()) return answerMcpStatus(response, 415);
    std::string body;
    bool tooLarge = false;
    const bool complete = reader([&](const char* data, size_t length) {
      if (length > limits_.maxBodyBytes - body.size()) {
        tooLarge = true;
        return false;
      }
      body.append(data, length);
      return true;
    });
    const McpConnectionStream* stream = tServedStream;
    if (tooLarge || (stream != nullptr && stream->passedBodyLimit())) return answerMcpStatus(response, 413);
    if (!complete) {
      if (stream != nullptr && stream->passedDeadline()) return answerMcpStatus(response, 408);
      return answerMcpStatus(response, response.status >= 400 ? response.status : 400);
    }
    bodyHandler_(request, body, response);
  }

  // A thread pool's threads must be joined before it goes.
  struct ThreadPoolEnd {
    void operator()(httplib::ThreadPool* pool) const {
      pool->shutdown();
      delete pool;
    }
  };

  McpHttpLimits limits_;
  AccessCheck access_;
  HeadHandler headHandler_;
  BodyHandler bodyHandler_;
  int stopEvent_;
  std::unique_ptr<httplib::ThreadPool, ThreadPoolEnd> requests_;
  int listener_ = -1;
  // Requests handed to the request threads and not yet answered.
  std::atomic<size_t> served_{0};
  std::mutex gateMutex_;
  bool stopped_ = false;
  std::unique_ptr<McpConnectionGate> gate_;
};

McpHttpServer::McpHttpServer(McpHttpLimits limits, AccessCheck access, HeadHandler headHandler,
                             BodyHandler bodyHandler)
    : core_(std::make_unique<Core>(limits, std::move(access), std::move(headHandler), std::move(bodyHandler))) {}

McpHttpServer::~McpHttpServer() = default;

int McpHttpServer::bind() { return core_->bind(); }
void McpHttpServer::listen() { core_->listen(); }
void McpHttpServer::stop() { core_->stop(); }
void McpHttpServer::join() { core_->join(); }

}  // namespace dorvane
