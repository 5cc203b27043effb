/*
 * Listens on a loopback socket and gives each client its own thread, which reads the request head,
 * sends a fixed start and then repeats one piece until a write fails or the peer stops. The
 * accepting thread creates the answering threads, and all of them watch one stop flag. Socket
 * timeouts bring blocked reads and writes back to that flag, which is what lets the destructor
 * join every thread.
 */
#include "testing/endless_response.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <utility>

namespace borvik::testing {

namespace {

std::string StartOf(EndlessResponse::Shape shape) {
  switch (shape) {
    case EndlessResponse::Shape::kHeaderLine:
      return "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nX-Long: ";
    case EndlessResponse::Shape::kHeaderLines:
      return "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n";
    case EndlessResponse::Shape::kChunkExtension:
      // The size line announces a five-byte chunk and opens an extension. Its closing line break
      // is never sent, so the client does not get as far as the chunk's data.
      return "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nTransfer-Encoding: chunked\r\n\r\n5;";
  }
  return "";
}

std::string PieceOf(EndlessResponse::Shape shape) {
  switch (shape) {
    case EndlessResponse::Shape::kHeaderLine:
      return std::string(64 * 1024, 'a');
    case EndlessResponse::Shape::kHeaderLines: {
      std::string lines;
      // Each line is 8 bytes, so 8192 of them make 64 KiB, the same size as the other shapes'
      // pieces.
      for (int i = 0; i < 8192; ++i) lines += "X-A: b\r\n";
      return lines;
    }
    case EndlessResponse::Shape::kChunkExtension:
      return std::string(64 * 1024, 'e');
  }
  return "";
}

}  // namespace

EndlessResponse::EndlessResponse(Shape shape) : start_(StartOf(shape)), piece_(PieceOf(shape)) { Listen(); }

EndlessResponse::EndlessResponse(std::string start, std::string piece)
    : start_(std::move(start)), piece_(std::move(piece)) {
  Listen();
}

void EndlessResponse::Listen() {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The port was left at zero, so bind picks a free one and getsockname reads back which it was.
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, 16) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    if (listener_ >= 0) ::close(listener_);
    throw std::runtime_error("EndlessResponse: cannot listen on 127.0.0.1");
  }
  port_ = ntohs(address.sin_port);
  acceptor_ = std::thread([this] { Accept(); });
}

EndlessResponse::~EndlessResponse() {
  // Set before the shutdown, so that the accepting thread finds it true when it wakes. That thread
  // is joined first, because until it ends it may still add to answers_.
  stopping_ = true;
  // Ends the accepting thread's wait.
  ::shutdown(listener_, SHUT_RDWR);
  acceptor_.join();
  for (std::thread& answer : answers_) answer.join();
  ::close(listener_);
}

void EndlessResponse::Accept() {
  for (;;) {
    const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) {
      if (errno == EINTR && !stopping_) continue;
      return;
    }
    if (stopping_) {
      ::close(client);
      return;
    }
    answers_.emplace_back([this, client] { Answer(client); });
  }
}

void EndlessResponse::Answer(int client) {
  // Writes that wait for a client that reads nothing give way now and then, so that the peer can stop.
  const timeval slice{0, 100 * 1000};
  ::setsockopt(client, SOL_SOCKET, SO_SNDTIMEO, &slice, sizeof slice);
  ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &slice, sizeof slice);
  std::string request;
  char buffer[4096];
  while (request.find("\r\n\r\n") == std::string::npos && request.size() < 64 * 1024 && !stopping_) {
    const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
    // A timeout or a signal only goes round the loop again to look at stopping_; a closed or
    // failed connection ends the answer.
    if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
      ::close(client);
      return;
    }
    if (got > 0) request.append(buffer, static_cast<size_t>(got));
  }
  auto send_all = [&](const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
      if (stopping_) return false;
      const ssize_t wrote = ::send(client, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (wrote < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
        return false;
      }
      // A send may take only part of the bytes, so the next one starts where it left off.
      sent += static_cast<size_t>(wrote);
      bytes_sent_ += static_cast<size_t>(wrote);
    }
    return true;
  };
  if (send_all(start_)) {
    while (send_all(piece_)) {
    }
  }
  ::close(client);
}

}  // namespace borvik::testing
