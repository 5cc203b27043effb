/*
 * Plays the backend for tests: it records calls under a name and answers them from handlers the
 * test registers. Each request method packs its parameters into a JSON object and goes through
 * answer(), which records the call, waits at the name's gate if there is one, and then runs the
 * handler or falls back to a success envelope. The functions that judge envelopes and errors work
 * on their arguments alone and record nothing.
 */
#include "testing/fake_backend.h"


namespace dorvane::testing {

nlohmann::ordered_json successEnvelope(nlohmann::ordered_json data) {
  nlohmann::ordered_json envelope = nlohmann::ordered_json::object();
  envelope["code"] = "10000";
  envelope["data"] = std::move(data);
  return envelope;
}

FakeBackend::FakeBackend() = default;
FakeBackend::~FakeBackend() = default;

void FakeBackend::answerData(const QString& name, nlohmann::ordered_json data) {
  // The lambda keeps its own copy of the data and wraps it afresh for each call, so repeated calls
  // get equal answers.
  on(name, [data](const nlohmann::ordered_json&) { return successEnvelope(data); });
}

void FakeBackend::hold(const QString& name) {
  auto& gate = gates_[name];
  // An existing gate is closed again rather than replaced, since calls may still be waiting at it.
  if (!gate) gate = std::make_unique<TaskGate>();
  gate->close();
}

// The gate stays in the map once opened, ready for another hold(). Releasing a name that was never
// held does nothing.
void FakeBackend::release(const QString& name) {
  auto it = gates_.find(name);
  if (it != gates_.end()) it->second->open();
}

int FakeBackend::waiting(const QString& name) const {
  auto it = gates_.find(name);
  return it == gates_.end() ? 0 : it->second->waiting();
}

std::vector<FakeBackend::Call> FakeBackend::callsNamed(const QString& name) const {
  std::vector<Call> found;
  for (const Call& call : calls_) {
    if (call.name == name) found.push_back(call);
  }
  return found;
}

// Name and arguments are taken by value because the coroutine can stay suspended at a gate long
// after the caller's own objects are gone. An exception from the handler ends up in the task and
// is rethrown where it is awaited.
QCoro::Task<nlohmann::ordered_json> FakeBackend::answer(QString name, nlohmann::ordered_json arguments) {
  // Recorded before the gate, so a test can see a held call while it is still waiting.
  calls_.push_back({name, arguments});
  auto gate = gates_.find(name);
  if (gate != gates_.end()) {
    auto passing = gate->second->pass();
    co_await std::move(passing);
  }
  // Looked up after the wait, so a handler registered while the call was held still applies.
  auto handler = handlers_.find(name);
  if (handler == handlers_.end()) co_return successEnvelope();
  co_return handler->second(arguments);
}

QCoro::Task<nlohmann::ordered_json> FakeBackend::post(QString path, nlohmann::ordered_json body, bool needAuth) {
  nlohmann::ordered_json arguments = nlohmann::ordered_json::object();
  arguments["body"] = std::move(body);
  arguments["needAuth"] = needAuth;
  // The path is part of the name, so handlers and gates for a post to "/a/b" must be registered as
  // "post:/a/b".
  auto task = answer(QStringLiteral("post:") + path, std::move(arguments));
  co_return co_await std::move(task);
}

// Kept in a list of its own, in call order; it bypasses answer(), so callsNamed() doesn't show it.
void FakeBackend::setAuthToken(QString tokenType, QString token) { authTokens_.emplace_back(tokenType, token); }

namespace {

nlohmann::ordered_json object(std::initializer_list<std::pair<const char*, QString>> fields) {
  nlohmann::ordered_json arguments = nlohmann::ordered_json::object();
  for (const auto& [key, value] : fields) arguments[key] = value.toStdString();
  return arguments;
}

}  // namespace

QCoro::Task<nlohmann::ordered_json> FakeBackend::fetchWechatQRCode() {
  auto task = answer(QStringLiteral("fetchWechatQRCode"), nlohmann::ordered_json::object());
  co_return co_await std::move(task);
}
QCoro::Task<nlohmann::ordered_json> FakeBackend::fetchWechatLoginStatus(QString webQrCode) {
  nlohmann::ordered_json arguments = object({{"webQrCode", webQrCode}});
  auto task = answer(QStringLiteral("fetchWechatLoginStatus"), std::move(arguments));
  co_return co_await std::move(task);
}
QCoro::Task<nlohmann::ordered_json> FakeBackend::allowLogin(QString userPhone, QString webQrCode) {
  nlohmann::ordered_json arguments = object({{"userPhone", userPhone}, {"webQrCode", webQrCode}});
  auto task = answer(QStringLiteral("allowLogin"), std::move(arguments));
  co_return co_await std::move(task);
}
QCoro::Task<nlohmann::ordered_json> FakeBackend::fetchSendCode(QString userPhone) {
  nlohmann::ordered_json arguments = object({{"userPhone", userPhone}});
  auto task = answer(QStringLiteral("fetchSendCode"), std::move(arguments));
  co_return co_await std::move(task);
}
QCoro::Task<nlohmann::ordered_json> FakeBackend::fetchAccountLogin(QString userPhone, QString verificationCode) {
  nlohmann::ordered_json arguments = object({{"userPhone", userPhone}, {"verificationCode", verificationCode}});
  auto task = answer(QStringLiteral("fetchAccountLogin"), std::move(arguments));
  co_return co_await std::move(task);
}
QCoro::Task<nlohmann::ordered_json> FakeBackend::updateWechatStatusByExpired(QString webQrCode) {
  nlohmann::ordered_json arguments = object({{"webQrCode", webQrCode}});
  auto task = answer(QStringLiteral("updateWechatStatusByExpired"), std::move(arguments));
  co_return co_await std::move(task);
}
QCoro::Task<nlohmann::ordered_json> FakeBackend::getUserInfo() {
  auto task = answer(QStringLiteral("getUserInfo"), nlohmann::ordered_json::object());
  co_return co_await std::move(task);
}
QCoro::Task<void> FakeBackend::persistUserInfoResponse(nlohmann::ordered_json envelope) {
  nlohmann::ordered_json arguments = nlohmann::ordered_json::object();
  arguments["envelope"] = std::move(envelope);
  auto task = answer(QStringLiteral("persistUserInfoResponse"), std::move(arguments));
  // The answer is dropped, but the await still lets a test hold this step or make it fail.
  co_await std::move(task);
}

bool FakeBackend::isUserVisibleFailureResponse(const nlohmann::ordered_json& envelope) const {
  if (!envelope.is_object()) return false;
  auto code = envelope.find("code");
  // "status" counts just when "code" is missing or null: {"code": null, "status": 50006} is judged
  // by 50006, while a "code" of "10000" hides any status.
  if (code == envelope.end() || code->is_null()) code = envelope.find("status");
  if (code == envelope.end() || code->is_null()) return false;
  // Strings are trimmed and numbers printed, so " 50005 " and 50005 both match.
  const QString text = code->is_string() ? QString::fromStdString(code->get<std::string>()).trimmed()
                                         : QString::fromStdString(code->dump());
  return text == u"50005" || text == u"50006" || text == u"50007";
}

QString FakeBackend::businessFailureMessage(const nlohmann::ordered_json& envelope, QString fallback) const {
  // "msg" comes before "message", and a blank or non-string value is passed over: {"msg": " ",
  // "message": "Busy"} gives "Busy".
  for (const char* key : {"msg", "message"}) {
    auto it = envelope.find(key);
    if (it != envelope.end() && it->is_string()) {
      const QString text = QString::fromStdString(it->get<std::string>()).trimmed();
      if (!text.isEmpty()) return text;
    }
  }
  return fallback;
}

BackendFailureKind FakeBackend::failureKind(const std::exception_ptr& error) const {
  try {
    // Rethrowing is how the type held by an exception_ptr can be examined. A null pointer throws
    // nothing and, like an unknown type, ends as "other".
    if (error) std::rethrow_exception(error);
  } catch (const FakeBusinessError&) {
    return BackendFailureKind::business;
  } catch (const FakeTransportError&) {
    return BackendFailureKind::transport;
  } catch (...) {
  }
  return BackendFailureKind::other;
}

}  // namespace dorvane::testing
