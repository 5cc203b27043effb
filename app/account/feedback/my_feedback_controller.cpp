/*
 * Loads a user's feedback page by page into the records model and keeps the paging state beside
 * it. start and onScroll launch loadPage as a detached coroutine, which takes a ticket, awaits the
 * backend and then applies the answer, or drops it if the ticket or the dialog is out of date. QML
 * learns of each step through stateChanged.
 */
#include "account/feedback/my_feedback_controller.h"

#include <QPointer>

#include "account/feedback/feedback_api.h"
#include "backend/event_tracker.h"
#include "common/error_text.h"
#include "common/uncaught_errors.h"

namespace dorvane {

MyFeedbackController::MyFeedbackController(Services services, QObject* parent)
    : QObject(parent), services_(services) {}

MyFeedbackController::~MyFeedbackController() = default;

QString MyFeedbackController::footerText() const {
  switch (paging_.footer(records_.rowCount())) {
    case PagedListFooter::more: return QStringLiteral("上拉加载更多");
    case PagedListFooter::allLoaded: return QStringLiteral("已加载全部");
    case PagedListFooter::loadingMore:
    case PagedListFooter::none: return QString();
  }
  return QString();
}

void MyFeedbackController::start() {
  if (open_) startDetached(loadPage(1, true));
}

void MyFeedbackController::onScroll(qreal distanceToEnd) {
  if (!open_) return;
  if (const std::optional<int> next = paging_.pageToLoad(distanceToEnd)) startDetached(loadPage(*next, false));
}

void MyFeedbackController::close() {
  if (!open_) return;
  // Cleared before the signal, so a listener reads isOpen as false and a second close emits
  // nothing.
  open_ = false;
  emit closed();
}

QCoro::Task<void> MyFeedbackController::loadPage(int page, bool reset) {
  QPointer<MyFeedbackController> self(this);
  const PagedList::Ticket ticket = paging_.begin(reset ? PagedList::Load::reset : PagedList::Load::more);
  emit stateChanged();
  FeedbackPage answer;
  std::exception_ptr failure;
  try {
    answer = co_await services_.api->getMyFeedback(page);
  } catch (...) {
    // Kept for later, so that a failure passes the same staleness check as an answer.
    failure = std::current_exception();
  }
  // self comes first: the controller may have been destroyed during the await, and the other two
  // tests read its members.
  if (!self || !open_ || !paging_.isCurrent(ticket)) co_return;
  if (failure) {
    const QString text = errorText(failure);
    // Only a failed first page is tracked; a further page is asked for again by the next scroll.
    if (reset && services_.tracker) {
      services_.tracker->trackSystemException(QStringLiteral("错误"), text, QStringLiteral("反馈列表加载失败"), failure);
    }
    paging_.fail(ticket, text);
    emit stateChanged();
    co_return;
  }
  if (reset) {
    records_.replace(std::move(answer.items));
  } else {
    records_.append(std::move(answer.items));
  }
  // Must follow the change of the records, since the row count passed here includes the new page.
  paging_.succeed(ticket, page, records_.rowCount(), answer.totalCount);
  emit stateChanged();
}

}  // namespace dorvane
