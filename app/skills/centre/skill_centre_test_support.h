/*
 * Stands in for the skill centre's backend. A test sets the public fields, the controller calls
 * the coroutines, and these read the fields at that moment and note most calls in one log whose
 * order can be checked. Installs and uninstalls change real folders in the temporary home, so the
 * next listing, done by the real repository, sees their effect. Gates hold a call midway so that a
 * test can look at the state in between. The free functions at the end build matching store items
 * and details.
 */
#pragma once

// For tests of the skill centre: a backend whose store, engine and installers answer what the test scripted, over
// a temporary HOME whose library is listed for real.
#include <map>
#include <stdexcept>

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QStringList>

#include "common/completion.h"
#include "skills/centre/skill_centre_backend.h"
#include "skills/library/borvik_skills_repository.h"
#include "skills/library/skills_home_test_support.h"

namespace dorvane::testing {

using namespace Qt::StringLiterals;

// Failures come in two shapes: fetches, downloads and listing throw std::runtime_error, while
// installers and the uninstaller return a Failure, where std::nullopt means success.
class ScriptedSkillCentreBackend final : public SkillCentreBackend {
 public:
  explicit ScriptedSkillCentreBackend(TemporarySkillsHome& home) : home_(home) {}

  // The call is logged before the error is thrown, so failed attempts are counted too.
  QCoro::Task<QList<StoreSkillItem>> fetchStoreSkillsList() override {
    calls << u"list"_s;
    if (storeError) throw std::runtime_error(storeError->toStdString());
    QList<StoreSkillItem> items = storeItems;
    co_return items;
  }
  // The order is log, gate, error, lookup. Because the error and the detail are read after the
  // gate, a test may still change them while the call is held. A set detailError wins over a
  // scripted detail.
  QCoro::Task<StoreSkillDetail> fetchSkillDetail(QString skillId) override {
    calls << u"detail:"_s + skillId;
    if (const auto gate = detailGates.find(skillId); gate != detailGates.end()) {
      // The copy shares its state with the test's own gate. It also keeps the wait independent of
      // later changes to the map.
      Completion<void> wait = gate->second;
      co_await wait;
    }
    if (detailError) throw std::runtime_error(detailError->toStdString());
    const auto found = details.find(skillId);
    if (found == details.end()) throw std::runtime_error("技能详情响应格式无效");
    StoreSkillDetail detail = found->second;
    co_return detail;
  }
  // An unscripted URL yields an empty text and not an error, and the call is not logged.
  QCoro::Task<QString> downloadMarkdownFromUrl(QString url) override {
    QString text = markdown.value(url);
    co_return text;
  }
  // The three bytes agree with the archiveSize of 3 that scriptedStoreDetail() reports.
  QCoro::Task<QByteArray> downloadSkillPackage(StoreSkillDetail detail) override {
    calls << u"package:"_s + detail.skillId;
    if (packageError) throw std::runtime_error(packageError->toStdString());
    QByteArray bytes("zip");
    co_return bytes;
  }
  QCoro::Task<bool> registerInstalled(QList<InstalledSkillInfo> installed) override {
    registeredCount = installed.size();
    co_return true;
  }
  // The argument is ignored. A folder without an entry in the enabled map is missing from the
  // answer, which leaves its switch state unknown.
  QCoro::Task<QMap<QString, bool>> loadEnabledStates(QList<InstalledSkillInfo>) override {
    QMap<QString, bool> states = enabled;
    co_return states;
  }
  QCoro::Task<bool> registerSkill(QString folderName) override {
    calls << u"register:"_s + folderName;
    co_return true;
  }
  QCoro::Task<bool> unregisterSkill(QString folderName) override {
    calls << u"unregister:"_s + folderName;
    const bool answer = unregisterAnswer;
    co_return answer;
  }
  // The call is logged before the gate, but the state changes after it, and only when the scripted
  // answer is true. A refused switch therefore leaves the old state for the next load. Turning
  // "notes" on is logged as "enable:notes=1".
  QCoro::Task<bool> setSkillEnabled(QString folderName, bool value) override {
    calls << u"enable:%1=%2"_s.arg(folderName).arg(value);
    Completion<void> wait = switchGate;
    co_await wait;
    if (setEnabledAnswer) enabled[folderName] = value;
    const bool answer = setEnabledAnswer;
    co_return answer;
  }
  QCoro::Task<void> removeSkillState(QString folderName) override {
    calls << u"removeState:"_s + folderName;
    co_return;
  }
  QCoro::Task<QList<InstalledSkillInfo>> loadInstalled() override {
    if (listingError) throw std::runtime_error(listingError->toStdString());
    QList<InstalledSkillInfo> installed = co_await library_.loadInstalled();
    co_return installed;
  }
  std::optional<QString> resolveInstalledSkillDirectoryPath(const QString& folderName) const override {
    return library_.resolveInstalledSkillDirectoryPath(folderName);
  }
  // The package bytes are ignored, and the new folder is named after metadata.skillName. A
  // scripted failure returns before anything is written, so the library stays as it was.
  QCoro::Task<Failure> installSkillFromZipBytes(QString zipFileName, QByteArray, SkillInstallMetadata metadata) override {
    calls << u"install:"_s + zipFileName;
    if (installFailure) {
      Failure failure = installFailure;
      co_return failure;
    }
    writeStoreSkill(metadata.skillName, metadata);
    co_return std::nullopt;
  }
  // Writes into the given folder, so an update keeps the folder name even when the store name
  // differs from it.
  QCoro::Task<Failure> replaceInstalledSkillFromZipBytes(QString folder, SkillInstallMetadata metadata,
                                                         QString zipFileName, QByteArray) override {
    calls << u"replace:%1:%2"_s.arg(folder, zipFileName);
    if (installFailure) {
      Failure failure = installFailure;
      co_return failure;
    }
    writeStoreSkill(folder, metadata);
    co_return std::nullopt;
  }
  // The file itself is not opened. The folder takes the name up to the last dot, so "a.b.zip"
  // becomes "a.b". installFailure has no effect here or in the directory install.
  QCoro::Task<Failure> installFromPickerFile(QString path) override {
    calls << u"pickerInstall:"_s + QFileInfo(path).fileName();
    home_.writeSkill(QFileInfo(path).completeBaseName(), "---\nname: 本地技能\n---\n正文");
    co_return std::nullopt;
  }
  QCoro::Task<Failure> installSkillFromDirectory(QString directory) override {
    calls << u"folderInstall:"_s + QFileInfo(directory).fileName();
    // This check looks at the real directory, so a test has to create SKILL.md for success. The
    // installed copy still gets the fixed text below and not the contents of that file.
    if (!QFileInfo::exists(directory + u"/SKILL.md"_s)) {
      Failure failure = u"所选文件夹中缺少 SKILL.md"_s;
      co_return failure;
    }
    home_.writeSkill(QFileInfo(directory).fileName(), "---\nname: 文件夹技能\n---\n");
    co_return std::nullopt;
  }
  QCoro::Task<std::optional<ZipSkillPrecheckResult>> precheckZipFromPickerFile(QString path) override {
    calls << u"precheck:"_s + QFileInfo(path).fileName();
    std::optional<ZipSkillPrecheckResult> answer = precheck;
    co_return answer;
  }
  QCoro::Task<Failure> uninstallInstalledSkill(QString folderName) override {
    calls << u"uninstall:"_s + folderName;
    // Built-in skills are recognised by this text anywhere in their SKILL.md, and are refused
    // before the folder is touched.
    const QString md = QString::fromUtf8(TemporarySkillsHome::readBytes(home_.skillFolder(folderName) + u"/SKILL.md"_s));
    if (md.contains(u"builtin: true"_s)) {
      Failure failure = u"内置技能不可卸载"_s;
      co_return failure;
    }
    QDir(home_.skillFolder(folderName)).removeRecursively();
    co_return std::nullopt;
  }
  QCoro::Task<QString> resolveSkillDisplayNameForInstall(QString fileName, QString) override {
    QString name = fileName;
    co_return name;
  }

