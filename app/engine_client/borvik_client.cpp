/*
 * Turns method calls into numbered requests to an engine worker, and what the worker posts back
 * into coroutine results and Qt signals. A start comes first: it creates the inbox and the worker,
 * waits for the worker's started signal, and then sends the initialize request. After that
 * startRequest files a PendingReply under its id in pending_ and sends the request; drain takes
 * the inbox's items in order, and handleReply finds the entry by id and settles it, which resumes
 * the waiting caller. Events take the other branch of drain, are decoded if need be, and leave as
 * signals. A resumed caller or a listener may delete the client, so code after such a point checks
 * a QPointer before it touches a member.
 */
#include "engine_client/borvik_client.h"

#include <QCoreApplication>
#include <QPointer>

#include <exception>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>

#include "common/build_settings.h"
#include "common/freed_memory.h"
#include "common/off_thread.h"
#include "engine_client/client_inbox.h"
#include "engine_client/engine_worker.h"
#include "engine_client/history_normalizer.h"
#include "engine_client/lenient_json.h"
#include "engine_client/pending_reply.h"

namespace dorvane {
namespace {

// An engine event's text as the event; one whose text is not a JSON object has no type (nothing to tell).
BorvikAgentEvent decodeAgentEvent(std::string_view text);

}  // namespace

namespace {

using json = nlohmann::json;
using Type = engine::WorkerRequestType;
using Limits = EngineClientLimits;

// A null QString becomes the empty text "", not null; use nullable where the engine has to tell
// the two apart.
json jsonText(const QString& value) { return value.toStdString(); }
// A text the engine may receive as "none": null for a null QString.
json nullable(const QString& value) { return value.isNull() ? json(nullptr) : json(value.toStdString()); }
// Only a missing optional becomes null. An optional that holds a null or empty QString is sent as
// "", so an update can tell "not given" from "set to empty".
json nullable(const std::optional<QString>& value) { return value ? json(value->toStdString()) : json(nullptr); }

// The result's member as text: the empty text when absent or null, the text form of any other value.
QString textOfContent(const json& result, const char* key) {
  // find on a value that is not an object returns end(), so such a result reads like one without
  // the key instead of throwing.
  const auto found = result.find(key);
  if (found == result.end() || found->is_null()) return QString();
  return _stringValue(jsonToVariant(*found));
}

// The result's member as a flag: false when absent, null or not a flag.
bool flagOf(const json& result, const char* key) {
  // The check is strict: 1 or "true" under the key reads as false, and get<bool>() is reached only
  // for a real boolean, so it cannot throw.
  const auto found = result.find(key);
  return found != result.end() && found->is_boolean() && found->get<bool>();
}

// The map elements of the result's list under `key`, each made into a record; other elements are dropped.
template <typename Record>
QList<Record> recordsOf(const json& result, const char* key) {
  // The order of the list is kept: a list of map, 5, map gives two records in that order. A
  // missing key or a value that is not a list gives an empty list.
  QList<Record> records;
  const auto found = result.find(key);
  if (found == result.end() || !found->is_array()) return records;
  for (const json& element : *found) {
    if (element.is_object()) records.append(Record::fromMap(jsonToVariant(element).toMap()));
  }
  return records;
}

// The failure of a request: the worker's error text, "Unknown error" without one.
std::exception_ptr sdkError(const std::string& error) {
  return std::make_exception_ptr(
      BorvikSdkException::fromReplyError(error.empty() ? QVariant() : QVariant(QString::fromStdString(error))));
}


}  // namespace

QString BorvikClientOptions::defaultIdentifier() { return QString::fromUtf8(kEngineIdentifier); }

// clock_ is built from the member options_, because the parameter has been moved from by then.
// This needs options_ to be declared before clock_, and options.clock must not be null.
BorvikClient::BorvikClient(BorvikClientOptions options, QObject* parent)
    : EngineClient(parent), options_(std::move(options)), clock_(*options_.clock) {}

BorvikClient::~BorvikClient() {
  // The inbox was given this object and a callback that runs drain() on it, so it is detached
  // before anything else is taken down.
  if (inbox_ != nullptr) inbox_->detach();
  if (worker_ != nullptr) {
    worker_->send(engine::WorkerRequest{Type::shutdown, json::object(), engine::kShutdownRequestId});
    worker_->finish();
  }
  // Whoever still waits is answered once this client is gone, never from inside its destructor.
  std::vector<std::shared_ptr<PendingReply>> waiting;
  // The shared pointers are copied out so that the replies outlive pending_ and the other members.
  for (auto& [id, reply] : pending_) waiting.push_back(reply);
  // These four are waited for without an entry in pending_, so each has to be collected by name.
  for (const auto& own : {handshake_, initialize_reply_, worker_shut_down_, initialize_attempt_}) {
    if (own != nullptr) waiting.push_back(own);
  }
  // Without an application object there is nothing to post to, and the waiting replies are left
  // unanswered.
  if (waiting.empty() || QCoreApplication::instance() == nullptr) return;
  // Queued on the application object and not on this client: Qt drops a queued call when its
  // context object is destroyed. The lambda owns the replies until it has run.
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [waiting = std::move(waiting)] {
        for (const auto& reply : waiting) reply->fail(sdkError(kShutDown));
      },
      Qt::QueuedConnection);
}

