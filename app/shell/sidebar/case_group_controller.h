#pragma once

// The sidebar's case section: its rows, its own state (collapsed, creating, the cases and conversations with an
// action under way) and every action on cases and their conversations. Its state starts afresh each time the
// section is shown; a flow that outlives the showing it started in (or the controller) still finishes its engine
// and store calls but writes no view state and skips the steps that need the section. Every outcome is reported
// through tracking, none is shown to the user.
//
//   group.toggleCase("case_1");          // the row's tap
//   group.createCase();                  // "新建案件": dialog, create, select
#include <functional>
#include <optional>

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include "cases/case_holders.h"
#include "cases/dialog/case_draft.h"
#include "shell/sidebar/case_group_model.h"

namespace dorvane {

class ChatHistoryLists;
class ChatHolders;
class ChatSessionSummariesNotifier;
class Clock;
class EngineClient;
class EventTracker;
class FrameScheduler;
class NavigationState;
class ShellDialogs;

class CaseGroupController : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the sidebar")
  Q_PROPERTY(bool collapsed READ collapsed NOTIFY collapsedChanged)
  Q_PROPERTY(bool creating READ creating NOTIFY creatingChanged)
  Q_PROPERTY(dorvane::CaseGroupModel* rows READ rows CONSTANT)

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
    FrameScheduler& frames;
    Clock& clock;
    // The application's tracked creation of a case (form, store, selection, result): the new case's id, or none.
    // It selects the new case only while `selectWhile` answers true.
    std::function<QCoro::Task<std::optional<QString>>(std::function<bool()> selectWhile)> createCase{};
    // The case form filled with a case: the edited draft, or none when it was closed.
    std::function<QCoro::Task<std::optional<CaseDraft>>(CaseDraft initial)> showEditDialog{};
    // The store's operations; each publishes the new case list and fails with the store's error.
    std::function<QCoro::Task<void>(CaseInfo)> saveCase{};  // the case's update time becomes now
    std::function<QCoro::Task<void>(QString caseId)> deleteCase{};
    std::function<QCoro::Task<void>(QString caseId, QString sessionId)> removeSession{};
    // Stops the knowledge-index client of a case folder.
    std::function<QCoro::Task<void>(QString folder)> stopKnowledgeIndex{};
  };

  // Room below the "更多" button under which its menu opens upwards, and the menu panel's size.
  static constexpr double kMenuMinRoomBelow = 96;
  static constexpr double kMenuPanelWidth = 171;
  static constexpr double kMenuPanelHeight = 92;  // two items of 40, 4 apart, 4 inside the card's edges

  explicit CaseGroupController(Services services, QObject* parent = nullptr);

  // The sidebar shows the section (the case list is not empty) or removes it. Showing starts it afresh:
  // expanded, nothing busy, not creating, the default expansion not yet applied.
  void setShown(bool shown);
  bool isShown() const { return shown_; }

  bool collapsed() const { return collapsed_; }
  bool creating() const { return creating_; }
  CaseGroupModel* rows() { return &rows_; }
  bool isCaseBusy(const QString& caseId) const { return busyCases_.contains(caseId); }
  bool isSessionBusy(const QString& sessionId) const { return busySessions_.contains(sessionId); }

  // Whether the menu of a button `buttonHeight` high with its top at `buttonTop` opens upwards in an overlay
  // `overlayHeight` high: with both sizes known, when less than 96 pixels are left below the button.
  Q_INVOKABLE static bool menuOpensUpwards(double overlayHeight, double buttonTop, double buttonHeight);
  // The panel's top-left corner in the overlay: its right edge 28 right of the button's, 4 below the button
  // (or, upwards, its bottom 4 above the button's top).
  Q_INVOKABLE static QPointF menuPanelPosition(const QRectF& button, bool upwards);

  Q_INVOKABLE void toggleCollapsed();
  Q_INVOKABLE void toggleCase(const QString& caseId);
  // The new-conversation button: selects the case (tracking a switch to another case).
  Q_INVOKABLE void newConversation(const QString& caseId) { selectCase(caseId, true); }
  Q_INVOKABLE void openConversation(const QString& caseId, const QString& sessionId);
  // The menu's choices; ignored while the case is busy.
  Q_INVOKABLE void requestEdit(const QString& caseId);
  Q_INVOKABLE void requestDelete(const QString& caseId);
  Q_INVOKABLE void requestRenameSession(const QString& sessionId) { renameSession(sessionId); }
  Q_INVOKABLE void requestDeleteSession(const QString& caseId, const QString& sessionId) {
    deleteSession(caseId, sessionId);
  }
  Q_INVOKABLE void requestCreate() { createCase(); }

  void selectCase(const QString& caseId, bool trackSwitch);
  QCoro::Task<void> createCase();
  QCoro::Task<void> editCase(QString caseId);
  QCoro::Task<void> deleteCase(QString caseId);
  QCoro::Task<void> deleteSession(QString caseId, QString sessionId);
  QCoro::Task<void> renameSession(QString sessionId);

 signals:
  void collapsedChanged();
  void creatingChanged();

 private:
  // One showing of the section, as a flow holds it: still shown while the controller lives and shows the
  // section it started in.
  class Showing {
   public:
    explicit Showing(CaseGroupController* group) : group_(group), generation_(group->generation_) {}
    bool shown() const { return group_ && group_->shown_ && group_->generation_ == generation_; }
    CaseGroupController* operator->() const { return group_.data(); }

   private:
    QPointer<CaseGroupController> group_;
    int generation_;
  };

  static QCoro::Task<void> runCreate(Showing self, Services services);
  static QCoro::Task<void> runEdit(Showing self, Services services, CaseInfo info);
  static QCoro::Task<void> runDelete(Showing self, Services services, CaseInfo info);
  static QCoro::Task<void> runDeleteSession(Showing self, Services services, QString caseId, QString sessionId);
  static QCoro::Task<void> runRenameSession(Showing self, Services services, QString sessionId, QString label,
                                            QString title);

  void refreshRows();
  void applyDefaultExpansion();
  void setCreating(bool creating);

  Services services_;
  CaseGroupModel rows_;
  bool shown_ = false;
  int generation_ = 0;
  bool collapsed_ = false;
  bool creating_ = false;
  bool defaultExpansionApplied_ = false;
  QSet<QString> busyCases_;
  QSet<QString> busySessions_;
};

}  // namespace dorvane
