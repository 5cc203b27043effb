#pragma once

// The points detail dialog's state: the user's points flow as the backend pages it, ten records at a time, under
// three tabs (every record, consumption, earnings). A record of points a chat spent is titled with that chat's
// name, which the engine's session list gives; the list is asked for with the first reset load that has no names
// yet and kept for the dialog's life.
#include <functional>

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

#include "account/orders/paged_list.h"
#include "account/orders/points_flow_records.h"
#include "cards/detail/paged_items_model.h"
#include "engine_client/listing_records.h"

namespace dorvane {

class PointsDetailController : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by OrderDialogs")
  Q_PROPERTY(QStringList tabLabels READ tabLabels CONSTANT)
  Q_PROPERTY(int tabIndex READ tabIndex NOTIFY tabIndexChanged)
  // "loading", "error", "empty" or "listed".
  Q_PROPERTY(QString body READ body NOTIFY stateChanged)
  Q_PROPERTY(QString error READ error NOTIFY stateChanged)
  // The last row: a small progress indicator while a further page loads, else this text (empty: an 8-pixel gap).
  Q_PROPERTY(bool footerLoading READ footerLoading NOTIFY stateChanged)
  Q_PROPERTY(QString footerText READ footerText NOTIFY stateChanged)
  // One row a record, each the map of flowRow().
  Q_PROPERTY(dorvane::PagedItemsModel* records READ records CONSTANT)

 public:
  struct Ports {
    // One page of the points flow of a change type ("" for every record); the request client's envelope.
    std::function<QCoro::Task<nlohmann::ordered_json>(QString changeType, qint64 page)> fetchFlow;
    // The engine's sessions.
    std::function<QCoro::Task<QList<BorvikSessionInfo>>()> listSessions;
  };

  explicit PointsDetailController(Ports ports, QObject* parent = nullptr);

  // Loads the first page of the first tab (the dialog has opened).
  void start();
  // A tab was tapped: another tab is selected and its first page loaded; the selected one does nothing.
  Q_INVOKABLE void selectTab(int index);
  Q_INVOKABLE void retry();
  // The list has scrolled; `distanceToEnd`: logical pixels from the view's end to the list's end.
  Q_INVOKABLE void onScrolled(double distanceToEnd);
  // The dialog has closed: answers that arrive later are dropped, and the controller goes.
  Q_INVOKABLE void close();

  QStringList tabLabels() const;
  int tabIndex() const { return tabIndex_; }
  QString body() const { return pagedListBodyName(paging_.body(loadedCount())); }
  QString error() const { return paging_.state().error.value_or(QString()); }
  bool footerLoading() const { return paging_.state().loadingMore; }
  QString footerText() const;
  PagedItemsModel* records() { return &records_; }
  const PagedListState& paging() const { return paging_.state(); }
  int loadedCount() const { return static_cast<int>(records_.rowCount()); }
  const SessionNames& sessionNames() const { return sessionNames_; }
  bool isClosed() const { return closed_; }

 signals:
  void tabIndexChanged();
  void stateChanged();
  void closed();

 private:
  QCoro::Task<void> loadPage(int page, PagedList::Load load);

  Ports ports_;
  int tabIndex_ = 0;
  PagedList paging_;
  PagedItemsModel records_;
  SessionNames sessionNames_;
  bool closed_ = false;
};

}  // namespace dorvane
