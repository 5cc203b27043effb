#include "account/orders/points_detail_controller.h"

#include <QPointer>

#include "backend/request.h"
#include "common/completion.h"
#include "common/error_text.h"
#include "common/time_limit.h"
#include "common/uncaught_errors.h"

namespace dorvane {

PointsDetailController::PointsDetailController(Ports ports, QObject* parent)
    : QObject(parent), ports_(std::move(ports)) {}

void PointsDetailController::start() { startDetached(loadPage(1, PagedList::Load::reset)); }

void PointsDetailController::selectTab(int index) {
  if (closed_ || index == tabIndex_ || index < 0 || index >= pointsTabs().size()) return;
  tabIndex_ = index;
  emit tabIndexChanged();
  startDetached(loadPage(1, PagedList::Load::reset));
}

void PointsDetailController::retry() {
  if (closed_ || paging_.state().loading) return;
  startDetached(loadPage(1, PagedList::Load::reset));
}

void PointsDetailController::onScrolled(double distanceToEnd) {
  if (closed_) return;
  if (const std::optional<int> next = paging_.pageToLoad(distanceToEnd)) {
    startDetached(loadPage(*next, PagedList::Load::more));
  }
}

void PointsDetailController::close() {
  if (closed_) return;
  closed_ = true;
  emit closed();
  deleteLater();
}

QStringList PointsDetailController::tabLabels() const {
  QStringList labels;
  for (const PointsTab& tab : pointsTabs()) labels.append(tab.label);
  return labels;
}

QString PointsDetailController::footerText() const {
  if (paging_.footer(loadedCount()) != PagedListFooter::allLoaded) return QString();
  return QStringLiteral("已加载全部 %1 条").arg(loadedCount());
}

QCoro::Task<void> PointsDetailController::loadPage(int page, PagedList::Load load) {
  QPointer<PointsDetailController> self(this);
  const PagedList::Ticket ticket = paging_.begin(load);
  emit stateChanged();

  // The answer belongs to the tab that asked: a later tab change begins a reset, which drops it.
  const int tabIndex = tabIndex_;
  const bool askNames = load == PagedList::Load::reset && sessionNames_.isEmpty();
  Completion<Json> flow;
  startDetached(detail::settleWithOutcome(ports_.fetchFlow(pointsTabs().at(tabIndex).changeType, page), flow));
  Completion<QList<BorvikSessionInfo>> sessions;
  if (askNames) startDetached(detail::settleWithOutcome(ports_.listSessions(), sessions));

  Json data;
  std::optional<SessionNames> names;
  std::exception_ptr failure;
  try {
    const Json envelope = co_await flow;
    if (askNames) names = sessionNamesOf(co_await sessions);
    data = Request::successData(envelope, QStringLiteral("请求失败"));
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self || self->closed_ || !paging_.isCurrent(ticket)) co_return;

  if (failure) {
    paging_.fail(ticket, errorText(failure));
    emit stateChanged();
    co_return;
  }
  if (names) sessionNames_ = std::move(*names);
  QVariantList rows;
  for (const Json& record : parseFlowList(data)) rows.append(flowRow(record, tabIndex, sessionNames_));
  if (load == PagedList::Load::reset) records_.clear();
  records_.append(rows);
  const std::int64_t total = flowTotalCount(data, paging_.state().totalCount.value_or(0));
  paging_.succeed(ticket, page, loadedCount(), total);
  emit stateChanged();
}

}  // namespace dorvane
