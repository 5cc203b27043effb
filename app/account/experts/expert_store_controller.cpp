/*
 * Holds the store page's query, tag and sort and turns the shared expert list into grid rows. List
 * changes, filter input and successful role updates lead to rebuildGrid, which filters, sorts and
 * asks for the update markers afresh. A summon is a chain of awaits, then ordered chat writes,
 * then a hand-over two frames later. The holders and the backend services can go before this page
 * does, so code resumed after an await first checks what it is about to touch. The detail dialog
 * gets callbacks into the same routines, so its summons pass the same guard as the cards'.
 */
#include "account/experts/expert_store_controller.h"

#include <exception>

#include <nlohmann/json.hpp>

#include "account/experts/expert_api.h"
#include "account/experts/expert_card_data.h"
#include "account/experts/expert_detail_controller.h"
#include "account/experts/expert_holders.h"
#include "account/experts/expert_repository.h"
#include "account/experts/expert_services.h"
#include "account/experts/expert_store_grid_model.h"
#include "backend/event_tracker.h"
#include "backend/json_text.h"
#include "cases/case_holders.h"
#include "common/clock.h"
#include "common/frame_scheduler.h"
#include "common/message_bar_service.h"
#include "common/uncaught_errors.h"
#include "navigation/navigation_state.h"

namespace dorvane {
namespace {

QString storePageName() { return QString::fromLatin1(ExpertStoreController::kPageName); }

}  // namespace

// The lambdas keep references to the repository and the API that `services` owns, so they must not
// be called once those are gone; the lifetime token lets a resumed routine find that out.
ExpertStoreBackend expertStoreBackendOf(ExpertServices& services) {
  ExpertRepository& repository = services.repository();
  ExpertApi& api = services.api();
  return {.ensureRoleMarkdown = [&repository](Expert expert) { return repository.ensureRoleMarkdown(std::move(expert)); },
          .refreshRoleMarkdown = [&repository](Expert expert) {
            return repository.refreshRoleMarkdown(std::move(expert));
          },
          .hasUpdate = [](const Expert& expert) { return ExpertRepository::hasUpdate(expert); },
          .summon = [&api](const QString& expertId) { startDetached(api.summon(expertId)); },
          .services = services.lifetime()};
}

ExpertStoreController::ExpertStoreController(Options options, QObject* parent)
    : QObject(parent), options_(std::move(options)), grid_(std::make_unique<ExpertStoreGridModel>()) {
  searchTimer_ = options_.clock.createTimer();
  searchTimer_->setSingleShot(true);
  connect(searchTimer_.get(), &AppTimer::timeout, this, [this] {
    // Sends pendingSearch_ rather than query_, which clearQuery may have emptied while the timer
    // was running.
    options_.tracker.trackOnPage(QStringLiteral("vellomir_expert_store_search"), storePageName(),
                                 {{"vellomir_search_keyword", utf8(pendingSearch_)}});
  });
  // Starts from the holders' present state, so an error already there at construction does not
  // count as a new one in onListChanged.
  lastHadError_ = options_.holders.expertList().hasError();
  connect(&options_.holders, &ExpertHolders::expertListChanged, this, &ExpertStoreController::onListChanged);
  // The shared list may have arrived before this page was made, and no change signal would then
  // come to fill the grid.
  rebuildGrid();
}

// Defined here because the header only forward-declares the types held by unique_ptr, and deleting
// them needs the full definitions.
ExpertStoreController::~ExpertStoreController() = default;

// Acts only on a turn to `expert`, so a repeated `expert` is ignored. For chat, expert,
// skillStore, expert it tracks two page views and fetches once, as activated_ stays true after the
// first visit.
void ExpertStoreController::setNavigationItem(NavigationItem item) {
  const std::optional<NavigationItem> previous = navigationItem_;
  navigationItem_ = item;
  if (!previous) {
    if (item != NavigationItem::expert) return;
    activated_ = true;
    options_.frames.afterFrame(this, [this] {
      trackPageView();
      invalidateList();
    });
    return;
  }
  if (*previous == NavigationItem::expert || item != NavigationItem::expert) return;
  trackPageView();
  if (activated_) return;
  activated_ = true;
  options_.frames.afterFrame(this, [this] { invalidateList(); });
}

void ExpertStoreController::trackPageView() { options_.tracker.trackPage(storePageName()); }

void ExpertStoreController::invalidateList() { options_.holders.refresh(); }

void ExpertStoreController::refresh() { invalidateList(); }

void ExpertStoreController::onListChanged() {
  const auto& state = options_.holders.expertList();
  // Reports only the step from no error to error; a retry that fails again finds lastHadError_
  // still true and stays quiet.
  if (state.hasError() && !lastHadError_) {
    options_.tracker.trackSystemExceptionOnPage(QString::fromUtf16(kLevelError), state.error(),
                                                QStringLiteral("专家列表加载失败"), storePageName());
  }
  lastHadError_ = state.hasError();
  emit listStateChanged();
  rebuildGrid();
}

int ExpertStoreController::pageState() const {
  const auto& state = options_.holders.expertList();
  // The error is asked first, so a failed refresh shows the error view even if an earlier list is
  // still held.
  if (state.hasError()) return Error;
  if (state.hasValue()) return List;
  return Spinner;
}

QString ExpertStoreController::errorText() const { return options_.holders.expertList().error(); }

// Taken from the whole list, not the filtered one, so choosing a tag does not make the other chips
// vanish.
QStringList ExpertStoreController::tags() const {
  return collectExpertTags(options_.holders.expertList().valueOr({}));
}

QList<Expert> ExpertStoreController::shownExperts() const {
  return sortExperts(filterExperts(options_.holders.expertList().valueOr({}), query_, selectedTag_), sort_);
}

int ExpertStoreController::shownCount() const { return grid_->count(); }

void ExpertStoreController::rebuildGrid() {
  QList<ExpertCardData> cards;
  const ExpertStoreBackend& backend = options_.backend;
  for (const Expert& expert : shownExperts()) {
    // The key stays empty here and is given by the grid model, which has to tell apart two cards
    // with the same id. An unset hasUpdate port means no marker.
    cards.append({.key = QString(), .expert = expert, .hasUpdate = backend.hasUpdate && backend.hasUpdate(expert)});
  }
  grid_->setCards(std::move(cards));
  emit gridChanged();
}

void ExpertStoreController::setQuery(const QString& text) {
  if (text == query_) return;
  query_ = text;
  emit queryChanged();
  rebuildGrid();
  // Each change restarts the wait. Stopping before the blank check also drops the event of an
  // earlier keyword when the field is now blank.
  searchTimer_->stop();
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty()) return;
  pendingSearch_ = trimmed;
  searchTimer_->start(kSearchTrackingDelay);
}

