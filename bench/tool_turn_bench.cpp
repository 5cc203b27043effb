// One reply that asks for many small tool calls, through the real engine and the chat timeline: the engine library
// behind BorvikClient, a local chat-completions stand-in whose first answer asks for N Glob calls that match nothing
// and whose second answer is a short text, a chat session controller, its timeline model and the timeline view in a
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
// Reopened where the user meets it (--reopened): a first run of the engine writes a conversation of one reply with
// 2,000 Glob calls (--calls=N for another count) and ten ordinary conversations, and is shut down. A new process
// starts the engine again on them, puts the chat destination (the kept chat screens with their real controllers
// and the host's view) in a window under a virtual X server of its own and opens the tool conversation as the
// sidebar does, first thing after the start and, in another process, after the ten others were shown one by one.
// Measured from the change of the shown conversation: the longest GUI-thread stall, the time until the final
// reply's text is in view, the time until the GUI thread rests (no frame, under 10 ms of CPU a 100 ms, for 2 s), the
// resident memory added, and whether the list then stands at the conversation's end. Goals: text within 1 s, at
// rest within 5 s, no stall over 100 ms, at the end.
//
// Options: --calls=N runs one size in this process (the sizes are otherwise run one after another); --reads;
// --reopened (with --calls=N: the tool conversation's calls). TOOL_TURN_BENCH_STALLS=1 writes each stall over 100 ms
// as it happens; TOOL_TURN_BENCH_HEAP=1 what the reopened conversation added to the heap (the main arena's) and the
// resident memory once malloc gave back what it could, and with TOOL_TURN_BENCH_EXIT=1 as well the measuring
// process then ends at once, so that a heap profiler run on it reports what the reopened conversation holds.
#include <stdio.h>
#include <unistd.h>

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTemporaryDir>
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

#include <malloc.h>

#include "app_bench_util.h"
#include "backend/app_logger.h"
#include "chat_destination_window.h"
#include "headless_conversation.h"
#include "chat/core/chat_session_controller.h"
#include "common/clock.h"
#include "common/qml_module.h"
#include "engine_client/borvik_client.h"
#include "engine_client/engine_worker.h"
#include "testing/fake_chat_server.h"
#include "testing/real_engine.h"
#include "testing/scripted_replies.h"
#include "testing/task_runner.h"
#include "testing/temp_dir.h"
#include "timeline/chat_timeline_model.h"

DORVANE_IMPORT_QML_MODULE

