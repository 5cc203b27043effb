/*
 * Reconciles three sources: the library's folders on disk, the engine's registrations and flags,
 * and the stored set of disabled skills. The public methods hand their arguments and a shared
 * pointer to the parts on to free coroutines, which do the work without touching the service
 * object. A registration reads the engine's folder list first, then sends adds or removals, and
 * sends flags last, since a flag is addressed to a skill the engine should already know. A switch
 * goes from the engine to the file and is undone in the engine if the file cannot be written.
 * Failures of engine calls mostly end as a log line plus false or an empty result.
 */
#include "skills/host/skill_host_service.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include "backend/app_logger.h"
#include "common/time_limit.h"
#include "engine_client/engine_client.h"
#include "skills/library/borvik_skills_repository.h"
#include "skills/library/skill_paths.h"
#include "skills/library/skill_state_repository.h"

namespace dorvane {

// The client and the clock are referenced, not owned. A coroutine that still holds the parts keeps
// the library and the states alive, but not these two, so both must outlive every running
// operation.
struct SkillHostService::Parts {
  Parts(EngineClient& client, Clock& clock, QString baseDirectory)
      : client(client), clock(clock), states(std::move(baseDirectory), clock) {}

  EngineClient& client;
  Clock& clock;
  BorvikSkillsRepository library;
  SkillStateRepository states;
};

namespace skill_host {
namespace {

using Parts = std::shared_ptr<SkillHostService::Parts>;

// The engine's registered folders: path key -> the folder as the engine gave it, in the engine's order.
struct RegisteredDirectories {
  // Holds each key of the hash exactly once; insert and remove change both containers together.
  // The list exists because a QHash has no dependable iteration order.
  QStringList keys;
  QHash<QString, QString> directories;

