#pragma once

// A UrlOpener for tests: records every call and answers what the test set (true by default); disallowed
// schemes are refused as the real one refuses them.
#include <QList>
#include <QString>
#include <QStringList>

#include "common/url_opener.h"

namespace dorvane {

class FakeUrlOpener : public UrlOpener {
  Q_OBJECT

 public:
  using UrlOpener::UrlOpener;

  QCoro::Task<bool> openUrl(QUrl url) override {
    openedUrls << url;
    co_return isAllowedScheme(url) && answer;
  }
  QCoro::Task<bool> openPath(QString path) override {
    openedPaths << path;
    co_return answer;
  }
  QCoro::Task<bool> revealPath(QString path) override {
    revealedPaths << path;
    co_return answer;
  }

  bool answer = true;
  QList<QUrl> openedUrls;
  QStringList openedPaths;
  QStringList revealedPaths;
};

}  // namespace dorvane
