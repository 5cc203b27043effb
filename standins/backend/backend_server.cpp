#include "backend_server.h"

#include <chrono>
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
  AddArchiveRoutes(routes_, *state_);

  server_.new_task_queue = [] { return new httplib::ThreadPool(kWorkerThreads); };
  server_.set_payload_max_length(kMaxBodyBytes);
  auto handler = [this](const httplib::Request& request, httplib::Response& response) { Handle(request, response); };
  server_.Get(".*", handler);
  server_.Post(".*", handler);
  server_.Put(".*", handler);
  server_.Delete(".*", handler);
  server_.Patch(".*", handler);
}

BackendServer::~BackendServer() { Stop(); }

int BackendServer::Start(int port) {
  if (thread_.joinable()) throw std::logic_error("the stand-in is already running");
  port_ = port == 0 ? server_.bind_to_any_port("127.0.0.1") : (server_.bind_to_port("127.0.0.1", port) ? port : -1);
  if (port_ <= 0) throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(port));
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
