// One reply that asks for many small tool calls, through the real engine and the chat timeline: the engine library
// behind BorvikClient, a local chat-completions stand-in whose first answer asks for N Glob calls that match nothing
// and whose second answer is a short text, a chat session controller, its entries model and the timeline view in a
// window (offscreen platform, software renderer) that follows the end of the list. Then the conversation is opened
// again from its history in a second controller and timeline.
//
// Each size runs in a process of its own (50, 200 and 1,000 calls), so that one turn's memory does not serve the
// next. Measured for the turn, from the send to the last frame after the reply:
// - GUI-thread CPU time per call (the events' handling, the models, the view's bindings and frames);
// - resident memory per call (VmRSS after the turn and its frames, less before the send, over the calls);
// - the longest GUI-thread stall: the largest gap between the ticks of a 5 ms timer, less its interval;
// - the tool-call items the timeline holds at the end.
// And for the history: the wall time from the read to the drawn timeline, its longest stall and items. Each window
// first draws a small conversation once, so that loading the views' QML is not counted as the turn's.
// Goals: GUI time and memory per call of the 1,000-call turn within 1.3x of the 50-call turn's; no stall over
// 100 ms.
//
// The Glob tool starts a search program for each call (posix_spawn: the engine's memory is shared until the
// program's exec, not copied), which shows in the turn's time. --reads asks for Reads of files that do not exist
// instead, which start nothing, to see the application's own share.
//
// Options: --calls=N runs one size in this process (the sizes are otherwise run one after another); --reads.
#include <stdio.h>
#include <unistd.h>

#include <QDir>
#include <QEventLoop>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app_bench_util.h"
#include "backend/app_logger.h"
#include "conversation/chat_entries_model.h"
#include "chat/core/chat_session_controller.h"
#include "common/clock.h"
#include "common/qml_module.h"
#include "engine_client/borvik_client.h"
#include "engine_client/engine_worker.h"
#include "testing/fake_chat_server.h"
#include "testing/scripted_replies.h"
#include "testing/task_runner.h"
#include "testing/temp_dir.h"

DORVANE_IMPORT_QML_MODULE

namespace {

using dorvane::bench::runUntil;

using namespace dorvane;
using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;
using borvik::testing::FakeChatServer;
using borvik::testing::ScriptedCall;
using borvik::testing::TempDir;
using borvik::testing::TextReply;
using borvik::testing::ToolCallsReply;

constexpr int kSizes[] = {50, 200, 1000};
constexpr double kGoalRatio = 1.3;
constexpr double kGoalStallMs = 100;

double toMs(std::chrono::nanoseconds d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Fatal : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A window that counts its frames.
class CountingWindow : public QQuickWindow {
 public:
  CountingWindow() {
    connect(this, &QQuickWindow::frameSwapped, this, [this] { ++frames_; });
  }
  size_t frames() const { return frames_; }

 private:
  size_t frames_ = 0;
};

// Runs the event loop until no frame has come for `quiet` (at most `bound`).
void settle(const CountingWindow& window, std::chrono::milliseconds quiet = 300ms, std::chrono::milliseconds bound = 10s) {
  size_t frames = window.frames();
  auto lastChange = Steady::now();
  runUntil(
      [&] {
        if (window.frames() == frames) return Steady::now() - lastChange >= quiet;
        frames = window.frames();
        lastChange = Steady::now();
        return false;
      },
      bound);
}

const char* const kTimelineQml = R"(
import QtQuick
import Dorvane

Item {
    id: root
    property alias timeline: timeline
    Rectangle { anchors.fill: parent; color: "white" }
    ChatTimelineView {
        id: timeline
        objectName: "benchTimeline"
        anchors.fill: parent
    }
    // The reader follows the end, as the chat screen's view does while a reply comes in.
    function follow() { timeline.listView.positionViewAtEnd() }
    Connections {
        target: timeline.listView
        function onContentHeightChanged() { Qt.callLater(root.follow) }
    }
}
)";

int countItems(const QQuickItem* item, const QString& objectName) {
  int count = item->objectName() == objectName ? 1 : 0;
  for (const QQuickItem* child : item->childItems()) count += countItems(child, objectName);
  return count;
}

// A chat session controller with its entries model and timeline in a window of its own.
class ShownSession {
 public:
  ShownSession(EngineClient& client, const QString& sessionId, const QString& workDir) {
    ChatSessionController::Services services{&client, &systemClock(), &modelReference, nullptr};
    ChatSessionController::Options options;
    options.sessionRef = sessionId;
    options.isDraft = false;
    options.config = {QStringLiteral("m1"), std::nullopt, std::nullopt, workDir};
    controller = ChatSessionController::create(services, options);
    QObject::connect(controller.get(), &ChatSessionController::stateChanged, &model,
                     [this](const ChatSessionStatePtr&, const ChatSessionStatePtr& state) { model.setEntries(state->entries); });

    qml_.setIncubationController(window.incubationController());
    addDorvaneImportPath(qml_);
    QQmlComponent component(&qml_);
    component.setData(kTimelineQml, QUrl(QStringLiteral("qrc:/bench/ToolTurn.qml")));
    root_.reset(qobject_cast<QQuickItem*>(component.create()));
    if (!root_) throw Fatal("cannot create the timeline: " + component.errorString().toStdString());
    QQmlEngine::setObjectOwnership(root_.get(), QQmlEngine::CppOwnership);
    root_->setParentItem(window.contentItem());
    root_->setSize(QSizeF(1440, 760));
    window.resize(1440, 760);
    window.show();
    warmUp();
    root_->property("timeline").value<QObject*>()->setProperty("entries", QVariant::fromValue<QObject*>(&model));
    settle(window);
  }

