#pragma once

// The order management dialog's state: the user's payment orders as the backend pages them, ten at a time, the
// next page loaded when the list is scrolled near its end, under a header with the backend's total. The dialog's
// view binds to it and forwards the scrolling, "重试" and its closing.
#include <functional>

#include <QString>
#include <QtQml/qqmlregistration.h>

#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

#include "account/orders/paged_list_controller.h"

namespace dorvane {

class OrderListController : public PagedListController {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by OrderDialogs")
  // "共 25 条" while the backend's total is known, else empty.
  Q_PROPERTY(QString totalText READ totalText NOTIFY stateChanged)
  // One row an order, each the map of orderCard().
  Q_PROPERTY(dorvane::PagedItemsModel* orders READ orders CONSTANT)

 public:
  // Asks the backend for one page of orders; the request client's envelope.
  using FetchPage = std::function<QCoro::Task<nlohmann::ordered_json>(qint64 page)>;

  explicit OrderListController(FetchPage fetchPage, QObject* parent = nullptr);

  QString totalText() const;
  PagedItemsModel* orders() { return rows(); }

 private:
  QCoro::Task<Page> fetchPage(int page, PagedList::Load load) override;
  // The header hides the total while the list is loaded anew.
  void resetBegun() override { clearTotal(); }

  FetchPage fetchOrders_;
};

}  // namespace dorvane
