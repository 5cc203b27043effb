// Switching between kept conversations in the chat destination: with 30 conversations opened (each a live
// chat screen over its controller, its history of 40 entries loaded), the time from a change of the shown
// session key to the frame that shows the other screen, over many switches (median and 95th percentile), and
// the resident memory each kept screen costs (the growth from the draft alone to 30 kept screens, / 30).
// `--large`: 22 conversations of three rounds whose replies are long markdown documents (headings, paragraphs,
// a table, code and lists; `--reply-kib N`, 256 KiB by default) opened one after another, as a reader reopens a
// day's work; the memory after that and after the switches, and the switch times.
// Offscreen, with the software scene graph the tests and the host's end-to-end runs use; the screens draw after
// the window's frames, as in the program.
#include <unistd.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <malloc.h>
#include <random>
#include <vector>

#include "app_bench_util.h"
#include "backend/app_logger.h"
#include "chat/screen/chat_screen_registry.h"
#include "chat/core/chat_session_controller.h"
#include "chat/workspace/chat_workspace_host.h"
#include "common/fake_clipboard.h"
#include "common/fake_frame_scheduler.h"
#include "common/frame_scheduler.h"
#include "common/qml_module.h"
#include "testing/fake_engine_client.h"
#include "testing/virtual_clock.h"

DORVANE_IMPORT_QML_MODULE

namespace {

using namespace dorvane;
using Steady = std::chrono::steady_clock;

// What is kept and switched between.
struct Shape {
  int kept = 30;
  int entries = 40;
  int switches = 600;
  int replyKib = 0;  // 0: a reply is two sentences
};

QCoro::Task<QStringList> noQuestions() { co_return QStringList(); }

// A long reply as a model writes one: sections of paragraphs, a table, a code block and a list, to about `kib`
// KiB of UTF-8.
QString longReply(int reply, int kib) {
  QString text;
  for (int section = 1; text.toUtf8().size() < kib * 1024; ++section) {
    text += QStringLiteral("## 第 %1 部分：合同解除与违约责任（回复 %2）\n\n").arg(section).arg(reply);
    for (int p = 0; p < 4; ++p) {
      text += QStringLiteral("根据《民法典》第五百六十三条，有下列情形之一的，当事人可以解除合同：因不可抗力致使不能实现"
                             "合同目的；在履行期限届满前，当事人一方明确表示或者以自己的行为表明不履行主要债务；当事人"
                             "一方迟延履行主要债务，经催告后在合理期限内仍未履行。第 %1 段。\n\n").arg(p + 1);
    }
    text += QStringLiteral("| 条款 | 内容 | 风险 |\n|---|---|---|\n");
    for (int row = 1; row <= 12; ++row) {
      text += QStringLiteral("| 第 %1 条 | 承租人应按月支付租金，逾期超过十五日的，出租人有权解除合同 | 中 |\n").arg(row);
    }
    text += QStringLiteral("\n```python\n");
    for (int line = 1; line <= 16; ++line) {
      text += QStringLiteral("penalty_%1 = principal * rate * days / 365  # 违约金\n").arg(line);
    }
    text += QStringLiteral("```\n\n");
    for (int item = 1; item <= 8; ++item) {
      text += QStringLiteral("- 要点 %1：书面通知对方，并保留送达凭证。\n").arg(item);
    }
    text += QStringLiteral("\n");
  }
  return text;
}

QList<QVariantMap> history(const QString& sessionId, const Shape& shape) {
  return bench::alternatingHistory(sessionId, shape.entries, [&shape](int i, bool user) {
    if (user) return QStringLiteral("第 %1 个问题：租赁合同提前解除需要承担哪些责任？").arg(i);
    if (shape.replyKib > 0) return longReply(i, shape.replyKib);
    return QStringLiteral("第 %1 段回复：根据《民法典》第五百六十三条，有下列情形之一的，当事人可以解除合同。"
                          "承租人逾期支付租金，经催告后在合理期限内仍不支付的，出租人可以解除合同。").arg(i);
  });
}

void collect(QQuickItem* item, QList<QQuickItem*>& out) {
  out.append(item);
  for (QQuickItem* c : item->childItems()) collect(c, out);
}

QQuickItem* shownScreen(QQuickItem* root) {
  QList<QQuickItem*> all;
  collect(root, all);
  for (QQuickItem* item : all) {
    if (item->objectName().startsWith(QLatin1String("chatScreen_")) && item->isVisible()) return item;
  }
  return nullptr;
}

double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<size_t>(p * values.size()))];
}

