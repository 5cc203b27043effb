#pragma once

// What the account dialogs' paged lists of backend records (orders, points flow) share: their paging, their rows
// (one row a record, each a map), what their body and last row show, and the loads behind them. A dialog's
// controller derives from it, fetches its own pages and adds what is its own; the dialog's view binds to it and
// forwards the scrolling, "重试" and its closing.
//
//   class RecordsController : public PagedListController {
//     QCoro::Task<Page> fetchPage(int page, PagedList::Load load) override;  // the rows and total of one page
//   };
#include <cstdint>
#include <functional>
#include <optional>

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include "account/orders/paged_list.h"
#include "cards/detail/paged_items_model.h"

namespace dorvane {

class PagedListController : public QObject {
  Q_OBJECT
  QML_ANONYMOUS
  // "loading", "error", "empty" or "listed".
  Q_PROPERTY(QString body READ body NOTIFY stateChanged)
  Q_PROPERTY(QString error READ error NOTIFY stateChanged)
  // The last row: a small progress indicator while a further page loads, else this text (empty: an 8-pixel gap).
  Q_PROPERTY(bool footerLoading READ footerLoading NOTIFY stateChanged)
  Q_PROPERTY(QString footerText READ footerText NOTIFY stateChanged)

 public:
  // Loads the first page (the dialog has opened).
  void start();
  // Loads the first page again, replacing the list; nothing while a first page is being loaded.
  Q_INVOKABLE void retry();
  // The list has scrolled; `distanceToEnd`: logical pixels from the view's end to the list's end.
  Q_INVOKABLE void onScrolled(double distanceToEnd);
  // The dialog has closed: answers that arrive later are dropped, and the controller goes.
  Q_INVOKABLE void close();

  QString body() const { return pagedListBodyName(paging_.body(loadedCount())); }
  QString error() const { return paging_.state().error.value_or(QString()); }
  bool footerLoading() const { return paging_.state().loadingMore; }
  // "已加载全部 <n> 条" once every record is loaded, else empty.
  QString footerText() const;
  const PagedListState& paging() const { return paging_.state(); }
  int loadedCount() const { return static_cast<int>(rows_.rowCount()); }
  bool isClosed() const { return closed_; }

 signals:
  void stateChanged();
  void closed();

 protected:
  // One page as its fetch parsed it.
  struct Page {
    QVariantList rows;
    std::optional<std::int64_t> total;  // the backend's total; none: unknown, so nothing more is loaded
    // Runs on the controller once the page is still wanted, just before its rows show: keeps what else came with
    // it. Empty: nothing to keep.
    std::function<void()> keep;
  };

  explicit PagedListController(QObject* parent) : QObject(parent) {}

  PagedItemsModel* rows() { return &rows_; }
  // Loads the first page anew: any load still running is dropped with its answer.
  void reload();
  // Forgets the backend's total (see PagedList::clearTotal).
  void clearTotal() { paging_.clearTotal(); }

 private:
  // Fetches and parses one page, throwing what failed. It runs on the controller only up to its first co_await:
  // whatever it needs after that is copied before, since the controller may have gone by the time it resumes.
  virtual QCoro::Task<Page> fetchPage(int page, PagedList::Load load) = 0;
  // A load of the first page has begun; its change is announced right after.
  virtual void resetBegun() {}

  QCoro::Task<void> loadPage(int page, PagedList::Load load);

  PagedList paging_;
  PagedItemsModel rows_;
  bool closed_ = false;
};

}  // namespace dorvane
