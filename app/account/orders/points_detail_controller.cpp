#include "account/orders/points_detail_controller.h"

#include "backend/request.h"
#include "common/completion.h"
#include "common/time_limit.h"
#include "common/uncaught_errors.h"

namespace dorvane {

PointsDetailController::PointsDetailController(Ports ports, QObject* parent)
    : PagedListController(parent), ports_(std::move(ports)) {}

void PointsDetailController::selectTab(int index) {
  if (isClosed() || index == tabIndex_ || index < 0 || index >= pointsTabs().size()) return;
  tabIndex_ = index;
  emit tabIndexChanged();
  reload();
}

QStringList PointsDetailController::tabLabels() const {
  QStringList labels;
  for (const PointsTab& tab : pointsTabs()) labels.append(tab.label);
  return labels;
}

QCoro::Task<PagedListController::Page> PointsDetailController::fetchPage(int page, PagedList::Load load) {
  // The answer belongs to the tab that asked: a later tab change begins a reset, which drops it. No other load
  // ends while this one is current, so the names and the total known now are still those when it is answered.
  const int tabIndex = tabIndex_;
  const bool askNames = load == PagedList::Load::reset && sessionNames_.isEmpty();
  SessionNames names = sessionNames_;
  const std::int64_t knownTotal = paging().totalCount.value_or(0);
  Completion<Json> flow;
  startDetached(detail::settleWithOutcome(ports_.fetchFlow(pointsTabs().at(tabIndex).changeType, page), flow));
  Completion<QList<BorvikSessionInfo>> sessions;
  if (askNames) startDetached(detail::settleWithOutcome(ports_.listSessions(), sessions));

  const Json envelope = co_await flow;
  Page answer;
  if (askNames) {
    names = sessionNamesOf(co_await sessions);
    answer.keep = [this, names] { sessionNames_ = names; };
  }
  const Json data = Request::successData(envelope, QStringLiteral("请求失败"));
  for (const Json& record : parseFlowList(data)) answer.rows.append(flowRow(record, tabIndex, names));
  answer.total = flowTotalCount(data, knownTotal);
  co_return answer;
}

}  // namespace dorvane
