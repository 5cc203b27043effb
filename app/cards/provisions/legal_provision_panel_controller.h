#pragma once

// The legal-provision panel's state: the provisions of the task `taskId` (asked again every 4 seconds while the
// task runs, ten a page up to the ceiling of total / 10), the filters, and the taps that open a law.
#include <QString>
#include <qqmlintegration.h>

#include "cards/detail/paged_task_search.h"

namespace dorvane {

class LegalProvisionPanelController : public PagedTaskSearch {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString taskId READ taskId WRITE setTaskId NOTIFY taskIdChanged)

 public:
  explicit LegalProvisionPanelController(QObject* parent = nullptr);

  const QString& taskId() const { return taskIdentifier(); }
  void setTaskId(const QString& taskId);

  // A tap on the provision in `row`, on its article text or elsewhere on the card: opens its law at that article
  // or at the top. Provisions without a law identifier open nothing.
  Q_INVOKABLE void openProvision(int row, bool atArticle);

 signals:
  void taskIdChanged();
  void provisionOpened(const QString& factId, const QString& factName, const QString& factOrder);

 protected:
  QCoro::Task<TaskSearchPage> fetchPage(QStringList selection, int page) override;
};

}  // namespace dorvane
