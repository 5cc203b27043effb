#pragma once

// The application-wide holder of the automation runs in progress, by session key. The tasks page replaces the
// whole value on every load of the automation sessions and shows it; it outlives the page's rebuilds.
#include <QMap>
#include <QObject>
#include <QString>

#include "automation/tasks/automation_records.h"

namespace dorvane {

class AutomationRunningTasks : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  const QMap<QString, AutomationRunningTask>& value() const { return value_; }
  // A value equal to the one held notifies nobody.
  void setValue(QMap<QString, AutomationRunningTask> value);

 signals:
  void changed();

 private:
  QMap<QString, AutomationRunningTask> value_;
};

}  // namespace dorvane
