#include "e2e_report.h"

#include <vector>

#include <QClipboard>
#include <QDateTime>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QVariant>

#include "common/message_bar_service.h"
#include "shell/app_root.h"

namespace dorvane {
namespace {

// A text as one report line: each line break written as a backslash and "n".
QString oneLine(QString text) { return text.replace(QLatin1Char('\n'), QStringLiteral("\\n")); }

QQuickItem* findItem(QQuickItem* item, const QString& name) {
  if (item->objectName() == name) return item;
  for (QQuickItem* child : item->childItems()) {
    if (QQuickItem* found = findItem(child, name)) return found;
  }
  return nullptr;
}

void findShown(QQuickItem* item, const QString& name, QList<QQuickItem*>& found) {
  if (!item->isVisible() || item->opacity() <= 0) return;
  if (item->objectName() == name) found.append(item);
  // A web page's items are the web engine's own, of types private to its library, which the undefined-behaviour
  // sanitizer cannot check calls on; nothing of the chat screen is inside.
  if (item->objectName() == QLatin1String("embeddedWebView")) return;
  for (QQuickItem* child : item->childItems()) findShown(child, name, found);
}

// The chat screen's parts a driver clicks or reads.
constexpr const char* kChatItems[] = {
    "composerField", "attachButton", "sendButton", "stopButton", "attachmentChip", "attachmentName",
    "userMessage", "userMessageText", "assistantReply", "replyMarkdown", "replyCancelled", "streamingText",
    "toolCallItem", "toolCallTitle", "approvalCard", "approvalTitle", "approvalFailed", "allowButton", "denyButton",
    "questionOverlay", "questionTitle", "questionOption", "otherAnswerTile", "freeTextField", "questionSkip",
    "questionPrimary", "retryRunBar", "sessionTitle", "sessionRowTrailing", "freeTextInput", "chatSearchBar",
    "chatSearchField", "chatSearchCounter", "openSearchButton"};

// The cases' parts: the guide, the case form and the sidebar's case section.
constexpr const char* kCaseItems[] = {
    "emptyCaseGuide", "createCaseButton", "caseDialogPickFolder", "caseDialogFolderPath",
    "caseDialogName", "caseDialogSubmit", "caseRow", "caseName", "caseSessionRow", "historyRow"};

// The result cards' parts: the cards in the timeline, the right sidebar with its tabs, catalog, history bar and
// detail panel, and the panels and dialogs of a case search.
constexpr const char* kCardItems[] = {
    "resultCardBubble", "chatRightSidebar", "sidebarResizeHandle", "sidebarResultTab", "sidebarWorkspaceTab",
    "outputResultCatalog", "catalogCardRow", "catalogRowLabel", "outputResultHistoryBar", "openedCardChip",
    "openedCardChipLabel", "resultCardDetailPanel", "detailPanelTitle", "caseSearchDetailPanel", "caseCard",
    "caseSearchDetailDialog", "caseDetailName", "similarCaseCard", "detailDialogClose"};

// The account's parts: the onboarding guide's card and its "later" button, the sidebar's user footer and its
// menu, the member page with its packages, and the payment dialog (its QR code and status line).
constexpr const char* kAccountItems[] = {
    "newbieGuideCard", "guideLater",
    "userMenuButton", "userName", "userMemberState", "subscribeBadge", "menuMemberCenter",
    "memberPurchaseScreen", "memberLoading", "memberPlanCardValue", "memberExpireCardValue", "memberPointsCardValue",
    "packageName", "packageAction", "packageActionLabel", "paymentTitle", "paymentClose",
    "paymentCreateButton", "paymentCreateLabel", "paymentQrCode", "paymentStatus"};

// The timeline's parts (tool views, entries, replay), after the chat screen's; defined at the end of the file.
const std::vector<const char*>& reportedChatItems();
void reportStates(QQuickItem* item, const QString& key, QHash<QString, QString>& lines);

const char* homeName(AppRoot::Home home) {
  switch (home) {
    case AppRoot::Home::Starting:
      return "Starting";
    case AppRoot::Home::Bootstrap:
      return "Bootstrap";
    case AppRoot::Home::Checking:
      return "Checking";
    case AppRoot::Home::Login:
      return "Login";
    case AppRoot::Home::Main:
      return "Main";
  }
  return "";
}

}  // namespace

E2eReport* E2eReport::createFromEnvironment(AppRoot& root, QQuickWindow& window, MessageBarService& messages,
                                            QObject* parent) {
  const QString path = qEnvironmentVariable("DORVANE_E2E_REPORT");
  if (path.isEmpty()) return nullptr;
  return new E2eReport(path, root, window, messages, parent);
}

E2eReport::E2eReport(QString path, AppRoot& root, QQuickWindow& window, MessageBarService& messages, QObject* parent)
    : QObject(parent), file_(path), root_(root), window_(&window) {
  file_.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text);
  connect(&root_, &AppRoot::homeChanged, this, &E2eReport::homeChanged);
  connect(&messages, &MessageBarService::messageShown, this,
          [this](const QString& text) { write(QStringLiteral("message ") + text); });
  connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
    if (state == Qt::ApplicationActive) write(QStringLiteral("app-state Active"));
    if (state == Qt::ApplicationInactive) write(QStringLiteral("app-state Inactive"));
  });
  connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, [this] {
    write(QStringLiteral("clipboard ") + oneLine(QGuiApplication::clipboard()->text()));
  });
  // A scan walks the whole scene, so it follows the frames at a distance rather than each of them.
  chatScan_.setSingleShot(true);
  chatScan_.setInterval(100);
  connect(&chatScan_, &QTimer::timeout, this, &E2eReport::scanChat);
  connect(&window, &QQuickWindow::frameSwapped, this, [this] {
    if (!chatScan_.isActive()) chatScan_.start();
  }, Qt::QueuedConnection);
}

