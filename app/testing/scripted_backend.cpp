/*
 * Serves scripted HTTP replies from a thread of its own. Each request is copied into a Received,
 * recorded, and answered by the handler stored for its exact path, or by a default Reply. Server
 * threads and the test's thread share the handlers, the record and the gates' state under one
 * mutex. A reply with a gate holds its server thread until open() or the destructor wakes it.
 */
#include "testing/scripted_backend.h"

#include <thread>

#include <httplib.h>

namespace dorvane::testing {

// Names match without regard to case, as HTTP header names do. The first match wins, and an absent
// header gives the same empty string as an empty one.
std::string ScriptedBackend::Received::header(const std::string& name) const {
  for (const auto& [key, value] : headers) {
    // The sizes are compared first because this form of std::equal takes no end for the second
    // range and would read past a shorter name.
    if (key.size() == name.size() &&
        std::equal(key.begin(), key.end(), name.begin(), [](char a, char b) { return std::tolower(a) == std::tolower(b); })) {
      return value;
    }
  }
  return std::string();
}

ScriptedBackend::ScriptedBackend() : server_(std::make_unique<httplib::Server>()) {
  const auto serve = [this](const httplib::Request& http, httplib::Response& response) {
    Received request;
    request.method = http.method;
    request.path = http.path;
    for (const auto& [key, value] : http.headers) request.headers.emplace(key, value);
    request.body = http.body;
    const Reply reply = answer(request);
    response.status = reply.status;
    for (const auto& [name, value] : reply.headers) response.set_header(name, value);
    if (!reply.chunked) {
      response.set_content(reply.body, reply.contentType);
      return;
    }
    // The provider runs after this handler has returned and its local reply is gone, so the body
    // is shared with the lambda.
    auto body = std::make_shared<std::string>(reply.body);
    response.set_chunked_content_provider(reply.contentType, [body](size_t offset, httplib::DataSink& sink) {
      if (offset >= body->size()) {
        sink.done();
        return true;
      }
      // A body of 20000 bytes goes out as 8192, 8192 and 3616 bytes; the call at offset 20000 then
      // ends the response.
      return sink.write(body->data() + offset, std::min<size_t>(8192, body->size() - offset));
    });
  };
  server_->Post(".*", serve);
  server_->Get(".*", serve);
  port_ = server_->bind_to_any_port("127.0.0.1");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // The socket listens once bound; connections made before the loop starts wait in its backlog. The loop must
  // have started before the destructor runs: a stop that comes earlier is ignored and the join never returns.
  while (port_ > 0 && !server_->is_running()) std::this_thread::yield();
}

ScriptedBackend::~ScriptedBackend() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  // Replies held at a gate must be let go before the join: the listening loop waits for its
  // workers, and a worker still at a gate would keep it from returning.
  gateChanged_.notify_all();
  server_->stop();
  thread_.join();
}

QString ScriptedBackend::baseUrl(const QString& host) const {
  return QStringLiteral("http://%1:%2/lawyer/").arg(host).arg(port_);
}

void ScriptedBackend::setReply(const std::string& path, Reply reply) {
  setHandler(path, [reply](const Received&) { return reply; });
}

void ScriptedBackend::setHandler(const std::string& path, Handler handler) {
  std::lock_guard lock(mutex_);
  handlers_[path] = std::move(handler);
}

void ScriptedBackend::open(const std::shared_ptr<Gate>& gate) {
  std::lock_guard lock(mutex_);
  gate->open_ = true;
  gateChanged_.notify_all();
}

std::vector<ScriptedBackend::Received> ScriptedBackend::received(const std::string& path) const {
  std::lock_guard lock(mutex_);
  if (path.empty()) return received_;
  std::vector<Received> matching;
  for (const Received& request : received_) {
    if (request.path == path) matching.push_back(request);
  }
  return matching;
}

void ScriptedBackend::clearReceived() {
  std::lock_guard lock(mutex_);
  received_.clear();
}

ScriptedBackend::Reply ScriptedBackend::answer(const Received& request) {
  Handler handler;
  {
    // The request is recorded before the handler and the gate, so a test can see it arrive while
    // its answer is held back. The handler is copied and called without the lock, so it may itself
    // call setReply() or received().
    std::lock_guard lock(mutex_);
    received_.push_back(request);
    if (const auto it = handlers_.find(request.path); it != handlers_.end()) handler = it->second;
  }
  Reply reply = handler ? handler(request) : Reply{};
  if (reply.gate) {
    std::unique_lock lock(mutex_);
    gateChanged_.wait(lock, [&] { return reply.gate->open_ || stopping_; });
  }
  return reply;
}

}  // namespace dorvane::testing
