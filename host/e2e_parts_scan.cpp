#include "e2e_parts_scan.h"

#include <cstddef>
#include <vector>

#include <QQuickItem>
#include <QVariant>

namespace dorvane {
namespace {

// The chat screen's parts a driver clicks or reads.
constexpr const char* kChatItems[] = {
    "composerField", "attachButton", "sendButton", "stopButton", "attachmentChip", "attachmentName",
    "userMessage", "userMessageText", "assistantReply", "replyMarkdown", "replyCancelled", "streamingText",
    "toolCallItem", "toolCallTitle", "approvalCard", "approvalTitle", "approvalFailed", "allowButton", "denyButton",
    "questionOverlay", "questionTitle", "questionOption", "otherAnswerTile", "freeTextField", "questionSkip",
    "questionPrimary", "retryRunBar", "sessionTitle", "sessionRowTrailing", "freeTextInput", "chatSearchBar",
    "chatSearchField", "chatSearchCounter", "openSearchButton"};

// The timeline's parts: each tool call's header title and the views' panels (the file's text, the shell card, the
// answers), the shown entries, and the replay's button, confirmation and state.
constexpr const char* kTimelineItems[] = {
    "toolCallGroup",   "toolCallHeader",   "toolHeaderTitle", "toolCodePanelText", "toolShellName",
    "toolShellCommand", "toolShellStatus", "toolAnswerText",  "toolAnswerFallback", "timelineEntry", "timelineList",
    "sessionTitleBar", "replayButton",     "confirmDialog",   "confirmTitle",       "confirmAccept"};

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

template <size_t N>
void appendNames(std::vector<QString>& names, const char* const (&list)[N]) {
  for (const char* name : list) names.push_back(QString::fromLatin1(name));
}

const std::vector<QString>& followedNames() {
  static const std::vector<QString> names = [] {
    std::vector<QString> all;
    appendNames(all, kChatItems);
    appendNames(all, kTimelineItems);
    appendNames(all, kCaseItems);
    appendNames(all, kCardItems);
    appendNames(all, kAccountItems);
    return all;
  }();
  return names;
}

// A text as one report line: each line break written as a backslash and "n".
QString oneLine(QString text) { return text.replace(QLatin1Char('\n'), QStringLiteral("\\n")); }

// The shown parts of every followed name, each name's in the order of the scene, found in one walk.
void collectShown(QQuickItem* item, QHash<QString, QList<QQuickItem*>>& found) {
  if (!item->isVisible() || item->opacity() <= 0) return;
  const auto it = found.find(item->objectName());
  if (it != found.end()) it->append(item);
  // A web page's items are the web engine's own, of types private to its library, which the undefined-behaviour
  // sanitizer cannot check calls on; nothing the drivers follow is inside.
  if (item->objectName() == QLatin1String("embeddedWebView")) return;
  for (QQuickItem* child : item->childItems()) collectShown(child, found);
}

// A title bar's replay state, a button's enabled state, a text field's focus and where a list is scrolled, as
// `status` lines; a focused field's selected text as a `selection` line.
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
  } else if (name == QLatin1String("replayButton")) {
    state = item->isEnabled() ? QStringLiteral("enabled") : QStringLiteral("disabled");
  }
  if (!state.isEmpty()) lines.insert(QStringLiteral("status ") + key, QStringLiteral("status %1 %2").arg(key, state));
}

// The line that brings a reader who knows `before` (none: nothing) to `now`; empty when nothing changed.
QString textLine(const QString& key, const QString* before, const QString& now) {
  if (before && *before == now) return {};
  if (before && now.startsWith(*before)) {
    return QStringLiteral("text+ %1 %2").arg(key, oneLine(now.mid(before->size())));
  }
  return QStringLiteral("text %1 %2").arg(key, oneLine(now));
}

}  // namespace

QStringList E2ePartsScan::scan(QQuickItem* root) {
  QHash<QString, QList<QQuickItem*>> shownByName;
  for (const QString& name : followedNames()) shownByName.insert(name, {});
  if (root) collectShown(root, shownByName);

  QHash<QString, QString> lines;
  QHash<QString, QString> texts;
  for (const QString& name : followedNames()) {
    const QList<QQuickItem*>& shown = shownByName.value(name);
    lines.insert(QStringLiteral("count ") + name, QStringLiteral("count %1 %2").arg(name).arg(shown.size()));
    for (int i = 0; i < shown.size(); ++i) {
      QQuickItem* item = shown[i];
      const QString key = i == 0 ? name : QStringLiteral("%1.%2").arg(name).arg(i);
      const QRectF rect = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
      lines.insert(QStringLiteral("item ") + key, QStringLiteral("item %1 %2 %3 %4 %5")
                                                      .arg(key)
                                                      .arg(qRound(rect.x()))
                                                      .arg(qRound(rect.y()))
                                                      .arg(qRound(rect.width()))
                                                      .arg(qRound(rect.height())));
      const QVariant text = item->property("text");
      if (text.isValid()) texts.insert(key, text.toString());
      // A history row's badge.
      const QVariant status = item->property("status");
      if (status.typeId() == QMetaType::QString) {
        lines.insert(QStringLiteral("status ") + key, QStringLiteral("status %1 %2").arg(key, status.toString()));
      }
      reportStates(item, key, lines);
    }
  }

  QStringList out;
  for (auto it = lines_.cbegin(); it != lines_.cend(); ++it) {
    if (!lines.contains(it.key()) && it.key().startsWith(QLatin1String("item "))) {
      out << QStringLiteral("gone ") + it.key().mid(5);
    }
  }
  // Positions before texts and counts, so that a driver that sees a count can also find the parts.
  const auto changed = [&](const QString& kind) {
    for (auto it = lines.cbegin(); it != lines.cend(); ++it) {
      if (it.key().startsWith(kind) && lines_.value(it.key()) != it.value()) out << it.value();
    }
  };
  changed(QStringLiteral("item "));
  for (auto it = texts.cbegin(); it != texts.cend(); ++it) {
    const auto before = texts_.constFind(it.key());
    const QString line = textLine(it.key(), before == texts_.cend() ? nullptr : &before.value(), it.value());
    if (!line.isEmpty()) out << line;
  }
  for (const QString& kind : {QStringLiteral("status "), QStringLiteral("selection "), QStringLiteral("count ")}) {
    changed(kind);
  }
  lines_ = std::move(lines);
  texts_ = std::move(texts);
  return out;
}

}  // namespace dorvane
