#pragma once

// A local HTTP peer whose answer never ends where a client keeps what it reads: it answers every request with a
// fixed start and then one piece over and over, as fast as the client takes it, until the client hangs up. For
// tests and benchmarks of what a client reads before a body (an endless header line, header lines without end, a
// chunk's size line whose extension never ends).
//
//   EndlessResponse peer(EndlessResponse::Shape::kHeaderLine);
//   Fetch("http://hostile.test:" + std::to_string(peer.port()) + "/");  // a name the test's guard maps to 127.0.0.1
//   peer.bytes_sent();

#include <atomic>
#include <cstddef>
#include <string>
#include <thread>
#include <vector>

namespace borvik::testing {

class EndlessResponse {
 public:
  // The three shapes named above: a header line of "a" without end, "X-A: b" lines without end, and a chunked
  // body whose first chunk's size line goes on with "e" without end.
  enum class Shape { kHeaderLine, kHeaderLines, kChunkExtension };

  // Listens at once, on 127.0.0.1 at a free port; throws std::runtime_error when it cannot.
  explicit EndlessResponse(Shape shape);
  EndlessResponse(std::string start, std::string piece);
  // Ends every answer under way and stops listening.
  ~EndlessResponse();
  EndlessResponse(const EndlessResponse&) = delete;
  EndlessResponse& operator=(const EndlessResponse&) = delete;

  int port() const { return port_; }
  // Bytes written to all clients so far.
  std::size_t bytes_sent() const { return bytes_sent_; }

 private:
  void Listen();
  void Accept();
  void Answer(int client);

  std::string start_;
  std::string piece_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<std::size_t> bytes_sent_{0};
  std::vector<std::thread> answers_;  // touched by the accepting thread only, and joined after it
  std::thread acceptor_;              // last: it runs with the members above
};

}  // namespace borvik::testing