  // Draws a small conversation of each kind the turn shows first, so that the measured turn does not pay for
  // loading the views' QML the first time (the application has paid for it by the time it shows a conversation).
  void warmUp() {
    ChatEntryFields fields;
    fields.id = QStringLiteral("warm-user");
    fields.roundIndex = 0;
    ToolCallItem call;
    call.id = call.callId = QStringLiteral("warm-call");
    call.toolName = QStringLiteral("Glob");
    call.status = ToolCallStatus::streaming;
    ChatEntriesModel warm;
    std::vector<ChatEntryPtr> entries{
        std::make_shared<const UserMessageEntry>(fields, QStringLiteral("预热"), QList<AttachmentRef>{}, QList<UserMessagePart>{})};
    fields.id = QStringLiteral("warm-group");
    entries.push_back(std::make_shared<const ToolCallGroupEntry>(fields, call.toolName, QList<ToolCallItem>{call}, true));
    fields.id = QStringLiteral("warm-reply");
    entries.push_back(std::make_shared<const AssistantReplyEntry>(fields, QStringLiteral("预热"), false));
    warm.setEntries(ChatEntryList(entries));
    QObject* timeline = root_->property("timeline").value<QObject*>();
    timeline->setProperty("entries", QVariant::fromValue<QObject*>(&warm));
    settle(window);
    timeline->setProperty("entries", QVariant());
    settle(window);
  }

  bool idle() const { return controller->state()->runState.status == RunStatus::idle; }
  // The tool-call items in the window's item tree (delegates are not children of their view as objects).
  int toolCallItems() const { return countItems(root_.get(), QStringLiteral("toolCallItem")); }
  int calls() const {
    int count = 0;
    for (const ChatEntryPtr& entry : controller->state()->entries) {
      if (const auto* group = entry->as<ToolCallGroupEntry>()) count += group->calls.size();
    }
    return count;
  }
  int finishedCalls() const {
    int count = 0;
    for (const ChatEntryPtr& entry : controller->state()->entries) {
      if (const auto* group = entry->as<ToolCallGroupEntry>()) {
        for (const ToolCallItem& call : group->calls) count += call.isFinal() ? 1 : 0;
      }
    }
    return count;
  }

  static QString modelReference(const QString& modelId) { return QStringLiteral("openai-compatible/") + modelId; }

  std::shared_ptr<ChatSessionController> controller;
  ChatEntriesModel model;
  CountingWindow window;

