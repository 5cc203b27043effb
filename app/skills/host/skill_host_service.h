#pragma once

// Keeps the engine's registered skill folders and their enabled flags in line with the local skill library and
// skills_state.json. The engine holds both in memory only, so start-up reconciles everything once and the skill
// centre reconciles again on every refresh; the per-skill operations below serve installs, updates, uninstalls
// and the switches. Every comparison between the library and the engine goes through path keys (absolute,
// normalised), never through the path texts. The operations answer false and log the reason instead of
// throwing, except where a comment says an error is passed on.
#include <chrono>
#include <memory>
#include <optional>

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include "skills/library/skill_records.h"

namespace dorvane {

class Clock;
class EngineClient;
class SkillStateRepository;

class SkillHostService : public QObject {
  Q_OBJECT

 public:
  // How long a list answer of the engine is waited for; a later answer is dropped.
  static constexpr std::chrono::milliseconds kListAnswerLimit{3000};

  // `baseDirectory` holds skills_state.json; its one write chain lives here. `clock` times the list waits.
  SkillHostService(EngineClient& client, Clock& clock, QString baseDirectory, QObject* parent = nullptr);
  ~SkillHostService() override;

  // The stored disabled states (the one repository of the application).
  SkillStateRepository& states();

  // The key the engine's and the library's paths are compared by: made absolute against the working folder and
  // normalised, not trimmed.
  static QString pathKey(const QString& path);

  // Registers every installed skill (the given list, else the library's listing) that the engine lacks, removes
  // registrations inside the skills folder that no installed skill has, then applies the stored states; true
  // when every step succeeded. False without touching anything when the engine has not started or its folder
  // list does not come within the limit. A failure of the library's listing is passed on.
  QCoro::Task<bool> registerInstalled(std::optional<QList<InstalledSkillInfo>> installedSkills = std::nullopt);

  // Folder name -> enabled, from skills_state.json only (true unless stored as disabled); empty on failure.
  QCoro::Task<QMap<QString, bool>> loadEnabledStates(QList<InstalledSkillInfo> skills);

  // Adds the installed folder to the engine unless registered, then sets its flag to the stored state.
  QCoro::Task<bool> registerSkill(QString folderName);
  // True when the folder is (now) not registered with the engine.
  QCoro::Task<bool> unregisterSkill(QString folderName);
  // Switches the engine first, then stores the flag; when storing fails the engine is set back and the answer
  // is false.
  QCoro::Task<bool> setSkillEnabled(QString folderName, bool enabled);
  // Forgets the folder's stored state; never fails (failures are logged).
  QCoro::Task<void> removeSkillState(QString folderName);

  // What the operations work with (defined beside them), shared with every operation still running, so that a
  // pending engine answer never reaches a destroyed service.
  struct Parts;

 private:
  std::shared_ptr<Parts> parts_;
};

}  // namespace dorvane
