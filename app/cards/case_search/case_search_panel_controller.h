#pragma once

// The case-search panel's state: the cases of the task `fetchId` (asked again every second while the task runs,
// ten a page until a page reports the end), the filters, and the taps that open a case.
#include <QString>
#include <qqmlintegration.h>

#include "cards/detail/paged_task_search.h"

namespace dorvane {

class CaseSearchPanelController : public PagedTaskSearch {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString fetchId READ fetchId WRITE setFetchId NOTIFY fetchIdChanged)

 public:
  explicit CaseSearchPanelController(QObject* parent = nullptr);

  const QString& fetchId() const { return taskIdentifier(); }
  void setFetchId(const QString& fetchId);

  // A tap on the case in `row`: opens it unless it has no identifier.
  Q_INVOKABLE void openCase(int row);

 signals:
  void fetchIdChanged();
  void caseOpened(const QString& caseId, const QString& caseName);

 protected:
  QCoro::Task<TaskSearchPage> fetchPage(QStringList selection, int page) override;
};

}  // namespace dorvane