 private:
  QQmlEngine qml_;
  std::unique_ptr<QQuickItem> root_;
};

struct Result {
  int calls = 0;
  double guiMsPerCall = 0;
  double mibPerCall = 0;
  double stallMs = 0;
  int items = 0;
  double historyMs = 0;
  double historyStallMs = 0;
  int historyItems = 0;
};

Result runTurn(int calls, bool reads) {
  TempDir dir;
  const QString home = QString::fromStdString((dir / "home").string());
  const QString work = QString::fromStdString((dir / "work").string());
  QDir().mkpath(home);
  QDir().mkpath(work);
  qputenv("HOME", home.toUtf8());
  FakeChatServer server;

  BorvikClientOptions clientOptions;
  clientOptions.identifier = QStringLiteral("tool-turn-bench");
  auto client = std::make_unique<BorvikClient>(clientOptions);
  if (!testing::runTask(client->initialize(home + QStringLiteral("/.vellomir"), home + QStringLiteral("/.vellomir/app.db")), 30s).value()) {
    throw Fatal("the engine did not start");
  }
  BorvikModelProvider provider;
  provider.baseUrl = QString::fromStdString(server.BaseUrl());
  provider.apiKey = QStringLiteral("k");
  BorvikModelDefinition definition;
  definition.id = QStringLiteral("m1");
  definition.name = QStringLiteral("M1");
  definition.input = QStringList{QStringLiteral("text")};
  definition.contextWindow = 128000;
  definition.maxTokens = 8192;
  provider.models = {definition};
  if (!testing::runTask(client->setModelConfig(provider), 30s).value()) throw Fatal("the model configuration failed");
  const QString sessionId = testing::runTask(client->sessionCreate(QStringLiteral("bench"), work), 30s).value();
  if (sessionId.isEmpty()) throw Fatal("no session");

  std::vector<ScriptedCall> script;
  for (int i = 0; i < calls; ++i) {
    const std::string n = std::to_string(i);
    if (reads) {
      script.push_back({"call_" + n, "Read", {{"file_path", (dir / "work" / ("nothing-" + n + ".txt")).string()}}});
    } else {
      script.push_back({"call_" + n, "Glob", {{"pattern", "nothing-" + n + "-*.none"}}});
    }
  }
  server.Enqueue(ToolCallsReply(script));
  server.Enqueue(TextReply({"没有找到匹配的文件。"}));

  Result result;
  result.calls = calls;
  {
    ShownSession live(*client, sessionId, work);
    dorvane::bench::GuiStallWatch stalls(std::getenv("TOOL_TURN_BENCH_STALLS") != nullptr);
    const double rssBefore = bench::residentMiB();
    const auto cpuBefore = bench::threadCpuTime();
    stalls.start();
    const QString text = QStringLiteral("找一下这些文件");
    testing::RunningTask<ChatSendResult> sending(
        live.controller->sendMessage(text, {BorvikContentBlock::textBlock(text)}, {}, {}));
    const bool done = runUntil([&] { return sending.finished() && live.idle(); }, 600s);
    settle(live.window);
    result.stallMs = stalls.stop();
    const auto cpu = bench::threadCpuTime() - cpuBefore;
    const double rssAfter = bench::residentMiB();
    if (!done) throw Fatal("the turn did not end");
    if (live.calls() != calls || live.finishedCalls() != calls) {
      throw Fatal("the timeline holds " + std::to_string(live.finishedCalls()) + " finished of " +
                  std::to_string(live.calls()) + " calls, not " + std::to_string(calls));
    }
    result.guiMsPerCall = toMs(cpu) / calls;
    result.mibPerCall = (rssAfter - rssBefore) / calls;
    result.items = live.toolCallItems();
  }
  {
    ShownSession reopened(*client, sessionId, work);
    dorvane::bench::GuiStallWatch stalls(std::getenv("TOOL_TURN_BENCH_STALLS") != nullptr);
    stalls.start();
    const auto started = Steady::now();
    testing::RunningTask<void> loading(reopened.controller->loadHistory());
    runUntil([&] { return loading.finished() && reopened.calls() == calls; }, 120s);
    settle(reopened.window);
    result.historyMs = toMs(Steady::now() - started);
    result.historyStallMs = stalls.stop();
    if (reopened.calls() != calls) throw Fatal("the history holds " + std::to_string(reopened.calls()) + " calls");
    result.historyItems = reopened.toolCallItems();
  }
  testing::runTask(client->shutdown(), 30s);
  client.reset();
  runUntil([] { return EngineWorker::liveThreadCount() == 0; }, 10s);
  return result;
}

void printResult(const Result& r) {
  std::printf("RESULT calls=%d gui_ms_per_call=%.3f mib_per_call=%.4f stall_ms=%.1f items=%d history_ms=%.0f "
              "history_stall_ms=%.1f history_items=%d\n",
              r.calls, r.guiMsPerCall, r.mibPerCall, r.stallMs, r.items, r.historyMs, r.historyStallMs, r.historyItems);
  std::fflush(stdout);
}

std::optional<Result> parseResult(const std::string& line) {
  Result r;
  if (std::sscanf(line.c_str(),
                  "RESULT calls=%d gui_ms_per_call=%lf mib_per_call=%lf stall_ms=%lf items=%d history_ms=%lf "
                  "history_stall_ms=%lf history_items=%d",
                  &r.calls, &r.guiMsPerCall, &r.mibPerCall, &r.stallMs, &r.items, &r.historyMs, &r.historyStallMs,
                  &r.historyItems) != 8) {
    return std::nullopt;
  }
  return r;
}

// Runs each size in a process of its own and sums up.
int runAll(bool reads) {
  char self[4096];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) return std::perror("readlink"), 1;
  self[length] = '\0';
  std::map<int, Result> results;
  for (const int calls : kSizes) {
    const std::string command = "'" + std::string(self) + "' --calls=" + std::to_string(calls) + (reads ? " --reads" : "");
    FILE* child = popen(command.c_str(), "r");
    if (!child) return std::perror("popen"), 1;
    char buffer[1024];
    while (std::fgets(buffer, sizeof buffer, child)) {
      if (auto result = parseResult(buffer)) results[calls] = *result;
    }
    if (pclose(child) != 0 || !results.count(calls)) {
      std::printf("%5d calls: the run failed\n", calls);
      continue;
    }
    const Result& r = results[calls];
    std::printf("%5d calls: GUI CPU %.3f ms a call, memory %.3f MiB a call, longest GUI stall %.1f ms, %d tool-call "
                "items at the end; reopened from history in %.0f ms, longest stall %.1f ms, %d items\n",
                calls, r.guiMsPerCall, r.mibPerCall, r.stallMs, r.items, r.historyMs, r.historyStallMs, r.historyItems);
    std::fflush(stdout);
  }
  if (!results.count(kSizes[0]) || !results.count(1000)) return 1;
  const Result& small = results[kSizes[0]];
  const Result& large = results[1000];
  const double guiRatio = large.guiMsPerCall / std::max(small.guiMsPerCall, 1e-6);
  // Memory per call is compared at a floor of 0.01 MiB: below it the resident size only shows the allocator.
  const double memRatio = std::max(large.mibPerCall, 0.01) / std::max(small.mibPerCall, 0.01);
  double stall = 0;
  for (const auto& [calls, r] : results) stall = std::max({stall, r.stallMs, r.historyStallMs});
  std::printf("1,000 against 50 calls: GUI time a call %.2fx, memory a call %.2fx; longest GUI stall %.1f ms\n",
              guiRatio, memRatio, stall);
  const bool met = guiRatio <= kGoalRatio && memRatio <= kGoalRatio && stall <= kGoalStallMs;
  std::printf("targets: %s (per-call GUI time and memory within %.1fx, no stall over %.0f ms)\n", met ? "met" : "missed",
              kGoalRatio, kGoalStallMs);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<int> calls;
  bool reads = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--calls=", 8) == 0) calls = std::max(1, std::atoi(argv[i] + 8));
    if (std::strcmp(argv[i], "--reads") == 0) reads = true;
  }
  // Other arguments are other benchmarks' (scripts/bench passes its arguments to every one).
  if (!calls) return runAll(reads);

  qputenv("QT_QPA_PLATFORM", "offscreen");
  qputenv("QT_QUICK_BACKEND", "software");
  QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
  QGuiApplication app(argc, argv);
  AppLogger::Options logging;
  logging.writeFile = false;
  AppLogger::configure(logging);
  try {
    printResult(runTurn(*calls, reads));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "tool_turn_bench: %s\n", error.what());
    return 1;
  }
  return 0;
}