  bool contains(const QString& key) const { return directories.contains(key); }
  void insert(const QString& key, const QString& directory) {
    // A second spelling of a known folder keeps its place in the list and replaces the text:
    // "/s/a" followed by "/s/./a" leaves one key "/s/a" whose folder is "/s/./a".
    if (!directories.contains(key)) keys << key;
    directories.insert(key, directory);
  }
  void remove(const QString& key) {
    keys.removeAll(key);
    directories.remove(key);
  }
};

const QString kSkillMd = QStringLiteral("SKILL.md");

QString outcome(bool succeeded) { return succeeded ? QStringLiteral("成功") : QStringLiteral("失败"); }

QString directoryOf(const QString& skillMdPath) { return QFileInfo(skillMdPath).path(); }

QString skillMdIn(const QString& directory) { return QDir(directory).filePath(kSkillMd); }

// Whether `key` lies strictly below `folderKey` (both path keys).
bool liesInside(const QString& key, const QString& folderKey) {
  // The closing slash makes the comparison stop at a folder boundary: with the folder "/h/skills",
  // the key "/h/skills/a" lies inside, "/h/skills-old/a" does not, and neither does "/h/skills"
  // itself. A root folder already ends in a slash and must not get a second one.
  const QString prefix = folderKey.endsWith(u'/') ? folderKey : folderKey + u'/';
  return key.size() > prefix.size() && key.startsWith(prefix);
}

// No value means the list is unknown, which callers must keep apart from an empty list: an empty
// one would make every wanted folder look unregistered. An expired wait ends in the same catch as
// an error of the client.
QCoro::Task<std::optional<RegisteredDirectories>> loadRegisteredDirectories(Parts parts) {
  try {
    const QStringList listed = co_await withTimeLimit(parts->clock, SkillHostService::kListAnswerLimit,
                                                      parts->client.skillDirectoryList());
    RegisteredDirectories registered;
    for (const QString& directory : listed) registered.insert(SkillHostService::pathKey(directory), directory);
    co_return registered;
  } catch (...) {
    AppLogger::error(QStringLiteral("[SKILL] 读取 Borvik 技能注册目录失败"), std::current_exception());
  }
  co_return std::nullopt;
}

// Path key of each listed skill's SKILL.md and of its folder -> the engine's flag; empty on failure.
QCoro::Task<QHash<QString, bool>> loadRuntimeEnabledStates(Parts parts) {
  QHash<QString, bool> flags;
  try {
    const QList<BorvikSkillInfo> skills =
        co_await withTimeLimit(parts->clock, SkillHostService::kListAnswerLimit, parts->client.skillList());
    for (const BorvikSkillInfo& skill : skills) {
      // An empty path has to be skipped, because pathKey would turn it into the key of the working
      // folder. The trimming serves this test alone; the key is built from the path as given.
      if (!skill.path.trimmed().isEmpty()) flags.insert(SkillHostService::pathKey(skill.path), skill.enabled);
      if (!skill.rootDir.trimmed().isEmpty()) flags.insert(SkillHostService::pathKey(skill.rootDir), skill.enabled);
    }
    co_return flags;
  } catch (...) {
    AppLogger::error(QStringLiteral("[SKILL] 读取 Borvik 技能状态失败"), std::current_exception());
  }
  co_return QHash<QString, bool>();
}

enum class DirectoryChange { add, remove };

// Folds a refusal and an exception into the same false, so callers can carry on with the next
// folder. Unlike the list requests, these calls are awaited without a time limit.
QCoro::Task<bool> changeDirectory(Parts parts, DirectoryChange change, QString directory) {
  const QString operation = change == DirectoryChange::add ? QStringLiteral("skillAdd") : QStringLiteral("skillRemove");
  try {
    bool done = false;
    if (change == DirectoryChange::add) {
      done = co_await parts->client.skillAdd(directory);
    } else {
      done = co_await parts->client.skillRemove(directory);
    }
    AppLogger::info(QStringLiteral("[SKILL] %1 %2: %3").arg(operation, outcome(done), directory));
    co_return done;
  } catch (...) {
    AppLogger::error(QStringLiteral("[SKILL] %1 失败: %2").arg(operation, directory), std::current_exception());
  }
  co_return false;
}

// Identifies the skill by its SKILL.md path, which is never ambiguous. Errors of the client are passed on.
QCoro::Task<bool> setRuntimeEnabled(Parts parts, QString skillMdPath, bool enabled) {
  const bool updated = co_await parts->client.skillSetEnabled(skillMdPath, enabled);
  AppLogger::info(QStringLiteral("[SKILL] %1%2: %3")
                      .arg(enabled ? QStringLiteral("启用") : QStringLiteral("停用"), outcome(updated), skillMdPath));
  co_return updated;
}

// Sends a flag just where the engine's differs from the stored one. A refusal is remembered and
// the loop goes on; an exception ends the loop, leaving the remaining skills as they were.
QCoro::Task<bool> applyStoredDisabledStates(Parts parts, QList<InstalledSkillInfo> skills) {
  try {
    const QHash<QString, bool> runtime = co_await loadRuntimeEnabledStates(parts);
    const QSet<QString> disabled = co_await parts->states.loadDisabled();
    bool applied = true;
    for (const InstalledSkillInfo& skill : skills) {
      const QString key = SkillHostService::pathKey(skill.skillMdPath);
      const bool wanted = !disabled.contains(key);
      std::optional<bool> current;
      // The entry for the SKILL.md itself decides; the entry for its folder is a fallback for
      // skills the engine lists with a root folder but no matching file path.
      if (const auto found = runtime.constFind(key); found != runtime.cend()) {
        current = *found;
      } else if (const auto folder = runtime.constFind(SkillHostService::pathKey(directoryOf(skill.skillMdPath)));
                 folder != runtime.cend()) {
        current = *folder;
      }
      // An empty optional never equals a bool, so a skill without a known flag is sent its state.
      // If reading the flags failed, the map is empty and this holds for the whole list.
      if (current == wanted) continue;
      if (!co_await setRuntimeEnabled(parts, skill.skillMdPath, wanted)) applied = false;
    }
    co_return applied;
  } catch (...) {
    AppLogger::error(QStringLiteral("[SKILL] 初始化技能配置失败"), std::current_exception());
  }
  co_return false;
}

// Sends the flag without asking the engine for its current one, which saves a list request for a
// single skill. This also covers a folder that was registered a moment ago.
QCoro::Task<bool> applyStoredStateForPath(Parts parts, QString skillMdPath) {
  try {
    const QSet<QString> disabled = co_await parts->states.loadDisabled();
    co_return co_await setRuntimeEnabled(parts, skillMdPath,
                                         !disabled.contains(SkillStateRepository::pathKey(skillMdPath)));
  } catch (...) {
    AppLogger::error(QStringLiteral("[SKILL] 应用技能配置失败: ") + skillMdPath, std::current_exception());
  }
  co_return false;
}

QCoro::Task<bool> registerInstalledWith(Parts parts, std::optional<QList<InstalledSkillInfo>> given) {
  if (!parts->client.isInitialized()) {
    AppLogger::warning(QStringLiteral("[SKILL] Borvik 未初始化，跳过技能注册"));
    co_return false;
  }
  QList<InstalledSkillInfo> installed;
  if (given) {
    installed = std::move(*given);
  } else {
    // Stands outside any try block, so an error here leaves the coroutine before the engine has
    // been asked for anything.
    installed = co_await parts->library.loadInstalled();
  }
  std::optional<RegisteredDirectories> registered = co_await loadRegisteredDirectories(parts);
  if (!registered) co_return false;

  RegisteredDirectories wanted;
  for (const InstalledSkillInfo& skill : installed) {
    const QString directory = directoryOf(skill.skillMdPath);
    wanted.insert(SkillHostService::pathKey(directory), directory);
  }

  bool succeeded = true;
  // Folders registered from elsewhere are not the library's business: only those below the skills folder go.
  if (const std::optional<QString> skillsFolder = BorvikSkillsPaths::localSkillsDirectoryPath()) {
    const QString folderKey = SkillHostService::pathKey(*skillsFolder);
    // The loop needs its own copy, because a successful removal takes the key out of the
    // registered set while the loop is running.
    const RegisteredDirectories snapshot = *registered;
    for (const QString& key : snapshot.keys) {
      if (!liesInside(key, folderKey) || wanted.contains(key)) continue;
      // The folder is removed under the engine's own spelling, not under the key, as the two texts
      // may differ for the same folder.
      if (co_await changeDirectory(parts, DirectoryChange::remove, snapshot.directories.value(key))) {
        registered->remove(key);
      } else {
        succeeded = false;
      }
    }
  }

  int added = 0;
  for (const QString& key : wanted.keys) {
    // Compares with the set as it stands after the removals. A folder that is registered under
    // another spelling has the same key and is not added again.
    if (registered->contains(key)) continue;
    const QString directory = wanted.directories.value(key);
    if (co_await changeDirectory(parts, DirectoryChange::add, directory)) {
      registered->insert(key, directory);
      ++added;
    } else {
      succeeded = false;
    }
  }

  // Runs after the adds, so the flags read in there can include the folders just registered. It
  // also runs when an add or a removal failed, so the other skills still get their states.
  if (!co_await applyStoredDisabledStates(parts, installed)) succeeded = false;
  AppLogger::info(QStringLiteral("[SKILL] 已同步 %1 个本地技能，本次新增注册 %2 个").arg(installed.size()).arg(added));
  co_return succeeded;
}

QCoro::Task<QMap<QString, bool>> loadEnabledStatesWith(Parts parts, QList<InstalledSkillInfo> skills) {
  if (skills.isEmpty()) co_return QMap<QString, bool>();
  try {
    const QSet<QString> disabled = co_await parts->states.loadDisabled();
    QMap<QString, bool> enabled;
    for (const InstalledSkillInfo& skill : skills) {
      enabled.insert(skill.id, !disabled.contains(SkillStateRepository::pathKey(skill.skillMdPath)));
    }
    co_return enabled;
  } catch (...) {
    AppLogger::error(QStringLiteral("[SKILL] 读取技能配置失败"), std::current_exception());
  }
  co_return QMap<QString, bool>();
}

QCoro::Task<bool> registerSkillWith(Parts parts, QString folderName) {
  const std::optional<QString> directory = parts->library.resolveInstalledSkillDirectoryPath(folderName);
  // Tests the optional first, because the file check dereferences it. A folder without a SKILL.md
  // is turned away before the engine is asked.
  if (!directory || !QFileInfo(skillMdIn(*directory)).isFile()) co_return false;
  const std::optional<RegisteredDirectories> registered = co_await loadRegisteredDirectories(parts);
  if (!registered) co_return false;
  if (!registered->contains(SkillHostService::pathKey(*directory))) {
    if (!co_await changeDirectory(parts, DirectoryChange::add, *directory)) co_return false;
  }
  co_return co_await applyStoredStateForPath(parts, skillMdIn(*directory));
}

QCoro::Task<bool> unregisterSkillWith(Parts parts, QString folderName) {
  const std::optional<QString> directory = parts->library.resolveInstalledSkillDirectoryPath(folderName);
  if (!directory) co_return false;
  const std::optional<RegisteredDirectories> registered = co_await loadRegisteredDirectories(parts);
  if (!registered) co_return false;
  const QString key = SkillHostService::pathKey(*directory);
  // Nothing to remove counts as success, so an uninstall can be repeated. The folder need not
  // exist on disk either; the resolved path is enough.
  if (!registered->contains(key)) co_return true;
  co_return co_await changeDirectory(parts, DirectoryChange::remove, registered->directories.value(key));
}

QCoro::Task<bool> setSkillEnabledWith(Parts parts, QString folderName, bool enabled) {
  const std::optional<QString> directory = parts->library.resolveInstalledSkillDirectoryPath(folderName);
  if (!directory || !parts->client.isInitialized()) co_return false;
  const QString skillMd = skillMdIn(*directory);
  if (!QFileInfo(skillMd).isFile()) co_return false;
  try {
    const QSet<QString> disabled = co_await parts->states.loadDisabled();
    // The state to go back to is taken from the file, not from the engine, so an undo also ends
    // any earlier difference between the two.
    const bool previous = !disabled.contains(SkillStateRepository::pathKey(skillMd));
    if (!co_await setRuntimeEnabled(parts, skillMd, enabled)) co_return false;
    // C++ does not allow co_await inside a catch handler. The exception is therefore kept here,
    // and the undo and the log line follow after the handler has ended.
    std::exception_ptr storeFailure;
    try {
      co_await parts->states.setEnabled(skillMd, enabled);
      co_return true;
    } catch (...) {
      storeFailure = std::current_exception();
    }
    // The engine follows the file again.
    co_await setRuntimeEnabled(parts, skillMd, previous);
    AppLogger::error(QStringLiteral("[SKILL] 保存技能配置失败: ") + folderName, storeFailure);
    co_return false;
  } catch (...) {
    AppLogger::error(QStringLiteral("[SKILL] 更新启用状态失败: ") + folderName, std::current_exception());
  }
  co_return false;
}

QCoro::Task<void> removeSkillStateWith(Parts parts, QString folderName) {
  const std::optional<QString> directory = parts->library.resolveInstalledSkillDirectoryPath(folderName);
  if (!directory) co_return;
  try {
    co_await parts->states.remove(skillMdIn(*directory));
  } catch (...) {
    AppLogger::error(QStringLiteral("[SKILL] 删除技能配置失败: ") + folderName, std::current_exception());
  }
}

}  // namespace
}  // namespace skill_host

SkillHostService::SkillHostService(EngineClient& client, Clock& clock, QString baseDirectory, QObject* parent)
    : QObject(parent), parts_(std::make_shared<Parts>(client, clock, std::move(baseDirectory))) {}

SkillHostService::~SkillHostService() = default;

SkillStateRepository& SkillHostService::states() { return parts_->states; }

QString SkillHostService::pathKey(const QString& path) {
  // Works on the text alone: "/h/skills/./a/" becomes "/h/skills/a", but symbolic links are not
  // resolved and letter case is kept. A relative path depends on the working folder at the time of
  // the call, so keys should not be compared across a change of it.
  return QDir::cleanPath(QDir::current().absoluteFilePath(path));
}

QCoro::Task<bool> SkillHostService::registerInstalled(std::optional<QList<InstalledSkillInfo>> installedSkills) {
  // Not a coroutine itself: it copies the shared pointer into the free coroutine, whose frame then
  // holds no pointer to this service. The other forwarding methods below rely on the same
  // arrangement.
  return skill_host::registerInstalledWith(parts_, std::move(installedSkills));
}

QCoro::Task<QMap<QString, bool>> SkillHostService::loadEnabledStates(QList<InstalledSkillInfo> skills) {
  return skill_host::loadEnabledStatesWith(parts_, std::move(skills));
}

QCoro::Task<bool> SkillHostService::registerSkill(QString folderName) {
  return skill_host::registerSkillWith(parts_, std::move(folderName));
}

QCoro::Task<bool> SkillHostService::unregisterSkill(QString folderName) {
  return skill_host::unregisterSkillWith(parts_, std::move(folderName));
}

QCoro::Task<bool> SkillHostService::setSkillEnabled(QString folderName, bool enabled) {
  return skill_host::setSkillEnabledWith(parts_, std::move(folderName), enabled);
}

QCoro::Task<void> SkillHostService::removeSkillState(QString folderName) {
  return skill_host::removeSkillStateWith(parts_, std::move(folderName));
}

}  // namespace dorvane
