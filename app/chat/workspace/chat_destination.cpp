/*
 * Assembles the chat area of the application and keeps it alive: the host binding, the registry of
 * screens, the card services with the right sidebar, and the optional guide for an empty case. The
 * constructor builds them in dependency order, and the screens receive pointers and callbacks into
 * the rest through one set of dependencies. Afterwards, changes in the shared holders are passed
 * on to the screens by signal connections. The services in the options are mostly held by
 * reference, so they have to outlive this object, and the destructor takes the screens down before
 * the objects they point to.
 */
#include "chat/workspace/chat_destination.h"

#include <QDir>

#include "backend/local_paths.h"
#include "backend/preferences.h"
#include "cards/card_services.h"
#include "cards/cron_session_workspace_dirs.h"
#include "cards/files/workspace_files.h"
#include "cards/right_sidebar_state.h"
#include "cards/session_workspace_dir.h"
#include "cases/case_holders.h"
#include "cases/cases_notifier.h"
#include "chat/screen/chat_screen_registry.h"
#include "chat/screen/chat_screen_rules.h"
#include "conversation/chat_texts.h"
#include "chat/core/chat_services.h"
#include "chat/core/held_chat_case_context.h"
#include "chat/workspace/chat_workspace_host_binding.h"
#include "chat/workspace/empty_case_guide.h"
#include "chat/workspace/session_workspace_dir_binding.h"
#include "backend/event_tracker.h"
#include "common/uncaught_errors.h"
#include "account/experts/expert_holders.h"
#include "account/experts/expert_role_source.h"

