#pragma once

#include <QDBusConnection>
#include <QString>

#include "common/url_opener.h"

namespace dorvane {

class SystemUrlOpener : public UrlOpener {
  Q_OBJECT

 public:
  // `program`: what opens things (found on PATH when it is a bare name). `bus`: where the file manager lives.
  explicit SystemUrlOpener(QString program = QStringLiteral("xdg-open"),
                           QDBusConnection bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);

  QCoro::Task<bool> openUrl(QUrl url) override;
  QCoro::Task<bool> openPath(QString path) override;
  QCoro::Task<bool> revealPath(QString path) override;

 private:
  // Runs the program with one argument; true when it exits normally with 0.
  QCoro::Task<bool> run(QString argument);
  QCoro::Task<bool> showItems(QString path);

  QString program_;
  QDBusConnection bus_;
};

}  // namespace dorvane
