#pragma once

// The model-access token: fetched from the backend in exchange for the login token, stored with the model list,
// the public key and the expiry in the preferences ("sorvell_" keys), and kept fresh while the user is logged
// in: checked at once and then every 60 s, renewed when the stored expiry is missing, unreadable or less than
// an hour away. The application root turns what is stored into the engine's provider and reacts to refreshes
// through the callbacks it hands in.
#include <functional>
#include <memory>
#include <optional>

#include <QDateTime>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include "backend/sorvell_token_response.h"
#include "common/clock.h"

namespace dorvane {

class Preferences;
class Request;
class TrackingService;

inline constexpr char kSorvellAuthTokenKey[] = "sorvell_auth_token";
inline constexpr char kSorvellExpiredAtKey[] = "sorvell_expired_at";
inline constexpr char kSorvellExpireDurationKey[] = "sorvell_expire_duration";
inline constexpr char kSorvellModelListKey[] = "sorvell_model_list";
inline constexpr char kSorvellSelectedModelIdKey[] = "sorvell_selected_model_id";
inline constexpr char kSorvellPublicKeyKey[] = "sorvell_public_key";
inline constexpr char kSorvellModelThinkingOverridesKey[] = "sorvell_model_thinking_overrides";

class SorvellService : public QObject {
  Q_OBJECT

 public:
  using Callback = std::function<QCoro::Task<void>()>;
  static constexpr std::chrono::milliseconds kCheckInterval{60000};
  static constexpr qint64 kRefreshMarginSeconds = 3600;

  SorvellService(Request& request, Preferences& preferences, TrackingService& tracking, Clock& clock,
                 QObject* parent = nullptr);
  ~SorvellService() override;

  // Posts the token call; throws what the request client throws and JsonTypeError for a malformed answer.
  QCoro::Task<SorvellTokenResponse> fetchToken(QString loginToken, QString userId);
  // Stores the answer (each write awaited before the next) and keeps the chosen model when it is still offered.
  QCoro::Task<void> saveModelConfig(SorvellTokenResponse response);
  // True when there is no readable stored expiry or the present local time is past the expiry minus an hour.
  bool shouldRefreshToken() const;
  // Fetches now. True after a stored answer and a successful `onRefreshed`; false otherwise (after
  // `onRefreshFailed`, when given).
  QCoro::Task<bool> forceRefreshToken(QString loginToken, Callback onRefreshed, QString userId,
                                      Callback onRefreshFailed = nullptr);
  // Checks once now (awaited), then every 60 s without waiting for earlier checks. A stop, a clear or another
  // start while the first check runs wins: no timer is left behind.
  QCoro::Task<void> startAutoRefresh(QString loginToken, Callback onFailed, Callback onRefreshed, QString userId);
  void stopAutoRefresh();
  // Removes every "sorvell_" preference and stops refreshing.
  QCoro::Task<void> clearConfig();

  bool isAutoRefreshing() const { return timer_ != nullptr; }

  // The stored expiry text read as ISO-8601 after its first blank became "T" (local time when it names no zone).
  static std::optional<QDateTime> _parseExpiredAt(const QString& text);
  // 16 characters from "0123456789abcdef", from the system's secure random source.
  static QString _generateTraceId();

 private:
  struct Refresh {
    QString loginToken;
    Callback onFailed;
    Callback onRefreshed;
    QString userId;
  };
  QCoro::Task<void> checkAndRefresh(Refresh refresh);
  void _trackTokenRefreshFailure(const QString& message, std::optional<qint64> code = std::nullopt);
  void cancelTimer();

  Request& request_;
  Preferences& preferences_;
  TrackingService& tracking_;
  Clock& clock_;
  std::unique_ptr<AppTimer> timer_;
  // Counts starts, stops and clears, so a start whose first check outlived a stop does not start its timer.
  quint64 generation_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace dorvane
