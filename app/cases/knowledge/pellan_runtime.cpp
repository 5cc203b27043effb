/*
 * Runs the index library on a worker thread and turns its messages into awaitable replies and
 * status signals. Requests get a number, wait in `pending_` and go to the worker; answers return
 * through the Mailbox to onWorkerMessage on the runtime's own thread, which settles the matching
 * wait. A session must report ready and accept the initialize request before request() lets
 * anything through. Ending a session closes its mailbox and fails whatever still waits.
 * PellanClient adds its client id to each request and passes on only the events that carry that
 * id.
 */
#include "cases/knowledge/pellan_runtime.h"

#include <mutex>

#include <QMetaObject>

#include "common/uncaught_errors.h"

namespace dorvane {
namespace {

constexpr char kPellanNotInitialized[] = "Pellan is not initialized. Call PellanRuntime.initialize() first.";
constexpr char kPellanDisposed[] = "Pellan runtime disposed";

}  // namespace

// Where the worker's thread posts its messages: queued to the runtime on the GUI thread while open. Closed when
// the runtime lets the worker go, so nothing the worker posts later reaches anyone.
struct PellanRuntime::Mailbox {
  std::mutex mutex;
  bool open = true;
  PellanRuntime* receiver;
  std::uint64_t generation;

  Mailbox(PellanRuntime* runtime, std::uint64_t session) : receiver(runtime), generation(session) {}