std::vector<std::string> BorvikClient::sessionWorkerKeys() const {
  return worker_ != nullptr ? worker_->sessionWorkerKeys() : std::vector<std::string>();
}

// ---- start and end --------------------------------------------------------------------------------------------

QCoro::Task<bool> BorvikClient::initialize(QString baseDir, QString dbFile) {
  // Once started, a further call answers true at once and its baseDir and dbFile are not used; the
  // same holds for a call that joins a start in progress below.
  if (initialized_) co_return true;
  if (initialize_attempt_ != nullptr) {
    // Another call is starting the engine: share its answer.
    const std::shared_ptr<PendingReply> attempt = initialize_attempt_;
    const json answer = co_await awaitReply(attempt);
    co_return answer.is_boolean() && answer.get<bool>();
  }
  // Answered at the end of this method whichever way the start went, so callers who joined it do
  // not hang.
  const auto attempt = std::make_shared<PendingReply>();
  initialize_attempt_ = attempt;
  // The client may be deleted during each wait below, so members are used again only after a check
  // of self. What the rest needs, such as attempt, is held by this frame.
  const QPointer<BorvikClient> self(this);
  bool ready = false;
  try {
    startWorker();
    // Answers true when handleSignal sees the started signal, or false when the limit passes
    // first; both come out of the same wait.
    const std::shared_ptr<PendingReply> handshake = settleAfter(Limits::kWorkerStart, false);
    handshake_ = handshake;
    const json started = co_await awaitReply(handshake);
    // If the handshake ran out or the client is gone, no initialize request is sent and ready
    // stays false, which leads to the clean-up below.
    if (self != nullptr && started.is_boolean() && started.get<bool>() && worker_ != nullptr) {
      const std::shared_ptr<PendingReply> reply = settleAfter(Limits::kInitializeReply, false);
      initialize_reply_ = reply;
      const json data{{"identifier", jsonText(options_.identifier)},
                      {"baseDir", jsonText(baseDir)},
                      {"workspaceDir", nullptr},
                      {"dbFile", jsonText(dbFile)}};
      // Goes out under a reserved id and not through startRequest, which would refuse it because
      // the client is not ready yet. handleReply recognises the id and settles initialize_reply_.
      worker_->send(engine::WorkerRequest{Type::initialize, data, engine::kInitializeRequestId});
      const json answer = co_await awaitReply(reply);
      ready = answer.is_boolean() && answer.get<bool>();
    }
  } catch (const std::exception& error) {
    qWarning("[borvik_sdk] Engine client did not start: %s", error.what());
    ready = false;
  }
  // The attempt is cleared before initializedChanged is emitted, so a listener that calls
  // shutdown() from the signal goes straight to the shut-down instead of waiting for this start.
  if (self != nullptr) {
    handshake_.reset();
    initialize_reply_.reset();
    initialize_attempt_.reset();
    if (ready) {
      initialized_ = true;
      emit initializedChanged();
    } else {
      // Takes down whatever part of the start succeeded, so that a later call to initialize begins
      // with a new inbox and worker.
      endWorker();
    }
  }
  // Comes last, so a caller resumed here sees the final state of the client. The local pointer
  // makes this work even when the client has been deleted.
  attempt->resolve(ready);
  co_return ready;
}

QCoro::Task<void> BorvikClient::shutdown() {
  const QPointer<BorvikClient> self(this);
  if (initialize_attempt_ != nullptr) {
    // A start in flight would finish after the shut-down and leave the engine running: let it end first (it is
    // bounded by its own limits), then shut down what it started.
    const std::shared_ptr<PendingReply> attempt = initialize_attempt_;
    // Whether the start failed does not matter here: the check of initialized_ below decides if
    // there is anything to shut down.
    try {
      co_await awaitReply(attempt);
    } catch (const std::exception&) {
    }
    if (self == nullptr) co_return;
  }
  if (!initialized_ || worker_ == nullptr) co_return;
  // Cleared before the first wait on the worker, so a second shutdown() made meanwhile returns at
  // the check above and does not send the request again.
  initialized_ = false;
  emit initializedChanged();
  // Answers false after the limit, so a worker that does not respond cannot hold up the shut-down;
  // the clean-up below runs in both cases.
  const std::shared_ptr<PendingReply> done = settleAfter(Limits::kWorkerShutdown, false);
  worker_shut_down_ = done;
  worker_->send(engine::WorkerRequest{Type::shutdown, json::object(), engine::kShutdownRequestId});
  json finished = false;
  try {
    finished = co_await awaitReply(done);
  } catch (const std::exception&) {
    co_return;  // the client itself went away meanwhile
  }
  if (self == nullptr) co_return;
  if (!(finished.is_boolean() && finished.get<bool>())) {
    qWarning("[borvik_sdk] Warning: Error during shutdown: the engine worker did not finish in time");
  }
  worker_shut_down_.reset();
  worker_->finish();
  worker_ = nullptr;
  inbox_->detach();
  inbox_.reset();
  turn_keys_.clear();
  turns_in_flight_.clear();
  idle_timers_.clear();
  // The map is emptied before any reply fails, because a resumed caller may run code that changes
  // pending_ and would upset the loop. The local copy also stays valid if such a caller deletes
  // the client.
  const auto waiting = std::exchange(pending_, {});
  for (const auto& [id, reply] : waiting) reply->fail(sdkError(kShutDown));
}

