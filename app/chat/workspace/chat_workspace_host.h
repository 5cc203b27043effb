#pragma once

// The chat destination's model: one kept screen per conversation opened since it was created, the home draft
// among them, which one is shown, and how a draft's screen moves under its new session id without being
// recreated. It reads the shared holders through HostInputs (the binding in chat_workspace_host_binding
// gathers them) and writes back only through its Ports, so its rules are tested without a screen.
#include <functional>
#include <optional>
#include <vector>

#include <QAbstractListModel>
#include <QList>
#include <QSet>
#include <QString>

#include "navigation/navigation_item.h"

namespace dorvane {

class FrameScheduler;

// Trimmed; empty and the old per-case draft form ("__draft__:case:…") become "__draft__".
QString normalizeChatSessionRef(const QString& ref);

struct ChatScreenEntry {
  int viewKey = 0;  // the screen's identity; unique within the host
  QString sessionRef;
  QString controllerRef;
  bool isDraft = false;
  bool operator==(const ChatScreenEntry&) const = default;
};

class ChatWorkspaceHost : public QAbstractListModel {
  Q_OBJECT
  Q_PROPERTY(QString activeSessionRef READ activeSessionRef NOTIFY activeChanged)
  Q_PROPERTY(int activeViewKey READ activeViewKey NOTIFY activeChanged)
  Q_PROPERTY(bool showsEmptyCaseGuide READ showsEmptyCaseGuide NOTIFY showsEmptyCaseGuideChanged)

 public:
  // The holder values one rebuild reads.
  struct HostInputs {
    NavigationItem navigation = NavigationItem::chat;
    std::optional<QString> selectedCaseId;
    QString sessionKey = QStringLiteral("__draft__");
    QSet<QString> taskSessions;
    QSet<QString> streamingSessions;
    std::optional<QList<QString>> engineSessionIds;  // none while loading or failed
  };
  // What the host writes; each may be left empty in a test.
  struct Ports {
    std::function<void(const QString& key)> writeSessionKey;
    std::function<void()> dropHomeDraftInput;
    std::function<void()> loadInputDrafts;
    std::function<void()> markSessionListStale;
    std::function<void()> resetRightSidebar;
    std::function<void(const QString& page)> trackPage;
    std::function<HostInputs()> readInputs;
  };

  enum Role { ViewKeyRole = Qt::UserRole + 1, SessionRefRole, ControllerRefRole, IsDraftRole, IsActiveRole };

  ChatWorkspaceHost(Ports ports, FrameScheduler& frames, QObject* parent = nullptr);

  // Creation steps 1–6 with the holders' values now.
  void start();
  // A group of holder writes has ended: read them all once.
  void rebuild();
  // Per-write listeners.
  void onSessionKeyChanged(const std::optional<QString>& previous, const QString& next);
  void onNavigationChanged(NavigationItem destination);
  // Task sessions were released: the next rebuild drops their screens unless they still run.
  void onTaskSessionsRecycled() { recyclePending_ = true; }
  // After the next frame, while shown: a fresh draft screen replaces the home draft's and is shown.
  void startFreshDraft();
  // A screen's controller created the session of a draft, or the engine answered with another id.
  Q_INVOKABLE void handleSessionPromoted(const QString& previousRef, const QString& newId);
  // The host stops being shown (its delayed steps then do nothing).
  void setShown(bool shown) { shown_ = shown; }

  const QString& activeSessionRef() const { return activeRef_; }
  int activeViewKey() const;
  bool showsEmptyCaseGuide() const { return emptyCaseGuide_; }
  int draftCounter() const { return draftCounter_; }
  // In map order (insertion order; promotion moves an entry to the end).
  std::vector<ChatScreenEntry> entries() const;
  std::optional<ChatScreenEntry> entryFor(const QString& sessionRef) const;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

 signals:
  void activeChanged();
  void showsEmptyCaseGuideChanged();

 private:
  struct Slot {
    QString mapKey;
    ChatScreenEntry entry;
  };

  QString nextDraftControllerRef();
  void ensureEntry(const QString& ref);
  void ensureDraftEntry();
  void switchToSession(const QString& ref);
  void switchToFreshDraft();
  void cleanupDeletedSessions(const QList<QString>& engineSessions, const HostInputs& inputs);
  void cleanupRecycledTaskSessions(const HostInputs& inputs);
  void syncTaskSessionEntries(const HostInputs& inputs);
  void trackChatPageIfNeeded(NavigationItem destination);
  void setActive(const QString& ref);

  // Model rows stay in creation order so a promoted screen keeps its delegate; map order is kept apart.
  int rowOfKey(const QString& mapKey) const;
  void addSlot(const QString& mapKey, ChatScreenEntry entry);
  void removeRow(int row);
  void replaceSlot(int row, const QString& mapKey, ChatScreenEntry entry);
  void refreshActiveRoles();

  Ports ports_;
  FrameScheduler& frames_;
  std::vector<Slot> rows_;
  QList<QString> mapOrder_;
  QString activeRef_;
  int draftCounter_ = 0;
  int nextViewKey_ = 1;
  bool recyclePending_ = false;
  QSet<QString> knownTaskSessions_;
  bool chatPageTracked_ = false;
  bool caseTaskPageTracked_ = false;
  bool emptyCaseGuide_ = false;
  bool shown_ = true;
};

}  // namespace dorvane