struct Destination {
  testing::VirtualClock clock;
  testing::FakeEngineClient engine;
  ChatControllerRegistry controllers{ChatControllerRegistry::Services{{&engine, &clock, nullptr, nullptr}}};
  ChatModelCache models;
  DraftSuggestionCache suggestions;
  ChatWorkspaceHost::HostInputs inputs;
  FakeFrameScheduler frames;
  FakeClipboard clipboard;
  std::unique_ptr<WindowFrameScheduler> windowFrames;
  std::unique_ptr<ChatWorkspaceHost> host;
  std::unique_ptr<ChatScreenRegistry> screens;
  QQmlEngine engine_;
  QQuickWindow window;
  QQuickItem* view = nullptr;

  Destination() {
    ChatWorkspaceHost::Ports ports;
    ports.readInputs = [this] { return inputs; };
    ports.writeSessionKey = [this](const QString& key) { inputs.sessionKey = key; };
    host = std::make_unique<ChatWorkspaceHost>(ports, frames);
    host->start();
    ChatScreen::Deps deps;
    deps.controllers = &controllers;
    deps.modelCache = &models;
    deps.suggestionCache = &suggestions;
    deps.clock = &clock;
    deps.config.storedModelList = [] { return QStringLiteral(R"([{"id":"m1","name":"Dorvane 法律大模型"}])"); };
    deps.config.newDefaultFolder = [] { return QStringLiteral("/tmp/dorvane-bench"); };
    deps.fetchSuggestions = noQuestions;
    // The screens' timelines scroll, select and draw after the window's frames, as in the program.
    windowFrames = std::make_unique<WindowFrameScheduler>(&window);
    deps.frames = windowFrames.get();
    deps.timeline.clipboard = &clipboard;
    screens = std::make_unique<ChatScreenRegistry>(*host, deps);
    addDorvaneImportPath(engine_);
    QQmlComponent component(&engine_, QUrl(QStringLiteral("qrc:/Dorvane/chat/qml/ChatWorkspaceHostView.qml")));
    if (component.isError()) std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
    QObject* made = component.createWithInitialProperties(
        {{"host", QVariant::fromValue<QObject*>(host.get())}, {"screens", QVariant::fromValue<QObject*>(screens.get())}});
    view = qobject_cast<QQuickItem*>(made);
    if (!view) {
      std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
      delete made;
      return;
    }
    window.resize(1280, 800);
    view->setParentItem(window.contentItem());
    view->setSize(QSizeF(1280, 800));
    window.show();
  }
  ~Destination() {
    delete view;  // before the screens it shows
    waitForFrame();
  }
  QQuickItem* root() const { return view; }
  bool waitForFrame() {
    QEventLoop loop;
    auto connection = QObject::connect(&window, &QQuickWindow::frameSwapped, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    window.update();
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    loop.exec();
    QObject::disconnect(connection);
    return true;
  }

  // Shows `key`; answers the milliseconds from the change to the first frame swapped after it.
  double show(const QString& key) {
    std::atomic<qint64> swappedAt{-1};
    QElapsedTimer timer;
    QEventLoop loop;
    auto connection = QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [&] {
      if (swappedAt.load() < 0) swappedAt = timer.nsecsElapsed();
      QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
    }, Qt::DirectConnection);
    timer.start();
    inputs.sessionKey = key;
    host->rebuild();
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    loop.exec();
    QObject::disconnect(connection);
    return swappedAt.load() < 0 ? -1 : swappedAt.load() / 1e6;
  }
  // Lets a newly shown conversation load its history (the loader waits one frame on the clock).
  void settle() {
    for (int i = 0; i < 3; ++i) {
      clock.advance(std::chrono::milliseconds(20));
      QCoreApplication::processEvents();
    }
    waitForFrame();
  }
  // A few more frames and the event loop for a while: long replies read on worker threads arrive, what went is
  // deleted.
  void drain(std::chrono::milliseconds span) {
    const auto end = Steady::now() + span;
    while (Steady::now() < end) {
      waitForFrame();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
  }
};

double residentAfterTrim() {
  malloc_trim(0);
  return bench::residentMiB();
}

}  // namespace

