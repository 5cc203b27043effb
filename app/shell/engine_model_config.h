#pragma once

// The engine reaches language models only through the one provider configuration the application pushes: built
// from what the model-access token service stored (token, the backend's public key, the model list with its
// thinking levels) and the user's thinking-level choices. Also the model reference that messages, automation
// jobs and workflows send.
#include <optional>

#include <QList>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include "common/completion.h"
#include "engine_client/configuration_records.h"

namespace dorvane {

class EngineClient;
class Preferences;
class TrackingService;

inline constexpr char kModelProviderId[] = "openai-compatible";

// The trimmed key when anything but PEM marker lines and white space is left in it (kept as stored, markers and
// line breaks included); the empty text otherwise. Not decoded or validated.
QString normalizeRsaPublicKey(const QString& key);
// The backend's API root without its final "/", followed by "/vellomir/v1".
QString borvikBaseUrl(const QString& apiBaseUrl);
// "openai-compatible/" + the trimmed id; the empty text for a blank id.
QString buildBorvikRuntimeModel(const QString& modelId);
// The reference of the stored selected model, else of the first stored model; none when there is none.
std::optional<QString> loadBorvikRuntimeModel(const Preferences& preferences);

// The stored models in order, each with its effective thinking level; the first of each id kept, entries
// without an id dropped. One unreadable entry (a value of the wrong kind) empties the list, with a warning and
// a tracked exception.
QList<BorvikModelDefinition> buildModelDefinitions(const Preferences& preferences, TrackingService& tracking);
BorvikModelProvider buildModelProvider(const Preferences& preferences, const QString& apiKey,
                                       const QString& publicKey, const QString& apiBaseUrl,
                                       TrackingService& tracking);

// Builds the configuration from the preferences and pushes it. True only when the engine accepted it; never
// throws. The token and the key are never logged.
QCoro::Task<bool> applyBorvikModelConfig(EngineClient& client, const Preferences& preferences, QString apiBaseUrl,
                                         TrackingService& tracking);

// The pushes as the rest of the application uses them. Every push the engine accepts is followed by the start
// of its automation scheduler, except the start-up push (skills, MCP and runtimes are registered after it; the
// token refresh that follows starts automation).
class BorvikModelConfig : public QObject {
  Q_OBJECT

 public:
  BorvikModelConfig(EngineClient& client, Preferences& preferences, QString apiBaseUrl, TrackingService& tracking,
                    QObject* parent = nullptr);
  ~BorvikModelConfig() override;

  EngineClient& client() { return client_; }

  // The start-up push: nothing follows it.
  QCoro::Task<bool> applyAtStartup();
  // The push the application root makes once, when it first shows a face with runtimes ready; its answer is
  // kept, and later calls wait for and answer the kept one.
  QCoro::Task<bool> firstPush();
  std::optional<bool> keptAnswer() const { return keptAnswer_; }
  // A fresh push with nothing after it: the token refresh starts automation itself, once the thinking levels are
  // reloaded.
  QCoro::Task<bool> push();
  // A fresh push that starts automation when accepted (after a thinking-level change, the chat's silent refresh).
  QCoro::Task<bool> refresh();
  // Starts the engine's automation scheduler; a failure is logged and tracked, never thrown.
  QCoro::Task<void> startAutomation();

 private:
  EngineClient& client_;
  Preferences& preferences_;
  QString apiBaseUrl_;
  TrackingService& tracking_;
  std::optional<Completion<bool>> first_;
  std::optional<bool> keptAnswer_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace dorvane