  void post(nlohmann::json message) {
    // post() and close() share this lock, so once close() returns no post is still using
    // `receiver`, and the runtime may then be destroyed.
    std::lock_guard<std::mutex> lock(mutex);
    if (!open) return;
    // The queued call makes the worker's thread return at once and keeps the runtime's members on
    // one thread, which is why they need no lock.
    QMetaObject::invokeMethod(
        receiver,
        [runtime = receiver, session = generation, message = std::move(message)] {
          runtime->onWorkerMessage(session, message);
        },
        Qt::QueuedConnection);
  }
  void close() {
    std::lock_guard<std::mutex> lock(mutex);
    open = false;
  }
};

// One started worker.
struct PellanRuntime::Session {
  std::uint64_t generation = 0;
  std::shared_ptr<Mailbox> mailbox;
  std::shared_ptr<PellanWorker> worker;
  std::thread thread;
  bool ready = false;  // the worker takes requests
  bool ended = false;  // its thread has ended
  Completion<bool> readyWait;
  Completion<bool> endedWait;
};

nlohmann::json pellanIgnoredDirectories() {
  return nlohmann::json::array({".git", ".pellan", ".cache", "build", "node_modules"});
}

PellanRuntime::PellanRuntime(Clock& clock, PellanFFI& library, StartWorker startWorker, QObject* parent)
    : QObject(parent), clock_(clock), library_(library), startWorker_(std::move(startWorker)) {
  // An empty function selects the real worker; passing one puts another in its place.
  if (!startWorker_) startWorker_ = &PellanWorker::start;
}

// Cannot await the worker as endSession() does. It joins only a thread that has reported its end
// and detaches any other, so destruction does not block on a long library call.
PellanRuntime::~PellanRuntime() {
  if (session_) {
    session_->mailbox->close();
    if (session_->worker) session_->worker->close();
    if (session_->thread.joinable()) {
      if (session_->ended) {
        session_->thread.join();
      } else {
        session_->thread.detach();
      }
    }
    session_->readyWait.resolve(false);
    session_->endedWait.resolve(false);
  }
  failPending(kPellanDisposed);
}

QCoro::Task<bool> PellanRuntime::initialize(nlohmann::json fileParser, nlohmann::json embedding,
                                            nlohmann::json reranker) {
  // Three paths: already initialized returns true at once, a start in progress is joined, and
  // otherwise this call starts the worker. A call that returns early or joins leaves its own
  // configurations unused.
  if (initialized_) co_return true;
  if (initializing_) {
    Completion<bool> running = *initializing_;
    co_return co_await running;
  }
  Completion<bool> mine;
  // Set before the wait for a running dispose, so callers that arrive during that wait join this
  // start rather than begin a second one.
  initializing_ = mine;
  if (disposing_) {
    Completion<void> ending = *disposing_;
    co_await ending;
  }
  const bool started = co_await startUp(std::move(fileParser), std::move(embedding), std::move(reranker));
  // Cleared before the waiters are resolved: one that resumes after a failed start can call
  // initialize() again and finds no start in progress.
  initializing_.reset();
  mine.resolve(started);
  co_return started;
}

QCoro::Task<bool> PellanRuntime::startUp(nlohmann::json fileParser, nlohmann::json embedding,
                                         nlohmann::json reranker) {
  session_ = std::make_unique<Session>();
  // A new number for each session lets onWorkerMessage tell this worker's messages from those of
  // an earlier one.
  session_->generation = ++generation_;
  session_->mailbox = std::make_shared<Mailbox>(this, session_->generation);
  bool workerStarted = true;
  try {
    std::shared_ptr<Mailbox> mailbox = session_->mailbox;
    // The callback holds the mailbox by shared pointer and not the runtime, so a detached worker
    // that outlives the session still has a mailbox to post to, by then closed.
    PellanWorker::Started started =
        startWorker_(library_, [mailbox](nlohmann::json message) { mailbox->post(std::move(message)); });
    session_->worker = std::move(started.worker);
    session_->thread = std::move(started.thread);
  } catch (...) {
    workerStarted = false;
  }
  bool ready = false;
  if (workerStarted) {
    // Copied because endSession() can destroy the Session during the wait. It then resolves this
    // with false, and the start fails without waiting for the limit.
    Completion<bool> readyWait = session_->readyWait;
    ready = co_await waitWithin(readyWait, kReadyLimit);
  }
  if (!ready) {
    co_await endSession();
    co_return false;
  }
  nlohmann::json data = {{"identifier", pellanIdentifier()},
                         {"fileParserProviderConfig", std::move(fileParser)},
                         {"embeddingProviderConfig", std::move(embedding)},
                         {"rerankerProviderConfig", std::move(reranker)}};
  bool initializedLibrary = true;
  try {
    // Goes to sendRequest() directly, since request() refuses everything until `initialized_` is
    // set below.
    co_await sendRequest(PellanMessageType::initialize, std::move(data));
  } catch (...) {
    // The failure is only noted here because C++ does not allow co_await inside a catch block; the
    // clean-up follows after it.
    initializedLibrary = false;
  }
  if (!initializedLibrary) {
    co_await endSession();
    co_return false;
  }
  initialized_ = true;
  co_return true;
}

QCoro::Task<void> PellanRuntime::dispose() {
  // A second call waits for the first to finish instead of ending the session twice.
  if (disposing_) {
    Completion<void> ending = *disposing_;
    co_await ending;
    co_return;
  }
  Completion<void> mine;
  disposing_ = mine;
  // Cleared before the first wait, so request() turns callers away while the worker is still
  // finishing.
  initialized_ = false;
  co_await endSession();
  disposing_.reset();
  mine.resolve();
}

// Asks the worker to close, waits a limited time for its "ended" message, then releases the thread
// and fails the open requests. The mailbox stays open during the wait, as "ended" and late replies
// arrive through it.
QCoro::Task<void> PellanRuntime::endSession() {
  if (!session_) {
    failPending(kPellanDisposed);
    co_return;
  }
  session_->ready = false;
  if (session_->worker) session_->worker->close();
  bool ended = session_->ended;
  if (!ended && session_->thread.joinable()) {
    Completion<bool> endedWait = session_->endedWait;
    ended = co_await waitWithin(endedWait, kDisposeLimit);
  }
  // Taken out of the member first, so code resumed by the resolves below sees that no session is
  // left.
  std::unique_ptr<Session> session = std::move(session_);
  session->mailbox->close();
  if (session->thread.joinable()) {
    // An ended worker has only its return left; one still inside a library call ends on its own later.
    if (ended) {
      session->thread.join();
    } else {
      session->thread.detach();
    }
  }
  // Releases a startUp() that is still waiting for the worker to become ready; without it that
  // wait would run to its limit.
  session->readyWait.resolve(false);
  failPending(kPellanDisposed);
}

QCoro::Task<nlohmann::json> PellanRuntime::request(PellanMessageType type, nlohmann::json data) {
  if (!initialized_ || !session_ || !session_->ready) throw PellanSdkException(kPellanNotInitialized);
  nlohmann::json result = co_await sendRequest(type, std::move(data));
  co_return result;
}

QCoro::Task<nlohmann::json> PellanRuntime::sendRequest(PellanMessageType type, nlohmann::json data) {
  if (!session_ || !session_->ready) throw PellanSdkException("Pellan worker is not ready");
  const std::int64_t id = ++requestCounter_;
  Completion<nlohmann::json> reply;
  // Registered before sending, so the answer always finds its entry. The map and this function
  // hold the same completion, which is how onWorkerMessage can settle the wait below.
  pending_.emplace(id, reply);
  session_->worker->send(PellanWorkerMessage{type, std::move(data), id}.toMap());
  std::exception_ptr failure;
  nlohmann::json result;
  try {
    result = co_await reply;
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    // Normally the entry is gone by now, since both onWorkerMessage and failPending() remove it
    // before failing the reply; erasing an absent id does nothing.
    pending_.erase(id);
    std::rethrow_exception(failure);
  }
  co_return result;
}

QCoro::Task<std::shared_ptr<PellanClient>> PellanRuntime::openClient(
    std::function<void(const PellanKnowledgeStatus&)> listener, QString workspaceDir) {
  if (!initialized_) throw PellanSdkException(kPellanNotInitialized);
  nlohmann::json data = {{"workspaceDir", workspaceDir.toStdString()},
                         {"ignoreDirectories", pellanIgnoredDirectories()}};
  const nlohmann::json result = co_await request(PellanMessageType::createClient, std::move(data));
  QString id;
  // A missing id, one that is no text and an empty one all end in the same exception, so a client
  // is never built without an id to filter events by.
  if (const auto found = result.find("clientId"); found != result.end() && found->is_string()) {
    id = QString::fromStdString(found->get<std::string>());
  }
  if (id.isEmpty()) throw PellanSdkException("Pellan did not return a client id");
  co_return std::make_shared<PellanClient>(*this, id, std::move(listener));
}

void PellanRuntime::onWorkerMessage(std::uint64_t generation, const nlohmann::json& message) {
  // Messages already queued when a session ends can still arrive. If session 2 is running, one
  // from session 1 stops here and cannot mark the new worker ready or ended.
  if (!session_ || session_->generation != generation || !message.is_object()) return;
  const std::string type = message.value("type", std::string());
  if (type == "ready") {
    session_->ready = true;
    Completion<bool> readyWait = session_->readyWait;
    readyWait.resolve(true);
  } else if (type == "ended") {
    session_->ended = true;
    Completion<bool> endedWait = session_->endedWait;
    endedWait.resolve(true);
  } else if (type == "event") {
    if (message.value("eventType", std::string()) != kPellanStatusEventType) return;
    const auto payload = message.find("payload");
    // The signal is emitted inside the try, so an exception from a directly connected listener is
    // reported in the same way as a malformed payload. A null payload reads as an empty map,
    // giving a status without a client id that PellanClient ignores.
    try {
      const PellanKnowledgeStatus status = PellanKnowledgeStatus::fromMap(
          payload == message.end() || payload->is_null() ? nlohmann::json::object() : *payload);
      emit statusReceived(status);
    } catch (...) {
      UncaughtErrors::report(std::current_exception());
    }
  } else if (type == "eventError") {
    const auto error = message.find("error");
    UncaughtErrors::report(std::make_exception_ptr(PellanSdkException(
        error != message.end() && error->is_string() ? error->get<std::string>() : "Unknown Pellan event error")));
  } else if (type == "response") {
    const auto idMember = message.find("requestId");
    const std::int64_t id =
        idMember != message.end() && idMember->is_number_integer() ? idMember->get<std::int64_t>() : 0;
    const auto entry = pending_.find(id);
    // An answer whose request has already been failed or settled has no entry and is dropped.
    if (entry == pending_.end()) return;
    // Copied out and erased before settling, because the waiting coroutine may resume at once and
    // send further requests that change `pending_`.
    Completion<nlohmann::json> reply = entry->second;
    pending_.erase(entry);
    if (message.value("success", false)) {
      const auto result = message.find("result");
      // Null becomes an empty object so that the fromMap functions accept it: a status reply
      // without a result reads as all defaults instead of throwing.
      reply.resolve(result == message.end() || result->is_null() ? nlohmann::json::object() : *result);
    } else {
      const auto error = message.find("error");
      const std::string text =
          error != message.end() && error->is_string() ? error->get<std::string>() : "Unknown Pellan error";
      reply.fail(std::make_exception_ptr(PellanSdkException(text)));
    }
  }
}

// Gives true if `done` is resolved with true in time. The limit works by resolving the same
// completion with false, so other holders of `done` see the timeout too.
QCoro::Task<bool> PellanRuntime::waitWithin(Completion<bool> done, std::chrono::milliseconds limit) {
  std::unique_ptr<AppTimer> timer = clock_.createTimer();
  timer->setSingleShot(true);
  QObject::connect(timer.get(), &AppTimer::timeout, [done]() mutable { done.resolve(false); });
  timer->start(limit);
  const bool settled = co_await done;
  timer->stop();
  co_return settled;
}

void PellanRuntime::failPending(const std::string& error) {
  // The map is emptied before any reply fails, because resumed callers erase their id or add new
  // requests, and that must not disturb this loop.
  std::map<std::int64_t, Completion<nlohmann::json>> pending = std::move(pending_);
  pending_.clear();
  for (auto& [id, reply] : pending) reply.fail(std::make_exception_ptr(PellanSdkException(error)));
}

PellanClient::PellanClient(PellanRuntime& runtime, QString clientId,
                           std::function<void(const PellanKnowledgeStatus&)> listener)
    : runtime_(runtime), clientId_(std::move(clientId)) {
  // The runtime sends every client's events through one signal, so each client compares ids. The
  // lambda holds copies and not `this`, and the connection lasts until dispose() cuts it.
  subscription_ = QObject::connect(&runtime_, &PellanRuntime::statusReceived,
                                   [id = clientId_, listener = std::move(listener)](const PellanKnowledgeStatus& status) {
                                     if (listener && status.clientId && *status.clientId == id) listener(status);
                                   });
}

PellanClient::~PellanClient() { dispose(); }

QCoro::Task<void> PellanClient::start() {
  nlohmann::json data = {{"clientId", clientId_.toStdString()}};
  co_await runtime_.request(PellanMessageType::start, std::move(data));
}

QCoro::Task<void> PellanClient::stop() {
  nlohmann::json data = {{"clientId", clientId_.toStdString()}};
  co_await runtime_.request(PellanMessageType::stop, std::move(data));
}

QCoro::Task<PellanIndexStatus> PellanClient::status() {
  nlohmann::json data = {{"clientId", clientId_.toStdString()}};
  const nlohmann::json result = co_await runtime_.request(PellanMessageType::status, std::move(data));
  co_return PellanIndexStatus::fromMap(result);
}

QCoro::Task<PellanSearchResponse> PellanClient::search(QString query, PellanSearchOptions options) {
  // Passing the options through text turns the ordered JSON into the plain kind used for messages,
  // which sorts its members by name.
  nlohmann::json data = {{"clientId", clientId_.toStdString()},
                         {"query", query.toStdString()},
                         {"options", nlohmann::json::parse(options.toJson().dump())}};
  const nlohmann::json result = co_await runtime_.request(PellanMessageType::search, std::move(data));
  co_return PellanSearchResponse::fromMap(result);
}

// Stops the events only and sends nothing to the library; ending the index is the task of stop().
// It may be called repeatedly, and the destructor calls it again.
void PellanClient::dispose() {
  if (subscription_) QObject::disconnect(subscription_);
  subscription_ = {};
}

}  // namespace dorvane
