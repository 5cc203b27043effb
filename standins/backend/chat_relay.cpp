/*
 * Relays one chat request over two threads. Forward starts a worker thread that sends the POST,
 * then waits on a shared RelayPipe until the response head is there, the request has ended or it
 * was cancelled. The worker's handlers put the status, content type and body chunks into the pipe
 * under its mutex, and the content provider given to httplib takes the chunks out in the same
 * order. A stop signal or the end of the answer cancels the pipe, which also stops the client so
 * that a blocked read returns.
 */
#include "chat_relay.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "json_text.h"

namespace dorvane::standin {
namespace {

constexpr int kConnectTimeoutSeconds = 15;
// Limits the wait for one read, not the whole answer, so a stream that keeps sending may last
// longer than this.
constexpr int kReadTimeoutSeconds = 300;

// What the upstream request hands to the answer being written, across the two threads.
struct RelayPipe {
  std::mutex mutex;
  std::condition_variable changed;
  bool head_ready = false;
  int status = 0;
  std::string content_type;
  std::deque<std::string> chunks;
  bool finished = false;
  bool cancelled = false;
  // Stays empty when the upstream request ended well; otherwise it makes the answer fail or break
  // off.
  std::string error;
  std::shared_ptr<httplib::Client> client;

  void Cancel() {
    // The pointer is copied under the lock but stop() runs outside it, so the upstream thread can
    // still take the mutex in its handlers meanwhile.
    std::shared_ptr<httplib::Client> to_stop;
    {
      std::lock_guard lock(mutex);
      cancelled = true;
      to_stop = client;
    }
    changed.notify_all();
    if (to_stop) to_stop->stop();  // ends a blocked read at once
  }
};

// Owns the upstream request's thread: ends the request and joins the thread when the answer is done with it.
struct RelayWorker {
  std::shared_ptr<RelayPipe> pipe;
  std::thread thread;
  StopSignal* stop = nullptr;
  int subscription = 0;

