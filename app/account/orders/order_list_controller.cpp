#include "account/orders/order_list_controller.h"

#include <QPointer>

#include "account/orders/order_records.h"
#include "backend/request.h"
#include "common/error_text.h"
#include "common/uncaught_errors.h"

namespace dorvane {

OrderListController::OrderListController(FetchPage fetchPage, QObject* parent)
    : QObject(parent), fetchPage_(std::move(fetchPage)) {}

void OrderListController::start() { startDetached(loadPage(1, PagedList::Load::reset)); }

void OrderListController::retry() {
  if (closed_ || paging_.state().loading) return;
  startDetached(loadPage(1, PagedList::Load::reset));
}

void OrderListController::onScrolled(double distanceToEnd) {
  if (closed_) return;
  if (const std::optional<int> next = paging_.pageToLoad(distanceToEnd)) {
    startDetached(loadPage(*next, PagedList::Load::more));
  }
}

void OrderListController::close() {
  if (closed_) return;
  closed_ = true;
  emit closed();
  deleteLater();
}

QString OrderListController::totalText() const {
  const std::optional<std::int64_t>& total = paging_.state().totalCount;
  return total ? QStringLiteral("共 %1 条").arg(*total) : QString();
}

QString OrderListController::footerText() const {
  if (paging_.footer(loadedCount()) != PagedListFooter::allLoaded) return QString();
  return QStringLiteral("已加载全部 %1 条").arg(loadedCount());
}

QCoro::Task<void> OrderListController::loadPage(int page, PagedList::Load load) {
  QPointer<OrderListController> self(this);
  const PagedList::Ticket ticket = paging_.begin(load);
  // The header hides the total while the list is loaded anew.
  if (load == PagedList::Load::reset) paging_.clearTotal();
  emit stateChanged();

  const FetchPage fetch = fetchPage_;
  Json data;
  std::exception_ptr failure;
  try {
    const Json envelope = co_await fetch(page);
    data = Request::successData(envelope, QStringLiteral("请求失败"));
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self || self->closed_ || !paging_.isCurrent(ticket)) co_return;

  if (failure) {
    paging_.fail(ticket, errorText(failure));
    if (load == PagedList::Load::reset) paging_.clearTotal();
    emit stateChanged();
    co_return;
  }
  QVariantList cards;
  for (const Json& order : parseOrderList(data)) cards.append(orderCard(order));
  if (load == PagedList::Load::reset) orders_.clear();
  orders_.append(cards);
  paging_.succeed(ticket, page, loadedCount(), readTotalCount(data));
  emit stateChanged();
}

}  // namespace dorvane
