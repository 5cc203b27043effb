#pragma once

// The "我的反馈" list: the user's sent feedback, ten records a page in the backend's order, the next page asked
// for when the list is scrolled to within 120 pixels of its end. The first page (and "重试") replaces the list,
// further pages append to it; a failed further page changes nothing, so the next scroll asks for it again.
#include <memory>

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include "account/feedback/feedback_item.h"
#include "account/feedback/feedback_records_model.h"
#include "account/orders/paged_list.h"

namespace dorvane {

class EventTracker;
class FeedbackApi;

class MyFeedbackController : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("opened from the feedback dialog")
  Q_PROPERTY(dorvane::FeedbackRecordsModel* records READ records CONSTANT)
  Q_PROPERTY(bool loading READ loading NOTIFY stateChanged)
  Q_PROPERTY(bool loadingMore READ loadingMore NOTIFY stateChanged)
  Q_PROPERTY(bool hasMore READ hasMore NOTIFY stateChanged)
  Q_PROPERTY(QString error READ error NOTIFY stateChanged)
  Q_PROPERTY(bool failed READ failed NOTIFY stateChanged)
  Q_PROPERTY(bool empty READ empty NOTIFY stateChanged)
  Q_PROPERTY(QString footerText READ footerText NOTIFY stateChanged)
  Q_PROPERTY(bool isOpen READ isOpen NOTIFY closed)

 public:
  struct Services {
    FeedbackApi* api = nullptr;
    EventTracker* tracker = nullptr;  // null: nothing tracked
  };

  explicit MyFeedbackController(Services services, QObject* parent = nullptr);
  ~MyFeedbackController() override;

  FeedbackRecordsModel* records() { return &records_; }
  bool loading() const { return paging_.state().loading; }
  bool loadingMore() const { return paging_.state().loadingMore; }
  bool hasMore() const { return paging_.state().hasMore; }
  QString error() const { return paging_.state().error.value_or(QString()); }
  bool failed() const { return paging_.state().error.has_value(); }
  // No record after a successful first page.
  bool empty() const { return !loading() && !failed() && records_.rowCount() == 0; }
  // Under the list: "" while a further page loads (the view shows a ring), "上拉加载更多", "已加载全部".
  QString footerText() const;
  int currentPage() const { return paging_.state().page; }
  int total() const { return static_cast<int>(paging_.state().totalCount.value_or(0)); }
  bool isOpen() const { return open_; }

  // Loads the first page (the dialog calls it once it shows); "重试" does the same.
  Q_INVOKABLE void start();
  Q_INVOKABLE void retry() { start(); }
  // The list moved: `distanceToEnd` logical pixels are left below what shows.
  Q_INVOKABLE void onScroll(qreal distanceToEnd);
  // The dialog closed: answers still on their way change nothing.
  Q_INVOKABLE void close();

  QCoro::Task<void> loadPage(int page, bool reset);

 signals:
  void stateChanged();
  void closed();

 private:
  Services services_;
  FeedbackRecordsModel records_;
  PagedList paging_;
  bool open_ = true;
};

}  // namespace dorvane