void E2eReport::scanChat() {
  if (!window_ || root_.home() != AppRoot::Home::Main) return;
  QHash<QString, QString> lines;
  for (const char* name : reportedChatItems()) {
    QList<QQuickItem*> shown;
    findShown(window_->contentItem(), QString::fromLatin1(name), shown);
    lines.insert(QStringLiteral("count ") + QLatin1String(name),
                 QStringLiteral("count %1 %2").arg(QLatin1String(name)).arg(shown.size()));
    for (int i = 0; i < shown.size(); ++i) {
      QQuickItem* item = shown[i];
      const QString key = i == 0 ? QString::fromLatin1(name) : QStringLiteral("%1.%2").arg(QLatin1String(name)).arg(i);
      const QRectF rect = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
      lines.insert(QStringLiteral("item ") + key, QStringLiteral("item %1 %2 %3 %4 %5")
                                                      .arg(key)
                                                      .arg(qRound(rect.x()))
                                                      .arg(qRound(rect.y()))
                                                      .arg(qRound(rect.width()))
                                                      .arg(qRound(rect.height())));
      const QVariant text = item->property("text");
      if (text.isValid()) {
        lines.insert(QStringLiteral("text ") + key, QStringLiteral("text %1 %2").arg(key, oneLine(text.toString())));
      }
      // A history row's badge.
      const QVariant status = item->property("status");
      if (status.typeId() == QMetaType::QString) {
        lines.insert(QStringLiteral("status ") + key, QStringLiteral("status %1 %2").arg(key, status.toString()));
      }
      reportStates(item, key, lines);
    }
  }
  for (auto it = chatLines_.cbegin(); it != chatLines_.cend(); ++it) {
    if (!lines.contains(it.key()) && it.key().startsWith(QLatin1String("item "))) {
      write(QStringLiteral("gone ") + it.key().mid(5));
    }
  }
  // Positions before texts and counts, so that a driver that sees a count can also find the parts.
  for (const QString& kind :
       {QStringLiteral("item "), QStringLiteral("text "), QStringLiteral("status "), QStringLiteral("selection "),
        QStringLiteral("count ")}) {
    for (auto it = lines.cbegin(); it != lines.cend(); ++it) {
      if (it.key().startsWith(kind) && chatLines_.value(it.key()) != it.value()) write(it.value());
    }
  }
  chatLines_ = lines;
}

void E2eReport::write(const QString& line) {
  file_.write(line.toUtf8() + '\n');
  file_.flush();
}

void E2eReport::homeChanged() {
  write(QStringLiteral("home ") + QLatin1String(homeName(root_.home())));
  if (root_.home() == AppRoot::Home::Login && window_) {
    // The screen is laid out by the next frame.
    connect(window_, &QQuickWindow::frameSwapped, this, &E2eReport::reportLoginItems, Qt::SingleShotConnection);
    window_->update();
  }
  if (root_.home() == AppRoot::Home::Main && window_) {
    connect(window_, &QQuickWindow::frameSwapped, this, &E2eReport::reportMainFrame, Qt::SingleShotConnection);
    window_->update();
  }
  if (root_.home() == AppRoot::Home::Main && root_.mainView()) {
    UpdateViewsHost* views = root_.mainView()->updateViews();
    connect(views, &UpdateViewsHost::forceDialogChanged, this, [this, views] {
      if (views->forceDialog()) write(QStringLiteral("force-update-dialog shown"));
    });
    if (views->forceDialog()) write(QStringLiteral("force-update-dialog shown"));
  }
}

