#pragma once

// A small HTTP server on 127.0.0.1 (free port) for tests of the backend client and of downloads: it records every
// request (POST and GET) and answers each path with the reply set for it (by default 200
// {"code":"10000","data":{}}). A reply may wait at a gate until the test opens it, so tests can hold answers back
// and release them together.
//
//   ScriptedBackend server;
//   server.setReply("/lawyer/payment/order/list", {.status = 403, .body = "{}"});
//   Request request(EnvConfig(server.baseUrl("localhost")), …);
//   server.received("/lawyer/payment/order/list");   // what arrived there
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <QString>

namespace httplib {
class Server;
}

namespace dorvane::testing {

// Replies waiting at a gate are sent once ScriptedBackend::open opens it (or the server stops).
class Gate {
 private:
  friend class ScriptedBackend;
  bool open_ = false;  // guarded by the server's mutex
};

class ScriptedBackend {
 public:
  struct Received {
    std::string method;
    std::string path;  // without the query
    std::multimap<std::string, std::string> headers;
    std::string body;
    std::string header(const std::string& name) const;
  };
  struct Reply {
    int status = 200;
    std::string body = R"({"code":"10000","data":{}})";
    std::string contentType = "application/json; charset=utf-8";
    std::shared_ptr<Gate> gate = nullptr;  // when set, the reply waits for it to open
    // Further response headers (a redirect's "Location", for example).
    std::vector<std::pair<std::string, std::string>> headers = {};
    // Sent in chunks without a Content-Length, as a server that does not know the length sends it.
    bool chunked = false;
  };
  using Handler = std::function<Reply(const Received&)>;

  ScriptedBackend();
  ~ScriptedBackend();
  ScriptedBackend(const ScriptedBackend&) = delete;
  ScriptedBackend& operator=(const ScriptedBackend&) = delete;

  int port() const { return port_; }
  // "http://<host>:<port>/lawyer/"
  QString baseUrl(const QString& host = QStringLiteral("localhost")) const;

  void setReply(const std::string& path, Reply reply);
  void setHandler(const std::string& path, Handler handler);
  // Opens `gate` (all replies waiting at it go out).
  void open(const std::shared_ptr<Gate>& gate);

  // Requests received so far (to `path` only, when given), in arrival order.
  std::vector<Received> received(const std::string& path = std::string()) const;
  size_t receivedCount(const std::string& path = std::string()) const { return received(path).size(); }
  void clearReceived();

 private:
  Reply answer(const Received& request);

  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::condition_variable gateChanged_;
  bool stopping_ = false;
  std::map<std::string, Handler> handlers_;
  std::vector<Received> received_;
};

}  // namespace dorvane::testing