namespace {

using dorvane::bench::ChatDestinationWindow;
using dorvane::bench::converseToEnd;
using dorvane::bench::CountingWindow;
using dorvane::bench::RestWatch;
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
// The reply after the calls.
const char kFinalReply[] = "没有找到匹配的文件。";

double toMs(std::chrono::nanoseconds d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Fatal : std::runtime_error {
  using std::runtime_error::runtime_error;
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

// A chat session controller with its timeline model and view in a window of its own.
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
    root_->property("timeline").value<QObject*>()->setProperty("timelineModel", QVariant::fromValue<QObject*>(&model));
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
    ChatTimelineModel warm;
    std::vector<ChatEntryPtr> entries{
        std::make_shared<const UserMessageEntry>(fields, QStringLiteral("预热"), QList<AttachmentRef>{}, QList<UserMessagePart>{})};
    fields.id = QStringLiteral("warm-group");
    entries.push_back(std::make_shared<const ToolCallGroupEntry>(fields, call.toolName, QList<ToolCallItem>{call}, true));
    fields.id = QStringLiteral("warm-reply");
    entries.push_back(std::make_shared<const AssistantReplyEntry>(fields, QStringLiteral("预热"), false));
    warm.setEntries(ChatEntryList(entries));
    QObject* timeline = root_->property("timeline").value<QObject*>();
    timeline->setProperty("timelineModel", QVariant::fromValue<QObject*>(&warm));
    settle(window);
    timeline->setProperty("timelineModel", QVariant());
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
  ChatTimelineModel model;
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
  if (!dorvane::testing::runTask(client->initialize(home + QStringLiteral("/.vellomir"), home + QStringLiteral("/.vellomir/app.db")), 30s).value()) {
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
  if (!dorvane::testing::runTask(client->setModelConfig(provider), 30s).value()) throw Fatal("the model configuration failed");
  const QString sessionId = dorvane::testing::runTask(client->sessionCreate(QStringLiteral("bench"), work), 30s).value();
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
  server.Enqueue(TextReply({kFinalReply}));

  Result result;
  result.calls = calls;
  {
    ShownSession live(*client, sessionId, work);
    dorvane::bench::GuiStallWatch stalls(std::getenv("TOOL_TURN_BENCH_STALLS") != nullptr);
    const double rssBefore = bench::residentMiB();
    const auto cpuBefore = bench::threadCpuTime();
    stalls.start();
    const QString text = QStringLiteral("找一下这些文件");
    dorvane::testing::RunningTask<ChatSendResult> sending(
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
    dorvane::testing::RunningTask<void> loading(reopened.controller->loadHistory());
    runUntil([&] { return loading.finished() && reopened.calls() == calls; }, 120s);
    settle(reopened.window);
    result.historyMs = toMs(Steady::now() - started);
    result.historyStallMs = stalls.stop();
    if (reopened.calls() != calls) throw Fatal("the history holds " + std::to_string(reopened.calls()) + " calls");
    result.historyItems = reopened.toolCallItems();
  }
  dorvane::testing::runTask(client->shutdown(), 30s);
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
    std::string command = "'";
    command += self;
    command += "' --calls=" + std::to_string(calls) + (reads ? " --reads" : "");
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

// ---- reopened in the chat destination ----------------------------------------------------------------------------

constexpr int kReopenedCalls = 2000;
constexpr int kOtherConversations = 10;
constexpr int kOtherRounds = 20;

QString modelReference(const QString& modelId) { return ShownSession::modelReference(modelId); }

struct ReopenPaths {
  QString home, work, cases;
  explicit ReopenPaths(const QString& root)
      : home(root + QStringLiteral("/home")), work(root + QStringLiteral("/work")), cases(root + QStringLiteral("/cases")) {
    for (const QString& path : {home, work, cases}) QDir().mkpath(path);
  }
  QString idFile(const QString& name) const { return home + QStringLiteral("/bench-") + name; }
};

QString readId(const ReopenPaths& paths, const QString& name) {
  QFile file(paths.idFile(name));
  if (!file.open(QIODevice::ReadOnly)) throw Fatal("no session id " + name.toStdString());
  return QString::fromUtf8(file.readAll()).trimmed();
}
void writeId(const ReopenPaths& paths, const QString& name, const QString& id) {
  QFile file(paths.idFile(name));
  if (!file.open(QIODevice::WriteOnly) || file.write(id.toUtf8()) < 0) throw Fatal("cannot keep the session id");
}
QString otherName(int k) { return QStringLiteral("other-%1").arg(k); }

// One message of a conversation, to the end of its run.
void converse(BorvikClient& client, const QString& sessionId, const QString& work, const QString& text) {
  if (!converseToEnd(client, sessionId, work, text, &modelReference)) throw Fatal("the conversation did not end");
}

// The first run of the engine: the ordinary conversations and the tool conversation, written to their transcripts.
void prepareReopened(const QString& root, int calls) {
  const ReopenPaths paths(root);
  FakeChatServer server;
  dorvane::testing::RealEngine engine(paths.home, systemClock());
  if (!engine.start(QString::fromStdString(server.BaseUrl()))) throw Fatal("the engine did not start");
  BorvikClient& client = engine.client();
  const auto create = [&](const QString& name) {
    const QString id = dorvane::testing::runTask(client.sessionCreate(name, paths.work), 30s).value();
    if (id.isEmpty()) throw Fatal("no session");
    return id;
  };
  for (int k = 0; k < kOtherConversations; ++k) {
    const QString id = create(QStringLiteral("往来函件 %1").arg(k));
    for (int r = 0; r < kOtherRounds; ++r) {
      const std::string answer = "第 " + std::to_string(r) + " 点：承租人逾期支付租金，经催告后在合理期限内仍不支付的，"
                                 "出租人可以**解除合同**，并要求赔偿损失。\n\n- 催告\n- 解除\n- 赔偿\n";
      server.Enqueue(TextReply({answer}));
      converse(client, id, paths.work, QStringLiteral("第 %1 个问题：租赁合同提前解除要承担什么责任？").arg(r));
    }
    writeId(paths, otherName(k), id);
  }
  const QString tools = create(QStringLiteral("tool_%1").arg(calls));
  std::vector<ScriptedCall> script;
  for (int i = 0; i < calls; ++i) {
    const std::string n = std::to_string(i);
    script.push_back({"call_" + n, "Glob", {{"pattern", "nothing-" + n + "-*.none"}}});
  }
  server.Enqueue(ToolCallsReply(script));
  server.Enqueue(TextReply({kFinalReply}));
  converse(client, tools, paths.work, QStringLiteral("找一下这些文件"));
  writeId(paths, QStringLiteral("tools"), tools);
  if (!engine.shutDown()) throw Fatal("the engine's threads did not end");
}

struct Reopened {
  int others = 0;
  double stallMs = 0;
  double textS = -1;  // -1: the final reply's text never came into view
  double restS = -1;  // -1: never at rest within the budget
  double mib = 0;
  bool atEnd = false;
  int items = 0;
};

// A new run of the engine on the prepared conversations: `others` of the ordinary ones shown one after another,
// then the tool conversation.
Reopened measureReopened(const QString& root, int others) {
  const ReopenPaths paths(root);
  FakeChatServer server;
  dorvane::testing::RealEngine engine(paths.home, systemClock());
  if (!engine.start(QString::fromStdString(server.BaseUrl()))) throw Fatal("the engine did not start");
  Reopened result;
  result.others = others;
  {
    ChatDestinationWindow d(engine.client(), paths.cases, &modelReference);
    settle(d.window, 500ms);
    for (int k = 0; k < others; ++k) {
      const QString id = readId(paths, otherName(k));
      d.show(id);
      if (!runUntil([&] { return d.loaded(id); }, 60s)) throw Fatal("a conversation did not load");
      settle(d.window, 1s, 30s);
    }
    const QString tools = readId(paths, QStringLiteral("tools"));
    malloc_trim(0);
    const double before = bench::residentMiB();
    const struct mallinfo2 heapBefore = mallinfo2();
    bench::GuiStallWatch stalls(std::getenv("TOOL_TURN_BENCH_STALLS") != nullptr);
    RestWatch rest(d.window);
    stalls.start();
    rest.start();
    const auto started = Steady::now();
    d.show(tools);
    const bool rested = runUntil(
        [&] {
          const auto cpu = bench::threadCpuTime();
          if (result.textS < 0 && d.showsText(QString::fromUtf8(kFinalReply))) {
            result.textS = std::chrono::duration<double>(Steady::now() - started).count();
          }
          const bool loaded = d.loaded(tools);
          rest.exclude(bench::threadCpuTime() - cpu);
          return loaded && result.textS >= 0 && rest.restedFor(2s);
        },
        60s);
    result.stallMs = stalls.stop();
    if (rested) result.restS = std::chrono::duration<double>(rest.lastBusy() - started).count();
    result.mib = bench::residentMiB() - before;
    if (std::getenv("TOOL_TURN_BENCH_HEAP") != nullptr) {
      const struct mallinfo2 heap = mallinfo2();
      malloc_trim(0);
      std::fprintf(stderr, "heap in use %+.1f MiB, held by malloc %+.1f MiB; resident after a trim %+.1f MiB\n",
                   static_cast<double>(heap.uordblks + heap.hblkhd) / 1048576.0 -
                       static_cast<double>(heapBefore.uordblks + heapBefore.hblkhd) / 1048576.0,
                   static_cast<double>(heap.arena + heap.hblkhd) / 1048576.0 -
                       static_cast<double>(heapBefore.arena + heapBefore.hblkhd) / 1048576.0,
                   bench::residentMiB() - before);
      if (std::getenv("TOOL_TURN_BENCH_EXIT") != nullptr) _exit(0);
    }
    result.atEnd = d.atEnd();
    result.items = d.toolCallItems();
  }
  if (!engine.shutDown()) throw Fatal("the engine's threads did not end");
  return result;
}

void printReopened(const Reopened& r) {
  std::printf("REOPENED others=%d stall_ms=%.1f text_s=%.3f rest_s=%.3f mib=%.1f at_end=%d items=%d\n", r.others,
              r.stallMs, r.textS, r.restS, r.mib, r.atEnd ? 1 : 0, r.items);
  std::fflush(stdout);
}

std::optional<Reopened> parseReopened(const std::string& line) {
  Reopened r;
  int atEnd = 0;
  if (std::sscanf(line.c_str(), "REOPENED others=%d stall_ms=%lf text_s=%lf rest_s=%lf mib=%lf at_end=%d items=%d",
                  &r.others, &r.stallMs, &r.textS, &r.restS, &r.mib, &atEnd, &r.items) != 7) {
    return std::nullopt;
  }
  r.atEnd = atEnd != 0;
  return r;
}

// Prepares the conversations in one process, then reopens the tool conversation first thing after a start and
// after the ten others, each in a process of its own.
int runReopened(int calls) {
  char self[4096];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) return std::perror("readlink"), 1;
  self[length] = '\0';
  QTemporaryDir root;
  const std::string common = "'" + std::string(self) + "' --reopened --calls=" + std::to_string(calls) + " --root='" +
                              root.path().toStdString() + "'";
  if (std::system((common + " --prepare").c_str()) != 0) return std::printf("the conversations were not made\n"), 1;
  bool met = true;
  for (const int others : {0, kOtherConversations}) {
    // In a window of an X server of its own, as the user's is.
    const std::string display = "xvfb-run -a -s '-screen 0 1920x1080x24 -nolisten tcp' ";
    FILE* child = popen((display + common + " --others=" + std::to_string(others)).c_str(), "r");
    if (!child) return std::perror("popen"), 1;
    std::optional<Reopened> r;
    char buffer[1024];
    while (std::fgets(buffer, sizeof buffer, child)) {
      if (auto parsed = parseReopened(buffer)) r = parsed;
    }
    if (pclose(child) != 0 || !r) {
      std::printf("reopened after %d others: the run failed\n", others);
      met = false;
      continue;
    }
    std::printf("%d calls reopened after %d other conversations: longest GUI stall %.1f ms; final text in view after "
                "%.2f s; at rest after %.2f s; memory +%.0f MiB; %s; %d tool-call items built\n",
                calls, others, r->stallMs, r->textS, r->restS, r->mib, r->atEnd ? "at the end" : "NOT at the end",
                r->items);
    std::fflush(stdout);
    met = met && r->stallMs <= kGoalStallMs && r->textS >= 0 && r->textS <= 1 && r->restS >= 0 && r->restS <= 5 &&
          r->atEnd;
  }
  std::printf("targets: %s (text within 1 s, at rest within 5 s, no stall over %.0f ms, at the end)\n",
              met ? "met" : "missed", kGoalStallMs);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<int> calls;
  bool reads = false;
  bool reopened = false;
  bool prepare = false;
  std::optional<int> others;
  QString root;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--calls=", 8) == 0) calls = std::max(1, std::atoi(argv[i] + 8));
    if (std::strcmp(argv[i], "--reads") == 0) reads = true;
    if (std::strcmp(argv[i], "--reopened") == 0) reopened = true;
    if (std::strcmp(argv[i], "--prepare") == 0) prepare = true;
    if (std::strncmp(argv[i], "--others=", 9) == 0) others = std::max(0, std::atoi(argv[i] + 9));
    if (std::strncmp(argv[i], "--root=", 7) == 0) root = QString::fromLocal8Bit(argv[i] + 7);
  }
  if (reopened && root.isEmpty()) return runReopened(calls.value_or(kReopenedCalls));
  // Other arguments are other benchmarks' (scripts/bench passes its arguments to every one).
  if (!calls && !reopened) return runAll(reads);

  qputenv("QT_QPA_PLATFORM", reopened && !prepare ? "xcb" : "offscreen");
  qputenv("QT_QUICK_BACKEND", "software");
  QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
  QGuiApplication app(argc, argv);
  AppLogger::Options logging;
  logging.writeFile = false;
  AppLogger::configure(logging);
  try {
    if (!reopened) {
      printResult(runTurn(*calls, reads));
    } else if (prepare) {
      prepareReopened(root, calls.value_or(kReopenedCalls));
    } else {
      printReopened(measureReopened(root, others.value_or(0)));
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "tool_turn_bench: %s\n", error.what());
    return 1;
  }
  return 0;
}