void BorvikClient::startWorker() {
  // The decoder is handed to the inbox so that an event can arrive already decoded; drain decodes
  // those that arrive as text only. It uses no state of the client.
  inbox_ = std::make_shared<ClientInbox>(this, clock_, [this] { drain(); }, decodeAgentEvent);
  worker_ = EngineWorker::start(inbox_, options_.worker);
}

// Used when a start fails. The worker and the inbox are checked separately because
// EngineWorker::start may throw, which leaves inbox_ set and worker_ null.
void BorvikClient::endWorker() {
  if (worker_ != nullptr) {
    // A late engine context (borvik_init answering after the limit) is freed by this request.
    worker_->send(engine::WorkerRequest{Type::shutdown, json::object(), engine::kShutdownRequestId});
    worker_->finish();
    worker_ = nullptr;
  }
  if (inbox_ != nullptr) {
    inbox_->detach();
    inbox_.reset();
  }
}

// ---- requests and replies -------------------------------------------------------------------------------------

void BorvikClient::requireReady() const {
  if (!ready()) throw BorvikStateError(kNotInitialized);
}

// Makes a reply that is not filed in pending_: the caller keeps it in a member for a signal or a
// reserved id to settle, and if nothing does within limit it answers with fallback.
std::shared_ptr<PendingReply> BorvikClient::settleAfter(std::chrono::milliseconds limit, json fallback) {
  auto reply = std::make_shared<PendingReply>();
  std::unique_ptr<AppTimer> timer = clock_.createTimer();
  timer->setSingleShot(true);
  // The reply owns the timer and the timer owns this lambda, so a shared pointer here would form a
  // ring that is never freed. A weak one also turns a timeout after the reply is gone into a
  // no-op.
  connect(timer.get(), &AppTimer::timeout, this, [weak = std::weak_ptr<PendingReply>(reply), fallback] {
    if (const auto held = weak.lock()) held->resolve(fallback);
  });
  timer->start(limit);
  reply->setTimer(std::move(timer));
  return reply;
}

// Without a limit the reply waits until the worker answers, the client is shut down or it is
// destroyed. Throws BorvikStateError when the client is not ready, before an id is used up.
std::shared_ptr<PendingReply> BorvikClient::startRequest(Type type, json data, std::optional<Limit> limit) {
  requireReady();
  const int64_t id = ++request_counter_;
  auto reply = std::make_shared<PendingReply>();
  // Filed before the request is sent, so an answer finds its entry however soon it comes.
  pending_.emplace(id, reply);
  if (limit) {
    std::unique_ptr<AppTimer> timer = clock_.createTimer();
    timer->setSingleShot(true);
    // Carries the id as well as the weak reply, because the timeout may have to remove the entry
    // from pending_ and not only settle it.
    connect(timer.get(), &AppTimer::timeout, this,
            [this, id, weak = std::weak_ptr<PendingReply>(reply), limit = *limit] { onRequestTimeout(id, weak, limit); });
    timer->start(limit->duration);
    reply->setTimer(std::move(timer));
  }
  worker_->send(engine::WorkerRequest{type, std::move(data), id});
  return reply;
}

void BorvikClient::onRequestTimeout(int64_t id, const std::weak_ptr<PendingReply>& weak, const Limit& limit) {
  const std::shared_ptr<PendingReply> reply = weak.lock();
  if (reply == nullptr) return;
  // With dropEntry a late answer finds no entry and is ignored. Without it the entry stays in
  // pending_ until the late answer or a shut-down removes it.
  if (limit.dropEntry) {
    const auto found = pending_.find(id);
    if (found != pending_.end() && found->second == reply) pending_.erase(found);
  }
  // The caller reads the fallback as if it were the engine's result. For sessionStop it is
  // {"success": false}, which has no "stopped" member, so flagOf gives false.
  reply->resolve(limit.fallback);
}

QCoro::Task<bool> BorvikClient::flagRequest(Type type, json data, Limit limit, std::string key) {
  // Checked outside the try on purpose: a client that is not ready throws to the caller, while the
  // same check inside startRequest would be caught and turned into false.
  requireReady();
  try {
    const std::shared_ptr<PendingReply> reply = startRequest(type, std::move(data), limit);
    const json result = co_await awaitReply(reply);
    co_return flagOf(result, key.c_str());
  } catch (const std::exception&) {
    // A failure reported by the engine, a passed time limit and a plain "no" all come out as
    // false; callers cannot tell them apart.
    co_return false;
  }
}

