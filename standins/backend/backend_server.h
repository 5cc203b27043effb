#pragma once

// The stand-in for the remote backend: an HTTP server on 127.0.0.1 that answers the application's backend paths,
// the chat endpoint of its models, the agreement pages, the update file and the QR images, plus the test API.

#include <httplib.h>
#include <spdlog/logger.h>

#include <memory>
#include <stdexcept>
#include <thread>

#include "dispatcher.h"
#include "route_table.h"
#include "standin_state.h"
#include "test_api.h"

namespace dorvane::standin {

// A port that another listener holds already.
class PortTaken : public std::runtime_error {
 public:
  explicit PortTaken(int port);
};

class BackendServer {
 public:
  // Throws CipherError for an AES key that is not 16 bytes and std::invalid_argument for a bad upstream address.
  BackendServer(StandinOptions options, std::shared_ptr<spdlog::logger> log,
                std::shared_ptr<const Clock> clock = nullptr);
  ~BackendServer();
  BackendServer(const BackendServer&) = delete;
  BackendServer& operator=(const BackendServer&) = delete;

  // Listens on 127.0.0.1:`port` (0: a free port) and serves on a thread of its own; returns the port.
  // Throws PortTaken when another listener holds the port, std::runtime_error when it cannot be bound otherwise.
  int Start(int port);
  // Ends waits in handlers, stops listening and joins the thread. Safe to call twice.
  void Stop();

  int port() const { return port_; }
  StandinState& state() { return *state_; }

 private:
  void Handle(const httplib::Request& request, httplib::Response& response);

  std::unique_ptr<StandinState> state_;
  RouteTable routes_;
  Dispatcher dispatcher_;
  TestApi test_api_;
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
};

}  // namespace dorvane::standin
