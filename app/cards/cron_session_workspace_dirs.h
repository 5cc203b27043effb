#pragma once

// The working folders of automation runs, by session id: the automation screen records a finished run's folder
// before it opens the run's conversation. Entries are never removed while the process runs.
#include <QMap>
#include <QObject>
#include <QString>

namespace dorvane {

class CronSessionWorkspaceDirs : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  const QMap<QString, QString>& dirs() const { return dirs_; }
  // Both trimmed; nothing for an empty id or folder, or when the id already has this folder. True when a new
  // map was published.
  bool record(const QString& sessionId, const QString& folder);

 signals:
  void changed();

 private:
  QMap<QString, QString> dirs_;
};

}  // namespace dorvane
