#pragma once

#include <memory>
#include <optional>

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include "common/completion.h"

namespace dorvane {

class EngineClient;
class Preferences;
class TrackingService;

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
