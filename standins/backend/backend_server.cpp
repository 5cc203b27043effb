#include "backend_server.h"

#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>

#include "routes.h"

namespace dorvane::standin {
namespace {

// Streams (chat relays, slow downloads, test delays) hold a worker each; the default pool is the machine's
// core count, which a handful of parallel streams would exhaust.
constexpr size_t kWorkerThreads = 32;
constexpr size_t kMaxBodyBytes = 64 * 1024 * 1024;

}  // namespace

BackendServer::BackendServer(StandinOptions options, std::shared_ptr<spdlog::logger> log,
                             std::shared_ptr<const Clock> clock)
    : state_(std::make_unique<StandinState>(std::move(options), std::move(log), std::move(clock))),
      dispatcher_(*state_, routes_),
      test_api_(*state_) {
  AddLoginRoutes(routes_, *state_);
  AddAccountRoutes(routes_, *state_);
  AddTokenRoute(routes_, *state_);
  AddChatRoute(routes_, *state_);
  AddUpdateRoutes(routes_, *state_);
  AddAgreementRoutes(routes_);
  AddWebPageRoutes(routes_, *state_);
  AddMcpRoutes(routes_, *state_);
  AddDetailRoutes(routes_, *state_);
  AddStoreRoutes(routes_, *state_);
  AddExpertRoutes(routes_, *state_);
  AddArchiveRoutes(routes_, *state_);

  server_.new_task_queue = [] { return new httplib::ThreadPool(kWorkerThreads); };
  // The library's default lets a second server bind a port that one already listens on (SO_REUSEPORT), and the
  // two would split one program's calls between them. SO_REUSEADDR alone still allows a restart while the last
  // run's connections linger, but no second listener.
  server_.set_socket_options([](socket_t socket) {
    const int yes = 1;
    ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
  });
  server_.set_payload_max_length(kMaxBodyBytes);
  auto handler = [this](const httplib::Request& request, httplib::Response& response) { Handle(request, response); };
  server_.Get(".*", handler);
  server_.Post(".*", handler);
  server_.Put(".*", handler);
  server_.Delete(".*", handler);
  server_.Patch(".*", handler);
}

PortTaken::PortTaken(int port)
    : std::runtime_error("port " + std::to_string(port) + " on 127.0.0.1 is already in use by another program") {}

BackendServer::~BackendServer() { Stop(); }

int BackendServer::Start(int port) {
  if (thread_.joinable()) throw std::logic_error("the stand-in is already running");
  errno = 0;
  port_ = port == 0 ? server_.bind_to_any_port("127.0.0.1") : (server_.bind_to_port("127.0.0.1", port) ? port : -1);
  if (port_ <= 0) {
    const int error = errno;
    if (error == EADDRINUSE) throw PortTaken(port);
    throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(port) +
                             (error != 0 ? std::string(": ") + std::strerror(error) : std::string()));
  }
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  // Stop() only reaches a server that is already running, so Start returns once it is.
  for (int waited_ms = 0; !server_.is_running(); ++waited_ms) {
    if (waited_ms == 5000) throw std::runtime_error("the stand-in's server did not start");
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return port_;
}

void BackendServer::Stop() {
  state_->stop.Raise();
  server_.stop();
  if (thread_.joinable()) thread_.join();
}

void BackendServer::Handle(const httplib::Request& request, httplib::Response& response) {
  if (request.path.rfind(kTestApiRoot, 0) == 0) return test_api_.Serve(request, response);
  dispatcher_.Serve(request, response);
}

}  // namespace dorvane::standin
