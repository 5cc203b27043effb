/*
 * Stands in for the engine client with answers queued per operation name. Each operation passes
 * its name and arguments to answer(), which logs the call, takes the oldest queued answer, waits
 * if the operation is held, and then returns or throws. Operations with a result go through
 * answerAs(), which supplies a fallback when nothing was queued. The name strings are the link
 * between the test's respond(), fail() and hold() and the calls, so they must match exactly.
 */
#include "testing/fake_engine_client.h"

#include "engine_client/lenient_json.h"
#include "engine_client/pending_reply.h"

namespace dorvane::testing {
namespace {

// An absent optional becomes an invalid QVariant, which keeps "not given" distinct from an empty
// string in the recorded arguments.
QVariant optionalArgument(const std::optional<QString>& text) { return text ? QVariant(*text) : QVariant(); }

}  // namespace

FakeEngineClient::FakeEngineClient(QObject* parent) : EngineClient(parent) {}

FakeEngineClient::~FakeEngineClient() {
  // Held calls end with an error rather than never.
  for (auto& [operation, replies] : waiting_) {
    for (const auto& reply : replies) {
      reply->fail(std::make_exception_ptr(BorvikSdkException(QStringLiteral("fake engine client destroyed"))));
    }
  }
}

void FakeEngineClient::respond(const QString& operation, QVariant value) {
  // The index selects the variant alternative outright: 0 is a value to return, 1 an error text to
  // throw. A QString can also be held by a QVariant, so position and not content tells the two
  // apart.
  scripted_[operation].push_back(Scripted(std::in_place_index<0>, std::move(value)));
}

void FakeEngineClient::fail(const QString& operation, QString error) {
  scripted_[operation].push_back(Scripted(std::in_place_index<1>, std::move(error)));
}

void FakeEngineClient::hold(const QString& operation) { held_[operation] = true; }

void FakeEngineClient::release(const QString& operation) {
  // Cleared before the replies are resolved, so that a resumed caller which calls the operation
  // again is not held once more.
  held_[operation] = false;
  // The list is moved out first, because a resumed caller may hold the operation and call it
  // again, which would grow the vector during the loop. The empty object passed to resolve() is a
  // mere wake-up: answer() ignores it and returns what it took from the queue.
  const auto replies = std::exchange(waiting_[operation], {});
  for (const auto& reply : replies) reply->resolve(nlohmann::json::object());
}

int FakeEngineClient::waiting(const QString& operation) const {
  const auto found = waiting_.find(operation);
  return found == waiting_.end() ? 0 : static_cast<int>(found->second.size());
}

QList<FakeEngineClient::Call> FakeEngineClient::callsOf(const QString& operation) const {
  QList<Call> found;
  for (const Call& call : calls_) {
    if (call.operation == operation) found.append(call);
  }
  return found;
}

void FakeEngineClient::deliver(const BorvikAgentEvent& event) {
  emit rawEvent(event);
  // Events without a typed form yield a null pointer and stop at the raw signal. The raw signal
  // goes first, and listeners may rely on that order.
  if (BorvikStreamEventPtr typed = BorvikAgentEventParsing::toStreamEvent(event)) emit streamEvent(typed);
}

void FakeEngineClient::deliverStreamEvent(const QVariantMap& payload) {
  deliver(BorvikAgentEvent{QStringLiteral("agent.stream_event"), payload});
}

// Parameters are taken by value because the coroutine can stay suspended long after the caller's
// arguments are gone.
QCoro::Task<FakeEngineClient::Answer> FakeEngineClient::answer(QString operation, QVariantList arguments) {
  calls_.append(Call{operation, std::move(arguments)});
  std::optional<Scripted> scripted;
  // The answer is taken before the wait, so calls are matched to answers in the order they were
  // made. With A queued, a held call takes A at once; a B queued while it waits goes to the next
  // call.
  if (auto found = scripted_.find(operation); found != scripted_.end() && !found->second.empty()) {
    scripted = std::move(found->second.front());
    found->second.pop_front();
  }
  if (held_[operation]) {
    auto gate = std::make_shared<PendingReply>();
    waiting_[operation].push_back(gate);
    co_await awaitReply(gate);
  }
  // The default Answer has scripted = false, which tells answerAs() to use its fallback.
  if (!scripted) co_return Answer{};
  // Thrown after the wait, so a held call that is scripted to fail does so on release and not when
  // it is made.
  if (const QString* error = std::get_if<QString>(&*scripted)) throw BorvikSdkException(*error);
  co_return Answer{true, std::get<QVariant>(*scripted)};
}

template <typename T>
QCoro::Task<T> FakeEngineClient::answerAs(QString operation, QVariantList arguments, T fallback) {
  auto task = answer(std::move(operation), std::move(arguments));
  const Answer reply = co_await task;
  // The flag decides, not the value: a queued false for sessionStop returns false, while an empty
  // queue returns the fallback true. A queued value that QVariant cannot convert to T comes out as
  // a default-constructed T, so a wrongly typed answer shows up as an empty result and not as an
  // error.
  co_return reply.scripted ? reply.value.value<T>() : fallback;
}

QCoro::Task<QString> FakeEngineClient::sessionCreate(QString displayName, QString workspaceDir) {
  // The fallback id is built from the counter before the increment: 0 gives "session-1".
  auto task = answerAs<QString>(QStringLiteral("sessionCreate"), {displayName, workspaceDir},
                                QStringLiteral("session-%1").arg(sessions_created_ + 1));
  // Counted before the await, so overlapping held calls get different ids. Scripted and failing
  // calls count too: after one scripted answer, the next unscripted call returns "session-2".
  ++sessions_created_;
  co_return co_await task;
}

QCoro::Task<void> FakeEngineClient::sessionDestroy(QString sessionId) {
  auto task = answer(QStringLiteral("sessionDestroy"), {sessionId});
  // There is no result to pass on; awaiting matters for the hold and for letting a scripted error
  // reach the caller.
  co_await task;
}

QCoro::Task<void> FakeEngineClient::sessionRename(QString sessionId, QString displayName) {
  auto task = answer(QStringLiteral("sessionRename"), {sessionId, displayName});
  co_await task;
}

QCoro::Task<QList<BorvikSessionInfo>> FakeEngineClient::sessionList() {
  auto task = answerAs<QList<BorvikSessionInfo>>(QStringLiteral("sessionList"), {}, {});
  co_return co_await task;
}

QCoro::Task<bool> FakeEngineClient::sessionStop(QString sessionId) {
  auto task = answerAs<bool>(QStringLiteral("sessionStop"), {sessionId}, true);
  co_return co_await task;
}

QCoro::Task<bool> FakeEngineClient::sessionStopAll() {
  auto task = answerAs<bool>(QStringLiteral("sessionStopAll"), {}, true);
  co_return co_await task;
}

QCoro::Task<bool> FakeEngineClient::_sessionSetApproval(int decision, QString sessionId, QString toolCallId) {
  // Recorded without the leading underscore, and with the decision last although it is the first
  // parameter. Tests that index the arguments must use this order: session, tool call, decision.
  auto task = answerAs<bool>(QStringLiteral("sessionSetApproval"), {sessionId, toolCallId, decision}, true);
  co_return co_await task;
}

QCoro::Task<bool> FakeEngineClient::sessionSetToolUserResponse(QString responseText, QString sessionId,
                                                               QString toolCallId) {
  auto task = answerAs<bool>(QStringLiteral("sessionSetToolUserResponse"), {responseText, sessionId, toolCallId}, true);
  co_return co_await task;
}

QCoro::Task<BorvikAgentResponse> FakeEngineClient::sessionProcessMessage(QList<BorvikContentBlock> content,
                                                                         QString model, QString sessionId,
                                                                         QString expertId, QString roleOverride) {
  // Rejected before answer() is reached, so such a call is not recorded and uses up no queued
  // answer. As this is a coroutine, the exception reaches the caller through the task.
  if (content.isEmpty()) throw std::invalid_argument("content must not be empty");
  QVariantList blocks;
  // Blocks are recorded in their JSON form, so tests compare plain variants and not block objects.
  for (const BorvikContentBlock& block : content) blocks.append(jsonToVariant(block.toJson()));
  BorvikAgentResponse fallback;
  // An unscripted turn still names its session, so callers can match the response to the session
  // they asked for.
  fallback.sessionId = sessionId;
  auto task = answerAs<BorvikAgentResponse>(QStringLiteral("sessionProcessMessage"),
                                            {blocks, model, sessionId, expertId, roleOverride}, fallback);
  co_return co_await task;
}

QCoro::Task<QList<QVariantMap>> FakeEngineClient::_sessionGetHistoryPayload(QString sessionId) {
  // Scripted and recorded as "sessionGetHistory", without the underscore and the "Payload" suffix.
  auto task = answerAs<QList<QVariantMap>>(QStringLiteral("sessionGetHistory"), {sessionId}, {});
  co_return co_await task;
}

QCoro::Task<QVariantList> FakeEngineClient::sessionGetToolInputs(QString sessionId, QString toolCallId) {
  auto task = answerAs<QVariantList>(QStringLiteral("sessionGetToolInputs"), {sessionId, toolCallId}, {});
  co_return co_await task;
}

QCoro::Task<bool> FakeEngineClient::setModelConfig(BorvikModelProvider provider) {
  auto task = answerAs<bool>(QStringLiteral("setModelConfig"), {jsonToVariant(provider.toJson())}, true);
  co_return co_await task;
}

QCoro::Task<bool> FakeEngineClient::setNodeBinary(int type, QString version, QString path, QString workspaceDir) {
  auto task = answerAs<bool>(QStringLiteral("setNodeBinary"), {type, version, path, workspaceDir}, true);
  co_return co_await task;
}

QCoro::Task<bool> FakeEngineClient::setPythonBinary(int type, QString version, QString path) {
  auto task = answerAs<bool>(QStringLiteral("setPythonBinary"), {type, version, path}, true);
  co_return co_await task;
}

QCoro::Task<bool> FakeEngineClient::registerMcpService(BorvikMcpHttpService service) {
  auto task = answerAs<bool>(QStringLiteral("registerMcpService"), {jsonToVariant(service.toJson())}, true);
  co_return co_await task;
}

QCoro::Task<void> FakeEngineClient::automationStart() {
  auto task = answer(QStringLiteral("automationStart"), {});
  co_await task;
}

QCoro::Task<void> FakeEngineClient::automationStop() {
  auto task = answer(QStringLiteral("automationStop"), {});
  co_await task;
}

QCoro::Task<QString> FakeEngineClient::automationAdd(QString name, QString schedule, QString message, QString model,
                                                     QString workspaceDir) {
  auto task = answerAs<QString>(QStringLiteral("automationAdd"), {name, schedule, message, model, workspaceDir},
                                QStringLiteral("automation-%1").arg(jobs_added_ + 1));
  // Counted as in sessionCreate(), but with a separate counter, so session and job numbers do not
  // affect each other.
  ++jobs_added_;
  co_return co_await task;
}

QCoro::Task<bool> FakeEngineClient::automationUpdate(QString jobId, std::optional<QString> name,
                                                     std::optional<QString> schedule, std::optional<QString> prompt,
                                                     std::optional<QString> model, std::optional<QString> workspaceDir,
                                                     std::optional<bool> enabled) {
  auto task = answerAs<bool>(QStringLiteral("automationUpdate"),
                             {jobId, optionalArgument(name), optionalArgument(schedule), optionalArgument(prompt),
                              optionalArgument(model), optionalArgument(workspaceDir),
                              enabled ? QVariant(*enabled) : QVariant()},
                             true);
  co_return co_await task;
}

QCoro::Task<bool> FakeEngineClient::automationRemove(QString jobId) {
  auto task = answerAs<bool>(QStringLiteral("automationRemove"), {jobId}, true);
  co_return co_await task;
}

QCoro::Task<QList<BorvikAutomationJob>> FakeEngineClient::automationList() {
  auto task = answerAs<QList<BorvikAutomationJob>>(QStringLiteral("automationList"), {}, {});
  co_return co_await task;
}

QCoro::Task<QList<BorvikSessionInfo>> FakeEngineClient::automationSessionList() {
  auto task = answerAs<QList<BorvikSessionInfo>>(QStringLiteral("automationSessionList"), {}, {});
  co_return co_await task;
}

QCoro::Task<QVariantMap> FakeEngineClient::_skillsListPayload() {
  auto task = answerAs<QVariantMap>(QStringLiteral("skillsList"), {}, {});
  co_return co_await task;
}

QCoro::Task<bool> FakeEngineClient::_skillDirectoryMutation(SkillDirectoryChange change, QString directory) {
  // One method serves two operations, and the change picks the name. An answer queued for
  // "skillAdd" is therefore not used up by a removal.
  auto task = answerAs<bool>(change == SkillDirectoryChange::add ? QStringLiteral("skillAdd") : QStringLiteral("skillRemove"),
                             {directory}, true);
  co_return co_await task;
}

QCoro::Task<bool> FakeEngineClient::skillSetEnabled(QString identifier, bool enabled) {
  auto task = answerAs<bool>(QStringLiteral("skillSetEnabled"), {identifier, enabled}, true);
  co_return co_await task;
}

QCoro::Task<bool> FakeEngineClient::pluginAddJson(QString basePath, QString manifestJson) {
  // The name here is "pluginAdd", not the method's own name; an answer queued under
  // "pluginAddJson" would not be found.
  auto task = answerAs<bool>(QStringLiteral("pluginAdd"), {basePath, manifestJson}, true);
  co_return co_await task;
}

QCoro::Task<bool> FakeEngineClient::pluginRemove(QString name) {
  auto task = answerAs<bool>(QStringLiteral("pluginRemove"), {name}, true);
  co_return co_await task;
}

QCoro::Task<bool> FakeEngineClient::pluginSetEnabled(QString name, bool enabled) {
  auto task = answerAs<bool>(QStringLiteral("pluginSetEnabled"), {name, enabled}, true);
  co_return co_await task;
}

QCoro::Task<bool> FakeEngineClient::_pluginSetComponentEnabled(PluginComponent component, QString pluginName,
                                                               QString componentName, bool enabled) {
  // Any component other than skill is recorded as the MCP server operation. The component itself
  // is not among the arguments, so the name is what distinguishes the two.
  auto task = answerAs<bool>(component == PluginComponent::skill ? QStringLiteral("pluginSetSkillEnabled")
                                                                 : QStringLiteral("pluginSetMcpServerEnabled"),
                             {pluginName, componentName, enabled}, true);
  co_return co_await task;
}

QCoro::Task<QList<BorvikPluginInfo>> FakeEngineClient::pluginList() {
  // Unscripted, the list is empty. A scripted one must be wrapped with QVariant::fromValue as this
  // exact list type.
  auto task = answerAs<QList<BorvikPluginInfo>>(QStringLiteral("pluginList"), {}, {});
  co_return co_await task;
}

}  // namespace dorvane::testing
