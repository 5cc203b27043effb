#pragma once

// Registers the installed plugins with the engine. The least form has no plugin library yet: it reports zero
// plugins.
#include <QObject>

#include <qcoro/qcorotask.h>

namespace dorvane {

class EngineClient;

class PluginHostService : public QObject {
  Q_OBJECT

 public:
  explicit PluginHostService(EngineClient& client, QObject* parent = nullptr) : QObject(parent), client_(client) {}

  QCoro::Task<void> registerInstalled();

 private:
  EngineClient& client_;
};

}  // namespace dorvane
