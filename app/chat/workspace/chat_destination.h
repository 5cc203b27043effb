#pragma once

// The chat destination of the main screen, put together: the workspace host bound to the shared holders, the
// kept chat screens with everything they share (model list, suggestions, expert and case holders, the platform
// adapters), and what the application gives them as functions. The main screen shows it through
// ChatWorkspaceHostView (`host`, `screens`,
// `caseGuide`: what the case chat shows while no case is selected).
#include <functional>
#include <memory>
#include <optional>

#include <QMap>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include "cases/dialog/case_draft.h"
#include "chat/core/chat_platform_ports.h"
#include "chat/screen/chat_screen.h"

namespace dorvane {

class CardServices;
class CaseHolders;
class CasesNotifier;
class ChatInputDraftsStoreAdapter;
class ChatScreenRegistry;
class ChatServices;
class ChatWorkspaceHostBinding;
class Clipboard;
class Clock;
class CronSessionWorkspaceDirs;
class EmptyCaseGuideController;
class EventTracker;
class ExpertHolders;
class ExpertRoleSource;
class FilePicker;
class FrameScheduler;
class HeldChatCaseContext;
class MessageBarService;
class NavigationState;
class Preferences;
class Request;
class RightSidebarState;
class SessionWorkspaceDir;
class SessionWorkspaceDirBinding;
class WorkspaceFiles;
class UrlOpener;

class ChatDestination : public QObject {
  Q_OBJECT
  Q_PROPERTY(QObject* host READ hostObject CONSTANT)
  Q_PROPERTY(QObject* screens READ screensObject CONSTANT)
  Q_PROPERTY(QObject* caseGuide READ caseGuideObject CONSTANT)
  // What the result cards and the right sidebar share.
  Q_PROPERTY(QObject* cards READ cardsObject CONSTANT)

 public:
  struct Options {
    ChatServices& chat;
    NavigationState& navigation;
    CaseHolders& cases;
    CasesNotifier& casesNotifier;
    FrameScheduler& frames;
    Clock& clock;
    Preferences& preferences;
    FilePicker& files;
    Clipboard& clipboard;
    UrlOpener& opener;  // links of replies and tool views
    MessageBarService& messages;
    ExpertHolders& experts;   // the expert list, the recent experts and the hand-over to the home draft
    ExpertRoleSource& roles;  // the experts' role files
    EventTracker* tracker = nullptr;
    Request* request = nullptr;  // the result cards' detail requests
    std::function<std::optional<QString>()> runtimeModelRef = nullptr;
    std::function<QMap<QString, QString>()> thinkingLevels = nullptr;
    std::function<QCoro::Task<bool>(QString, QString)> setThinkingLevel = nullptr;
    std::function<QCoro::Task<QStringList>()> recommendedQuestions = nullptr;
    std::function<void()> triggerUnauthorized = nullptr;
    std::function<QCoro::Task<bool>(bool member)> pointsTip = nullptr;
    std::function<void()> openMemberPurchasePage = nullptr;
    std::function<QCoro::Task<bool>()> confirmReplay = nullptr;  // the replay's confirmation
    // The case form for a new case (the empty-case guide's button); the guide is made only with it and a tracker.
    std::function<QCoro::Task<std::optional<CaseDraft>>()> showCaseDialog = nullptr;
  };

  explicit ChatDestination(Options options, QObject* parent = nullptr);
  ~ChatDestination() override;

  QObject* hostObject() const;
  QObject* screensObject() const;
  QObject* caseGuideObject() const;
  QObject* cardsObject() const;
  CardServices& cards() { return *cards_; }
  RightSidebarState& rightSidebar() { return *rightSidebar_; }
  SessionWorkspaceDir& sessionWorkspaceDir() { return *workspaceDir_; }
  // The working folders of automation runs; the automation screen records a run's folder here.
  CronSessionWorkspaceDirs& cronSessionWorkspaceDirs() { return *cronDirs_; }
  EmptyCaseGuideController* caseGuide() const { return caseGuide_.get(); }
  ChatScreenRegistry& screens() { return *screens_; }
  // The expert hand-off to the home draft.
  ExpertHolders& experts() { return options_.experts; }

  // The stored thinking levels (read through `thinkingLevels`) changed: every kept screen shows them again.
  void thinkingLevelsChanged();

 private:
  ChatScreen::Deps screenDeps();
  // What the application's holders announce reaches the host and every kept screen.
  void connectHolders();
  void makeCaseGuide();
  void makeCardServices();

  Options options_;
  ChatFilePicker picker_;
  ChatClipboard clipboard_;
  ChatModelCache models_;
  DraftSuggestionCache suggestions_;
  std::unique_ptr<RightSidebarState> rightSidebar_;
  std::unique_ptr<ChatInputDraftsStoreAdapter> drafts_;
  std::unique_ptr<HeldChatCaseContext> caseContext_;
  std::unique_ptr<CronSessionWorkspaceDirs> cronDirs_;
  std::unique_ptr<SessionWorkspaceDir> workspaceDir_;
  std::unique_ptr<SessionWorkspaceDirBinding> workspaceDirBinding_;
  std::unique_ptr<WorkspaceFiles> files_;
  std::unique_ptr<CardServices> cards_;
  std::unique_ptr<ChatWorkspaceHostBinding> binding_;
  std::unique_ptr<ChatScreenRegistry> screens_;
  std::unique_ptr<EmptyCaseGuideController> caseGuide_;
};

}  // namespace dorvane
