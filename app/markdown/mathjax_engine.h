#pragma once

// MathJax 2 (Debian's libjs-mathjax) in one hidden web page: an off-the-record profile, the page and MathJax
// loaded from the installed files, every other request refused. Formulas go in through a script call, those
// asked for together in one, and come back one by one as console messages of the page's own script. Needs the web engine set up before the application object
// (QtWebEngineQuick::initialize()); without it, or without MathJax's files, it reports itself unavailable.
#include <QHash>
#include <QList>
#include <QString>
#include <QUrl>

#include "markdown/math_typesetter.h"

class QWebEnginePage;
class QWebEngineProfile;

namespace dorvane {

// What the formula page may load: MathJax's own files below `directory`, and the page itself (a data: address,
// main frame only). Everything else, the network above all, is refused.
bool isMathPageRequestAllowed(const QUrl& url, bool mainFrame, const QString& directory);

class MathJaxEngine : public MathEngine {
  Q_OBJECT

 public:
  explicit MathJaxEngine(QString mathJaxDirectory = defaultDirectory(), QObject* parent = nullptr);
  ~MathJaxEngine() override;

  void start() override;
  void typeset(int id, const QString& tex, bool display) override;

  static QString defaultDirectory();

 private:
  class Page;
  // Formulas typeset together at most: the first of a long reply's come back while the rest wait their turn.
  static constexpr qsizetype kBatch = 50;

  void onConsoleMessage(const QString& message);
  // Sends the formulas waiting to the page, kBatch a call.
  void sendWaiting();
  void fail();

  QString directory_;
  QWebEngineProfile* profile_ = nullptr;
  Page* page_ = nullptr;
  bool ready_ = false;
  bool failed_ = false;
  bool sendQueued_ = false;
  struct Waiting {
    int id;
    QString tex;
    bool display;
  };
  QList<Waiting> waiting_;
};

}  // namespace dorvane
