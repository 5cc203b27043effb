// The markdown view, and the plain-text views of the timeline (the thinking entry's box, a tool call's code panel),
// while large and hostile texts stream into them: a 20,000-row table, a 3,000-column table, quotes and lists nested
// thousands deep, a 1 MB line without spaces, 5 MB of ordinary reply, a code fence that never closes, 50,000
// emphasis markers; 5 MB of thinking; a Read result as large as a Read may return; the output of a failed command
// that printed 200 MB, as the engine cuts it. Each text is cut into deltas; after each delta the view's text grows by
// it and the window draws a frame (a real window on the software renderer, under its own virtual X server, 720 px
// wide as the timeline's reply column). The markdown view is given the window a timeline gives it (the visible part
// of its list and a screen above and below), so it builds only the blocks near what is shown. Each text runs in a
// process of its own, so that its memory is its own.
//
// Measured for each text:
// - longest GUI-thread stall: the longest single piece of GUI-thread work (a delta's text change with the
//   bindings it runs, or one frame; while a long text is read on a worker thread, the largest gap between the ticks
//   of a 5 ms timer);
// - frame time: wall time of the window's handling of an update request (polish, sync, render, flush), p95 and max;
// - GUI CPU per delta: thread CPU time of the text change and of the frame that follows it, over the first and the
//   last tenth of the deltas (a delta should cost the same whatever the text's length);
// - time to last frame: from the first delta to the frame that shows the last one, against the time the deltas
//   take to arrive at one a frame (16.7 ms each);
// - resident memory (VmRSS) before the first delta and after the last frame.
// Goals: no stall over 100 ms, memory growth under 300 MB, last tenth within 1.2x of the first, done within twice
// the deltas' arrival time.
//
// Options: --case=NAME runs one text (in this process); --budget=S gives up on a text after S seconds of
// streaming (default 120) and reports how far it got; --whole sets each text whole at once, as the history does
// when a conversation is opened (one delta); --follow keeps the markdown view at the reply's end after every frame
// (outside the timed part), as the timeline does while it follows a streamed answer (the thinking box follows its
// end by itself).
#include <unistd.h>

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QEventLoop>
#include <QTimer>
#include <QVariantMap>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app_bench_util.h"
#include "hostile_texts.h"
#include "common/qml_module.h"

DORVANE_IMPORT_QML_MODULE

namespace {

using dorvane::bench::runUntil;
using dorvane::bench::underVirtualDisplay;
using namespace dorvane::bench;

using Steady = std::chrono::steady_clock;
using std::chrono::nanoseconds;

double toMs(nanoseconds d) { return std::chrono::duration<double, std::milli>(d).count(); }
double toUs(nanoseconds d) { return std::chrono::duration<double, std::micro>(d).count(); }

double percentile(std::vector<double> values, double q) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<size_t>(q * (values.size() - 1) + 0.5))];
}

// ---- the texts -------------------------------------------------------------------------------------------------

// The view a text streams into: a reply's markdown view, a thinking entry's box, a tool call's code panel.
enum class View { markdown, thinking, toolCode };

struct Reply {
  const char* name;
  const char* what;
  std::function<QString()> text;
  int deltas;
  View view = View::markdown;
};

std::vector<Reply> replies() {
  return {
      {"table-20000-rows", "20,000-row table", [] { return tableRows(20000); }, 1000},
      {"table-3000-columns", "3,000-column table", [] { return wideTable(3000); }, 200},
      {"quote-5000-deep", "blockquote nested 5,000 deep", [] { return nestedQuote(5000); }, 200},
      {"list-800-deep", "list nested 800 deep", [] { return nestedList(800); }, 200},
      {"line-1mb", "one line of 1 MB without spaces", [] { return QString(1 << 20, u'字'); }, 1000},
      {"reply-5mb", "5 MB in 5,000 deltas", [] { return ordinaryReply(5 << 20); }, 5000},
      {"open-fence-100000", "code fence never closed, 100,000 lines", [] { return openFence(100000); }, 1000},
      {"emphasis-50000", "50,000 emphasis markers", [] { return emphasisMarkers(50000); }, 200},
      {"quote-400-deep", "blockquote nested 400 deep", [] { return nestedQuote(400); }, 100},
      {"thinking-5mb", "5 MB of thinking in 5,000 deltas", [] { return thinkingText(5 << 20); }, 5000, View::thinking},
      {"read-result", "a Read result at its 100 KB budget", [] { return readResult(); }, 1, View::toolCode},
      {"command-output-64mb", "a failed command's output, cut at 64 MiB", [] { return failedCommandOutput(); }, 1,
       View::toolCode},
  };
}

