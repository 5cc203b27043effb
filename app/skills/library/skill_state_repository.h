#pragma once

// The stored switches of the skills: skills_state.json in the application's base folder lists the SKILL.md paths
// of the disabled skills; every other skill is enabled. Changes run one after another on the repository's chain
// of pending writes, so two quick switches never lose each other; reads do not wait for the chain. The file is
// replaced atomically, so a crash never re-enables every skill.
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include "backend/serial_task_queue.h"

namespace dorvane {

class Clock;

class SkillStateRepository {
 public:
  // `baseDirectory`: the application's base folder (resolveBorvikBaseDir). `clock` stamps "updatedAt".
  explicit SkillStateRepository(QString baseDirectory);
  SkillStateRepository(QString baseDirectory, Clock& clock);

  // How entries are compared: the path trimmed, made absolute against the working folder and normalised.
  static QString pathKey(const QString& path);

  QString filePath() const { return file_path_; }

  // The keys of the disabled skills; empty when the file is missing, unreadable or damaged. Never fails.
  QCoro::Task<QSet<QString>> loadDisabled();
  // Stores the skill's switch: enabled drops every entry with the path's key, disabled adds the trimmed path
  // unless its key is listed. Throws std::runtime_error with the reason when the file cannot be written.
  QCoro::Task<void> setEnabled(QString skillMdPath, bool enabled);
  // Drops every entry with the path's key; throws like setEnabled.
  QCoro::Task<void> remove(QString skillMdPath);

 private:
  QString base_directory_;
  QString file_path_;
  Clock& clock_;
  SerialTaskQueue chain_;
};

}  // namespace dorvane
