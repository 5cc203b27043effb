/*
 * Holds the state behind the bar's popups and turns a chosen row into changes of the send
 * configuration, the selected case and the navigation. Rows, selections and heights are computed
 * afresh from the holders on each read, so popupChanged is all QML needs to read them again.
 * Choosing a row closes the popup before the choice is applied, while switching thinking leaves it
 * open. Work that waits runs detached and checks that the bar still exists before touching it
 * again.
 */
#include "chat/composer/chat_config_bar.h"

#include <algorithm>

#include <QFileInfo>
#include <QPointer>
#include <QSet>

#include "cases/case_holders.h"
#include "chat/composer/chat_config_bar_rules.h"
#include "chat/core/chat_holders.h"
#include "chat/core/chat_platform_ports.h"
#include "chat/composer/chat_popup_placement.h"
#include "chat/core/chat_send_configuration.h"
#include "conversation/chat_texts.h"
#include "common/case_insensitive_match.h"
#include "common/message_bar_service.h"
#include "common/uncaught_errors.h"
#include "account/experts/expert_holders.h"
#include "navigation/navigation_state.h"

namespace dorvane {
namespace {

QList<Expert> recommendedOf(const ExpertHolders* experts) {
  if (!experts) return {};
  return recommendedExperts(experts->experts(), experts->recentIds());
}

QList<CaseInfo> casesOf(const CaseHolders* cases) { return cases ? cases->cases() : QList<CaseInfo>(); }

}  // namespace

// The configuration is held by reference, so it must live as long as the bar uses it. A closed
// popup gets no signal from it, since toggle() signals on opening and the lists are read then.
ChatConfigBar::ChatConfigBar(ChatSendConfiguration& config, Ports ports, QObject* parent)
    : QObject(parent), config_(config), ports_(std::move(ports)) {
  // What an open popup lists follows the screen's choices (a level stored while the flyout stays open).
  connect(&config_, &ChatSendConfiguration::changed, this, [this] {
    if (open_ != None) emit popupChanged();
  });
}

// A missing busy callback counts as not busy and a missing isDraft as a draft. None and unknown
// values are refused, so toggle(None) does not replace an open popup.
bool ChatConfigBar::mayOpen(int popup) const {
  if (ports_.busy && ports_.busy()) return false;
  if (popup == FolderPopup) return !ports_.isDraft || ports_.isDraft();
  return popup == ExpertPopup || popup == ModelPopup;
}

void ChatConfigBar::toggle(int popup) {
  // Closing skips mayOpen, so a popup left open when a run starts can still be closed.
  if (open_ == popup) {
    close();
    return;
  }
  if (!mayOpen(popup)) return;
  // Moving straight from one popup to another does not pass through close(), so the reset is
  // needed here too.
  query_.clear();
  hoveredModelId_.clear();
  open_ = popup;
  emit popupChanged();
}

void ChatConfigBar::close() {
  // The query can be set while nothing is open, so all three are compared before the signal is
  // skipped.
  if (open_ == None && query_.isEmpty() && hoveredModelId_.isEmpty()) return;
  open_ = None;
  query_.clear();
  hoveredModelId_.clear();
  emit popupChanged();
}

QVariantList ChatConfigBar::expertRows() const {
  QVariantList rows;
  for (const Expert& expert : recommendedOf(ports_.experts)) {
    rows.append(QVariantMap{{"id", expert.id},
                            {"title", expert.displayTitle()},
                            {"subtitle", expert.hasTitle() ? expert.name : QString()},
                            {"name", expert.name},
                            {"avatarUrl", expert.avatarUrl}});
  }
  return rows;
}

QString ChatConfigBar::selectedExpertId() const {
  const auto& expert = config_.selectedExpert();
  return expert ? expert->id : QString();
}

double ChatConfigBar::expertDesiredHeight() const {
  return expertPopupDesiredHeight(static_cast<int>(recommendedOf(ports_.experts).size()));
}

// An id that is not among the recommended experts leaves the popup open and the selection as it
// was. An empty id skips the search and selects no expert.
void ChatConfigBar::chooseExpert(const QString& expertId) {
  std::optional<Expert> chosen;
  if (!expertId.isEmpty()) {
    const QList<Expert> experts = recommendedOf(ports_.experts);
    const auto it = std::find_if(experts.begin(), experts.end(), [&](const Expert& e) { return e.id == expertId; });
    if (it == experts.end()) return;
    chosen = *it;
  }
  close();
  config_.selectExpert(std::move(chosen));
}

void ChatConfigBar::browseAllExperts() {
  close();
  if (ports_.navigation) ports_.navigation->setCurrentNavigation(NavigationItem::expert);
}

void ChatConfigBar::setFolderQuery(const QString& query) {
  if (query == query_) return;
  query_ = query;
  emit popupChanged();
}

QVariantList ChatConfigBar::caseRows() const {
  QVariantList rows;
  // The filter sees the full name but the runs are made from the shortened one, so a case may be
  // listed for a match that its row no longer shows.
  for (const CaseInfo& info : filterCasesByName(casesOf(ports_.cases), query_)) {
    QVariantList runs;
    for (const HighlightRun& run : highlightRuns(truncateChatName(info.name), query_.trimmed())) {
      runs.append(QVariantMap{{"text", run.text}, {"matched", run.matched}});
    }
    rows.append(QVariantMap{{"id", info.id}, {"name", info.name}, {"runs", runs}});
  }
  return rows;
}

QString ChatConfigBar::selectedCaseId() const {
  return ports_.cases ? ports_.cases->selectedCaseId().value_or(QString()) : QString();
}

bool ChatConfigBar::defaultFolderSelected() const {
  return !(ports_.cases && ports_.cases->hasSelectedCase()) &&
         config_.selectedFolder().value_or(QString()).trimmed().isEmpty();
}

double ChatConfigBar::folderDesiredHeight() const {
  return folderPopupDesiredHeight(static_cast<int>(filterCasesByName(casesOf(ports_.cases), query_).size()));
}

void ChatConfigBar::chooseCase(const QString& caseId) {
  // Also covers a missing case holder: past the next check ports_.cases is not null.
  const std::optional<CaseInfo> info = ports_.cases ? ports_.cases->caseById(caseId) : std::nullopt;
  if (!info) return;
  close();
  ports_.cases->setSelectedCaseId(info->id);
  if (ports_.navigation) ports_.navigation->setCurrentNavigation(NavigationItem::caseChat);
  QSet<QString> expanded = ports_.cases->expandedCaseIds();
  expanded.insert(info->id);
  ports_.cases->setExpandedCaseIds(std::move(expanded));
  const QString folder = info->workspaceDir.trimmed();
  config_.selectWorkingDirectory(folder.isEmpty() ? std::nullopt : std::optional<QString>(folder));
}

// Leaves the case view only when it is the current one, and resets the session key only when it is
// already a draft's, so another session keeps its key.
void ChatConfigBar::clearCaseSelection() {
  if (ports_.cases) ports_.cases->setSelectedCaseId(std::nullopt);
  if (ports_.navigation && ports_.navigation->currentNavigation() == NavigationItem::caseChat) {
    ports_.navigation->setCurrentNavigation(NavigationItem::chat);
  }
  if (ports_.chat && isDraftChatSessionKey(ports_.chat->sessionKey())) {
    ports_.chat->setSessionKey(QString::fromLatin1(kDraftSessionKey));
  }
}

void ChatConfigBar::chooseDefaultFolder() {
  close();
  clearCaseSelection();
  config_.selectWorkingDirectory(std::nullopt);
  if (ports_.chat) ports_.chat->requestDraftWorkspaceReset();
}

void ChatConfigBar::pickLocalFolder() { startDetached(pickLocal()); }

// The case is cleared before the panel opens, so cancelling the panel keeps the working directory
// but not the case selection.
QCoro::Task<void> ChatConfigBar::pickLocal() {
  close();
  clearCaseSelection();
  if (!ports_.picker) co_return;
  // The bar may be destroyed while the panel is open. The coroutine's frame outlives it, so `self`
  // is tested before any member is read, which is why it stands first in the condition below.
  QPointer<ChatConfigBar> self(this);
  auto picking = ports_.picker->pickFolder();
  const std::optional<QString> picked = co_await picking;
  if (!self || (ports_.isShown && !ports_.isShown())) co_return;
  const QString path = picked.value_or(QString()).trimmed();
  if (path.isEmpty()) co_return;
  const bool exists = ports_.folderExists ? ports_.folderExists(path) : QFileInfo(path).isDir();
  if (exists) {
    config_.selectWorkingDirectory(path);
  } else if (ports_.messages) {
    ports_.messages->hideCurrent();
    ports_.messages->show(QStringLiteral("Cannot access workspace."), MessageBarService::kDefaultDuration);
  }
}

QVariantList ChatConfigBar::modelRows() const {
  QVariantList rows;
  for (const ChatModelOption& option : config_.liveModels()) {
    rows.append(QVariantMap{{"id", option.id},
                            {"label", option.label()},
                            {"selected", isSameModelId(option.id, config_.selectedModelId())}});
  }
  return rows;
}

// The hover is kept as an id, so it follows the model when the list changes; a model no longer
// listed gives -1 and with it no flyout.
int ChatConfigBar::hoveredModelIndex() const {
  if (hoveredModelId_.isEmpty()) return -1;
  const QList<ChatModelOption> models = config_.liveModels();
  for (int i = 0; i < models.size(); ++i) {
    if (isSameModelId(models[i].id, hoveredModelId_)) return i;
  }
  return -1;
}

std::optional<ChatModelOption> ChatConfigBar::hoveredOption() const {
  const int index = hoveredModelIndex();
  if (index < 0) return std::nullopt;
  return config_.liveModels().at(index);
}

QVariant ChatConfigBar::flyout() const {
  const auto option = hoveredOption();
  if (!option || !option->supportsThinking()) return {};
  const std::optional<QString> level = resolveThinkingLevelForModel(*option);
  const bool on = !isThinkingOff(level);
  QVariantList levels;
  for (const QString& intensity : option->intensityLevels()) {
    // Compared trimmed and in lower case, so a resolved " High" marks the level "high".
    levels.append(QVariantMap{
        {"level", intensity},
        {"selected", intensity.trimmed().toLower() == level.value_or(QString()).trimmed().toLower()}});
  }
  return QVariantMap{{"id", option->id}, {"label", option->label()}, {"on", on}, {"levels", levels}};
}

double ChatConfigBar::flyoutHeight() const {
  const auto option = hoveredOption();
  if (!option || !option->supportsThinking()) return -1;
  const bool on = !isThinkingOff(resolveThinkingLevelForModel(*option));
  return modelFlyoutHeight(on, static_cast<int>(option->intensityLevels().size()));
}

void ChatConfigBar::hoverModel(int index) {
  const QList<ChatModelOption> models = config_.liveModels();
  // An index outside the list leaves the last hover in place; toggle() and close() are what clear
  // it.
  if (index < 0 || index >= models.size() || models[index].id == hoveredModelId_) return;
  hoveredModelId_ = models[index].id;
  emit popupChanged();
}

void ChatConfigBar::chooseModel(const QString& modelId) {
  close();
  startDetached(config_.selectModel(modelId));
}

void ChatConfigBar::switchThinking(bool on) {
  const auto option = hoveredOption();
  if (!option) return;
  startDetached(selectLevel(option->id, on ? fallbackOnThinkingLevel(*option) : QStringLiteral("off")));
}

void ChatConfigBar::chooseThinkingLevel(const QString& level) {
  const auto option = hoveredOption();
  if (!option) return;
  // close() clears the hovered id, so the option has to be read before it; afterwards
  // hoveredOption() would find nothing.
  close();
  startDetached(selectLevel(option->id, level.trimmed()));
}

// The strings are taken by value because the coroutine can run on after its caller has returned
// and must own them.
QCoro::Task<void> ChatConfigBar::selectLevel(QString modelId, QString level) {
  QPointer<ChatConfigBar> self(this);
  auto selecting = config_.selectThinkingLevel(std::move(modelId), std::move(level));
  co_await selecting;
  // After switchThinking this refreshes the open flyout; after chooseThinkingLevel the popup was
  // closed beforehand, so there is normally nothing to signal.
  if (self && open_ != None) emit popupChanged();
}

}  // namespace dorvane