int main(int argc, char** argv) {
  Shape shape;
  for (int i = 1; i < argc; ++i) {
    const QByteArray arg(argv[i]);
    if (arg == "--large") shape = Shape{.kept = 22, .entries = 6, .switches = 200, .replyKib = 256};
    if (arg == "--reply-kib" && i + 1 < argc) shape.replyKib = std::atoi(argv[++i]);
  }
  qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
  QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
  QGuiApplication app(argc, argv);
  AppLogger::configure({.writeFile = false});

  Destination d;
  if (!d.view) {
    std::fprintf(stderr, "the host view did not load\n");
    return 1;
  }
  d.settle();
  QStringList keys;
  for (int i = 0; i < shape.kept; ++i) keys << QStringLiteral("s-%1").arg(i + 1, 2, 10, QLatin1Char('0'));
  // Each conversation's history, answered in the order the screens ask for it.
  for (const QString& key : keys) {
    d.engine.respond(QStringLiteral("sessionGetHistory"), QVariant::fromValue(history(key, shape)));
  }

  const double before = residentAfterTrim();
  double peak = before;
  for (const QString& key : keys) {
    d.show(key);
    d.settle();
    if (shape.replyKib > 0) d.drain(std::chrono::milliseconds(300));
    peak = std::max(peak, bench::residentMiB());
  }
  d.drain(std::chrono::milliseconds(500));
  const double after = residentAfterTrim();
  const int kept = d.screens->size();
  int loaded = 0;
  for (const QString& key : keys) {
    const auto entry = d.host->entryFor(key);
    auto* screen = entry ? qobject_cast<ChatScreen*>(d.screens->screenFor(entry->viewKey, key, entry->controllerRef, false))
                         : nullptr;
    if (screen && screen->controller() && screen->controller()->state()->entries.size() == shape.entries) ++loaded;
  }

  // Many switches between random kept conversations; each must show the other screen in that frame.
  std::mt19937 random(7);
  std::vector<double> latencies;
  int wrong = 0;
  QString current = keys.last();
  for (int i = 0; i < shape.switches; ++i) {
    QString next;
    do next = keys[static_cast<int>(random() % keys.size())]; while (next == current);
    const double ms = d.show(next);
    const QQuickItem* shown = shownScreen(d.root());
    const auto entry = d.host->entryFor(next);
    if (ms < 0 || !shown || !entry || shown->objectName() != QStringLiteral("chatScreen_%1").arg(entry->viewKey)) ++wrong;
    if (i >= 20) latencies.push_back(ms);  // the first switches warm caches
    current = next;
  }
  d.drain(std::chrono::milliseconds(500));
  const double afterSwitches = residentAfterTrim();

  if (shape.replyKib > 0) {
    std::printf("kept screens:              %d (%d conversations of %d history entries, replies of %d KiB, and the draft)\n",
                kept, shape.kept, shape.entries, shape.replyKib);
  } else {
    std::printf("kept screens:              %d (%d conversations of %d history entries, and the draft)\n", kept,
                shape.kept, shape.entries);
  }
  std::printf("key change -> frame:       median %.2f ms, p95 %.2f ms, max %.2f ms over %zu switches\n",
              percentile(latencies, 0.5), percentile(latencies, 0.95), percentile(latencies, 1.0), latencies.size());
  std::printf("histories loaded:          %d of %d\n", loaded, shape.kept);
  std::printf("wrong or missing frames:   %d\n", wrong);
  std::printf("resident memory:           %.1f MiB with the draft, %.1f MiB with %d kept; %.2f MiB per kept screen\n",
              before, after, kept, (after - before) / shape.kept);
  std::printf("                           peak %.1f MiB while opening them, %.1f MiB after the switches\n", peak,
              afterSwitches);
  return wrong == 0 && loaded == shape.kept ? 0 : 1;
}