void ExpertStoreController::clearQuery() {
  if (query_.isEmpty()) return;
  query_.clear();
  emit queryChanged();
  rebuildGrid();
}

void ExpertStoreController::tapTag(const QString& tag) {
  // Both the "全部" chip (an empty tag) and a second tap on the selected tag end in nullopt, which
  // is tracked as "全部".
  const std::optional<QString> next =
      tag.isEmpty() || selectedTag_ == tag ? std::nullopt : std::optional<QString>(tag);
  selectedTag_ = next;
  emit filterChanged();
  rebuildGrid();
  options_.tracker.trackOnPage(QStringLiteral("vellomir_expert_store_filter_click"), storePageName(),
                               {{"vellomir_expert_domain", utf8(next.value_or(QStringLiteral("全部")))}});
}

void ExpertStoreController::setSort(int sort) {
  // A number other than that of `hottest` falls back to newest, so a stray value from QML cannot
  // become an invalid enum.
  sort_ = sort == static_cast<int>(ExpertSort::hottest) ? ExpertSort::hottest : ExpertSort::newest;
  emit filterChanged();
  rebuildGrid();
}

// Returns a copy, so the routines started with it are unaffected when a rebuild replaces the rows;
// a row out of range gives nullopt.
std::optional<Expert> ExpertStoreController::expertAt(int row) const {
  if (row < 0 || row >= grid_->count()) return std::nullopt;
  return grid_->rows().at(row).expert;
}

void ExpertStoreController::consultAt(int row) {
  if (const std::optional<Expert> expert = expertAt(row)) startDetached(summonExpert(*expert, std::nullopt));
}

void ExpertStoreController::openDetailAt(int row) {
  if (const std::optional<Expert> expert = expertAt(row)) openDetail(*expert);
}

void ExpertStoreController::updateRoleAt(int row) {
  if (const std::optional<Expert> expert = expertAt(row)) startDetached(updateRole(*expert));
}

void ExpertStoreController::unawaitedSummonCount(const QString& expertId) {
  if (options_.backend.summon) options_.backend.summon(expertId);
}

QCoro::Task<void> ExpertStoreController::summonExpert(Expert expert, std::optional<QString> prompt) {
  // The id is entered before the first await, so a second click finds it there and ends before
  // anything is tracked or downloaded.
  if (summoning_.contains(expert.id)) co_return;
  summoning_.insert(expert.id);
  QPointer<ExpertStoreController> self(this);
  const QString id = expert.id;
  std::exception_ptr failure;
  try {
    co_await summonOnce(std::move(expert), std::move(prompt));
  } catch (...) {
    // The failure is kept until the id has been removed; otherwise one failed summon would block
    // that expert for the page's life.
    failure = std::current_exception();
  }
  if (self) summoning_.remove(id);
  if (failure) std::rethrow_exception(failure);
}

