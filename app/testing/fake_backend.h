#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <vector>

#include <QObject>
#include <QString>

#include "backend/backend_calls.h"
#include "testing/task_gate.h"

namespace dorvane::testing {

// What the fake raises for a business failure (the backend's message) and for a transport failure.
class FakeBusinessError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
class FakeTransportError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// BackendCalls with scripted answers. Every call is recorded by name ("post:/path", "allowLogin", …) with its
// arguments; its answer comes from the handler set with on(), else a success envelope {"code": "10000"}.
// hold(name) keeps the next calls of that name waiting until release(name).
class FakeBackend final : public BackendCalls {
 public:
  using Handler = std::function<nlohmann::ordered_json(const nlohmann::ordered_json& arguments)>;

  struct Call {
    QString name;
    nlohmann::ordered_json arguments;
  };

  FakeBackend();
  ~FakeBackend() override;

  void on(const QString& name, Handler handler) { handlers_[name] = std::move(handler); }
  // The envelope {"code": "10000", "data": data} for every call of `name`.
  void answerData(const QString& name, nlohmann::ordered_json data);
  void hold(const QString& name);
  // Lets the held calls of `name` go on (they then take their handler's answer).
  void release(const QString& name);
  // Calls of `name` held now.
  int waiting(const QString& name) const;

  const std::vector<Call>& calls() const { return calls_; }
  std::vector<Call> callsNamed(const QString& name) const;
  int count(const QString& name) const { return static_cast<int>(callsNamed(name).size()); }
  // The Authorization pairs set, in order.
  const std::vector<std::pair<QString, QString>>& authTokens() const { return authTokens_; }

  QCoro::Task<nlohmann::ordered_json> post(QString path, nlohmann::ordered_json body, bool needAuth) override;
  void setAuthToken(QString tokenType, QString token) override;
  QCoro::Task<nlohmann::ordered_json> fetchWechatQRCode() override;
  QCoro::Task<nlohmann::ordered_json> fetchWechatLoginStatus(QString webQrCode) override;
  QCoro::Task<nlohmann::ordered_json> allowLogin(QString userPhone, QString webQrCode) override;
  QCoro::Task<nlohmann::ordered_json> fetchSendCode(QString userPhone) override;
  QCoro::Task<nlohmann::ordered_json> fetchAccountLogin(QString userPhone, QString verificationCode) override;
  QCoro::Task<nlohmann::ordered_json> updateWechatStatusByExpired(QString webQrCode) override;
  QCoro::Task<nlohmann::ordered_json> getUserInfo() override;
  QCoro::Task<void> persistUserInfoResponse(nlohmann::ordered_json envelope) override;
  bool isUserVisibleFailureResponse(const nlohmann::ordered_json& envelope) const override;
  QString businessFailureMessage(const nlohmann::ordered_json& envelope, QString fallback) const override;
  BackendFailureKind failureKind(const std::exception_ptr& error) const override;
  std::exception_ptr businessFailure(QString message) const override {
    return std::make_exception_ptr(FakeBusinessError(message.toStdString()));
  }
  QString userAgreementUrl() const override { return agreementUrl; }
  QString apiBaseUrl() const override { return baseUrl; }
  void setOnUnauthorized(std::function<QCoro::Task<void>()> handler) override { onUnauthorized = std::move(handler); }

  QString agreementUrl = QStringLiteral("http://localhost:1/lawyer/vellomir/agreement/user.html");
  QString baseUrl = QStringLiteral("http://localhost:1/lawyer/");
  std::function<QCoro::Task<void>()> onUnauthorized;

 private:
  QCoro::Task<nlohmann::ordered_json> answer(QString name, nlohmann::ordered_json arguments);

  std::map<QString, Handler> handlers_;
  std::map<QString, std::unique_ptr<TaskGate>> gates_;
  std::vector<Call> calls_;
  std::vector<std::pair<QString, QString>> authTokens_;
};

// A success envelope around `data`.
nlohmann::ordered_json successEnvelope(nlohmann::ordered_json data = nlohmann::ordered_json::object());

}  // namespace dorvane::testing
