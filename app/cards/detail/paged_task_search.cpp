/*
 * Runs a paged result list around one coroutine, loadPageTask. Starting, toggling a filter,
 * retrying and scrolling all lead to it: it takes a ticket from the poller, awaits fetchPage, then
 * schedules a repetition, takes the page over or ends the load. Restarting the poller before a new
 * page 1 voids the tickets handed out earlier, so late replies drop out after the await. No
 * request goes out until the component is complete, services are set and the identifier is not
 * blank.
 */
#include "cards/detail/paged_task_search.h"

#include <QPointer>

#include "backend/app_logger.h"
#include "backend/event_tracker.h"
#include "cards/card_services.h"
#include "common/error_text.h"
#include "common/uncaught_errors.h"

using namespace Qt::StringLiterals;

namespace dorvane {

// Whatever isTaskInProgress rejects and is not succeeded ends the load, so polling goes on only
// for tasks reported as in progress.
TaskSearchPage::Progress taskSearchProgress(LargeModelTaskStatus status) {
  if (isTaskInProgress(status)) return TaskSearchPage::Progress::kRunning;
  return status == LargeModelTaskStatus::succeeded ? TaskSearchPage::Progress::kSucceeded
                                                   : TaskSearchPage::Progress::kEnded;
}

PagedTaskSearch::PagedTaskSearch(Rules rules, QObject* parent)
    : QObject(parent), rules_(std::move(rules)), poller_(rules_.pollDelay) {
  connect(&items_, &PagedItemsModel::countChanged, this, &PagedTaskSearch::stateChanged);
}

PagedTaskSearch::~PagedTaskSearch() = default;

void PagedTaskSearch::setServices(CardServices* services) {
  if (services == services_) return;
  services_ = services;
  if (services_) poller_.setClock(services_->clock());
  emit servicesChanged();
  // Services and completion may come in either order; whichever is second starts the search, and
  // started_ keeps a later change of services from starting it again.
  if (completed_ && !started_ && services_) startFresh();
}

void PagedTaskSearch::componentComplete() {
  completed_ = true;
  if (!started_ && services_) startFresh();
}

void PagedTaskSearch::setTaskIdentifier(const QString& id) {
  taskId_ = id;
  if (ready()) {
    startFresh();
  } else {
    // The view depends on the identifier, so bindings must hear of it even though nothing can be
    // loaded here.
    emit stateChanged();
  }
}

bool PagedTaskSearch::isPolling() const { return poller_.hasPendingRepetition(); }

QString PagedTaskSearch::totalText() const {
  return total_ > 0 ? u"共 "_s + QString::number(total_) + u" 条"_s : QString();
}

QString PagedTaskSearch::view() const {
  if (!hasTaskIdentifier()) return u"missing"_s;
  if (failed_) return u"failed"_s;
  if (loading_ && items_.rowCount() == 0) return u"firstLoading"_s;
  return u"results"_s;
}

QString PagedTaskSearch::listArea() const {
  if (loading_) return u"loading"_s;
  return items_.rowCount() > 0 ? u"list"_s : u"empty"_s;
}

QString PagedTaskSearch::footer() const {
  if (loadingMore_) return u"spinner"_s;
  switch (rules_.endRule) {
    case EndRule::kEndFlag:
      return hasMore_ ? u"gap"_s : u"done"_s;
    case EndRule::kPageCount:
      return page_ < pageCount() || items_.rowCount() == 0 ? u"gap"_s : u"done"_s;
  }
  return u"gap"_s;
}

QString PagedTaskSearch::footerText() const {
  return u"已加载全部 "_s + QString::number(items_.rowCount()) + u" 条数据"_s;
}

// Integer ceiling: 25 results give (25 + 9) / 10 = 3 pages, 30 give 39 / 10 = 3.
qint64 PagedTaskSearch::pageCount() const { return total_ <= 0 ? 0 : (total_ + kPageSize - 1) / kPageSize; }

bool PagedTaskSearch::morePagesExpected() const {
  switch (rules_.endRule) {
    case EndRule::kEndFlag:
      // A total below 1 sets no limit, so only the flag stops the loading then; with a total of
      // 25, 30 rows stop it even without the flag.
      return hasMore_ && !(total_ >= 1 && items_.rowCount() >= total_);
    case EndRule::kPageCount:
      return page_ < pageCount();
  }
  return false;
}

void PagedTaskSearch::scrolled(double offset, double maxExtent) {
  if (!ready() || !hasTaskIdentifier() || loading_ || loadingMore_ || !morePagesExpected()) return;
  if (offset >= maxExtent - kLoadMoreDistance) loadPage(page_ + 1, false);
}

void PagedTaskSearch::toggleFilter(const QString& key) {
  if (!ready() || !hasTaskIdentifier() || loading_) return;
  if (selected_.contains(key)) {
    selected_.removeOne(key);
  } else {
    selected_.append(key);
  }
  emit selectionChanged();
  // Must come before loadPage, which takes its ticket from the new generation; without it a page 2
  // still in flight would be appended to the newly filtered rows.
  poller_.restart();
  loadPage(1, true);
}

void PagedTaskSearch::retry() {
  if (!ready() || !hasTaskIdentifier()) return;
  poller_.restart();
  loadPage(1, true);
}

void PagedTaskSearch::close() {
  if (closed_) return;
  closed_ = true;
  poller_.restart();
}

void PagedTaskSearch::startFresh() {
  started_ = true;
  poller_.restart();
  items_.clear();
  const bool hadFilter = !filter_.isEmpty();
  const bool hadSelection = !selected_.isEmpty();
  filter_.clear();
  selected_.clear();
  page_ = 1;
  total_ = 0;
  hasMore_ = true;
  failed_ = false;
  loading_ = false;
  loadingMore_ = false;
  if (hadFilter) emit filterChanged();
  if (hadSelection) emit selectionChanged();
  emit stateChanged();
  if (hasTaskIdentifier()) loadPage(1, true);
}

void PagedTaskSearch::loadPage(int page, bool replace) { startDetached(loadPageTask(page, replace)); }

QCoro::Task<void> PagedTaskSearch::loadPageTask(int page, bool replace) {
  const TaskPagePoller::Ticket ticket = poller_.begin();
  if (page == 1) {
    loading_ = true;
    failed_ = false;
  } else {
    loadingMore_ = true;
  }
  emit stateChanged();

  // The panel can be destroyed during the await, so it is reached through a guarded pointer
  // afterwards, and the log text is copied out of rules_ beforehand.
  QPointer<PagedTaskSearch> self(this);
  QPointer<CardServices> services(services_);
  const QString failureLog = rules_.failureLog;
  TaskSearchPage result;
  std::exception_ptr failure;
  try {
    result = co_await fetchPage(selected_, page);
  } catch (...) {
    failure = std::current_exception();
  }

  if (failure) {
    // Written even when the reply is no longer wanted: the request did fail.
    AppLogger::error(failureLog, failure);
    if (page == 1 && services && services->tracker()) {
      services->tracker()->trackSystemExceptionOnPage(QString::fromUtf16(kLevelError), errorText(failure),
                                                      u"结果卡片详情加载失败"_s, u"vellomir_session_create"_s,
                                                      failure);
    }
    if (self && !self->closed_ && ticket.isCurrent()) self->endLoad(page);
    co_return;
  }
  if (!self || self->closed_ || !ticket.isCurrent()) co_return;

  switch (result.progress) {
    case TaskSearchPage::Progress::kRunning:
      // The loading flags stay set while waiting, so the spinner remains and scrolling asks for
      // nothing; the repetition takes the same page and replace mode.
      self->poller_.repeatLater(ticket, [self, page, replace] {
        if (self && !self->closed_) self->loadPage(page, replace);
      });
      break;
    case TaskSearchPage::Progress::kSucceeded: {
      self->loading_ = false;
      // Cleared for page 1 too: a later page dropped by a filter tap never resets this flag
      // itself.
      self->loadingMore_ = false;
      self->hasMore_ = !result.isEnd;
      self->total_ = result.total;
      self->page_ = page;
      if (replace) self->items_.clear();
      self->items_.append(result.items);
      if (self->filter_ != result.filter) {
        self->filter_ = std::move(result.filter);
        emit self->filterChanged();
      }
      emit self->stateChanged();
      break;
    }
    case TaskSearchPage::Progress::kEnded:
      self->endLoad(page);
      break;
  }
}

void PagedTaskSearch::endLoad(int page) {
  loading_ = false;
  loadingMore_ = false;
  // Rows already shown survive a failed later page; page_ was not advanced, so the next scroll
  // near the end asks for that page again.
  if (page == 1) failed_ = true;
  emit stateChanged();
}

}  // namespace dorvane