// ---- the window ------------------------------------------------------------------------------------------------

// The view in a 760 x 900 item, its text column 720 wide at (20, 16). The markdown view scrolls in a flickable that
// gives it its window; the thinking entry streams (its box follows its end); the tool panel shows a call's output.
QByteArray hostQml(View view) {
  switch (view) {
    case View::markdown:
      return R"qml(
        import QtQuick
        import Dorvane
        Flickable {
          id: flick
          objectName: "flick"
          width: 760; height: 900
          contentHeight: view.height + 32
          MarkdownView {
            id: view; objectName: "view"; x: 20; y: 16; width: 720
            windowed: true
            windowTop: flick.contentY - y - flick.height
            windowBottom: flick.contentY + 2 * flick.height - y
          }
        }
      )qml";
    case View::thinking:
      return R"qml(
        import QtQuick
        import Dorvane
        Item {
          width: 760; height: 900
          QtObject {
            id: thinkingEntry; objectName: "entry"
            property string entryId: "thinking-1"
            property string content: ""
            property bool isStreaming: true
          }
          ThinkingEntryView { objectName: "view"; x: 20; y: 16; width: 720; entry: thinkingEntry }
        }
      )qml";
    case View::toolCode:
      return R"qml(
        import QtQuick
        import Dorvane
        Item {
          width: 760; height: 900
          ToolPanelView { objectName: "view"; x: 20; y: 16; width: 720 }
        }
      )qml";
  }
  return {};
}

// A window that times every frame it draws: with the software render loop the polish, sync, render and flush all
// run inside its handling of an update request on the GUI thread.
class MeasuredWindow : public QQuickWindow {
 public:
  std::vector<nanoseconds> frameWall, frameCpu;
  size_t frames = 0;

 protected:
  bool event(QEvent* event) override {
    if (event->type() != QEvent::UpdateRequest) return QQuickWindow::event(event);
    const auto start = Steady::now();
    const nanoseconds cpu = dorvane::bench::threadCpuTime();
    const bool handled = QQuickWindow::event(event);
    frameWall.push_back(Steady::now() - start);
    frameCpu.push_back(dorvane::bench::threadCpuTime() - cpu);
    ++frames;
    return handled;
  }
};

struct Options {
  int budgetSeconds = 120;
  bool whole = false;
  bool follow = false;
};

