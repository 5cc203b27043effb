#pragma once

// The local MCP server's HTTP side, on cpp-httplib, made safe for a port every local user and web page can reach:
// - connections are accepted by the connection gate (no request thread), which holds a bounded number of them and
//   reads each until its head has arrived, within a time limit and a size limit; access is decided on that head,
//   and a refused request is answered there, so peers without access never hold a request thread, and no body
//   byte is read before access is granted;
// - only then does a request thread let cpp-httplib parse the head and answer; a body is read only when the
//   answer needs it, up to a size limit for the bytes sent and for their unpacked form (413 beyond), and within
//   the request's time limit; requests taken beyond the request threads wait for one, up to a bound (503 beyond);
// - each connection carries one request (then "Connection: close").
// So however many connections peers open, the server holds at most `maxWaitingConnections` +
// `maxServedConnections` sockets, and the rest of the program keeps its descriptors.
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace dorvane {

struct McpRequestHead;

struct McpHttpLimits {
  // A request's head and body must have arrived this long after its connection was accepted. A local peer sends
  // its whole request in well under a second; a few seconds leave room for a loaded machine.
  std::chrono::milliseconds requestTimeout{5000};
  // How long writing an answer may wait for the peer to read.
  std::chrono::milliseconds writeTimeout{5000};
  // The engine's and the SDK's heads are well under 1 KiB; this holds a target at cpp-httplib's own 8 KiB limit
  // and a few fields more.
  size_t maxHeadBytes = 16 * 1024;
  // A body, sent or unpacked: the largest real one is a tool call's arguments as a model wrote them (a script for
  // node_repl, a list of paths), far below this.
  size_t maxBodyBytes = 4 * 1024 * 1024;
  // Connections waiting for their heads (or lingering) at once, each only a socket; beyond it a lingering one goes,
  // else the one waiting longest.
  size_t maxWaitingConnections = 128;
  // Request threads. Each open event stream holds one for as long as it is open.
  int requestThreads = 32;
  // Requests taken at once, served or waiting for a request thread; beyond it a request is refused with 503.
  size_t maxServedConnections = 128;
};

class McpHttpServer {
 public:
  // 0 when a request may go on, else the status it is refused with; decided on the head alone.
  using AccessCheck = std::function<int(const McpRequestHead& head)>;
  // Answers a request that needs no body and returns true; false leaves it to `BodyHandler`, once its body is read.
  using HeadHandler = std::function<bool(const httplib::Request& request, httplib::Response& response)>;
  using BodyHandler =
      std::function<void(const httplib::Request& request, const std::string& body, httplib::Response& response)>;

  McpHttpServer(McpHttpLimits limits, AccessCheck access, HeadHandler headHandler, BodyHandler bodyHandler);
  ~McpHttpServer();
  McpHttpServer(const McpHttpServer&) = delete;
  McpHttpServer& operator=(const McpHttpServer&) = delete;

  // Binds to 127.0.0.1 on a port the system chooses; the port. Throws when it cannot. Nothing is accepted before
  // `listen`, so what the checks need to know of the port can be set up in between.
  int bind();
  // Serves on threads of its own from now on; throws when it cannot.
  void listen();
  // Stops accepting, drops every connection and makes waiting reads and writes fail (any thread, no waiting).
  void stop();
  // Waits until every thread of the server has ended; after `stop`.
  void join();

 private:
  class Core;
  std::unique_ptr<Core> core_;
};

}  // namespace dorvane
