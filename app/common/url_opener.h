#pragma once

// Hands addresses, files and folders to the desktop: web and mail addresses and files with xdg-open (its exit
// status checked), and a file shown in its folder through the file manager's ShowItems call over D-Bus (or, when
// no file manager answers, its folder opened). Each answers whether the desktop took it. FakeUrlOpener
// (fake_url_opener.h) records the calls for tests.
#include <QObject>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

namespace dorvane {

class UrlOpener : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  // Only http, https and mailto addresses; anything else is refused without running anything.
  virtual QCoro::Task<bool> openUrl(QUrl url) = 0;
  // A local file or folder with its default application.
  virtual QCoro::Task<bool> openPath(QString path) = 0;
  // The file or folder shown selected in the file manager.
  virtual QCoro::Task<bool> revealPath(QString path) = 0;

  static bool isAllowedScheme(const QUrl& url);
};

}  // namespace dorvane