void E2eReport::reportMainFrame() {
  if (!window_ || root_.home() != AppRoot::Home::Main) return;
  if (!mainFrameReported_) {
    mainFrameReported_ = true;
    write(QStringLiteral("main-frame ") + QString::number(QDateTime::currentMSecsSinceEpoch()));
  }
  // The sidebar's destinations (the web ones are 2 to 6) and the area their pages fill.
  reportItems({"navEntry0", "navEntry1", "navEntry2", "navEntry3", "navEntry4", "navEntry5", "navEntry6",
               "destinationArea"});
}

void E2eReport::reportLoginItems() {
  if (!window_ || root_.home() != AppRoot::Home::Login) return;
  if (!loginFrameReported_) {
    loginFrameReported_ = true;
    write(QStringLiteral("login-frame ") + QString::number(QDateTime::currentMSecsSinceEpoch()));
  }
  reportItems({"phoneInput", "codeInput", "sendCodeButton", "agreementCheck", "loginButton"});
}

void E2eReport::reportItems(std::initializer_list<const char*> names) {
  for (const char* name : names) {
    QQuickItem* item = findItem(window_->contentItem(), QString::fromLatin1(name));
    if (!item) continue;
    const QRectF rect = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    write(QStringLiteral("item %1 %2 %3 %4 %5")
              .arg(QLatin1String(name))
              .arg(qRound(rect.x()))
              .arg(qRound(rect.y()))
              .arg(qRound(rect.width()))
              .arg(qRound(rect.height())));
  }
}

namespace {

// The timeline's parts a driver reads: each tool call's header title and the views' panels (the file's text, the
// shell card, the answers), the shown entries, and the replay's button, confirmation and state.
constexpr const char* kTimelineItems[] = {
    "toolCallGroup",   "toolCallHeader",   "toolHeaderTitle", "toolCodePanelText", "toolShellName",
    "toolShellCommand", "toolShellStatus", "toolAnswerText",  "toolAnswerFallback", "timelineEntry", "timelineList",
    "sessionTitleBar", "replayButton",     "confirmDialog",   "confirmTitle",       "confirmAccept"};

const std::vector<const char*>& reportedChatItems() {
  static const std::vector<const char*> names = [] {
    std::vector<const char*> all(std::begin(kChatItems), std::end(kChatItems));
    all.insert(all.end(), std::begin(kTimelineItems), std::end(kTimelineItems));
    all.insert(all.end(), std::begin(kCaseItems), std::end(kCaseItems));
    all.insert(all.end(), std::begin(kCardItems), std::end(kCardItems));
    all.insert(all.end(), std::begin(kAccountItems), std::end(kAccountItems));
    return all;
  }();
  return names;
}

// A title bar's replay state, a button's enabled state, a text field's focus and where a list is scrolled, as
// `status` lines ("replaying" or "idle", "enabled" or "disabled", "focused" or "unfocused", "fits", "top",
// "end" or "middle"); a focused field's selected text as a `selection` line.
void reportStates(QQuickItem* item, const QString& key, QHash<QString, QString>& lines) {
  const QString name = item->objectName();
  if (name == QLatin1String("chatSearchField") || name == QLatin1String("freeTextInput") ||
      name == QLatin1String("composerField")) {
    const bool focused = item->hasActiveFocus();
    lines.insert(QStringLiteral("status ") + key,
                 QStringLiteral("status %1 %2").arg(key, focused ? QStringLiteral("focused") : QStringLiteral("unfocused")));
    lines.insert(QStringLiteral("selection ") + key,
                 QStringLiteral("selection %1 %2").arg(key, oneLine(item->property("selectedText").toString())));
    return;
  }
  if (name == QLatin1String("timelineList")) {
    const bool top = item->property("atYBeginning").toBool();
    const bool end = item->property("atYEnd").toBool();
    const QString where = top && end ? QStringLiteral("fits")
                          : top      ? QStringLiteral("top")
                          : end      ? QStringLiteral("end")
                                     : QStringLiteral("middle");
    lines.insert(QStringLiteral("status ") + key, QStringLiteral("status %1 %2").arg(key, where));
    return;
  }
  QString state;
  const QVariant replaying = item->property("replaying");
  if (replaying.typeId() == QMetaType::Bool) {
    state = replaying.toBool() ? QStringLiteral("replaying") : QStringLiteral("idle");
  } else if (item->objectName() == QLatin1String("replayButton")) {
    state = item->isEnabled() ? QStringLiteral("enabled") : QStringLiteral("disabled");
  }
  if (!state.isEmpty()) lines.insert(QStringLiteral("status ") + key, QStringLiteral("status %1 %2").arg(key, state));
}

}  // namespace
}  // namespace dorvane
