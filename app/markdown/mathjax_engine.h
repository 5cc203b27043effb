#pragma once

// MathJax 2 (Debian's libjs-mathjax) in one hidden web page: an off-the-record profile, the page and MathJax
// loaded from the installed files, every other request refused. Formulas go in through a script call, a batch at a
// time, the ones asked for last first, and come back one by one as console messages of the page's own script.
// Needs the web engine set up before the application object
// (QtWebEngineQuick::initialize()); without it, or without MathJax's files, it reports itself unavailable.
#include <chrono>
#include <map>
#include <memory>

#include <QHash>
#include <QList>
#include <QString>
#include <QUrl>

#include "common/clock.h"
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
  // How long a batch may take before its formulas count as refused and the next batch goes. A batch is typeset
  // in well under a second, a few seconds on a loaded machine; a page that never answers (a formula MathJax does
  // not come back from) must not hold every later formula of the conversation.
  static constexpr std::chrono::milliseconds kBatchLimit{15000};

  explicit MathJaxEngine(QString mathJaxDirectory = defaultDirectory(), Clock& clock = systemClock(),
                         QObject* parent = nullptr);
  ~MathJaxEngine() override;

  void start() override;
  void typeset(int id, const QString& tex, bool display) override;
  void hurry(int id) override;

  static QString defaultDirectory();

 private:
  class Page;
  // Formulas typeset together at most: the first of a long reply's come back while the rest wait their turn.
  static constexpr qsizetype kBatch = 50;

  // The profile and the page, which loads MathJax.
  void makePage();
  void onConsoleMessage(const QString& message);
  // Sends the newest kBatch formulas waiting to the page, unless a batch is still being typeset there.
  void sendWaiting();
  void queueSend();
  void fail();
  // The batch on the page took longer than kBatchLimit.
  void onBatchTimedOut();

  QString directory_;
  std::unique_ptr<AppTimer> batchLimit_;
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
  // Waiting formulas by when they were last asked for: a view asks when it draws a formula's block, so the newest
  // are the ones the reader sees now, and a long stretch the view passed by (a streamed reply) waits behind them.
  std::map<quint64, Waiting> waiting_;
  QHash<int, quint64> waitingOrder_;
  quint64 nextOrder_ = 0;
  // Formulas sent to the page and not answered yet.
  QList<int> sent_;
};

}  // namespace dorvane
