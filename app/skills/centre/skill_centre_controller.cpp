/*
 * Runs the skill centre page: it loads the installed and store lists, opens details and previews,
 * and carries out switches, installs, updates and uninstalls. Calls from the page start detached
 * coroutines that await the backend, change the members and emit signals. The controller can be
 * destroyed during an await, so flows hold a QPointer to it, test it before touching members
 * again, and keep local copies of what they still need. Tokens mark late detail and preview
 * results as stale, and sets of ids stop the same skill being switched or downloaded twice at
 * once.
 */
#include "skills/centre/skill_centre_controller.h"

#include <algorithm>
#include <stdexcept>

#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QUrl>

#include "backend/event_tracker.h"
#include "backend/service_lifetime.h"
#include "common/clock.h"
#include "common/error_text.h"
#include "common/file_picker.h"
#include "common/frame_scheduler.h"
#include "common/message_bar_service.h"
#include "common/off_thread.h"
#include "common/uncaught_errors.h"
#include "common/url_opener.h"
#include "skills/library/skill_version.h"
#include "skills/store/store_failure_reason.h"

namespace dorvane {
namespace {

const QString kPage = QString::fromLatin1(SkillCentreController::kPageName);

// A file that cannot be opened reads as empty text, so a skill whose SKILL.md is missing still
// gets its card.
QString readTextOrEmpty(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(file.readAll());
}

// The cards of the listed skills that are not built-in, in list order; each reads its SKILL.md (off the GUI
// thread: a library holds hundreds of skills).
QList<SkillEntry> buildInstalledEntries(const QList<InstalledSkillInfo>& installed,
                                        const QMap<QString, bool>& enabled) {
  QList<SkillEntry> entries;
  for (const InstalledSkillInfo& skill : installed) {
    if (skill.builtin) continue;
    const auto flag = enabled.constFind(skill.id);
    // A skill with no stored switch passes nullopt, which stays distinct from a stored false.
    entries.append(installedSkillEntry(skill, readTextOrEmpty(skill.skillMdPath),
                                       flag == enabled.cend() ? std::nullopt : std::optional<bool>(*flag)));
  }
  return entries;
}

SkillInstallMetadata storeInstallMetadata(const StoreSkillDetail& detail) {
  SkillInstallMetadata metadata;
  metadata.name = detail.skillName;
  metadata.source = QStringLiteral("marketplace");
  metadata.version = detail.latestVersion;
  metadata.iconLarge = detail.iconLargeUrl;
  metadata.skillId = detail.skillId;
  metadata.skillName = detail.skillName;
  metadata.descriptionZh = detail.descriptionZh;
  return metadata;
}

QVariantMap storeItemVariant(const StoreSkillItem& item) {
  return {{QStringLiteral("skillId"), item.skillId},
          {QStringLiteral("skillName"), item.skillName},
          {QStringLiteral("title"), storeSkillTitle(item)},
          {QStringLiteral("description"), skillDescriptionText(item.descriptionZh)},
          {QStringLiteral("iconLargeUrl"), item.iconLargeUrl},
          {QStringLiteral("latestVersion"), item.latestVersion}};
}

}  // namespace

SkillCentreController::SkillCentreController(Ports ports, QObject* parent)
    : QObject(parent), ports_(std::move(ports)) {}

SkillCentreController::~SkillCentreController() {
  // Waiting flows end once this object has gone (they see it gone and stop).
  if (uninstallConfirm_) {
    // The lambda holds its own copy of the completion, since the member goes with this object. The
    // waiting flow reads false as a refusal and uninstalls nothing.
    settleLater([answer = *uninstallConfirm_]() mutable { answer.resolve(false); });
  }
  if (upload_) {
    settleLater([dialog = *upload_]() mutable { dialog.resolve(std::optional<SkillFileSelection>()); });
  }
}

QString SkillCentreController::failureReason(const QString& errorText) { return storeFailureReason(errorText); }

// ---- navigation

void SkillCentreController::setNavigationItem(NavigationItem item) {
  // The value before this call decides the case: none yet is the page's start, skillStore is a
  // repeated choice that counts no new view, and another destination is a return to the page,
  // tracked at once. firstLoadStarted_ limits the automatic load to the first visit; later visits
  // show the lists already held.
  const std::optional<NavigationItem> previous = navigationItem_;
  navigationItem_ = item;
  if (item != NavigationItem::skillStore) return;
  if (!previous) {
    // The page starts as the shown destination: after its first frame.
    ports_.frames.afterFrame(this, [this] {
      trackPageView();
      if (firstLoadStarted_) return;
      firstLoadStarted_ = true;
      startDetached(syncSkillListsWithDiskAndRemote());
    });
    return;
  }
  if (*previous == NavigationItem::skillStore) return;
  trackPageView();
  if (firstLoadStarted_) return;
  firstLoadStarted_ = true;
  ports_.frames.afterFrame(this, [this] { startDetached(syncSkillListsWithDiskAndRemote()); });
}

void SkillCentreController::trackPageView() { ports_.tracker.trackPage(kPage); }

void SkillCentreController::trackSkillDetailView(const QString& name) {
  ports_.tracker.trackOnPage(QStringLiteral("vellomir_skill_store_skill_detail_view"), kPage,
                             {{"vellomir_skill_name", name.toStdString()}});
}

// ---- the lists

QCoro::Task<void> SkillCentreController::syncSkillListsWithDiskAndRemote(bool skipMainLoading) {
  // Two stages with separate failures: the local library comes first and its error is rethrown to
  // the caller, then the store list, whose error ends in storeError_ and is not thrown.
  // skipMainLoading leaves mainLoading_ alone, for the sync that follows a store install or an
  // uninstall.
  QPointer<SkillCentreController> self(this);
  const Ports ports = ports_;
  const std::shared_ptr<SkillCentreBackend> backend = ports_.backend;
  storeLoading_ = true;
  storeError_.reset();
  if (!skipMainLoading) mainLoading_ = true;
  emit listsChanged();

  try {
    QList<InstalledSkillInfo> installed = co_await backend->loadInstalled();
    if (!self) co_return;
    co_await backend->registerInstalled(installed);
    if (!self) co_return;
    const QMap<QString, bool> enabled = co_await backend->loadEnabledStates(installed);
    if (!self) co_return;
    // The keys are computed from the full list, while the cards leave built-in skills out, so a
    // store item may count as installed without having a card.
    InstalledSkillKeys keys = installedSkillKeys(installed);
    auto task = runOffThread([installed, enabled] { return buildInstalledEntries(installed, enabled); });
    QList<SkillEntry> entries = co_await task;
    if (!self) co_return;
    // Cards and keys change together after the last await of this stage, so nothing in between
    // sees cards from one reading with keys from another.
    installedEntries_ = std::move(entries);
    installedKeys_ = std::move(keys);
    if (selectedEntry_) {
      // The open detail is a copy, so it is looked up again to take over a new version or switch;
      // a skill that has left the list closes its detail.
      selectedEntry_ = installedEntry(selectedEntry_->id);
      if (!selectedEntry_) detailContentReady_ = false;
    }
  } catch (...) {
    if (self) {
      if (!skipMainLoading) mainLoading_ = false;
      // The store part does not run: its spinner must not stay.
      storeLoading_ = false;
      emit listsChanged();
      emit selectionChanged();
    }
    throw;
  }
  if (!skipMainLoading) mainLoading_ = false;
  emit listsChanged();
  emit selectionChanged();

  std::exception_ptr storeFailure;
  try {
    QList<StoreSkillItem> items = co_await backend->fetchStoreSkillsList();
    if (!self) co_return;
    storeItems_ = std::move(items);
    storeError_.reset();
  } catch (...) {
    storeFailure = std::current_exception();
  }
  if (!self) co_return;
  storeLoading_ = false;
  if (storeFailure) {
    storeError_ = errorText(storeFailure);
    // A failed fetch drops the earlier items too, so storeItem finds nothing until a later sync
    // succeeds.
    storeItems_.clear();
    ports.tracker.trackSystemExceptionOnPage(QString::fromUtf16(kLevelWarning), *storeError_,
                                             QStringLiteral("技能列表加载失败"), kPage, storeFailure);
  }
  emit listsChanged();
  emit selectionChanged();
}

QList<StoreSkillItem> SkillCentreController::uninstalledStoreItems() const {
  // The qualifier is needed: inside the class the plain name finds this member, which takes no
  // arguments and hides the free function.
  return dorvane::uninstalledStoreItems(storeItems_, installedKeys_);
}

QVariantList SkillCentreController::installedEntriesVariant() const {
  QVariantList list;
  list.reserve(installedEntries_.size());
  for (const SkillEntry& entry : installedEntries_) list.append(entry.toVariant());
  return list;
}

QVariantList SkillCentreController::uninstalledStoreItemsVariant() const {
  QVariantList list;
  for (const StoreSkillItem& item : uninstalledStoreItems()) list.append(storeItemVariant(item));
  return list;
}

std::optional<SkillEntry> SkillCentreController::installedEntry(const QString& id) const {
  for (const SkillEntry& entry : installedEntries_) {
    if (entry.id == id) return entry;
  }
  return std::nullopt;
}

std::optional<StoreSkillItem> SkillCentreController::storeItem(const QString& skillId) const {
  for (const StoreSkillItem& item : storeItems_) {
    if (item.skillId == skillId) return item;
  }
  return std::nullopt;
}

void SkillCentreController::refresh() {
  if (mainLoading_) return;
  startDetached(syncSkillListsWithDiskAndRemote());
}

// ---- the installed detail

void SkillCentreController::openInstalled(const QString& id) {
  const std::optional<SkillEntry> entry = installedEntry(id);
  if (!entry) return;
  trackSkillDetailView(entry->name);
  selectedEntry_ = entry;
  detailContentReady_ = false;
  // The detail is announced at once without its content, which is marked ready after a frame. The
  // number ties that callback to this opening: if A takes 5 and B is opened before the frame, the
  // token is 6 and A's callback does nothing. Closing moves the number on as well.
  const quint64 opening = ++detailToken_;
  emit selectionChanged();
  ports_.frames.afterFrame(this, [this, opening] {
    if (opening != detailToken_ || !selectedEntry_) return;
    detailContentReady_ = true;
    emit selectionChanged();
  });
}

void SkillCentreController::closeInstalled() {
  ++detailToken_;
  selectedEntry_.reset();
  detailContentReady_ = false;
  emit selectionChanged();
}

std::optional<StoreSkillItem> SkillCentreController::availableUpdate() const {
  if (!selectedEntry_) return std::nullopt;
  std::optional<StoreSkillItem> remote = findRemoteSkill(storeItems_, *selectedEntry_);
  if (!remote || !isNewerSkillVersion(remote->latestVersion, selectedEntry_->version)) return std::nullopt;
  return remote;
}

bool SkillCentreController::updating() const {
  if (!selectedEntry_) return false;
  const std::optional<StoreSkillItem> remote = findRemoteSkill(storeItems_, *selectedEntry_);
  // downloadingIds_ holds store ids, so the entry is matched to its store item first; an entry
  // without a match counts as not updating.
  return remote && downloadingIds_.contains(remote->skillId);
}

void SkillCentreController::updateSelected() {
  if (const std::optional<StoreSkillItem> remote = availableUpdate(); remote && !updating()) {
    startDetached(downloadStoreSkill(*remote));
  }
}

void SkillCentreController::openSelectedFolder() {
  if (selectedEntry_) startDetached(openInstalledSkillFolder(*selectedEntry_));
}

QCoro::Task<void> SkillCentreController::openInstalledSkillFolder(SkillEntry entry) {
  const std::optional<QString> path = ports_.backend->resolveInstalledSkillDirectoryPath(entry.id);
  // A folder that cannot be resolved or is not a directory ends the request quietly, with no
  // message.
  if (!path || !QFileInfo(*path).isDir()) co_return;
  UrlOpener& opener = ports_.opener;
  co_await opener.openPath(*path);
}

// ---- the switch

void SkillCentreController::toggleSkill(const QString& id) {
  std::optional<SkillEntry> entry = installedEntry(id);
  if (!entry && selectedEntry_ && selectedEntry_->id == id) entry = selectedEntry_;
  if (entry) startDetached(setSkillEnabled(*entry, !entry->enabled));
}

void SkillCentreController::setToggling(const QString& id, bool on) {
  if (on) {
    togglingIds_.insert(id);
  } else {
    togglingIds_.remove(id);
  }
  emit busyChanged();
}

QCoro::Task<void> SkillCentreController::setSkillEnabled(SkillEntry entry, bool enabled) {
  // One change per skill runs at a time: a second request for the same id is dropped, not queued,
  // until the first ends. Other skills are not held back.
  if (togglingIds_.contains(entry.id)) co_return;
  QPointer<SkillCentreController> self(this);
  const std::shared_ptr<SkillCentreBackend> backend = ports_.backend;
  setToggling(entry.id, true);
  bool stored = false;
  try {
    stored = co_await backend->setSkillEnabled(entry.id, enabled);
  } catch (...) {
    // The mark must go before the error travels on, or the guard above would refuse this skill's
    // switch from then on.
    if (self) setToggling(entry.id, false);
    throw;
  }
  if (!self) co_return;
  if (stored) {
    // Cards change only once the new value is stored, so after a refusal the switch still shows
    // the old state. The detail holds its own copy of the entry and is changed alongside.
    for (SkillEntry& installed : installedEntries_) {
      if (installed.id == entry.id) installed = installed.withEnabled(enabled);
    }
    if (selectedEntry_ && selectedEntry_->id == entry.id) selectedEntry_ = selectedEntry_->withEnabled(enabled);
    emit listsChanged();
    emit selectionChanged();
  } else {
    ports_.messages.show(QStringLiteral("技能状态更新失败，请稍后重试"), MessageBarService::kDefaultDuration);
  }
  setToggling(entry.id, false);
}

// ---- the store preview

void SkillCentreController::openStorePreview(const QString& skillId) {
  if (downloadingIds_.contains(skillId)) return;
  if (const std::optional<StoreSkillItem> item = storeItem(skillId)) startDetached(openStoreSkillPreview(*item));
}

void SkillCentreController::closeStorePreview() {
  // A preview still loading is dropped when it arrives.
  ++previewToken_;
  previewItem_.reset();
  previewEntry_.reset();
  previewError_.reset();
  previewLoading_ = false;
  previewContentReady_ = false;
  emit previewChanged();
}

QString SkillCentreController::previewFailureText() const {
  const QString error = previewError().trimmed();
  return error.isEmpty() ? QStringLiteral("加载详情失败") : QStringLiteral("加载详情失败：") + error;
}

QCoro::Task<void> SkillCentreController::openStoreSkillPreview(StoreSkillItem item) {
  QPointer<SkillCentreController> self(this);
  const Ports ports = ports_;
  const std::shared_ptr<SkillCentreBackend> backend = ports_.backend;
  trackSkillDetailView(item.skillName);
  // Each opening takes a new number, and closeStorePreview moves it on too. A differing number
  // after an await means this preview was closed or replaced, so its result or failure is dropped.
  // With 3 loading, opening another item sets 4, and the first flow stops at its next check.
  const quint64 token = ++previewToken_;
  previewItem_ = item;
  previewLoading_ = true;
  previewError_.reset();
  previewEntry_.reset();
  previewContentReady_ = false;
  emit previewChanged();

  std::exception_ptr failure;
  try {
    StoreSkillDetail detail = co_await backend->fetchSkillDetail(item.skillId);
    if (!self || token != previewToken_) co_return;
    // Thrown to reach the general handler below, which shows it as the preview's error; a blank
    // address never gets to the download.
    if (detail.contentUrl.trimmed().isEmpty()) throw std::logic_error("技能正文地址为空");
    QString markdown = co_await backend->downloadMarkdownFromUrl(detail.contentUrl);
    if (!self || token != previewToken_) co_return;
    // The store's text is read (its front matter parsed) off the GUI thread.
    auto reading = runOffThread(
        [skillId = item.skillId, detail, markdown] { return storePreviewEntry(skillId, detail, markdown); });
    SkillEntry entry = co_await reading;
    if (!self || token != previewToken_) co_return;
    previewLoading_ = false;
    previewEntry_ = std::move(entry);
    emit previewChanged();
    ports.frames.afterFrame(this, [this, token] {
      if (token != previewToken_ || !previewEntry_) return;
      previewContentReady_ = true;
      emit previewChanged();
    });
    co_return;
  } catch (const ServicesGoingError&) {
    // The logged-in screen is going (a logout): nothing to show or report.
    co_return;
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self || token != previewToken_) co_return;
  previewLoading_ = false;
  previewError_ = errorText(failure);
  emit previewChanged();
  ports.tracker.trackSystemExceptionOnPage(QString::fromUtf16(kLevelError), *previewError_,
                                           QStringLiteral("技能详情加载失败"), kPage, failure);
}

// ---- installs and updates from the store

void SkillCentreController::downloadStoreSkill(const QString& skillId) {
  if (const std::optional<StoreSkillItem> item = storeItem(skillId)) startDetached(downloadStoreSkill(*item));
}

void SkillCentreController::setDownloading(const QString& skillId, bool on) {
  if (on) {
    downloadingIds_.insert(skillId);
  } else {
    downloadingIds_.remove(skillId);
  }
  // updating() reads this set, so the detail is told through selectionChanged as well.
  emit busyChanged();
  emit selectionChanged();
}

// Touches no members, so the install flows can still report after the controller has gone, passing
// the tracker from their copy of the ports. The result event goes out for success and failure
// alike, the exception event for a failure alone. A negative duration is sent as 0, and an absent
// or empty reason is left out.
void SkillCentreController::trackInstallResult(EventTracker& tracker, std::exception_ptr error, qint64 durationMs,
                                               const std::optional<QString>& reason, bool success,
                                               const QString& name) {
  nlohmann::ordered_json properties{{"vellomir_skill_name", name.toStdString()},
                                    {"vellomir_is_success", success},
                                    {"vellomir_duration_ms", std::max<qint64>(0, durationMs)}};
  if (reason && !reason->isEmpty()) properties["vellomir_fail_reason"] = reason->toStdString();
  tracker.trackOnPage(QStringLiteral("vellomir_skill_store_install_result"), kPage, properties);
  if (!success) {
    tracker.trackSystemExceptionOnPage(QString::fromUtf16(kLevelError), reason.value_or(QString()),
                                       QStringLiteral("技能安装失败"), kPage, error);
  }
}

QCoro::Task<void> SkillCentreController::downloadStoreSkill(StoreSkillItem item) {
  // An item that matches a card is an update of that skill. Without a card it is a new install,
  // unless installedKeys_ already covers it and there is nothing to do. A second request during
  // the download also ends here, before the mark is set, so it cannot clear the first one's mark.
  const std::optional<SkillEntry> installed = findInstalledForStoreItem(installedEntries_, item);
  const bool update = installed.has_value();
  if (!update && isStoreItemInstalled(item, installedKeys_)) co_return;
  if (downloadingIds_.contains(item.skillId)) co_return;

  QPointer<SkillCentreController> self(this);
  const Ports ports = ports_;
  const std::shared_ptr<SkillCentreBackend> backend = ports_.backend;
  setDownloading(item.skillId, true);
  const std::chrono::milliseconds start = ports.clock.steadyTime();
  std::exception_ptr error;
  std::optional<QString> reason;
  bool success = false;
  const QString failurePrefix = update ? QStringLiteral("更新技能失败：") : QStringLiteral("安装技能失败：");

  try {
    StoreSkillDetail detail = co_await backend->fetchSkillDetail(item.skillId);
    // The detail may carry another version than the list item did, so an update is compared once
    // more before the package is fetched. A new install goes ahead whatever the version.
    const bool worthDownloading = !update || isNewerSkillVersion(detail.latestVersion, installed->version);
    if (worthDownloading) {
      QByteArray bytes = co_await backend->downloadSkillPackage(detail);
      const SkillInstallMetadata metadata = storeInstallMetadata(detail);
      // For example, the name notes with version 1.2.0 gives notes-1.2.0.zip.
      const QString archiveName = detail.skillName + QLatin1Char('-') + detail.latestVersion + QStringLiteral(".zip");
      SkillCentreBackend::Failure result;
      if (update) {
        const QString folder = installed->id;
        // The order matters: the old version is taken out of the engine before its files are
        // replaced, and a refusal stops here with the files untouched. A replacement that returns
        // a failure message does not skip the registration that follows.
        const bool unregistered = co_await backend->unregisterSkill(folder);
        if (!unregistered) throw std::runtime_error("旧版本技能运行时注销失败");
        result = co_await backend->replaceInstalledSkillFromZipBytes(folder, metadata, archiveName, bytes);
        const bool registered = co_await backend->registerSkill(folder);
        // Without a result the new version is in place; with one the old version stayed and is registered again.
        if (!result && !registered) throw std::runtime_error("更新后技能运行时注册失败");
      } else {
        result = co_await backend->installSkillFromZipBytes(archiveName, bytes, metadata);
      }
      if (self) {
        if (result) {
          reason = *result;
          ports.messages.show(failurePrefix + *result, MessageBarService::kDefaultDuration);
        } else {
          success = true;
          // The item stays marked as downloading until this sync ends, so a second click cannot
          // start it again while the keys still lack it.
          co_await syncSkillListsWithDiskAndRemote(true);
        }
      }
    }
  } catch (const ServicesGoingError&) {
    // A logout ended the download with the logged-in screen: nothing is installed, shown or tracked.
    if (self) setDownloading(item.skillId, false);
    co_return;
  } catch (...) {
    error = std::current_exception();
    reason = failureReason(errorText(error));
  }
  if (error && self) ports.messages.show(failurePrefix + errorText(error), MessageBarService::kDefaultDuration);
  trackInstallResult(ports.tracker, error, (ports.clock.steadyTime() - start).count(), reason, success,
                     item.skillName);
  if (self) setDownloading(item.skillId, false);
}

// ---- uninstall

void SkillCentreController::uninstallSelected() {
  if (selectedEntry_ && !selectedEntry_->builtin) startDetached(confirmAndUninstallSkill(*selectedEntry_));
}

void SkillCentreController::answerUninstall(bool confirmed) {
  if (!uninstallConfirm_) return;
  // The copy shares its state with the completion the flow awaits. The member is cleared before
  // resolving, so code set running by the answer finds no open question and may ask a new one.
  Completion<bool> answer = *uninstallConfirm_;
  uninstallConfirm_.reset();
  answer.resolve(confirmed);
}

QCoro::Task<void> SkillCentreController::confirmAndUninstallSkill(SkillEntry entry) {
  if (uninstallConfirm_) co_return;
  QPointer<SkillCentreController> self(this);
  const Ports ports = ports_;
  const std::shared_ptr<SkillCentreBackend> backend = ports_.backend;
  Completion<bool> answer;
  // Stored before the signal goes out, so that a handler answering at once finds it in
  // answerUninstall. While it is set, the check at the top drops further requests.
  uninstallConfirm_ = answer;
  emit uninstallConfirmRequested(QStringLiteral("卸载技能"),
                                 QStringLiteral("确定卸载技能「") + entry.name +
                                     QStringLiteral("」吗？此操作将删除本地技能目录。"));
  const bool confirmed = co_await answer;
  if (!confirmed || !self) co_return;

  const std::chrono::milliseconds start = ports.clock.steadyTime();
  bool success = false;
  std::optional<QString> reason;
  std::exception_ptr error;
  try {
    const bool unregistered = co_await backend->unregisterSkill(entry.id);
    // A refusal ends the uninstall here, before the skill's files and its stored switch are
    // touched.
    if (!unregistered) {
      reason = QStringLiteral("技能运行时注销失败");
      if (self) ports.messages.show(QStringLiteral("技能运行时注销失败，请稍后重试"), MessageBarService::kDefaultDuration);
    } else {
      const SkillCentreBackend::Failure failure = co_await backend->uninstallInstalledSkill(entry.id);
      if (!self) {
        // Gone meanwhile: a failure without a reason; the engine and the stored state stay as they are.
      } else if (failure) {
        // The skill was taken out of the engine above but its removal failed, so it is registered
        // again.
        co_await backend->registerSkill(entry.id);
        reason = *failure;
      } else {
        // The stored state goes only after a successful removal, so a failed one keeps the skill's
        // switch.
        co_await backend->removeSkillState(entry.id);
        success = true;
        ports.tracker.trackOnPage(QStringLiteral("vellomir_skill_store_uninstall"), kPage,
                                  {{"vellomir_skill_name", entry.name.toStdString()}});
        if (self) {
          // Makes a frame callback still waiting from openInstalled stale, as closeInstalled does.
          ++detailToken_;
          selectedEntry_.reset();
          detailContentReady_ = false;
          emit selectionChanged();
          co_await syncSkillListsWithDiskAndRemote(true);
        }
      }
    }
  } catch (...) {
    error = std::current_exception();
    reason = failureReason(errorText(error));
  }
  // Reached by confirmed uninstalls whether they worked or not; a declined question has returned
  // earlier and is not tracked. The uninstall event above marks success alone.
  nlohmann::ordered_json properties{{"vellomir_skill_name", entry.name.toStdString()},
                                {"vellomir_is_success", success},
                                {"vellomir_duration_ms", std::max<qint64>(0, (ports.clock.steadyTime() - start).count())}};
  if (reason && !reason->isEmpty()) properties["vellomir_fail_reason"] = reason->toStdString();
  ports.tracker.trackOnPage(QStringLiteral("vellomir_skill_store_uninstall_result"), kPage, properties);
  if (!success) {
    ports.tracker.trackSystemExceptionOnPage(QString::fromUtf16(kLevelError), reason.value_or(QString()),
                                             QStringLiteral("技能卸载失败"), kPage, error);
  }
}

// ---- local additions

void SkillCentreController::addSkill() {
  if (mainLoading_ || upload_) return;
  startDetached(onAddSkill());
}

QCoro::Task<void> SkillCentreController::onAddSkill() {
  QPointer<SkillCentreController> self(this);
  ports_.tracker.trackOnPage(QStringLiteral("vellomir_skill_store_add_click"), kPage, nlohmann::ordered_json::object());
  Completion<std::optional<SkillFileSelection>> dialog;
  // Stored before the dialog is requested, since dropping, picking and dismissing do nothing
  // without upload_. The flow then waits until finishUpload hands over a file, or nullopt for a
  // dismissed dialog.
  upload_ = dialog;
  uploadPicking_ = false;
  emit uploadPickingChanged();
  emit uploadDialogRequested();
  const std::optional<SkillFileSelection> selection = co_await dialog;
  if (!self || !selection) co_return;
  co_await doInstallFile(selection->path, selection->name);
}

void SkillCentreController::finishUpload(std::optional<SkillFileSelection> selection) {
  if (!upload_) return;
  // Drops, picks and dismissals end here. Clearing upload_ first makes a second call do nothing,
  // so a dialog is finished once, and the closing signal goes out before resolving lets the
  // install begin.
  Completion<std::optional<SkillFileSelection>> dialog = *upload_;
  upload_.reset();
  emit uploadDialogClosing();
  dialog.resolve(std::move(selection));
}

void SkillCentreController::dropUploadItems(const QVariantList& urls) {
  if (urls.isEmpty() || !upload_) return;
  const QVariant first = urls.first();
  const QUrl url = first.canConvert<QUrl>() ? first.toUrl() : QUrl(first.toString());
  const QString path = url.isLocalFile() ? url.toLocalFile() : first.toString();
  finishUpload(SkillFileSelection{path, droppedItemName(path)});
}

void SkillCentreController::dismissUpload() { finishUpload(std::nullopt); }

void SkillCentreController::pickUploadFile() { startDetached(openUploadPicker()); }

QCoro::Task<void> SkillCentreController::openUploadPicker() {
  if (uploadPicking_ || !upload_) co_return;
  QPointer<SkillCentreController> self(this);
  // This copy stays tied to the dialog that opened the picker. While the picker is up, that dialog
  // can be finished by a drop or dismissed, and upload_ may already belong to a new one. isSettled
  // on the copy shows this, and the late pick and the picking flag are then left alone.
  const Completion<std::optional<SkillFileSelection>> dialog = *upload_;
  FilePicker& picker = ports_.picker;
  uploadPicking_ = true;
  emit uploadPickingChanged();
  OpenFilesRequest request;
  request.title = QStringLiteral("上传技能");
  request.nameFilters = {QStringLiteral("技能文件 (*.md *.zip)")};
  request.multiple = false;
  QStringList files;
  try {
    files = co_await picker.openFiles(request);
  } catch (...) {
    if (self && !dialog.isSettled()) {
      uploadPicking_ = false;
      emit uploadPickingChanged();
    }
    throw;
  }
  if (!self || dialog.isSettled()) co_return;
  uploadPicking_ = false;
  emit uploadPickingChanged();
  // value(0) gives an empty string for an empty list, so a picker closed without a choice leaves
  // the dialog open.
  const QString path = files.value(0).trimmed();
  if (!path.isEmpty()) finishUpload(SkillFileSelection{path, QFileInfo(path).fileName()});
}

QCoro::Task<void> SkillCentreController::doInstallFile(QString path, QString name) {
  QPointer<SkillCentreController> self(this);
  const std::shared_ptr<SkillCentreBackend> backend = ports_.backend;
  const QString displayName = co_await backend->resolveSkillDisplayNameForInstall(name, path);
  if (!self) co_return;
  // Timing starts after the display name is resolved, so the tracked duration leaves that lookup
  // out.
  const Ports ports = ports_;
  const std::chrono::milliseconds start = ports.clock.steadyTime();
  bool success = false;
  std::optional<QString> reason;
  std::exception_ptr error;
  try {
    const QString lowerName = name.toLower();
    const bool markdown = lowerName.endsWith(QLatin1String(".md"));
    const bool zip = lowerName.endsWith(QLatin1String(".zip"));
    SkillCentreBackend::Failure result;
    bool attempted = true;
    // The directory test comes first, so a folder called tools.zip is installed as a folder. For
    // files the lower-cased name decides: A.ZIP passes as a zip, and a name with another ending is
    // refused without asking the installer.
    if (QFileInfo(path).isDir()) {
      result = co_await backend->installSkillFromDirectory(path);
    } else if (!markdown && !zip) {
      reason = QStringLiteral("不支持的文件类型");
      attempted = false;
    } else {
      if (zip) {
        const std::optional<ZipSkillPrecheckResult> precheck = co_await backend->precheckZipFromPickerFile(path);
        if (!self) {
          attempted = false;
        } else if (precheck && !precheck->ok) {
          // Only a result that says not ok stops the install; without a result the flow goes on to
          // the installer.
          reason = precheck->message.isEmpty() ? QStringLiteral("zip 预检失败") : precheck->message;
          attempted = false;
        }
      }
      if (attempted) result = co_await backend->installFromPickerFile(path);
    }
    if (attempted && self) {
      if (result) {
        reason = *result;
      } else {
        success = true;
        co_await syncSkillListsWithDiskAndRemote();
      }
    }
  } catch (...) {
    error = std::current_exception();
    reason = failureReason(errorText(error));
  }
  // The dialog has closed: without a word here a refused file would look as if nothing had happened.
  const QString failure = error ? errorText(error) : reason.value_or(QString());
  if (!success && self && !failure.isEmpty()) {
    ports.messages.show(QStringLiteral("添加技能失败：") + failure, MessageBarService::kDefaultDuration);
  }
  trackInstallResult(ports.tracker, error, (ports.clock.steadyTime() - start).count(), reason, success, displayName);
}

}  // namespace dorvane
