#pragma once

// The skill centre page: the installed skills with their switches, the store's skills that are not installed, the
// detail view of an installed skill, the preview of a store skill, installs and updates from the store, local
// additions through the upload dialog, opening a skill's folder and uninstalling. The page (SkillCentreScreen.qml)
// shows this controller's state and forwards input to it; the page's lifetime is the controller's, so every step
// after a wait checks that the controller is still there.
//
// Dialogs the page shows for it: the uninstall confirmation (uninstallConfirmRequested -> answerUninstall) and the
// upload dialog (uploadDialogRequested -> dropUploadItems / pickUploadFile / dismissUpload; uploadDialogClosing
// tells the page to close it).
#include <exception>
#include <memory>
#include <optional>

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include "common/completion.h"
#include "navigation/navigation_item.h"
#include "skills/centre/skill_centre_rules.h"
#include "skills/centre/skill_entry.h"
#include "skills/centre/skill_centre_backend.h"
#include "skills/store/store_skill_records.h"

namespace dorvane {

class Clock;
class EventTracker;
class FilePicker;
class FrameScheduler;
class MessageBarService;
class UrlOpener;

// What the upload dialog closes with: the picked or dropped item's path and its name.
struct SkillFileSelection {
  QString path;
  QString name;
};

class SkillCentreController : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the main navigation")
  Q_PROPERTY(bool mainLoading READ mainLoading NOTIFY listsChanged)
  Q_PROPERTY(bool storeLoading READ storeLoading NOTIFY listsChanged)
  Q_PROPERTY(QString storeError READ storeError NOTIFY listsChanged)
  Q_PROPERTY(bool hasStoreError READ hasStoreError NOTIFY listsChanged)
  Q_PROPERTY(QVariantList installedEntries READ installedEntriesVariant NOTIFY listsChanged)
  Q_PROPERTY(QVariantList uninstalledStoreItems READ uninstalledStoreItemsVariant NOTIFY listsChanged)
  Q_PROPERTY(QStringList downloadingIds READ downloadingIds NOTIFY busyChanged)
  Q_PROPERTY(QStringList togglingIds READ togglingIds NOTIFY busyChanged)
  Q_PROPERTY(bool hasSelection READ hasSelection NOTIFY selectionChanged)
  Q_PROPERTY(QVariantMap selectedEntry READ selectedEntryVariant NOTIFY selectionChanged)
  Q_PROPERTY(bool detailContentReady READ detailContentReady NOTIFY selectionChanged)
  Q_PROPERTY(bool updateAvailable READ updateAvailable NOTIFY selectionChanged)
  Q_PROPERTY(bool updating READ updating NOTIFY selectionChanged)
  Q_PROPERTY(bool hasPreview READ hasPreview NOTIFY previewChanged)
  Q_PROPERTY(bool previewLoading READ previewLoading NOTIFY previewChanged)
  Q_PROPERTY(QString previewError READ previewError NOTIFY previewChanged)
  // The preview ended without content: the error view shows, with previewFailureText.
  Q_PROPERTY(bool previewFailed READ previewFailed NOTIFY previewChanged)
  Q_PROPERTY(QString previewFailureText READ previewFailureText NOTIFY previewChanged)
  Q_PROPERTY(bool hasPreviewEntry READ hasPreviewEntry NOTIFY previewChanged)
  Q_PROPERTY(QVariantMap previewEntry READ previewEntryVariant NOTIFY previewChanged)
  Q_PROPERTY(bool previewContentReady READ previewContentReady NOTIFY previewChanged)
  Q_PROPERTY(bool uploadPicking READ uploadPicking NOTIFY uploadPickingChanged)

 public:
  struct Ports {
    Clock& clock;
    FrameScheduler& frames;
    MessageBarService& messages;
    UrlOpener& opener;
    FilePicker& picker;
    EventTracker& tracker;
    // The store, the engine's registrations and the library; shared with the flows under way, which may
    // outlive the page.
    std::shared_ptr<SkillCentreBackend> backend;
  };

  static constexpr char kPageName[] = "vellomir_skill_store_entry";

  explicit SkillCentreController(Ports ports, QObject* parent = nullptr);
  ~SkillCentreController() override;

  // The navigation item the main window shows, handed on every change (the first call is the page's start): the
  // page view is tracked each time the item turns to skillStore, and the lists load on the first such occasion.
  void setNavigationItem(NavigationItem item);

  // ---- the routines (each awaitable; the QML entry points below start them)
  // Lists the library, registers it with the engine, reads the switches, then fetches the store list. A failure
  // of the installed part is passed on (the store part then does not run).
  QCoro::Task<void> syncSkillListsWithDiskAndRemote(bool skipMainLoading = false);
  QCoro::Task<void> openStoreSkillPreview(StoreSkillItem item);
  QCoro::Task<void> setSkillEnabled(SkillEntry entry, bool enabled);
  QCoro::Task<void> downloadStoreSkill(StoreSkillItem item);
  QCoro::Task<void> confirmAndUninstallSkill(SkillEntry entry);
  QCoro::Task<void> onAddSkill();
  QCoro::Task<void> doInstallFile(QString path, QString name);
  QCoro::Task<void> openUploadPicker();
  QCoro::Task<void> openInstalledSkillFolder(SkillEntry entry);