QCoro::Task<void> ExpertStoreController::summonOnce(Expert expert, std::optional<QString> prompt) {
  nlohmann::ordered_json properties{{"vellomir_expert_id", utf8(expert.id)}};
  if (!expert.tags.isEmpty()) properties["vellomir_expert_domain"] = utf8(expert.tags.first());
  options_.tracker.trackOnPage(QStringLiteral("vellomir_expert_store_card_click"), storePageName(), properties);

  // The download may take minutes. The backend's count and the recent list belong to the logged-in main screen,
  // as this page does: a logout meanwhile ends the download and deletes them, and may resume this from inside
  // the expert services' teardown, before this page goes. So nothing after an await runs once either is going.
  QPointer<ExpertStoreController> self(this);
  const ServiceLifetime::Token services = options_.backend.services;
  if (expert.hasRoleFile() && options_.backend.ensureRoleMarkdown) {
    try {
      auto ensuring = options_.backend.ensureRoleMarkdown(expert);
      co_await std::move(ensuring);
    } catch (...) {
      // Logged and reported by the repository; the chat fetches it again when it needs the role text.
    }
  }
  if (!self || services.going()) co_return;
  unawaitedSummonCount(expert.id);
  // From here the holders are watched separately, since they can be deleted while the page still
  // exists.
  QPointer<ExpertHolders> holders(&options_.holders);
  auto adding = holders->addRecent(expert.id);
  co_await std::move(adding);
  if (!self || !holders || services.going()) co_return;

  // The draft, case and session key are set before the navigation turns to chat. Each port may be
  // unset and is then skipped.
  ExpertDraftPorts& draft = options_.draft;
  if (draft.removeHomeDraftInput) draft.removeHomeDraftInput();
  options_.cases.setSelectedCaseId(std::nullopt);
  // The home draft's key of the chat.
  if (draft.setChatSessionKey) draft.setChatSessionKey(QStringLiteral("__draft__"));
  if (draft.startFreshDraft) draft.startFreshDraft();
  options_.navigation.setCurrentNavigation(NavigationItem::chat);
  // The fresh draft screen is made in the frame after the new-session signal; the hand-over follows a frame later.
  options_.frames.afterTwoFrames(this, [holders, services, expert, prompt] {
    if (!holders || services.going()) return;
    // The prompt goes first, so whoever reacts to the expert being set already finds the prompt
    // that belongs to it.
    holders->setPendingDraftPrompt(prompt);
    holders->setPendingDraftExpert(expert);
  });
}

QCoro::Task<void> ExpertStoreController::updateRole(Expert expert) {
  QPointer<ExpertStoreController> self(this);
  const ServiceLifetime::Token services = options_.backend.services;
  bool ok = true;
  try {
    // An unset port throws from the call itself, inside this try, and so ends in the same failure
    // message as a failed download.
    co_await options_.backend.refreshRoleMarkdown(expert);
  } catch (...) {
    ok = false;
  }
  if (!self || services.going()) co_return;
  if (ok) rebuildGrid();
  options_.messages.hideCurrent();
  options_.messages.show(ok ? QStringLiteral("已更新「") + expert.name + QStringLiteral("」到最新版本")
                            : QStringLiteral("更新失败，请稍后重试"),
                         kMessageDuration);
}

// A failed download passes on to the dialog, which shows its own message; the grid is then left as
// it is.
QCoro::Task<std::optional<QString>> ExpertStoreController::refreshRoleFromDetail(Expert expert) {
  QPointer<ExpertStoreController> self(this);
  const ServiceLifetime::Token services = options_.backend.services;
  auto refreshing = options_.backend.refreshRoleMarkdown(std::move(expert));
  std::optional<QString> path = co_await std::move(refreshing);
  if (self && !services.going()) rebuildGrid();
  co_return path;
}

QObject* ExpertStoreController::gridObject() const { return grid_.get(); }
ExpertDetailController* ExpertStoreController::detail() const { return detail_.data(); }
QObject* ExpertStoreController::detailObject() const { return detail_.data(); }

void ExpertStoreController::openDetail(const Expert& expert) {
  // One dialog at a time: a second open is ignored until `closed` has cleared detail_.
  if (detail_) return;
  decltype(ExpertDetailController::Ports::refreshRoleMarkdown) refresh;
  // Wrapped only when the backend has the port, so an unset one stays unset for the dialog instead
  // of looking usable.
  if (options_.backend.refreshRoleMarkdown) {
    refresh = [this](Expert expert) { return refreshRoleFromDetail(std::move(expert)); };
  }
  auto* detail = new ExpertDetailController(
      expert,
      {.refreshRoleMarkdown = std::move(refresh),
       .hasUpdate = options_.backend.hasUpdate,
       .messages = options_.messages,
       .consult = [this, expert] { startDetached(summonExpert(expert, std::nullopt)); },
       .askQuestion = [this, expert](const QString& question) { startDetached(summonExpert(expert, question)); },
       .services = options_.backend.services},
      this);
  connect(detail, &ExpertDetailController::closed, this, [this, detail] {
    if (detail_ == detail) {
      // Cleared before the signal, so bindings that read `detail` on detailChanged get null.
      detail_ = nullptr;
      emit detailChanged();
    }
    // This runs inside a signal of the very object being dropped, so its deletion has to wait for
    // the event loop.
    detail->deleteLater();
    // The cards' update markers follow an update made in the dialog.
    rebuildGrid();
  });
  detail_ = detail;
  emit detailChanged();
}

void ExpertStoreController::detailClosed() {
  if (detail_) detail_->close();
}

}  // namespace dorvane