// Runs one slice of the inbox in posting order. Deltas that follow each other are held and joined,
// and are handed on before a reply or signal is handled and at the end of the slice.
void BorvikClient::drain() {
  // A local pointer keeps the inbox alive for the whole slice, since a caller resumed inside it
  // may shut the client down and reset inbox_.
  const std::shared_ptr<ClientInbox> inbox = inbox_;
  if (inbox == nullptr) return;
  const QPointer<BorvikClient> self(this);
  draining_ = true;
  inbox->handleSlice([this, &self](ClientInbox::Item& item) {
    if (auto* event = std::get_if<ClientInbox::EventText>(&item)) {
      // Uses the event decoded beforehand when there is one. Its listeners may delete the client,
      // hence the check before the observer member is read.
      handleEvent(event->event ? std::move(*event->event) : decodeAgentEvent(event->text));
      if (self != nullptr && event_timing_observer_) event_timing_observer_(event->postedAt);
    } else if (auto* reply = std::get_if<engine::WorkerReply>(&item)) {
      // A reply resumes its caller, which reads what the events before it did.
      routeHeldDeltas();
      // Handing over the held deltas already runs outside code, so the client is checked before
      // the reply is handled.
      if (self != nullptr) handleReply(std::move(*reply));
    } else {
      routeHeldDeltas();
      if (self != nullptr) handleSignal(std::get<engine::WorkerSignal>(item));
    }
    return self != nullptr;  // a listener or a resumed caller may have let the client go
  });
  if (self == nullptr) return;
  // Cleared before the last flush, so an event routed from inside that flush is handed on directly
  // and not held with no slice left to release it.
  draining_ = false;
  routeHeldDeltas();
}

// During a slice with deltas A1, A2 and then B1 of another run, A1 and A2 are held and joined; B1
// does not fit, so the joined A goes out and B1 is held in its place. An event that cannot be held
// goes out right after what was held, which keeps the order.
void BorvikClient::routeToSessions(const BorvikStreamEventPtr& event) {
  if (draining_ && held_deltas_.add(event)) return;
  routeHeldDeltas();
  // A delta that did not continue those held starts the next run of them.
  if (draining_ && held_deltas_.add(event)) return;
  handToSessions(event);
}

void BorvikClient::routeHeldDeltas() {
  if (BorvikStreamEventPtr joined = held_deltas_.take()) handToSessions(joined);
}

namespace {

// Does not throw for text it cannot parse: the failure becomes an agent.error event, so it reaches
// listeners the same way as other events.
BorvikAgentEvent decodeAgentEvent(std::string_view text) {
  BorvikAgentEvent event;
  try {
    // Read straight into the event's values: the event of a Write carries the written file.
    QVariant decoded = jsonTextToVariant(text);
    // The event returned here has an empty type, which handleEvent takes as the sign to drop it.
    if (jsonKind(decoded) != JsonKind::map) return {};
    QVariantMap envelope = decoded.toMap();
    // Gives up the second reference to the shared map; otherwise taking the payload out below
    // would first have to copy the map.
    decoded.clear();
    const QVariant type = envelope.value(QStringLiteral("eventType"));
    // A null type still gives an event that is passed on, because "unknown" is not empty.
    if (isJsonNull(type)) {
      event.eventType = QStringLiteral("unknown");
    } else if (jsonKind(type) == JsonKind::text) {
      event.eventType = type.toString();
    } else {
      // Fails as reading a text from any other kind of value fails.
      event.eventType = QString::fromStdString(variantToJson(type).get<std::string>());
    }
    // Taken out of the envelope, not copied. A payload that is not a map is left out and the event
    // keeps its default one.
    QVariant payload = envelope.take(QStringLiteral("payload"));
    if (jsonKind(payload) == JsonKind::map) event.payload = payload.toMap();
  } catch (const std::exception& error) {
    // Also reached for a type of another kind: with eventType 5, get<std::string>() throws and the
    // event becomes agent.error with the reason in its payload.
    event.eventType = QStringLiteral("agent.error");
    event.payload = QVariantMap{
        {QStringLiteral("error"), QStringLiteral("event_port_decode_error: ") + QString::fromUtf8(error.what())}};
  }
  return event;
}

}  // namespace

void BorvikClient::handleEvent(BorvikAgentEvent event) {
  // Not an object: nothing to tell.
  if (event.eventType.isEmpty()) return;
  // The raw event goes out first and in every case; the typed one follows only if the event has a
  // typed form.
  emit rawEvent(event);
  if (BorvikStreamEventPtr typed = BorvikAgentEventParsing::toStreamEvent(event)) emit streamEvent(typed);
}

void BorvikClient::handleReply(engine::WorkerReply reply) {
  if (reply.requestId == engine::kInitializeRequestId) {
    if (initialize_reply_ != nullptr) initialize_reply_->resolve(reply.success);
    return;
  }
  // Counts the finished turn down before the idle key is looked at, so the answer to a session's
  // last turn can itself start the idle timer. With two turns in flight the first answer leaves
  // the count at 1 and the second removes the entry; noteIdle tests for the entry, so a count of 0
  // must not stay behind.
  if (const auto turn = turn_keys_.find(reply.requestId); turn != turn_keys_.end()) {
    if (--turns_in_flight_[turn->second] <= 0) turns_in_flight_.erase(turn->second);
    turn_keys_.erase(turn);
  }
  if (!reply.idleKey.empty()) noteIdle(reply.idleKey);
  const auto found = pending_.find(reply.requestId);
  if (found == pending_.end()) return;  // its caller stopped waiting (time limit, shut-down)
  const std::shared_ptr<PendingReply> waiting = found->second;
  // Removed before it is settled, because settling resumes the caller, which may send new requests
  // or shut the client down.
  pending_.erase(found);
  if (reply.success) {
    // A result that is not an object is replaced by an empty one, so the readers of single members
    // fall back to their defaults.
    waiting->resolve(reply.result.is_object() ? std::move(reply.result) : json::object());
  } else {
    waiting->fail(sdkError(reply.error));
  }
}

