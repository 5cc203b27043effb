/*
 * Keeps the disabled skills as a list of paths in one JSON file that is read again for each
 * operation; no copy stays in memory. setEnabled and remove turn a call into an edit of that list
 * and queue it on chain_, and when its turn comes rewriteSkillsState reads, edits, tidies and
 * replaces the file off the calling thread. loadDisabled skips the queue and returns keys, not
 * stored paths, so callers must look a skill up by its pathKey.
 */
#include "skills/library/skill_state_repository.h"

#include <algorithm>
#include <functional>
#include <utility>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "common/atomic_file.h"
#include "common/clock.h"
#include "common/off_thread.h"
#include "common/private_files.h"
#include "skills/library/skill_json_files.h"

namespace dorvane {

namespace {

using DisabledPathsEdit = std::function<void(QStringList&)>;

QStringList readRawDisabledSkillPaths(const QString& filePath) {
  QFile file(filePath);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return rawDisabledSkillPaths(file.readAll());
}

// One read-modify-write of the state file: the edit, then one entry a key (the first wins), sorted by key.
void rewriteSkillsState(const QString& baseDirectory, const QString& filePath, const QDateTime& now,
                        const DisabledPathsEdit& edit) {
  // Read here, inside the queued change and not when it was requested, so the list already holds
  // what the change before it wrote.
  QStringList paths = readRawDisabledSkillPaths(filePath);
  edit(paths);
  // "/s/z/SKILL.md " and " /s/./z/SKILL.md" share a key, so only the first stays, stored as
  // "/s/z/SKILL.md".
  std::vector<std::pair<QString, QString>> kept;  // key, trimmed path
  for (const QString& path : std::as_const(paths)) {
    const QString key = SkillStateRepository::pathKey(path);
    const bool seen = std::any_of(kept.begin(), kept.end(), [&key](const auto& entry) { return entry.first == key; });
    if (!seen) kept.emplace_back(key, path.trimmed());
  }
  std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  QStringList stored;
  for (const auto& entry : kept) stored.append(entry.second);
  writeOwnerOnlyFileAtomically(baseDirectory, filePath, skillsStateFileBytes(stored, now));
}

// The parameters are taken by value because the coroutine outlives the call that starts it. The
// time is taken when the change runs, before the work leaves this thread.
QCoro::Task<void> runSkillsStateEdit(QString baseDirectory, QString filePath, Clock* clock, DisabledPathsEdit edit) {
  auto task = runOffThread([baseDirectory = std::move(baseDirectory), filePath = std::move(filePath),
                            now = clock->now(), edit = std::move(edit)] {
    rewriteSkillsState(baseDirectory, filePath, now, edit);
  });
  co_await task;
}

// The key is worked out once, at the call, so a relative path is resolved against the working
// folder of that moment.
DisabledPathsEdit withoutSkillPath(const QString& path) {
  return [key = SkillStateRepository::pathKey(path)](QStringList& paths) {
    paths.removeIf([&key](const QString& entry) { return SkillStateRepository::pathKey(entry) == key; });
  };
}

}  // namespace

SkillStateRepository::SkillStateRepository(QString baseDirectory)
    : SkillStateRepository(std::move(baseDirectory), systemClock()) {}

// file_path_ is built from the member, since the parameter has been moved from; this needs
// base_directory_ to be declared first.
SkillStateRepository::SkillStateRepository(QString baseDirectory, Clock& clock)
    : base_directory_(std::move(baseDirectory)),
      file_path_(base_directory_ + QStringLiteral("/skills_state.json")),
      clock_(clock) {}

QString SkillStateRepository::pathKey(const QString& path) {
  // Trimming comes first because a leading space would make an absolute path look relative.
  // cleanPath works on the text alone, so symbolic links are not resolved and two links to one
  // file have different keys.
  return QDir::cleanPath(QDir::current().absoluteFilePath(path.trimmed()));
}

QCoro::Task<QSet<QString>> SkillStateRepository::loadDisabled() {
  auto task = runOffThread([baseDirectory = base_directory_, filePath = file_path_] {
    // A file an older version left readable by others is narrowed when it is next read.
    narrowOwnerOnlyFile(baseDirectory, filePath);
    QSet<QString> keys;
    if (!QFileInfo::exists(filePath)) return keys;
    for (const QString& path : readRawDisabledSkillPaths(filePath)) keys.insert(pathKey(path));
    return keys;
  });
  co_return co_await task;
}

QCoro::Task<void> SkillStateRepository::setEnabled(QString skillMdPath, bool enabled) {
  DisabledPathsEdit edit = withoutSkillPath(skillMdPath);
  if (!enabled) {
    // An entry already listed under the key keeps its stored form; the new spelling is dropped.
    edit = [key = pathKey(skillMdPath), path = skillMdPath.trimmed()](QStringList& paths) {
      const bool listed =
          std::any_of(paths.cbegin(), paths.cend(), [&key](const QString& entry) { return pathKey(entry) == key; });
      if (!listed) paths.append(path);
    };
  }
  return chain_.run<void>([baseDirectory = base_directory_, filePath = file_path_, clock = &clock_,
                           edit = std::move(edit)] {
    return runSkillsStateEdit(baseDirectory, filePath, clock, edit);
  });
}

QCoro::Task<void> SkillStateRepository::remove(QString skillMdPath) {
  return chain_.run<void>([baseDirectory = base_directory_, filePath = file_path_, clock = &clock_,
                           edit = withoutSkillPath(skillMdPath)] {
    return runSkillsStateEdit(baseDirectory, filePath, clock, edit);
  });
}

}  // namespace dorvane
