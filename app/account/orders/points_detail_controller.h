#pragma once

// The points detail dialog's state: the user's points flow as the backend pages it, ten records at a time, under
// three tabs (every record, consumption, earnings). A record of points a chat spent is titled with that chat's
// name, which the engine's session list gives; the list is asked for with the first reset load that has no names
// yet and kept for the dialog's life.
#include <functional>

#include <QList>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

#include "account/orders/paged_list_controller.h"
#include "account/orders/points_flow_records.h"
#include "engine_client/listing_records.h"

namespace dorvane {

class PointsDetailController : public PagedListController {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by OrderDialogs")
  Q_PROPERTY(QStringList tabLabels READ tabLabels CONSTANT)
  Q_PROPERTY(int tabIndex READ tabIndex NOTIFY tabIndexChanged)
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

  // A tab was tapped: another tab is selected and its first page loaded; the selected one does nothing.
  Q_INVOKABLE void selectTab(int index);

  QStringList tabLabels() const;
  int tabIndex() const { return tabIndex_; }
  PagedItemsModel* records() { return rows(); }
  const SessionNames& sessionNames() const { return sessionNames_; }

 signals:
  void tabIndexChanged();

 private:
  QCoro::Task<Page> fetchPage(int page, PagedList::Load load) override;

  Ports ports_;
  int tabIndex_ = 0;
  SessionNames sessionNames_;
};

}  // namespace dorvane