void BorvikClient::handleSignal(engine::WorkerSignal signal) {
  switch (signal) {
    case engine::WorkerSignal::started:
      if (handshake_ != nullptr) handshake_->resolve(true);
      break;
    case engine::WorkerSignal::shutDown:
      if (worker_shut_down_ != nullptr) worker_shut_down_->resolve(true);
      break;
  }
}

// Counts a turn against its session until its answer arrives. A turn without a session id is not
// counted, since there is no key to hold it under.
void BorvikClient::noteTurnSent(int64_t id, const QString& sessionId) {
  if (sessionId.isEmpty()) return;
  const std::string key = sessionId.toStdString();
  turn_keys_[id] = key;
  ++turns_in_flight_[key];
  cancelIdle(key);
}

void BorvikClient::noteIdle(const std::string& key) {
  // Another turn may have been sent for the session while this answer was on its way; its own
  // answer will bring the key here again.
  if (!ready() || turns_in_flight_.count(key) != 0) return;
  std::unique_ptr<AppTimer>& timer = idle_timers_[key];
  if (timer == nullptr) {
    timer = clock_.createTimer();
    timer->setSingleShot(true);
    // The key is copied into the lambda, as the reference belongs to a reply that is gone when the
    // timer fires.
    connect(timer.get(), &AppTimer::timeout, this, [this, key] {
      // The worker checks again: a turn sent meanwhile keeps the thread.
      if (ready()) worker_->reapIdleSessionWorker(key);
    });
  }
  timer->start(Limits::kSessionWorkerIdle);
}

void BorvikClient::cancelIdle(const std::string& key) {
  // The timer is stopped but kept, so the next noteIdle for the key can start it again without a
  // new connection.
  if (const auto found = idle_timers_.find(key); found != idle_timers_.end()) found->second->stop();
}

// ---- sessions and messages ------------------------------------------------------------------------------------

QCoro::Task<QString> BorvikClient::sessionCreate(QString displayName, QString workspaceDir) {
  requireReady();
  try {
    const json data{{"workspaceDir", nullable(workspaceDir)}, {"displayName", nullable(displayName)}};
    // The fallback holds an empty id, so a passed time limit and an engine failure both give the
    // caller an empty text.
    const std::shared_ptr<PendingReply> reply =
        startRequest(Type::sessionCreate, data, Limit{Limits::kShortCall, {{"sessionId", ""}}});
    const json result = co_await awaitReply(reply);
    co_return textOfContent(result, "sessionId");
  } catch (const std::exception&) {
    co_return QString();
  }
}

QCoro::Task<void> BorvikClient::sessionDestroy(QString sessionId) {
  // No limit and no catch: the caller waits until the engine answers, and an engine failure
  // reaches it as an exception.
  const std::shared_ptr<PendingReply> reply = startRequest(Type::sessionDestroy, {{"sessionId", jsonText(sessionId)}});
  co_await awaitReply(reply);
}

QCoro::Task<void> BorvikClient::sessionRename(QString sessionId, QString displayName) {
  const std::shared_ptr<PendingReply> reply =
      startRequest(Type::sessionRename, {{"sessionId", jsonText(sessionId)}, {"displayName", jsonText(displayName)}});
  co_await awaitReply(reply);
}

QCoro::Task<QList<BorvikSessionInfo>> BorvikClient::sessionList() {
  const std::shared_ptr<PendingReply> reply = startRequest(Type::sessionList, json::object());
  const json result = co_await awaitReply(reply);
  const auto info = result.find("sessionInfo");
  if (info == result.end() || !info->is_object()) co_return QList<BorvikSessionInfo>();
  // A missing "sessions" member gives null here, which is not an array, and so leads to an empty
  // list just like a missing "sessionInfo".
  const json sessions = info->value("sessions", json());
  if (!sessions.is_array()) co_return QList<BorvikSessionInfo>();
  QList<BorvikSessionInfo> list;
  for (const json& element : sessions) {
    // Every element must be a map: a listing that is not one fails as a whole.
    if (!element.is_object()) throw BorvikRecordTypeError("session list entry is not a map");
    list.append(BorvikSessionInfo::fromMap(jsonToVariant(element).toMap()));
  }
  co_return list;
}

QCoro::Task<bool> BorvikClient::sessionStop(QString sessionId) {
  // Returns before flagRequest, which would throw for a client that is not ready; stopping is
  // allowed at that point and answers false.
  if (!ready()) co_return false;  // nothing to stop, nothing sent
  auto task = flagRequest(Type::sessionStop, {{"sessionId", nullable(sessionId)}},
                          Limit{Limits::kShortCall, {{"success", false}}}, "stopped");
  co_return co_await task;
}

