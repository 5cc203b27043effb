/*
 * Runs each page load as a detached coroutine and applies its answer to the rows and the paging
 * state. Opening, reloading and scrolling all lead to loadPage(), which announces the state before
 * and after the fetch. Closing makes answers still under way be dropped.
 */
#include "account/orders/paged_list_controller.h"

#include <QPointer>

#include "common/error_text.h"
#include "common/uncaught_errors.h"

namespace dorvane {

void PagedListController::start() { reload(); }

void PagedListController::reload() { startDetached(loadPage(1, PagedList::Load::reset)); }

void PagedListController::retry() {
  if (closed_ || paging_.state().loading) return;
  reload();
}

void PagedListController::onScrolled(double distanceToEnd) {
  if (closed_) return;
  if (const std::optional<int> next = paging_.pageToLoad(distanceToEnd)) {
    startDetached(loadPage(*next, PagedList::Load::more));
  }
}

void PagedListController::close() {
  if (closed_) return;
  closed_ = true;
  emit closed();
  // Deferred, so that slots and callers still running on this object can finish.
  deleteLater();
}

QString PagedListController::footerText() const {
  if (paging_.footer(loadedCount()) != PagedListFooter::allLoaded) return QString();
  return QStringLiteral("已加载全部 %1 条").arg(loadedCount());
}

QCoro::Task<void> PagedListController::loadPage(int page, PagedList::Load load) {
  QPointer<PagedListController> self(this);
  const PagedList::Ticket ticket = paging_.begin(load);
  if (load == PagedList::Load::reset) resetBegun();
  emit stateChanged();

  Page answer;
  std::exception_ptr failure;
  try {
    answer = co_await fetchPage(page, load);
  } catch (...) {
    failure = std::current_exception();
  }
  // `self` is tested first: the controller may have been deleted during the await, and its members
  // can't be read then.
  if (!self || self->closed_ || !paging_.isCurrent(ticket)) co_return;

  if (failure) {
    paging_.fail(ticket, errorText(failure));
    emit stateChanged();
    co_return;
  }
  if (answer.keep) answer.keep();
  // Cleared only now, so a failed reload keeps the old rows.
  if (load == PagedList::Load::reset) rows_.clear();
  rows_.append(answer.rows);
  paging_.succeed(ticket, page, loadedCount(), answer.total);
  emit stateChanged();
}

}  // namespace dorvane
