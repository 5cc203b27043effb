#pragma once

// The backend client and the account services put together in the order they depend on each other, as the
// application root makes them once at start (tests make their own with fakes). Everything runs on the GUI
// thread and lives until the object goes; destroy it only when no call of it is still running.
//
//   BackendServices backend({.clock = systemClock()});
//   co_await backend.preferencesStack().ensureHealthy();
//   backend.request().setOnUnauthorized(…);
#include <memory>

#include <QString>

#include "backend/credential_store.h"
#include "backend/device_info.h"
#include "backend/env_config.h"
#include "backend/http_client.h"
#include "backend/legal_agent_api.h"
#include "backend/login_service.h"
#include "backend/payment_service.h"
#include "backend/preferences_stack.h"
#include "backend/request.h"
#include "backend/sorvell_service.h"
#include "backend/tracking_device_id.h"
#include "backend/tracking_properties.h"
#include "backend/tracking_service.h"
#include "backend/user_service.h"
#include "common/clock.h"

namespace dorvane {

class BackendServices {
 public:
  struct Options {
    Clock& clock;
    // Where the backend lives; none: EnvConfig::current().
    std::optional<EnvConfig> env = std::nullopt;
    // The preferences file; empty: FilePreferencesStore::defaultFilePath().
    QString preferencesFile = QString();
    // Where credentials live; null: the Secret Service.
    std::unique_ptr<CredentialStore> credentials = nullptr;
    // The machine's identity; null: DeviceInfoReader's defaults.
    std::unique_ptr<DeviceInfoReader> device = nullptr;
    // The running version; empty: kApplicationVersion.
    QString clientVersion = QString();
    HttpLimits httpLimits = HttpLimits{};
  };

  explicit BackendServices(Options options);
  ~BackendServices();

  Clock& clock() { return clock_; }
  const EnvConfig& env() const { return request_->env(); }
  PreferencesStack& preferencesStack() { return *preferences_; }
  Preferences& preferences() { return preferences_->preferences(); }
  const DeviceInfoReader& device() const { return *device_; }
  TrackingDeviceId& trackingDeviceId() { return *deviceId_; }
  TrackingSystemProperty& trackingSystemProperty() { return *systemProperty_; }
  Request& request() { return *request_; }
  TrackingService& tracking() { return *tracking_; }
  SorvellService& sorvell() { return *sorvell_; }
  LoginService& login() { return *login_; }
  UserService& user() { return *user_; }
  PaymentService& payment() { return *payment_; }
  LegalAgentApi& legalAgent() { return *legalAgent_; }
  const QString& clientVersion() const { return clientVersion_; }

 private:
  Clock& clock_;
  QString clientVersion_;
  std::unique_ptr<PreferencesStack> preferences_;
  std::unique_ptr<DeviceInfoReader> device_;
  std::unique_ptr<TrackingDeviceId> deviceId_;
  std::unique_ptr<TrackingSystemProperty> systemProperty_;
  std::unique_ptr<Request> request_;
  std::unique_ptr<TrackingService> tracking_;
  std::unique_ptr<SorvellService> sorvell_;
  std::unique_ptr<LoginService> login_;
  std::unique_ptr<UserService> user_;
  std::unique_ptr<PaymentService> payment_;
  std::unique_ptr<LegalAgentApi> legalAgent_;
};

}  // namespace dorvane