namespace dorvane {
namespace {

// The id is taken by value, so the coroutine owns it while the write is pending. The preferences
// are only pointed to and have to outlive the write.
QCoro::Task<void> storeSelectedModel(Preferences* preferences, QString id) {
  auto storing = preferences->setString(QStringLiteral("sorvell_selected_model_id"), std::move(id));
  co_await storing;
}

// Takes the place of the suggestion source when the options have none, so the screens can call it
// without a check.
QCoro::Task<QStringList> noQuestions() { co_return QStringList(); }

}  // namespace

// The order of the body matters: screenDeps() takes pointers to the card services and the working
// folder, the registry and the guide need the binding's host, and connectHolders() needs the
// registry.
ChatDestination::ChatDestination(Options options, QObject* parent)
    : QObject(parent), options_(std::move(options)), picker_(options_.files), clipboard_(options_.clipboard),
      rightSidebar_(std::make_unique<RightSidebarState>()),
      drafts_(std::make_unique<ChatInputDraftsStoreAdapter>(options_.chat.drafts())),
      caseContext_(std::make_unique<HeldChatCaseContext>(options_.cases, options_.chat.holders(),
                                                         &options_.chat.historyLists())) {
  ChatServices& chat = options_.chat;
  makeCardServices();
  binding_ = std::make_unique<ChatWorkspaceHostBinding>(
      ChatWorkspaceHostBinding::Sources{
          .chat = &chat.holders(),
          .navigation = &options_.navigation,
          .lists = &chat.historyLists(),
          .cases = &options_.cases,
          .drafts = &chat.drafts(),
          .rightSidebar = rightSidebar_.get(),
          .tracker = options_.tracker},
      options_.frames, this);
  screens_ = std::make_unique<ChatScreenRegistry>(binding_->host(), screenDeps(), this);
  makeCaseGuide();
  connectHolders();
}

// Each object here is handed to a later one, from the cron folders to the working folder, its
// binding, the files and at last the card services. `caseContext_` must already exist, which the
// constructor's initializer list sees to.
void ChatDestination::makeCardServices() {
  ChatServices& chat = options_.chat;
  cronDirs_ = std::make_unique<CronSessionWorkspaceDirs>();
  workspaceDir_ = std::make_unique<SessionWorkspaceDir>(options_.clock, *cronDirs_);
  workspaceDirBinding_ = std::make_unique<SessionWorkspaceDirBinding>(
      SessionWorkspaceDirBinding::Sources{.chat = chat.holders(),
                                          .cases = options_.cases,
                                          .caseContext = *caseContext_,
                                          .lists = &chat.historyLists()},
      *workspaceDir_);
  // The sidebar's tree, output documents and previews follow the working folder of the conversation on screen.
  files_ = std::make_unique<WorkspaceFiles>(options_.tracker);
  // The signal reports later changes only, so the present folder is set by hand first.
  files_->setFolder(workspaceDir_->folder());
  // `files_` is the context object, so the connection ends with it and the captured pointer is not
  // used afterwards.
  connect(workspaceDir_.get(), &SessionWorkspaceDir::folderChanged, files_.get(),
          [files = files_.get(), dir = workspaceDir_.get()] { files->setFolder(dir->folder()); });
  cards_ = std::make_unique<CardServices>(CardServices::Ports{.clock = options_.clock,
                                                              .opener = options_.opener,
                                                              .messages = options_.messages,
                                                              .clipboard = options_.clipboard,
                                                              .frames = options_.frames,
                                                              .sidebar = *rightSidebar_,
                                                              .workspace = *workspaceDir_,
                                                              .request = options_.request,
                                                              .tracker = options_.tracker,
                                                              .files = files_.get()});
}

// Without a dialog to show or a tracker there is no guide: `caseGuide_` stays null, and so does
// what caseGuideObject() returns. The tracker is checked here because the ports below take it by
// reference.
void ChatDestination::makeCaseGuide() {
  if (!options_.showCaseDialog || !options_.tracker) return;
  CasesNotifier& notifier = options_.casesNotifier;
  caseGuide_ = std::make_unique<EmptyCaseGuideController>(CaseCreationPorts{
      .cases = options_.cases,
      .navigation = options_.navigation,
      .chat = options_.chat.holders(),
      .tracker = *options_.tracker,
      .clock = options_.clock,
      .showCreateDialog = options_.showCaseDialog,
      .createCase = [&notifier](QString name, QStringList tags, QString folder) {
        return notifier.create(std::move(name), std::move(tags), std::move(folder));
      }});
  ChatWorkspaceHost& host = binding_->host();
  EmptyCaseGuideController* guide = caseGuide_.get();
  // The guide starts with the host's present value, since the signal connected next tells only of
  // changes.
  guide->setShown(host.showsEmptyCaseGuide());
  connect(&host, &ChatWorkspaceHost::showsEmptyCaseGuideChanged, guide,
          [guide, &host] { guide->setShown(host.showsEmptyCaseGuide()); });
}

// The registry is the context object of each connection, so none of these lambdas runs once it is
// destroyed, though the holders live on.
void ChatDestination::connectHolders() {
  ChatScreenRegistry* screens = screens_.get();
  ChatHolders& holders = options_.chat.holders();
  connect(&holders, &ChatHolders::inputDraftFlushRequested, screens, [screens] {
    screens->forEachScreen([](ChatScreen& screen) { screen.flushInputDraft(); });
  });
  connect(&holders, &ChatHolders::draftWorkspaceResetRequested, screens, [screens] {
    screens->forEachScreen([](ChatScreen& screen) { screen.resetDraftWorkspace(); });
  });
  // The signal gives the previous and the current id. A selection that is cleared, as null or as
  // an empty id, leaves the screens alone; only a case that is really chosen reaches them.
  connect(&options_.cases, &CaseHolders::selectedCaseIdChanged, screens,
          [screens](const std::optional<QString>&, const std::optional<QString>& current) {
            if (!current || current->isEmpty()) return;
            screens->forEachScreen([](ChatScreen& screen) { screen.caseSelected(); });
          });
  connect(&options_.chat.historyLists(), &ChatHistoryLists::caseChatSessionsChanged, screens, [screens] {
    screens->forEachScreen([](ChatScreen& screen) { screen.applyCaseFolder(); });
  });
  ExpertHolders* experts = &options_.experts;
  connect(experts, &ExpertHolders::pendingDraftExpertChanged, screens, [experts, screens] {
    // The signal also comes when the pending expert is taken away, and then there is nothing to
    // hand over.
    if (!experts->pendingDraftExpert()) return;
    screens->forEachScreen([](ChatScreen& screen) { screen.takePendingExpertAfterFrame(); });
  });
}

// Only tells the screens that the levels are different; the levels themselves are reached through
// the port that screenDeps() sets.
void ChatDestination::thinkingLevelsChanged() {
  screens_->forEachScreen([](ChatScreen& screen) { screen.configuration().thinkingLevelsChanged(); });
}

ChatDestination::~ChatDestination() {
  // The screens go before what they lean on.
  caseGuide_.reset();
  // The registry was built on the binding's host and holds pointers to the cards, the sidebar and
  // the working folder. It therefore goes before the binding, and the others follow with the
  // remaining members.
  screens_.reset();
  binding_.reset();
}

QObject* ChatDestination::hostObject() const { return &binding_->host(); }
QObject* ChatDestination::screensObject() const { return screens_.get(); }
// Null when makeCaseGuide() made no guide. As with the other accessors here, the object stays
// owned by the destination.
QObject* ChatDestination::caseGuideObject() const { return caseGuide_.get(); }
QObject* ChatDestination::cardsObject() const { return cards_.get(); }

// Must run after makeCardServices(), whose objects it points to. Most callbacks look their value
// up when called, so a screen sees later changes of a preference or folder without new
// dependencies.
ChatScreen::Deps ChatDestination::screenDeps() {
  ChatServices& chat = options_.chat;
  CaseHolders& cases = options_.cases;
  Preferences& preferences = options_.preferences;
  ChatScreen::Deps deps;
  deps.controllers = &chat.controllers();
  deps.rightSidebar = rightSidebar_.get();
  deps.cards = cards_.get();
  // Both caches are members of the destination, so what they hold does not depend on a single
  // screen.
  deps.modelCache = &models_;
  deps.suggestionCache = &suggestions_;
  deps.clock = &options_.clock;
  deps.frames = &options_.frames;

  ChatSendConfiguration::Ports& config = deps.config;
  // `preferences` is itself a reference, so the capture refers to the object in the options and
  // stays valid after this function returns. A missing list is read as an empty string.
  config.storedModelList = [&preferences] {
    return preferences.getString(QStringLiteral("sorvell_model_list")).value_or(QString());
  };
  config.runtimeModelRef = options_.runtimeModelRef;
  config.thinkingLevels = options_.thinkingLevels;
  config.setThinkingLevel = options_.setThinkingLevel;
  config.storeSelectedModelId = [&preferences](QString id) { return storeSelectedModel(&preferences, std::move(id)); };
  config.experts = &options_.experts;
  config.roles = &options_.roles;
  config.newDefaultFolder = [] { return QDir::cleanPath(buildDefaultWorkspaceDirectory()); };
  config.cases = caseContext_.get();

  ChatComposer::Ports& composer = deps.composer;
  composer.drafts = drafts_.get();
  composer.clipboard = &clipboard_;
  composer.picker = &picker_;
  composer.messages = &options_.messages;

  ChatScreenReactions::Ports& reactions = deps.reactions;
  deps.syncSummary = [&chat](const ChatSessionState& state, std::optional<QString> folder) {
    chat.summarySync().syncChatSessionSummary(state, folder);
  };
  RightSidebarState& sidebar = *rightSidebar_;
  reactions.rightSidebar = &sidebar;
  deps.triggerUnauthorized = options_.triggerUnauthorized;
  // Read again at each question, so a changed account counts at once; without stored user info the
  // rule gets an empty string.
  reactions.isMember = [&preferences] {
    return isMemberFromUserInfo(preferences.getString(QStringLiteral("user_info")).value_or(QString()));
  };

  // A list that has not been read yet looks the same to the screens as one without sessions: both
  // are empty.
  deps.historySessions = [&chat] {
    const ChatHistoryList& sessions = chat.historyLists().rawAgentSessions();
    return sessions.hasValue() ? sessions.value() : QList<ChatHistorySession>();
  };
  deps.fetchSuggestions = options_.recommendedQuestions ? options_.recommendedQuestions : noQuestions;
  CasesNotifier& notifier = options_.casesNotifier;
  // Nobody waits for this: the screen goes on at once and gets no result back. The ids are moved
  // into the call, so they do not depend on the caller's strings.
  deps.appendSessionToCase = [&notifier](QString caseId, QString sessionId) {
    startDetached(notifier.appendSession(std::move(caseId), std::move(sessionId)));
  };
  deps.configBar = ChatConfigBar::Ports{.experts = &options_.experts,
                                        .cases = &cases,
                                        .chat = &chat.holders(),
                                        .navigation = &options_.navigation,
                                        .picker = &picker_,
                                        .messages = &options_.messages};
  deps.pointsTip = options_.pointsTip;
  deps.confirmReplay = options_.confirmReplay;
  deps.openMemberPurchasePage = options_.openMemberPurchasePage;
  EventTracker* tracker = options_.tracker;
  // The tracker is optional, and without one an event is dropped. The folder is asked for at each
  // use, so an action works with the one that is current then.
  deps.timeline = TimelineActions::Ports{
      .clipboard = &options_.clipboard,
      .opener = &options_.opener,
      .clock = &options_.clock,
      .track = [tracker](QString event, QString page, nlohmann::ordered_json properties) {
        if (tracker) tracker->trackOnPage(std::move(event), std::move(page), std::move(properties));
      },
      .workspaceDir = [&dir = *workspaceDir_] { return dir.folder(); },
      .openOutputResults = [&sidebar = *rightSidebar_] { sidebar.openOutputResultsCatalog(); }};
  return deps;
}

}  // namespace dorvane
