#pragma once

// The order management dialog's state: the user's payment orders as the backend pages them, ten at a time, the
// next page loaded when the list is scrolled near its end. The dialog's view binds to it and forwards the
// scrolling, "重试" and its closing.
#include <functional>

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

#include "account/orders/paged_list.h"
#include "cards/detail/paged_items_model.h"

namespace dorvane {

class OrderListController : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by OrderDialogs")
  // "loading", "error", "empty" or "listed".
  Q_PROPERTY(QString body READ body NOTIFY stateChanged)
  Q_PROPERTY(QString error READ error NOTIFY stateChanged)
  // "共 25 条" while the backend's total is known, else empty.
  Q_PROPERTY(QString totalText READ totalText NOTIFY stateChanged)
  // The last row: a small progress indicator while a further page loads, else this text (empty: an 8-pixel gap).
  Q_PROPERTY(bool footerLoading READ footerLoading NOTIFY stateChanged)
  Q_PROPERTY(QString footerText READ footerText NOTIFY stateChanged)
  // One row an order, each the map of orderCard().
  Q_PROPERTY(dorvane::PagedItemsModel* orders READ orders CONSTANT)

 public:
  // Asks the backend for one page of orders; the request client's envelope.
  using FetchPage = std::function<QCoro::Task<nlohmann::ordered_json>(qint64 page)>;

  explicit OrderListController(FetchPage fetchPage, QObject* parent = nullptr);

  // Loads the first page (the dialog has opened).
  void start();
  // Loads the first page again, replacing the list.
  Q_INVOKABLE void retry();
  // The list has scrolled; `distanceToEnd`: logical pixels from the view's end to the list's end.
  Q_INVOKABLE void onScrolled(double distanceToEnd);
  // The dialog has closed: answers that arrive later are dropped, and the controller goes.
  Q_INVOKABLE void close();

  QString body() const { return pagedListBodyName(paging_.body(loadedCount())); }
  QString error() const { return paging_.state().error.value_or(QString()); }
  QString totalText() const;
  bool footerLoading() const { return paging_.state().loadingMore; }
  QString footerText() const;
  PagedItemsModel* orders() { return &orders_; }
  const PagedListState& paging() const { return paging_.state(); }
  int loadedCount() const { return static_cast<int>(orders_.rowCount()); }
  bool isClosed() const { return closed_; }

 signals:
  void stateChanged();
  void closed();

 private:
  QCoro::Task<void> loadPage(int page, PagedList::Load load);

  FetchPage fetchPage_;
  PagedList paging_;
  PagedItemsModel orders_;
  bool closed_ = false;
};

}  // namespace dorvane