  // ---- what the page's controls call
  Q_INVOKABLE void refresh();
  Q_INVOKABLE void openInstalled(const QString& id);
  Q_INVOKABLE void closeInstalled();
  Q_INVOKABLE void openStorePreview(const QString& skillId);
  Q_INVOKABLE void closeStorePreview();
  Q_INVOKABLE void toggleSkill(const QString& id);
  Q_INVOKABLE void downloadStoreSkill(const QString& skillId);
  Q_INVOKABLE void updateSelected();
  Q_INVOKABLE void openSelectedFolder();
  Q_INVOKABLE void uninstallSelected();
  Q_INVOKABLE void addSkill();
  Q_INVOKABLE void answerUninstall(bool confirmed);
  // The upload dialog: a drop (file URLs), the file-open panel, or a close without a selection.
  Q_INVOKABLE void dropUploadItems(const QVariantList& urls);
  Q_INVOKABLE void pickUploadFile();
  Q_INVOKABLE void dismissUpload();

  // ---- state
  bool mainLoading() const { return mainLoading_; }
  bool storeLoading() const { return storeLoading_; }
  QString storeError() const { return storeError_.value_or(QString()); }
  bool hasStoreError() const { return storeError_.has_value(); }
  const QList<SkillEntry>& installedEntries() const { return installedEntries_; }
  const QList<StoreSkillItem>& storeItems() const { return storeItems_; }
  QList<StoreSkillItem> uninstalledStoreItems() const;
  QStringList downloadingIds() const { return QStringList(downloadingIds_.cbegin(), downloadingIds_.cend()); }
  QStringList togglingIds() const { return QStringList(togglingIds_.cbegin(), togglingIds_.cend()); }
  bool hasSelection() const { return selectedEntry_.has_value(); }
  const std::optional<SkillEntry>& selectedEntry() const { return selectedEntry_; }
  bool detailContentReady() const { return detailContentReady_; }
  // The store item of the selected entry when the store has a newer version.
  std::optional<StoreSkillItem> availableUpdate() const;
  bool updateAvailable() const { return availableUpdate().has_value(); }
  bool updating() const;
  bool hasPreview() const { return previewItem_.has_value(); }
  const std::optional<StoreSkillItem>& previewItem() const { return previewItem_; }
  bool previewLoading() const { return previewLoading_; }
  QString previewError() const { return previewError_.value_or(QString()); }
  bool previewFailed() const { return previewItem_ && !previewLoading_ && !previewEntry_; }
  // "加载详情失败：" and the error's text, or only "加载详情失败" when the error came without one.
  QString previewFailureText() const;
  bool hasPreviewEntry() const { return previewEntry_.has_value(); }
  const std::optional<SkillEntry>& previewEntry() const { return previewEntry_; }
  bool previewContentReady() const { return previewContentReady_; }
  bool uploadPicking() const { return uploadPicking_; }
  bool uploadDialogOpen() const { return upload_.has_value(); }
  bool uninstallConfirmOpen() const { return uninstallConfirm_.has_value(); }

  // The failure reason of an error's text as tracking records it.
  static QString failureReason(const QString& errorText);

 signals:
  void listsChanged();
  void busyChanged();
  void selectionChanged();
  void previewChanged();
  void uploadPickingChanged();
  // The confirmation "确定卸载技能「name」吗？…"; the page answers with answerUninstall.
  void uninstallConfirmRequested(const QString& title, const QString& message);
  void uploadDialogRequested();
  // The upload dialog has its answer (or the page's state went): the page closes it.
  void uploadDialogClosing();

 private:
  QVariantList installedEntriesVariant() const;
  QVariantList uninstalledStoreItemsVariant() const;
  QVariantMap selectedEntryVariant() const { return selectedEntry_ ? selectedEntry_->toVariant() : QVariantMap(); }
  QVariantMap previewEntryVariant() const { return previewEntry_ ? previewEntry_->toVariant() : QVariantMap(); }

  void trackPageView();
  void trackSkillDetailView(const QString& name);
  // "vellomir_skill_store_install_result", and the system exception of a failed attempt.
  static void trackInstallResult(EventTracker& tracker, std::exception_ptr error, qint64 durationMs,
                                 const std::optional<QString>& reason, bool success, const QString& name);
  void setDownloading(const QString& skillId, bool on);
  void setToggling(const QString& id, bool on);
  void finishUpload(std::optional<SkillFileSelection> selection);
  std::optional<SkillEntry> installedEntry(const QString& id) const;
  std::optional<StoreSkillItem> storeItem(const QString& skillId) const;

  Ports ports_;
  std::optional<NavigationItem> navigationItem_;
  bool firstLoadStarted_ = false;

  QList<SkillEntry> installedEntries_;
  InstalledSkillKeys installedKeys_;
  QList<StoreSkillItem> storeItems_;
  bool storeLoading_ = false;
  std::optional<QString> storeError_;
  bool mainLoading_ = true;
  QSet<QString> downloadingIds_;
  QSet<QString> togglingIds_;

  std::optional<SkillEntry> selectedEntry_;
  bool detailContentReady_ = false;
  quint64 detailToken_ = 0;

  std::optional<StoreSkillItem> previewItem_;
  std::optional<SkillEntry> previewEntry_;
  bool previewLoading_ = false;
  std::optional<QString> previewError_;
  bool previewContentReady_ = false;
  quint64 previewToken_ = 0;

  std::optional<Completion<bool>> uninstallConfirm_;
  std::optional<Completion<std::optional<SkillFileSelection>>> upload_;
  bool uploadPicking_ = false;
};

}  // namespace dorvane
