#pragma once

// Tells the engine where the backend's seven MCP services are and with which login they are reached. One run
// registers, in a fixed order, each service not registered since the last reset, with up to three tries a
// service (2 s after the first failure, 4 s after the second); the engine then talks to the services itself.
// A run that starts while another is going does nothing. Runs on the GUI thread.
//
//   RemoteMcpRegistration registration({.clock = clock, .preferences = prefs, .deviceId = id, .tracking = t,
//                                       .apiBaseUrl = env.apiBaseUrl(), .clientVersion = version});
//   co_await registration.run(engine, userId);   // after each successful model-access token refresh
//   registration.reset();                        // at logout
#include <array>
#include <chrono>
#include <vector>

#include <QObject>
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

namespace dorvane {

class Clock;
class EngineClient;
class Preferences;
class TrackingDeviceId;
class TrackingService;

// A backend MCP service: its name (also the last segment of its address) and the engine's time limit for it.
struct RemoteMcpServiceEntry {
  const char* name;
  int timeoutSeconds;
};

// The services in the order they are registered.
inline constexpr std::array<RemoteMcpServiceEntry, 7> kRemoteMcpServices{{
    {"factorSearch", 30},
    {"contractReview", 600},
    {"docWriting", 30},
    {"caseSearch", 30},
    {"legalConsult", 300},
    {"omniparser", 30},
    {"expertConsult", 30},
}};

inline constexpr int kRemoteMcpTries = 3;

// `text` as a form-encoded query component: letters, digits and - _ . ! ~ * ' ( ) stay, a blank becomes "+",
// every other byte of the UTF-8 form becomes "%" and two upper-case hexadecimal digits.
QString encodeRemoteMcpQueryComponent(const QString& text);

// The query the services are addressed with: userId (left out when empty), clientVersion, platform, deviceId and
// channel, in this order, each value encoded.
QString remoteMcpServiceQuery(const QString& userId, const QString& clientVersion, const QString& deviceId);

// `apiBaseUrl` trimmed, with one trailing "/" removed.
QString remoteMcpApiBase(const QString& apiBaseUrl);

class RemoteMcpRegistration : public QObject {
  Q_OBJECT

 public:
  struct Services {
    Clock& clock;                // the waits between tries
    Preferences& preferences;    // the login token (preference "token")
    TrackingDeviceId& deviceId;  // sent as "deviceId"
    TrackingService& tracking;   // services refused three times
    QString apiBaseUrl;          // the backend's base address
    QString clientVersion;       // the application's version
  };

  explicit RemoteMcpRegistration(Services services, QObject* parent = nullptr);

  // One registration run (see above); completes when it has finished. Errors of the engine client count as
  // failed tries and never leave the run.
  QCoro::Task<void> run(EngineClient& client, QString userId);
  // Forgets every registration, so the next run registers all services again.
  void reset();

  bool isRunning() const { return running_; }
  const QSet<QString>& registered() const { return registered_; }

 private:
  QCoro::Task<void> registerPending(EngineClient& client, QString userId, QString token,
                                    std::vector<RemoteMcpServiceEntry> pending);
  // Up to three tries for one service; true once the engine confirmed it.
  QCoro::Task<bool> registerOne(EngineClient& client, RemoteMcpServiceEntry service, QString url, QString token);

  Services services_;
  QSet<QString> registered_;
  bool running_ = false;
};

}  // namespace dorvane