int runReply(const Reply& reply, const Options& options) {
  QQmlEngine engine;
  dorvane::addDorvaneImportPath(engine);
  MeasuredWindow window;
  window.resize(760, 900);
  window.setColor(Qt::white);
  QQmlComponent component(&engine);
  component.setData(hostQml(reply.view), QUrl(QStringLiteral("qrc:/bench/markdown_stress.qml")));
  std::unique_ptr<QQuickItem> root(qobject_cast<QQuickItem*>(component.create()));
  if (!root) {
    std::fprintf(stderr, "markdown_stress_bench: %s\n", qPrintable(component.errorString()));
    return 1;
  }
  root->setParentItem(window.contentItem());
  QObject* view = root->findChild<QObject*>(QStringLiteral("view"));
  QObject* entry = root->findChild<QObject*>(QStringLiteral("entry"));
  // How each view is given the text as it stands: a reply's text, a thinking entry's content, a tool call's panel.
  const auto show = [&](const QString& shown) {
    switch (reply.view) {
      case View::markdown: view->setProperty("text", shown); break;
      case View::thinking: entry->setProperty("content", shown); break;
      case View::toolCode:
        view->setProperty("panel", QVariantMap{{QStringLiteral("kind"), QStringLiteral("code")},
                                               {QStringLiteral("text"), shown},
                                               {QStringLiteral("maxHeight"), 228.8}});
        break;
    }
  };
  window.show();
  runUntil([&] { return window.frames > 0; }, std::chrono::seconds(10));

  const QString text = reply.text();
  const int deltas = options.whole ? 1 : reply.deltas;
  std::vector<qsizetype> ends;
  for (int i = 1; i <= deltas; ++i) ends.push_back(text.size() * i / deltas);

  const double rssBefore = dorvane::bench::residentMiB();
  window.frameWall.clear();
  window.frameCpu.clear();
  std::vector<double> perDeltaCpu;
  nanoseconds longestChange{0};
  const auto started = Steady::now();
  const auto budget = std::chrono::seconds(options.budgetSeconds);
  int delivered = 0;
  bool lastFrameSeen = false;
  double landingStall = 0;  // the longest GUI-thread stall while a worker thread read the text, and after
  for (qsizetype end : ends) {
    const size_t framesBefore = window.frames;
    // The reply as it stands after this delta, made before the clock starts: the copy is the bench's, not the view's.
    const QString shown = text.left(end);
    const auto wall = Steady::now();
    const nanoseconds cpu = dorvane::bench::threadCpuTime();
    show(shown);
    longestChange = std::max(longestChange, std::chrono::duration_cast<nanoseconds>(Steady::now() - wall));
    const nanoseconds changeCpu = dorvane::bench::threadCpuTime() - cpu;
    window.update();
    lastFrameSeen = runUntil([&] { return window.frames > framesBefore; }, std::chrono::seconds(30));
    const nanoseconds frameCpu = lastFrameSeen ? window.frameCpu.back() : nanoseconds{0};
    perDeltaCpu.push_back(toUs(changeCpu + frameCpu));
    ++delivered;
    if (options.follow && reply.view == View::markdown) {
      root->setProperty("contentY", std::max(0.0, root->property("contentHeight").toDouble() - root->height()));
    }
    if (Steady::now() - started > budget) break;
  }
  // A long text of a view just made is read on a worker thread: the last frame is the one that shows its blocks.
  auto* document = reply.view == View::markdown ? view->property("document").value<QObject*>() : nullptr;
  if (document != nullptr && document->property("parsing").toBool()) {
    dorvane::bench::GuiStallWatch stalls;
    stalls.start();
    runUntil([&] { return !document->property("parsing").toBool(); }, std::chrono::seconds(60));
    const size_t framesBefore = window.frames;
    window.update();
    lastFrameSeen = runUntil([&] { return window.frames > framesBefore; }, std::chrono::seconds(30));
    landingStall = stalls.stop();
  }
  const auto lastFrame = Steady::now() - started;
  const double rssAfter = dorvane::bench::residentMiB();
  // The thinking box follows its end: how far above it the box rests once the last delta is drawn.
  double aboveEnd = 0;
  if (reply.view == View::thinking) {
    QQuickItem* box = nullptr;
    if (auto* body = root->findChild<QQuickItem*>(QStringLiteral("thinkingBody"))) {
      for (QQuickItem* child : body->childItems()) {
        if (child->inherits("QQuickFlickable")) box = child;
      }
    }
    const auto distance = [&] {
      return box ? box->property("contentHeight").toDouble() - box->height() - box->property("contentY").toDouble() : -1;
    };
    runUntil([&] { return std::abs(distance()) < 1; }, std::chrono::seconds(2));
    aboveEnd = distance();
  }

  std::vector<double> frames;
  for (nanoseconds f : window.frameWall) frames.push_back(toMs(f));
  const double longestFrame = frames.empty() ? 0 : *std::max_element(frames.begin(), frames.end());
  const double stall = std::max({toMs(longestChange), longestFrame, landingStall});
  const size_t tenth = std::max<size_t>(1, perDeltaCpu.size() / 10);
  const double first = percentile({perDeltaCpu.begin(), perDeltaCpu.begin() + std::min(tenth, perDeltaCpu.size())}, 0.5);
  const double last = percentile({perDeltaCpu.end() - std::min(tenth, perDeltaCpu.size()), perDeltaCpu.end()}, 0.5);
  const bool finished = delivered == deltas;
  std::printf("%-20s %-40s %s\n", reply.name, reply.what,
              finished ? "" : qPrintable(QStringLiteral("NOT FINISHED: %1 of %2 deltas in the %3 s budget")
                                             .arg(delivered).arg(deltas).arg(options.budgetSeconds)));
  std::printf("  %d deltas, %.1f MB of text; longest stall %.1f ms (text change %.1f ms, frame %.1f ms, "
              "while read on a worker thread %.1f ms); frame p95 %.2f ms over %zu frames\n",
              delivered, text.left(ends[static_cast<size_t>(delivered) - 1]).toUtf8().size() / 1e6, stall,
              toMs(longestChange), longestFrame, landingStall, percentile(frames, 0.95), frames.size());
  // The deltas arriving one a frame.
  const double arrival = delivered / 60.0;
  const double done = std::chrono::duration<double>(lastFrame).count();
  std::printf("  GUI CPU per delta: p50 %.0f us over the first tenth, %.0f us over the last (%.2fx); "
              "time to last frame %.2f s (deltas arriving one a frame: %.2f s)\n",
              first, last, last / std::max(first, 1.0), done, arrival);
  std::printf("  resident memory %.0f MiB before, %.0f MiB after (+%.0f MiB)\n", rssBefore, rssAfter,
              rssAfter - rssBefore);
  if (reply.view == View::thinking) std::printf("  thinking box %.0f px above its end after the last delta\n", aboveEnd);
  const bool met = finished && stall <= 100 && rssAfter - rssBefore < 300 &&
                   last <= 1.2 * std::max(first, 1.0) && done <= 2 * std::max(arrival, 0.1);
  std::printf("  targets: %s (no stall over 100 ms, growth under 300 MB, last tenth within 1.2x of the first, "
              "done within twice the deltas' arrival)\n",
              met ? "met" : "missed");
  std::fflush(stdout);
  return 0;
}

