/*
 * Fetches one page of orders through the injected callable and turns its envelope into card rows
 * and a total for the base class's page loading.
 */
#include "account/orders/order_list_controller.h"

#include "account/orders/order_records.h"
#include "backend/request.h"

namespace dorvane {

OrderListController::OrderListController(FetchPage fetchPage, QObject* parent)
    : PagedListController(parent), fetchOrders_(std::move(fetchPage)) {}

QString OrderListController::totalText() const {
  const std::optional<std::int64_t>& total = paging().totalCount;
  return total ? QStringLiteral("共 %1 条").arg(*total) : QString();
}

QCoro::Task<PagedListController::Page> OrderListController::fetchPage(int page, PagedList::Load) {
  // The copy lives in the coroutine frame, so the callable outlasts a controller that is deleted
  // while the page is awaited.
  const FetchPage fetch = fetchOrders_;
  const Json envelope = co_await fetch(page);
  const Json data = Request::successData(envelope, QStringLiteral("请求失败"));
  Page answer;
  for (const Json& order : parseOrderList(data)) answer.rows.append(orderCard(order));
  answer.total = readTotalCount(data);
  co_return answer;
}

}  // namespace dorvane