  // Writes the version to both the front matter and the metadata, so the two sources agree after
  // an install or update.
  void writeStoreSkill(const QString& folder, const SkillInstallMetadata& metadata) {
    const QByteArray md = "---\nname: " + metadata.skillName.toUtf8() + "\nversion: " + metadata.version.toUtf8() +
                          "\n---\n新版本正文";
    home_.writeSkill(folder, md);
    BorvikSkillsRepository::ensureSkillMetadata(1, folder, QString::fromUtf8(md), home_.skillFolder(folder), metadata,
                                                true);
  }

  std::optional<QString> listingError;
  QList<StoreSkillItem> storeItems;
  std::optional<QString> storeError;
  std::map<QString, StoreSkillDetail> details;
  std::map<QString, Completion<void>> detailGates;
  std::optional<QString> detailError;  // every detail fails with this text
  QHash<QString, QString> markdown;
  std::optional<QString> packageError;
  QMap<QString, bool> enabled;
  bool unregisterAnswer = true;
  bool setEnabledAnswer = true;
  // Starts out resolved, so switches go through at once. A test that wants to see a pending switch
  // assigns a fresh Completion first.
  Completion<void> switchGate = [] {
    Completion<void> open;
    open.resolve();
    return open;
  }();
  Failure installFailure;
  std::optional<ZipSkillPrecheckResult> precheck;
  // Stays at -1 until registerInstalled() runs, which tells "never called" apart from "called with
  // an empty list".
  int registeredCount = -1;
  QStringList calls;

 private:
  // Not owned: the home must outlive this backend.
  TemporarySkillsHome& home_;
  BorvikSkillsRepository library_;
};

inline StoreSkillItem scriptedStoreItem(const QString& id, const QString& name, const QString& version) {
  StoreSkillItem item;
  item.skillId = id;
  item.skillName = name;
  item.latestVersion = version;
  return item;
}

inline StoreSkillDetail scriptedStoreDetail(const QString& id, const QString& name, const QString& version,
                             const QString& contentUrl = u"https://store/md"_s) {
  StoreSkillDetail detail;
  detail.skillId = id;
  detail.skillName = name;
  detail.latestVersion = version;
  detail.descriptionZh = name + u"的说明"_s;
  detail.contentUrl = contentUrl;
  detail.downloadUrl = u"https://store/pkg.zip"_s;
  detail.archiveSize = 3;
  return detail;
}

}  // namespace dorvane::testing