QCoro::Task<bool> BorvikClient::sessionStopAll() {
  if (!ready()) co_return false;
  auto task = flagRequest(Type::sessionStopAll, json::object(), Limit{Limits::kShortCall, {{"success", false}}},
                          "stoppedAll");
  co_return co_await task;
}

QCoro::Task<bool> BorvikClient::_sessionSetApproval(int decision, QString sessionId, QString toolCallId) {
  const json data{{"sessionId", jsonText(sessionId)}, {"toolCallId", jsonText(toolCallId)}, {"decision", decision}};
  // Not sent through flagRequest, so an engine failure is thrown to the caller; only a passed
  // limit or a plain refusal gives false.
  const std::shared_ptr<PendingReply> reply =
      startRequest(Type::sessionSetApproval, data, Limit{Limits::kShortCall, {{"success", false}}});
  const json result = co_await awaitReply(reply);
  co_return flagOf(result, "success");
}

QCoro::Task<bool> BorvikClient::sessionSetToolUserResponse(QString responseText, QString sessionId,
                                                           QString toolCallId) {
  const json data{
      {"sessionId", jsonText(sessionId)}, {"toolCallId", jsonText(toolCallId)}, {"responseText", jsonText(responseText)}};
  const std::shared_ptr<PendingReply> reply =
      startRequest(Type::sessionSetToolUserResponse, data, Limit{Limits::kShortCall, {{"success", false}}});
  const json result = co_await awaitReply(reply);
  co_return flagOf(result, "success");
}

QCoro::Task<BorvikAgentResponse> BorvikClient::sessionProcessMessage(QList<BorvikContentBlock> content, QString model,
                                                                     QString sessionId, QString expertId,
                                                                     QString roleOverride) {
  requireReady();
  // Rejected before a request id is taken or anything is sent, so an empty message leaves no trace
  // in the bookkeeping.
  if (content.isEmpty()) throw std::invalid_argument("content must not be empty");
  // Keeps members in the order in which they are inserted, where plain json sorts them by key. The
  // blocks travel as one JSON text inside "message", not as a nested array.
  nlohmann::ordered_json blocks = nlohmann::ordered_json::array();
  for (const BorvikContentBlock& block : content) blocks.push_back(block.toJson());
  const json data{{"message", blocks.dump()},
                  {"model", jsonText(model)},
                  {"sessionId", sessionId.isEmpty() ? json(nullptr) : jsonText(sessionId)},
                  {"expertId", expertId.isEmpty() ? json(nullptr) : jsonText(expertId)},
                  {"roleOverride", roleOverride.isEmpty() ? json(nullptr) : jsonText(roleOverride)}};
  // This must be the id that startRequest is about to take, because noteTurnSent files the turn
  // under it and handleReply looks it up there. No wait may come between these lines, or another
  // request could take the id first.
  const int64_t id = nextRequestId();
  // Sent without a limit, so a turn that runs for long is not cut short by a fallback answer.
  const std::shared_ptr<PendingReply> reply = startRequest(Type::sessionProcessMessage, data);
  noteTurnSent(id, sessionId);
  const json result = co_await awaitReply(reply);
  // A turn's texts went through several hands as they streamed (the event port's copy, the parsed event, the
  // pieces joined): what they left freed goes back.
  releaseFreedMemory();
  co_return BorvikAgentResponse::fromResultMap(jsonToVariant(result).toMap());
}

QCoro::Task<QList<QVariantMap>> BorvikClient::_sessionGetHistoryPayload(QString sessionId) {
  const std::shared_ptr<PendingReply> reply =
      startRequest(Type::sessionGetHistory, {{"sessionId", jsonText(sessionId)},
                                             {"maxMessages", -1},
                                             {"maxInputBytes", kHistoryInputPreviewBytes}});
  // The result is not const, so that its text, which may be very large, can be moved out below
  // instead of copied.
  json result = co_await takeReply(reply);
  std::string text;
  if (const auto found = result.find("historyText"); found != result.end() && found->is_string()) {
    text = std::move(found->get_ref<std::string&>());
  }
  // Read straight from the engine's text, off the GUI thread: a tool call's argument can be tens of megabytes,
  // which a document in between would parse and hold once more.
  auto converting = runOffThread([text = std::move(text)] {
    QList<QVariantMap> lines;
    QVariant history;
    try {
      if (!text.empty()) history = jsonTextToVariant(text);
    } catch (const std::exception& error) {
      throw std::runtime_error(std::string("Get history failed: ") + error.what());
    }
    // Empty text leaves history invalid, so it ends here with an empty list, as does JSON that is
    // not a list.
    if (history.typeId() != QMetaType::QVariantList) return lines;
    const QVariantList list = history.toList();
    lines.reserve(list.size());
    for (const QVariant& line : list) {
      // Elements that are not maps are skipped without failing the whole history.
      if (line.typeId() == QMetaType::QVariantMap) lines.append(_historyPublicPayload(line.toMap()));
    }
    return lines;
  });
  QList<QVariantMap> lines = co_await converting;
  // The engine's answer, as large as the conversation's transcript, is gone now.
  releaseFreedMemory();
  co_return lines;
}

