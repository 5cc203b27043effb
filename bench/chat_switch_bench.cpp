// Switching between kept conversations in the chat destination: with 30 conversations opened (each a live
// chat screen over its controller, its history of 40 entries loaded), the time from a change of the shown
// session key to the frame that shows the other screen, over many switches (median and 95th percentile), and
// the resident memory each kept screen costs (the growth from the draft alone to 30 kept screens, / 30).
// Offscreen, with the software scene graph the tests and the host's end-to-end runs use.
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
#include "common/fake_frame_scheduler.h"
#include "common/qml_module.h"
#include "testing/fake_engine_client.h"
#include "testing/virtual_clock.h"

DORVANE_IMPORT_QML_MODULE

namespace {

using namespace dorvane;
using Steady = std::chrono::steady_clock;

constexpr int kKept = 30;
constexpr int kEntries = 40;
constexpr int kSwitches = 600;

QCoro::Task<QStringList> noQuestions() { co_return QStringList(); }


QList<QVariantMap> history(const QString& sessionId) {
  return bench::alternatingHistory(sessionId, kEntries, [](int i, bool user) {
    return user ? QStringLiteral("第 %1 个问题：租赁合同提前解除需要承担哪些责任？").arg(i)
                : QStringLiteral("第 %1 段回复：根据《民法典》第五百六十三条，有下列情形之一的，当事人可以解除合同。"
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
};

}  // namespace

int main(int argc, char** argv) {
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
  for (int i = 0; i < kKept; ++i) keys << QStringLiteral("s-%1").arg(i + 1, 2, 10, QLatin1Char('0'));
  // Each conversation's history, answered in the order the screens ask for it.
  for (const QString& key : keys) d.engine.respond(QStringLiteral("sessionGetHistory"), QVariant::fromValue(history(key)));

  malloc_trim(0);
  const double before = bench::residentMiB();
  for (const QString& key : keys) {
    d.show(key);
    d.settle();
  }
  malloc_trim(0);
  const double after = bench::residentMiB();
  const int kept = d.screens->size();
  int loaded = 0;
  for (const QString& key : keys) {
    const auto entry = d.host->entryFor(key);
    auto* screen = entry ? qobject_cast<ChatScreen*>(d.screens->screenFor(entry->viewKey, key, entry->controllerRef, false))
                         : nullptr;
    if (screen && screen->controller() && screen->controller()->state()->entries.size() == kEntries) ++loaded;
  }

  // Many switches between random kept conversations; each must show the other screen in that frame.
  std::mt19937 random(7);
  std::vector<double> latencies;
  int wrong = 0;
  QString current = keys.last();
  for (int i = 0; i < kSwitches; ++i) {
    QString next;
    do next = keys[static_cast<int>(random() % keys.size())]; while (next == current);
    const double ms = d.show(next);
    const QQuickItem* shown = shownScreen(d.root());
    const auto entry = d.host->entryFor(next);
    if (ms < 0 || !shown || !entry || shown->objectName() != QStringLiteral("chatScreen_%1").arg(entry->viewKey)) ++wrong;
    if (i >= 20) latencies.push_back(ms);  // the first switches warm caches
    current = next;
  }

  std::printf("kept screens:              %d (%d conversations of %d history entries, and the draft)\n", kept, kKept, kEntries);
  std::printf("key change -> frame:       median %.2f ms, p95 %.2f ms, max %.2f ms over %zu switches\n",
              percentile(latencies, 0.5), percentile(latencies, 0.95), percentile(latencies, 1.0), latencies.size());
  std::printf("histories loaded:          %d of %d\n", loaded, kKept);
  std::printf("wrong or missing frames:   %d\n", wrong);
  std::printf("resident memory:           %.1f MiB with the draft, %.1f MiB with %d kept; %.2f MiB per kept screen\n",
              before, after, kept, (after - before) / kKept);
  return wrong == 0 && loaded == kKept ? 0 : 1;
}
