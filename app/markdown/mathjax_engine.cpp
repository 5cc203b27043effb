#include "markdown/mathjax_engine.h"

#include <algorithm>
#include <utility>

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>

#include "backend/app_logger.h"
#include "common/web_engine_sandbox.h"

namespace dorvane {
namespace {

constexpr char kMessagePrefix[] = "dorvane-math:";
constexpr char kReadyMessage[] = "dorvane-math-ready";

// The page and MathJax's own files load from MathJax's folder; nothing else, and nothing from the network.
class LocalFilesOnly : public QWebEngineUrlRequestInterceptor {
 public:
  LocalFilesOnly(QString directory, QObject* parent)
      : QWebEngineUrlRequestInterceptor(parent), directory_(std::move(directory)) {}

  void interceptRequest(QWebEngineUrlRequestInfo& info) override {
    const bool mainFrame = info.resourceType() == QWebEngineUrlRequestInfo::ResourceTypeMainFrame;
    if (!isMathPageRequestAllowed(info.requestUrl(), mainFrame, directory_)) info.block(true);
  }

 private:
  QString directory_;
};

QString hostPage() {
  // skipStartupTypeset: nothing on the page is math; formulas arrive through typesetFormulas. Without the font and
  // glyph caches every SVG holds its own glyphs. processSectionDelay: MathJax waits that long between the steps of
  // each typesetting (50 ms by default), which a formula at a time paid several times over.
  return QStringLiteral(R"(<!DOCTYPE html>
<html><head><meta charset="utf-8">
<script>
window.MathJax = {
  jax: ["input/TeX", "output/SVG"],
  extensions: [],
  TeX: {extensions: ["AMSmath.js", "AMSsymbols.js"]},
  SVG: {useGlobalCache: false, useFontCache: false, font: "TeX", linebreaks: {automatic: false}},
  showMathMenu: false, showProcessingMessages: false, messageStyle: "none", skipStartupTypeset: true,
  processSectionDelay: 0,
  AuthorInit: function () {
    MathJax.Hub.Register.StartupHook("End", function () { console.log("%1"); });
  }
};
// [[id, tex, display], ...]: typeset together, each answered on its own.
function typesetFormulas(formulas) {
  var batch = document.createElement("div");
  var boxes = formulas.map(function (formula) {
    var box = document.createElement("div");
    var script = document.createElement("script");
    script.type = formula[2] ? "math/tex; mode=display" : "math/tex";
    script.text = formula[1];
    box.appendChild(script);
    batch.appendChild(box);
    return {id: formula[0], box: box};
  });
  document.body.appendChild(batch);
  MathJax.Hub.Queue(["Typeset", MathJax.Hub, batch], function () {
    boxes.forEach(function (formula) {
      var jax = MathJax.Hub.getAllJax(formula.box)[0];
      var svg = formula.box.querySelector("svg");
      var out = {id: formula.id, ok: !!(jax && svg && !jax.texError)};
      if (out.ok) out.svg = svg.outerHTML;
      console.log("%2" + JSON.stringify(out));
    });
    document.body.removeChild(batch);
  });
}
</script>
<script src="MathJax.js"></script>
</head><body style="font-size:16px"></body></html>)")
      .arg(QLatin1String(kReadyMessage), QLatin1String(kMessagePrefix));
}

}  // namespace

bool isMathPageRequestAllowed(const QUrl& url, bool mainFrame, const QString& directory) {
  if (url.scheme() == u"data") return mainFrame;
  return url.isLocalFile() && QDir::cleanPath(url.toLocalFile()).startsWith(QDir::cleanPath(directory) + u'/');
}

class MathJaxEngine::Page : public QWebEnginePage {
 public:
  Page(QWebEngineProfile* profile, MathJaxEngine* owner) : QWebEnginePage(profile, owner), owner_(owner) {}

 protected:
  void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString& message, int,
                                const QString& sourceId) override {
    // Only the page's own script speaks in this form; MathJax's files are other sources.
    if (!sourceId.endsWith(QStringLiteral(".js"))) owner_->onConsoleMessage(message);
  }
  bool acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) override {
    return isMainFrame && url.scheme() == u"data";
  }

 private:
  MathJaxEngine* owner_;
};

MathJaxEngine::MathJaxEngine(QString mathJaxDirectory, Clock& clock, QObject* parent)
    : MathEngine(parent), directory_(QDir::cleanPath(std::move(mathJaxDirectory))), batchLimit_(clock.createTimer()) {
  batchLimit_->setSingleShot(true);
  connect(batchLimit_.get(), &AppTimer::timeout, this, &MathJaxEngine::onBatchTimedOut);
}

MathJaxEngine::~MathJaxEngine() {
  delete page_;  // before its profile
}

QString MathJaxEngine::defaultDirectory() { return QStringLiteral(DORVANE_MATHJAX_DIR); }

void MathJaxEngine::start() {
  // As root the web engine's sandbox ends the whole process unless it is turned off; rather no formulas.
  if (webEngineSandboxRefusesToStart()) {
    AppLogger::warning(QStringLiteral("[Math] Running as root with the web engine's sandbox on; formulas show their "
                                      "source"));
    fail();
    return;
  }
  if (!QFileInfo::exists(directory_ + QStringLiteral("/MathJax.js"))) {
    AppLogger::warning(QStringLiteral("[Math] MathJax not found in ") + directory_ + QStringLiteral("; formulas show their source"));
    fail();
    return;
  }
  // The first profile of the process starts the web engine itself, a good part of a frame's time and more: in a
  // turn of its own, not in that of the view that asked for the first formula, which builds its rows meanwhile.
  // The formulas asked for wait until the page is ready anyway.
  QMetaObject::invokeMethod(this, &MathJaxEngine::makePage, Qt::QueuedConnection);
}