QCoro::Task<QVariantList> BorvikClient::sessionGetToolInputs(QString sessionId, QString toolCallId) {
  const std::shared_ptr<PendingReply> reply = startRequest(
      Type::sessionGetToolInput, {{"sessionId", jsonText(sessionId)}, {"toolCallId", jsonText(toolCallId)}});
  json result = co_await takeReply(reply);
  std::string text;
  if (const auto found = result.find("inputsText"); found != result.end() && found->is_string()) {
    text = std::move(found->get_ref<std::string&>());
  }
  // A written file of tens of megabytes: read off the GUI thread, as the history is.
  auto converting = runOffThread([text = std::move(text)] {
    // Empty text or JSON that is not a list gives an empty list. Text that cannot be parsed is not
    // caught here.
    const QVariant inputs = text.empty() ? QVariant() : jsonTextToVariant(text);
    return inputs.typeId() == QMetaType::QVariantList ? inputs.toList() : QVariantList();
  });
  QVariantList inputs = co_await converting;
  releaseFreedMemory();
  co_return inputs;
}

// ---- configuration --------------------------------------------------------------------------------------------

QCoro::Task<bool> BorvikClient::setModelConfig(BorvikModelProvider provider) {
  // Serialized once and sent in two forms, as an object and as text. Both come from the same dump,
  // so they cannot differ.
  const std::string providerJson = provider.toJson().dump();
  const json data{{"modelProvider", json::parse(providerJson)}, {"modelProviderJson", providerJson}};
  auto task = flagRequest(Type::setModelConfig, data, Limit{Limits::kShortCall, {{"configured", false}}}, "configured");
  co_return co_await task;
}

QCoro::Task<bool> BorvikClient::setNodeBinary(int type, QString version, QString path, QString workspaceDir) {
  // Texts that were not given (null QString) go out as null, while an empty but non-null one goes
  // out as "".
  const json data{
      {"type", type}, {"version", nullable(version)}, {"path", nullable(path)}, {"workspaceDir", nullable(workspaceDir)}};
  auto task = flagRequest(Type::setNodeBinary, data, Limit{Limits::kShortCall, {{"configured", false}}}, "configured");
  co_return co_await task;
}

QCoro::Task<bool> BorvikClient::setPythonBinary(int type, QString version, QString path) {
  const json data{{"type", type}, {"version", nullable(version)}, {"path", nullable(path)}, {"venvDir", nullptr}};
  auto task =
      flagRequest(Type::setPythonBinary, data, Limit{Limits::kShortCall, {{"configured", false}}}, "configured");
  co_return co_await task;
}

QCoro::Task<bool> BorvikClient::registerMcpService(BorvikMcpHttpService service) {
  // The whole service description is sent as one JSON text, not as a nested object.
  const json data{{"serviceConfigJson", service.toJson().dump()}};
  auto task =
      flagRequest(Type::registerMcpService, data, Limit{Limits::kShortCall, {{"registered", false}}}, "registered");
  co_return co_await task;
}

// ---- automation -----------------------------------------------------------------------------------------------

QCoro::Task<void> BorvikClient::automationStart() {
  const std::shared_ptr<PendingReply> reply = startRequest(Type::automationStart, json::object());
  co_await awaitReply(reply);
}

QCoro::Task<void> BorvikClient::automationStop() {
  const std::shared_ptr<PendingReply> reply = startRequest(Type::automationStop, json::object());
  co_await awaitReply(reply);
}

QCoro::Task<QString> BorvikClient::automationAdd(QString name, QString schedule, QString message, QString model,
                                                 QString workspaceDir) {
  // Only name and model may go out as null; a null schedule, message or workspaceDir is sent as
  // "".
  const json data{{"name", nullable(name)},
                  {"schedule", jsonText(schedule)},
                  {"message", jsonText(message)},
                  {"model", nullable(model)},
                  {"workspaceDir", jsonText(workspaceDir)}};
  const std::shared_ptr<PendingReply> reply = startRequest(Type::automationAdd, data);
  const json result = co_await awaitReply(reply);
  co_return textOfContent(result, "jobId");
}

QCoro::Task<bool> BorvikClient::automationUpdate(QString jobId, std::optional<QString> name,
                                                 std::optional<QString> schedule, std::optional<QString> prompt,
                                                 std::optional<QString> model, std::optional<QString> workspaceDir,
                                                 std::optional<bool> enabled) {
  // Members that were not given are sent as null, not left out. Changing only enabled to false
  // sends null for the five texts and false for "enabled", which is distinct from the null of an
  // absent flag.
  const json data{{"jobId", jsonText(jobId)},
                  {"name", nullable(name)},
                  {"schedule", nullable(schedule)},
                  {"prompt", nullable(prompt)},
                  {"model", nullable(model)},
                  {"workspaceDir", nullable(workspaceDir)},
                  {"enabled", enabled ? json(*enabled) : json(nullptr)}};
  const std::shared_ptr<PendingReply> reply = startRequest(Type::automationUpdate, data);
  const json result = co_await awaitReply(reply);
  co_return flagOf(result, "updated");
}

