#pragma once

// The sidebar's rules: which entry and which history row count as selected, the row markers, and what each
// choice writes, in a fixed order, to the shared holders the main screen and the chat workspace react to.
// Deleting, renaming and adding the first case wait on dialogs; each checks afterwards that the sidebar is
// still there.
#include <functional>
#include <optional>

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include "chat/core/chat_history_lists.h"
#include "navigation/navigation_item.h"
#include "shell/sidebar/case_group_controller.h"
#include "shell/sidebar/sidebar_history_model.h"

namespace dorvane {

class CaseHolders;
class ChatHistoryLists;
class ChatHolders;
class ChatSessionSummariesNotifier;
class EngineClient;
class EventTracker;
class NavigationState;
class ShellDialogs;

class SidebarController : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the main screen")
  Q_PROPERTY(int currentItem READ currentIndex NOTIFY selectionChanged)
  Q_PROPERTY(bool expertSkillsSelected READ expertSkillsSelected NOTIFY selectionChanged)
  Q_PROPERTY(bool hasCases READ hasCases NOTIFY hasCasesChanged)
  Q_PROPERTY(bool historyVisible READ historyVisible NOTIFY historyVisibleChanged)
  Q_PROPERTY(bool historyCollapsed READ historyCollapsed NOTIFY historyCollapsedChanged)
  Q_PROPERTY(dorvane::SidebarHistoryModel* history READ history CONSTANT)
  // The case section (shown while the case list is not empty); null when the sidebar has none.
  Q_PROPERTY(dorvane::CaseGroupController* caseGroup READ caseGroup CONSTANT)

 public:
  struct Services {
    NavigationState& navigation;
    ChatHolders& chat;
    CaseHolders& cases;
    ChatHistoryLists& historyLists;
    ChatSessionSummariesNotifier& summaries;
    EngineClient& engine;
    EventTracker& tracker;
    ShellDialogs& dialogs;
    // Opens the case dialog for a new case and creates it: the new case's id, or none when cancelled; throws
    // when the case could not be stored (createCaseFromDialog).
    std::function<QCoro::Task<std::optional<QString>>()> createCase;
    // Makes the case section (null: the sidebar has none).
    std::function<CaseGroupController*(QObject* parent)> makeCaseGroup = nullptr;
    // The time relative texts are measured against.
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };
  };

  explicit SidebarController(Services services, QObject* parent = nullptr);

  int currentIndex() const;
  bool expertSkillsSelected() const;
  bool hasCases() const;
  // The title shows while the list has a value that is not empty; a failed refresh keeps the previous value
  // (and the title) but shows no rows.
  bool historyVisible() const { return historyVisible_; }
  bool historyCollapsed() const;
  SidebarHistoryModel* history() { return &history_; }
  CaseGroupController* caseGroup() const { return caseGroup_; }

  // Whether an entry is highlighted: `chat` only for the draft (an opened conversation highlights its row),
  // `caseChat` only while no case is selected (else the case group highlights the case).
  static bool isNavigationItemSelected(NavigationItem item, NavigationItem current, const QString& sessionKey,
                                       const std::optional<QString>& selectedCaseId);
  Q_INVOKABLE bool isItemSelected(int item) const;
  // An entry's label and its glyph in the icon font (the selected one while highlighted).
  Q_INVOKABLE static QString itemLabel(int item);
  Q_INVOKABLE static int itemIcon(int item, bool selected);

  // The "专家·技能" submenu's top edge in the overlay: level with the entry, or ending 4 pixels above it when
  // fewer than 178 pixels are left below the entry's top.
  static constexpr double kSubmenuHeight = 174;
  Q_INVOKABLE static double submenuY(double entryTop, double overlayHeight);

  // A sidebar entry or a "专家·技能" submenu item.
  Q_INVOKABLE void selectItem(int item);
  Q_INVOKABLE void openHistoryRow(const QString& sessionId);
  Q_INVOKABLE void toggleHistory();
  QCoro::Task<void> deleteSession(QString sessionId);
  QCoro::Task<void> renameSession(QString sessionId);
  QCoro::Task<void> addFirstCase();
  Q_INVOKABLE void requestDelete(const QString& sessionId) { deleteSession(sessionId); }
  Q_INVOKABLE void requestRename(const QString& sessionId) { renameSession(sessionId); }
  // A failed creation is not caught here: it goes to the application's handling of uncaught errors.
  Q_INVOKABLE void requestAddFirstCase();

 signals:
  void selectionChanged();
  void hasCasesChanged();
  void historyVisibleChanged();
  void historyCollapsedChanged();

 private:
  void refreshRows();
  void followCases();
  void selectionMayHaveChanged();
  std::optional<ChatHistorySession> historySession(const QString& sessionId) const;
  void trackHistory(const char* event, const QString& sessionId, nlohmann::ordered_json extra = nlohmann::ordered_json::object());

  Services services_;
  SidebarHistoryModel history_;
  bool historyVisible_ = false;
  CaseGroupController* caseGroup_ = nullptr;  // a child
};

}  // namespace dorvane