void MathJaxEngine::makePage() {
  if (failed_) return;
  profile_ = new QWebEngineProfile(this);  // no storage name: off the record
  profile_->setUrlRequestInterceptor(new LocalFilesOnly(directory_, profile_));
  profile_->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
  profile_->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
  page_ = new Page(profile_, this);
  QWebEngineSettings* settings = page_->settings();
  settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, true);
  settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
  settings->setAttribute(QWebEngineSettings::AutoLoadImages, false);
  settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
  connect(page_, &QWebEnginePage::loadFinished, this, [this](bool ok) {
    if (!ok) {
      AppLogger::warning(QStringLiteral("[Math] The formula page did not load; formulas show their source"));
      fail();
      return;
    }
    // A page without a view counts as a background tab, whose timers run at most once a second; MathJax's queue
    // is a chain of timers, so every formula would wait seconds. Marked visible once loaded (earlier the new
    // document starts hidden again), it typesets at full speed.
    page_->setVisible(true);
  });
  // One batch is typeset at a time: a page whose process ended would leave every later formula waiting.
  connect(page_, &QWebEnginePage::renderProcessTerminated, this, [this] {
    AppLogger::warning(QStringLiteral("[Math] The formula page's process ended; formulas show their source"));
    sent_.clear();
    batchLimit_->stop();
    fail();
  });
  page_->setHtml(hostPage(), QUrl::fromLocalFile(directory_ + u'/'));
}

void MathJaxEngine::typeset(int id, const QString& tex, bool display) {
  if (failed_) {
    emit unavailable();
    return;
  }
  if (waitingOrder_.contains(id)) return;
  waitingOrder_.insert(id, nextOrder_);
  waiting_.emplace(nextOrder_++, Waiting{id, tex, display});
  queueSend();
}

void MathJaxEngine::hurry(int id) {
  const auto order = waitingOrder_.constFind(id);
  if (order == waitingOrder_.constEnd() || *order + 1 == nextOrder_) return;
  auto node = waiting_.extract(*order);
  node.key() = nextOrder_;
  waitingOrder_[id] = nextOrder_++;
  waiting_.insert(std::move(node));
}

void MathJaxEngine::queueSend() {
  // The formulas asked for in one turn of the event loop (a screenful's) are weighed together.
  if (!ready_ || sendQueued_ || !sent_.isEmpty() || waiting_.empty()) return;
  sendQueued_ = true;
  QMetaObject::invokeMethod(this, &MathJaxEngine::sendWaiting, Qt::QueuedConnection);
}

void MathJaxEngine::sendWaiting() {
  sendQueued_ = false;
  if (failed_ || !ready_ || !sent_.isEmpty()) return;
  // The TeX goes in as JSON strings, never as script text of its own.
  QJsonArray batch;
  while (!waiting_.empty() && batch.size() < kBatch) {
    auto newest = std::prev(waiting_.end());
    const Waiting& formula = newest->second;
    batch.append(QJsonArray{formula.id, formula.tex, formula.display});
    sent_.append(formula.id);
    waitingOrder_.remove(formula.id);
    waiting_.erase(newest);
  }
  if (batch.isEmpty()) return;
  batchLimit_->start(kBatchLimit);
  page_->runJavaScript(QStringLiteral("typesetFormulas(%1);")
                           .arg(QString::fromUtf8(QJsonDocument(batch).toJson(QJsonDocument::Compact))));
}

void MathJaxEngine::onConsoleMessage(const QString& message) {
  if (message == QLatin1String(kReadyMessage)) {
    ready_ = true;
    queueSend();
    return;
  }
  if (!message.startsWith(QLatin1String(kMessagePrefix))) return;
  const QJsonObject out = QJsonDocument::fromJson(message.mid(int(qstrlen(kMessagePrefix))).toUtf8()).object();
  const int id = out.value(QStringLiteral("id")).toInt(-1);
  // Only the formulas of the batch being typeset are answered; anything else is not the page's script speaking.
  if (id < 0 || !sent_.removeOne(id)) return;
  if (sent_.isEmpty()) batchLimit_->stop();
  if (out.value(QStringLiteral("ok")).toBool()) {
    emit formulaTypeset(id, out.value(QStringLiteral("svg")).toString().toUtf8());
  } else {
    emit rejected(id);
  }
  queueSend();
}

void MathJaxEngine::onBatchTimedOut() {
  if (sent_.isEmpty()) return;
  AppLogger::warning(QStringLiteral("[Math] A batch of %1 formulas was not typeset in time; they show their source")
                         .arg(sent_.size()));
  // Their answers, should they still come, are no longer taken.
  const QList<int> late = std::exchange(sent_, {});
  for (int id : late) emit rejected(id);
  queueSend();
}

void MathJaxEngine::fail() {
  failed_ = true;
  waiting_.clear();
  waitingOrder_.clear();
  emit unavailable();
}

}  // namespace dorvane