QCoro::Task<bool> BorvikClient::automationRemove(QString jobId) {
  const std::shared_ptr<PendingReply> reply = startRequest(Type::automationRemove, {{"jobId", jsonText(jobId)}});
  const json result = co_await awaitReply(reply);
  co_return flagOf(result, "removed");
}

QCoro::Task<QList<BorvikAutomationJob>> BorvikClient::automationList() {
  const std::shared_ptr<PendingReply> reply = startRequest(Type::automationList, json::object());
  const json result = co_await awaitReply(reply);
  // More lenient than sessionList: an entry that is not a map is dropped and the others are kept.
  co_return recordsOf<BorvikAutomationJob>(result, "jobs");
}

QCoro::Task<QList<BorvikSessionInfo>> BorvikClient::automationSessionList() {
  const std::shared_ptr<PendingReply> reply = startRequest(Type::automationSessionList, json::object());
  const json result = co_await awaitReply(reply);
  // Here the sessions are read from the top level of the result, where sessionList looks inside
  // "sessionInfo".
  co_return recordsOf<BorvikSessionInfo>(result, "sessions");
}

// ---- skills and plugins ---------------------------------------------------------------------------------------

QCoro::Task<QVariantMap> BorvikClient::_skillsListPayload() {
  const std::shared_ptr<PendingReply> reply = startRequest(Type::skillsList, json::object());
  const json result = co_await awaitReply(reply);
  co_return jsonToVariant(result).toMap();
}

QCoro::Task<bool> BorvikClient::_skillDirectoryMutation(SkillDirectoryChange change, QString directory) {
  const bool adding = change == SkillDirectoryChange::add;
  // One name serves as the fallback's member and as the flag to read, so the two always agree:
  // adding sends skillAdd, falls back to {"added": false} and reads "added".
  const std::string key = adding ? "added" : "removed";
  auto task = flagRequest(adding ? Type::skillAdd : Type::skillRemove, {{"directory", jsonText(directory)}},
                          Limit{Limits::kSkillOrPluginChange, {{key, false}}, /*dropEntry=*/true}, key);
  co_return co_await task;
}

QCoro::Task<bool> BorvikClient::skillSetEnabled(QString identifier, bool enabled) {
  // The true is dropEntry: once the limit has passed, the request is forgotten and a late answer
  // is ignored. The plugin changes below do the same.
  auto task = flagRequest(Type::skillSetEnabled, {{"identifier", jsonText(identifier)}, {"enabled", enabled}},
                          Limit{Limits::kSkillOrPluginChange, {{"updated", false}}, true}, "updated");
  co_return co_await task;
}

QCoro::Task<bool> BorvikClient::pluginAddJson(QString basePath, QString manifestJson) {
  // The manifest is passed on as the text it came as and is not parsed here. A null basePath is
  // sent as null.
  auto task = flagRequest(Type::pluginAdd, {{"manifestJson", jsonText(manifestJson)}, {"basePath", nullable(basePath)}},
                          Limit{Limits::kSkillOrPluginChange, {{"added", false}}, true}, "added");
  co_return co_await task;
}

QCoro::Task<bool> BorvikClient::pluginRemove(QString name) {
  auto task = flagRequest(Type::pluginRemove, {{"name", jsonText(name)}},
                          Limit{Limits::kSkillOrPluginChange, {{"removed", false}}, true}, "removed");
  co_return co_await task;
}

QCoro::Task<bool> BorvikClient::pluginSetEnabled(QString name, bool enabled) {
  auto task = flagRequest(Type::pluginSetEnabled, {{"name", jsonText(name)}, {"enabled", enabled}},
                          Limit{Limits::kSkillOrPluginChange, {{"updated", false}}, true}, "updated");
  co_return co_await task;
}

QCoro::Task<bool> BorvikClient::_pluginSetComponentEnabled(PluginComponent component, QString pluginName,
                                                           QString componentName, bool enabled) {
  // Picks the member name and the request type together: a skill sends "skillName" with
  // pluginSetSkillEnabled, any other component "serverName" with pluginSetMcpServerEnabled. The
  // two choices have to stay in step.
  const bool skill = component == PluginComponent::skill;
  const json data{{"pluginName", jsonText(pluginName)},
                  {skill ? "skillName" : "serverName", jsonText(componentName)},
                  {"enabled", enabled}};
  auto task = flagRequest(skill ? Type::pluginSetSkillEnabled : Type::pluginSetMcpServerEnabled, data,
                          Limit{Limits::kPluginComponentChange, {{"updated", false}}, true}, "updated");
  co_return co_await task;
}

QCoro::Task<QList<BorvikPluginInfo>> BorvikClient::pluginList() {
  // Has no time limit, unlike the plugin changes above, and an engine failure is thrown rather
  // than shown as an empty list.
  const std::shared_ptr<PendingReply> reply = startRequest(Type::pluginList, json::object());
  const json result = co_await awaitReply(reply);
  co_return recordsOf<BorvikPluginInfo>(result, "plugins");
}

}  // namespace dorvane
