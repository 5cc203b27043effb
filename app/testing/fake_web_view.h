#pragma once

// What the embedded web screen's controller uses of a web view: its address, and scripts run in its page.
#include <QObject>
#include <QStringList>
#include <QUrl>

namespace dorvane::testing {

class FakeWebView : public QObject {
  Q_OBJECT
  Q_PROPERTY(QUrl url MEMBER url)

 public:
  Q_INVOKABLE void runJavaScript(const QString& script) { scripts << script; }

  QUrl url;
  QStringList scripts;
};

}  // namespace dorvane::testing