  // Cancel must come before the join, which would otherwise wait until the upstream ends or a read
  // times out. The join itself is needed because destroying a joinable std::thread ends the
  // program.
  ~RelayWorker() {
    stop->Unsubscribe(subscription);
    pipe->Cancel();
    if (thread.joinable()) thread.join();
  }
};

void RunUpstream(const std::shared_ptr<RelayPipe>& pipe, const std::string& origin, const std::string& path,
                 const std::string& api_key, const std::string& body) {
  httplib::Request request;
  request.method = "POST";
  request.path = path;
  request.body = body;
  request.set_header("Content-Type", "application/json");
  if (!api_key.empty()) request.set_header("Authorization", "Bearer " + api_key);
  // Runs when the headers are in and before any body data, so Forward can set the status first.
  // Returning false aborts the request.
  request.response_handler = [pipe](const httplib::Response& response) {
    std::lock_guard lock(pipe->mutex);
    pipe->status = response.status;
    pipe->content_type = response.get_header_value("Content-Type");
    pipe->head_ready = true;
    pipe->changed.notify_all();
    return !pipe->cancelled;
  };
  request.content_receiver = [pipe](const char* data, size_t length, uint64_t, uint64_t) {
    std::lock_guard lock(pipe->mutex);
    if (pipe->cancelled) return false;
    pipe->chunks.emplace_back(data, length);
    pipe->changed.notify_all();
    return true;
  };
  // The local copy keeps the client alive during send. The mutex must be free by then, because the
  // handlers lock it on this same thread.
  std::shared_ptr<httplib::Client> client;
  {
    std::lock_guard lock(pipe->mutex);
    client = pipe->client;
  }
  httplib::Result result = client->send(request);
  // The end and its error are set under one lock, so a waiter that sees finished also sees the
  // error.
  std::lock_guard lock(pipe->mutex);
  pipe->finished = true;
  if (!result) pipe->error = httplib::to_string(result.error());
  pipe->changed.notify_all();
}

}  // namespace

std::pair<std::string, std::string> SplitBaseUrl(const std::string& base_url) {
  const size_t scheme_end = base_url.find("://");
  if (scheme_end == std::string::npos) throw std::invalid_argument("not an address: " + base_url);
  const std::string scheme = base_url.substr(0, scheme_end);
  if (scheme != "http" && scheme != "https") throw std::invalid_argument("not an http(s) address: " + base_url);
  const size_t path_start = base_url.find('/', scheme_end + 3);
  std::string origin = base_url.substr(0, path_start);
  std::string path = path_start == std::string::npos ? "" : base_url.substr(path_start);
  while (!path.empty() && path.back() == '/') path.pop_back();
  if (origin.size() <= scheme_end + 3) throw std::invalid_argument("no host in " + base_url);
  return {origin, path};
}

ChatRelay::ChatRelay(const std::string& base_url, std::string api_key, StopSignal& stop,
                     std::shared_ptr<spdlog::logger> log)
    : api_key_(std::move(api_key)), stop_(stop), log_(std::move(log)) {
  auto [origin, path] = SplitBaseUrl(base_url);
  origin_ = std::move(origin);
  path_ = path + "/chat/completions";
}

void ChatRelay::Forward(const std::string& body, httplib::Response& response) {
  // Shared because the content provider outlives this call and std::function needs a copyable
  // callable, which a struct holding a std::thread is not.
  auto worker = std::make_shared<RelayWorker>();
  worker->pipe = std::make_shared<RelayPipe>();
  worker->pipe->client = std::make_shared<httplib::Client>(origin_);
  worker->pipe->client->set_connection_timeout(kConnectTimeoutSeconds);
  worker->pipe->client->set_read_timeout(kReadTimeoutSeconds);
  worker->stop = &stop_;
  // Captures the pipe and not the worker, so the subscription does not keep alive the object whose
  // destructor removes it.
  worker->subscription = stop_.Subscribe([pipe = worker->pipe] { pipe->Cancel(); });
  worker->thread = std::thread(RunUpstream, worker->pipe, origin_, path_, api_key_, body);

  RelayPipe& pipe = *worker->pipe;
  std::unique_lock lock(pipe.mutex);
  pipe.changed.wait(lock, [&] { return pipe.head_ready || pipe.finished || pipe.cancelled; });
  // A head that has arrived counts even if a cancel or an error followed; the content provider
  // then breaks the answer off.
  if (!pipe.head_ready) {
    const std::string error = pipe.cancelled ? "stopped" : pipe.error;
    lock.unlock();
    log_->warn("chat relay: the upstream could not be reached: {}", error);
    response.status = 502;
    response.set_content(
        DumpJson({{"error", {{"message", "upstream request failed: " + error}, {"type", "upstream_error"}}}}),
        "application/json");
    return;  // the worker joins its thread as it goes
  }
  response.status = pipe.status;
  const std::string content_type = pipe.content_type.empty() ? "application/json" : pipe.content_type;
  lock.unlock();
  response.set_chunked_content_provider(
      content_type,
      [worker](size_t, httplib::DataSink& sink) {
        RelayPipe& pipe = *worker->pipe;
        std::unique_lock lock(pipe.mutex);
        pipe.changed.wait(lock, [&] { return !pipe.chunks.empty() || pipe.finished || pipe.cancelled; });
        // Queued chunks go out before the end is looked at, so the last part of the body is not
        // lost when the upstream has already finished.
        if (!pipe.chunks.empty()) {
          std::string chunk = std::move(pipe.chunks.front());
          pipe.chunks.pop_front();
          // Unlocked before the write, so a slow reader of the answer does not hold up the
          // upstream thread.
          lock.unlock();
          return sink.write(chunk.data(), chunk.size());
        }
        // An upstream that broke off mid-answer breaks our answer off too, instead of ending it cleanly.
        if (pipe.cancelled || !pipe.error.empty()) return false;
        sink.done();
        return true;
      },
      [worker](bool) mutable { worker.reset(); });
}

}  // namespace dorvane::standin
