#pragma once

#include <memory>
#include <string>
#include <thread>

namespace httplib {
class Server;
}

namespace dorvane::testing {

// An HTTP server on 127.0.0.1 at a free port, serving on its own thread for one test. Add routes through
// server() before start(); stop() (or the destructor) ends it.
class LocalHttpServer {
 public:
  LocalHttpServer();
  ~LocalHttpServer();

  httplib::Server& server() { return *server_; }
  // Starts listening; false when no port could be bound.
  bool start();
  void stop();

  int port() const { return port_; }
  // "http://127.0.0.1:<port>" followed by `path`.
  std::string url(const std::string& path) const;

 private:
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = -1;
};

}  // namespace dorvane::testing
