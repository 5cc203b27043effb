#pragma once

// Keeps the engine's skill registrations in step with the installed skills. The least form has no skill
// library yet: it reports zero skills.
#include <QObject>

#include <qcoro/qcorotask.h>

namespace dorvane {

class EngineClient;

class SkillHostService : public QObject {
  Q_OBJECT

 public:
  explicit SkillHostService(EngineClient& client, QObject* parent = nullptr) : QObject(parent), client_(client) {}

  // Registers every installed skill not yet registered and removes registrations of skills no longer installed;
  // false (with a warning) when the engine has not started.
  QCoro::Task<bool> registerInstalled();

 private:
  EngineClient& client_;
};

}  // namespace dorvane