// Each reply in a process of its own (under the same virtual display), one after the other.
int runEveryReply(int argc, char** argv) {
  static char self[4096];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) return std::perror("readlink"), 1;
  self[length] = '\0';
  int failures = 0;
  for (const Reply& reply : replies()) {
    std::string command = std::string("'") + self + "' --inside-display --case=" + reply.name;
    for (int i = 2; i < argc; ++i) command += std::string(" '") + argv[i] + "'";
    std::fflush(stdout);
    if (std::system(command.c_str()) != 0) ++failures;
  }
  return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || std::strcmp(argv[1], "--inside-display") != 0) return underVirtualDisplay(argc, argv);
  std::string only;
  Options options;
  for (int i = 2; i < argc; ++i) {
    if (std::strncmp(argv[i], "--case=", 7) == 0) only = argv[i] + 7;
    if (std::strncmp(argv[i], "--budget=", 9) == 0) options.budgetSeconds = std::max(1, std::atoi(argv[i] + 9));
    if (std::strcmp(argv[i], "--whole") == 0) options.whole = true;
    if (std::strcmp(argv[i], "--follow") == 0) options.follow = true;
  }
  if (only.empty()) return runEveryReply(argc, argv);
  qputenv("QT_QPA_PLATFORM", "xcb");
  qputenv("QT_QUICK_BACKEND", "software");
  QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
  QGuiApplication app(argc, argv);
  for (const Reply& reply : replies()) {
    if (only == reply.name) return runReply(reply, options);
  }
  std::fprintf(stderr, "markdown_stress_bench: no reply named %s\n", only.c_str());
  return 1;
}
