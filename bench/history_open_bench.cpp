// Large conversations where the user meets them: the chat destination (the kept chat screens with their real
// controllers, ChatWorkspaceHostView) where the program's first window puts it (1440 × 800, right of the sidebar,
// under the title bar), under a virtual X server of its own (software renderer), over the real engine library,
// with a local chat-completions stand-in as the model.
//
// Reopened (one case, two rows): a conversation is made in a first run of the engine (its reply streamed by the
// stand-in, written to the transcript by the engine), with ten others (a small conversation of every entry kind
// and nine ordinary ones); the engine is shut down, and a new process starts it again and opens the conversation
// from the history in the chat destination, as a click on its history row does: once as the first conversation
// the program opens, once after the ten others were shown (each kept, hidden). Live: the reply streams into a
// shown, empty conversation, after the small one was shown once (so that loading the views' QML is not counted).
// Conversations go on after a long answer: the cases named "+ok" have one more exchange after the heavy reply (the
// user's "ok", a line answering it), the one "amid ten" is the fifth of ten exchanges; their text is looked for above
// the last exchange.
//
// Measured from the change of the shown conversation (or from the send):
// - the longest GUI-thread stall: the largest gap between the ticks of a 5 ms timer, less the interval;
// - the time to text: until the reply's text items first show characters inside the timeline's visible part
//   (looked at every 50 ms);
// - the time to settle: until the GUI thread has drawn no frame and used under 10 ms of CPU a 100 ms for 2 s
//   (the time given is where that quiet began); a case that does not settle within the budget says so; and
//   whether it settled with the list at its end;
// - the resident memory added (after it settled, against before the change) and its peak on the way;
// - the text shown: characters of the reply's text items inside the timeline's visible part; then the list is
//   scrolled to a quarter, a half, three quarters, the end and the start, and the fewest characters shown at one
//   of those places and the longest stall while scrolling are given too;
// - how many of the list's delegates were destroyed while they were being built (Qt warns of each);
// - with formulas: of those drawn (each is asked for when its block is), how many are typeset, rejected (shown marked
//   as failed) or still pending.
// Goals: no stall over 100 ms, text within 1 s, settled at the end within a few seconds, memory within a small
// factor of the text, text shown at every place.
//
// Options: --case=NAME runs one case (each case otherwise runs in processes of its own, one after the other; with
// --root and --others=N, the measured process of a prepared case, after N others);
// --case=reopen-all shows every reopened case's conversation one after another in one program (the screens shown
// before kept, hidden, as the chat destination keeps them) and gives the resident memory after each and at the end;
// --case=stream-all streams every case's conversation live, one after another, each into a conversation of its own in
// one program (the screens shown before kept, hidden), and gives the resident memory after each and at the end
// (HISTORY_OPEN_BENCH_CASES=a,b: those cases only);
// --budget=S waits at most S seconds for a case to settle (default 60). HISTORY_OPEN_BENCH_SHOT=<file.png> saves
// the window once it settled, HISTORY_OPEN_BENCH_DEBUG=1 tells where the list and the reply's blocks stand,
// HISTORY_OPEN_BENCH_STALLS=1 writes each stall over 100 ms as it happens, HISTORY_OPEN_BENCH_HEAP=1 the heap in
// use and held by malloc that the case added once it settled, and with HISTORY_OPEN_BENCH_EXIT=1 as well the measured process
// then ends at once, so that a heap profiler run on it reports what the settled case holds as not freed.
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTemporaryDir>
#include <QTimer>
#include <QtWebEngineQuick/QtWebEngineQuick>

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app_bench_util.h"
#include "backend/app_logger.h"
#include "chat/core/chat_services.h"
#include "chat/core/chat_session_controller.h"
#include "chat/screen/chat_screen.h"
#include "chat_destination_window.h"
#include "headless_conversation.h"
#include "common/clock.h"
#include "common/freed_memory.h"
#include "common/qml_module.h"
#include "hostile_texts.h"
#include "markdown/math_engine_start.h"
#include "markdown/math_typesetter.h"
#include "testing/fake_chat_server.h"
#include "testing/real_engine.h"
#include "testing/scripted_replies.h"
#include "testing/task_runner.h"

DORVANE_IMPORT_QML_MODULE

namespace {

using namespace dorvane;
using namespace dorvane::bench;
using namespace std::chrono_literals;
using borvik::testing::ChatChunkJson;
using borvik::testing::FakeChatServer;
using borvik::testing::FakeReply;
using borvik::testing::TextReply;
struct Fatal : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// ---- the conversations -----------------------------------------------------------------------------------------

// A streamed answer: reasoning pieces, text pieces, then the end; `pause` between the text pieces (a model's pace).
FakeReply streamedReply(const QString& reasoning, int reasoningPieces, const QString& text, int textPieces,
                        std::chrono::milliseconds pause = 0ms) {
  FakeReply reply = FakeReply::Stream();
  for (int i = 0; i < reasoningPieces; ++i) {
    const qsizetype from = reasoning.size() * i / reasoningPieces, to = reasoning.size() * (i + 1) / reasoningPieces;
    reply.Event(ChatChunkJson::Reasoning(reasoning.mid(from, to - from).toStdString()));
  }
  for (int i = 0; i < textPieces; ++i) {
    const qsizetype from = text.size() * i / textPieces, to = text.size() * (i + 1) / textPieces;
    reply.Event(ChatChunkJson::Text(text.mid(from, to - from).toStdString()));
    if (pause > 0ms) reply.Pause(pause);
  }
  return std::move(reply.Event(ChatChunkJson::Finish("stop")).Event(ChatChunkJson::Usage(10, 2)).Done());
}

// An answer asking for one Write of `content` to `path`, its arguments streamed in pieces of 64 KiB.
FakeReply writeCall(const std::string& path, const std::string& content) {
  const std::string arguments = nlohmann::json{{"file_path", path}, {"content", content}}.dump();
  FakeReply reply = FakeReply::Stream();
  constexpr size_t kPiece = 64 * 1024;
  for (size_t at = 0; at < arguments.size();) {
    // Pieces end between two characters, never inside one's UTF-8 bytes.
    size_t end = std::min(arguments.size(), at + kPiece);
    while (end < arguments.size() && (static_cast<unsigned char>(arguments[end]) & 0xC0) == 0x80) --end;
    reply.Event(ChatChunkJson::ToolCall(0, at == 0 ? "call_write" : "", at == 0 ? "Write" : "",
                                        arguments.substr(at, end - at)));
    at = end;
  }
  return std::move(reply.Event(ChatChunkJson::Finish("tool_calls")).Event(ChatChunkJson::Usage(10, 2)).Done());
}

std::string contractText(size_t bytes) {
  const std::string line = "第 1 条 承租人应当按照约定的期限支付租金，逾期每日按未付金额的千分之五支付违约金。\n";
  std::string text;
  text.reserve(bytes + line.size());
  while (text.size() < bytes) text += line;
  return text;
}

// What the conversation's items show in the timeline: the reply's markdown, a tool call's or thinking's header.
const QStringList kReplyText{QStringLiteral("markdownText"), QStringLiteral("markdownTableCell"),
                             QStringLiteral("markdownCodeText"), QStringLiteral("markdownMathSource")};
const QStringList kToolHeader{QStringLiteral("toolHeaderTitle")};
const QStringList kThinkingHeader{QStringLiteral("thinkingHeader")};
// A list of empty items shows their bullets; a reply of tool calls, their headers.
const QStringList kReplyBullets = kReplyText + QStringList{QStringLiteral("markdownListMarker")};
const QStringList kReplyAndTools = kReplyText + kToolHeader;

// What else the conversation says besides the case's message and its answers, as conversations go on after a long
// answer: nothing; one more exchange after it (the user's "ok" and a line answering it); four ordinary exchanges
// before it and five after it, the last of them the "ok".
enum class Turns { one, thenOk, amidTen };

struct Case {
  const char* name;
  const char* what;
  bool live = false;
  // Scripts the stand-in's answers to the message; `work` is the conversation's working folder.
  std::function<void(FakeChatServer&, const QString& work)> script;
  QStringList shown = kReplyText;
  int formulas = 0;
  Turns turns = Turns::one;
};

// The case, followed by more exchanges; its name says how.
Case goingOn(Case c, Turns turns) {
  c.turns = turns;
  return c;
}

// How much of the timeline's bottom the last exchange of a conversation that went on takes ("ok" and the line
// answering it): the text looked for is above it, where the heavy reply ends.
constexpr double kLastExchange = 220;

std::vector<Case> cases() {
  const auto text = [](std::function<QString()> make, int pieces, std::chrono::milliseconds pause = 0ms) {
    return [make, pieces, pause](FakeChatServer& server, const QString&) {
      server.Enqueue(streamedReply({}, 0, make(), pieces, pause));
    };
  };
  const auto write = [](FakeChatServer& server, const QString& work) {
    server.Enqueue(writeCall((work + QStringLiteral("/合同全文.txt")).toStdString(), contractText(50 << 20)));
    server.Enqueue(TextReply({"已写入合同全文。"}));
  };
  const auto globCalls = [](FakeChatServer& server, const QString&) {
    std::vector<borvik::testing::ScriptedCall> calls;
    for (int i = 0; i < 2000; ++i) calls.push_back({"call_glob_" + std::to_string(i), "Glob", {{"pattern", "*.md"}}});
    server.Enqueue(borvik::testing::ToolCallsReply(calls));
    server.Enqueue(TextReply({"已在案件文件夹中查找完毕，共 2000 次。"}));
  };
  const auto thinking = [](FakeChatServer& server, const QString&) {
    server.Enqueue(streamedReply(thinkingText(5 << 20), 5000, QStringLiteral("结论：违约金约定过高，可请求适当减少。"), 1));
  };
  return {
      {"table-20000-rows", "reopened: a 20,000-row table", false, text([] { return tableRows(20000); }, 1000)},
      {"reply-5mb", "reopened: a 5 MB reply", false, text([] { return ordinaryReply(5 << 20); }, 5000)},
      {"list-800-deep", "reopened: a list nested 800 deep", false, text([] { return nestedList(800); }, 200)},
      {"write-50mb", "reopened: one Write of 50 MB", false, write, kToolHeader},
      {"thinking-5mb", "reopened: 5 MB of reasoning", false, thinking, kThinkingHeader},
      {"formulas-2000", "reopened: 2,000 formulas", false, text([] { return formulas(2000); }, 500), kReplyText, 2000},
      {"open-fence-100000", "reopened: a code fence never closed, 100,000 lines", false,
       text([] { return openFence(100000); }, 1000)},
      {"live-table-20000", "streamed: a 20,000-row table", true, text([] { return tableRows(20000); }, 1000, 16ms)},
      {"live-table-fast", "streamed: a 20,000-row table in 16 deltas, as fast as they come", true,
       text([] { return tableRows(20000); }, 16)},
      {"live-formulas-2000", "streamed: 2,000 formulas", true, text([] { return formulas(2000); }, 500, 16ms),
       kReplyText, 2000},
      {"live-write-50mb", "streamed: one Write of 50 MB", true, write, kToolHeader},
      // As a user met them: each reopened from the history, then streamed into a shown conversation.
      {"nest_indent", "reopened: a list nested 1,500 deep by indentation", false,
       text([] { return indentedLevels(1500); }, 1500)},
      {"line1mb", "reopened: one line of 1 MiB without spaces", false, text([] { return unbrokenLine(1 << 20); }, 1000)},
      {"fence", "reopened: a code fence never closed, 100,000 lines, after a sentence", false,
       text([] { return QStringLiteral("Here is code:\n\n") + openFence(100000); }, 1000)},
      {"big5mb", "reopened: 5 MB of paragraphs", false, text([] { return plainParagraphs(5000); }, 5000)},
      {"nest_list", "reopened: a list nested 5,000 deep on one line", false, text([] { return markerRun(5000); }, 100),
       kReplyBullets},
      {"math_many", "reopened: 2,000 inline and display formulas", false, text([] { return formulas(2000); }, 500),
       kReplyText, 2000},
      {"tool_2000", "reopened: 2,000 Glob calls, each answered, then a text", false, globCalls, kReplyAndTools},
      {"live-big5mb", "streamed: 5 MB of paragraphs, every byte at once", true,
       text([] { return plainParagraphs(5000); }, 5000)},
      {"live-nest_list", "streamed: a list nested 5,000 deep on one line", true, text([] { return markerRun(5000); }, 100),
       kReplyBullets},
      {"live-math_many", "streamed: 2,000 formulas", true, text([] { return formulas(2000); }, 500, 16ms), kReplyText,
       2000},
      // Each heavy reply followed by one more exchange, and one amid ten exchanges, reopened.
      goingOn({"big5mb+ok", "reopened: 5 MB of paragraphs, then an exchange", false,
               text([] { return plainParagraphs(5000); }, 5000)}, Turns::thenOk),
      goingOn({"nest_indent+ok", "reopened: a list nested 1,500 deep by indentation, then an exchange", false,
               text([] { return indentedLevels(1500); }, 1500)}, Turns::thenOk),
      goingOn({"line1mb+ok", "reopened: one line of 1 MiB without spaces, then an exchange", false,
               text([] { return unbrokenLine(1 << 20); }, 1000)}, Turns::thenOk),
      goingOn({"braces+ok", "reopened: a display formula of 10,000 nested braces, then an exchange", false,
               text([] { return QStringLiteral("$$") + QString(10000, u'{') + QStringLiteral("x") + QString(10000, u'}') +
                                QStringLiteral("$$\n"); }, 100)}, Turns::thenOk),
      goingOn({"emphasis+ok", "reopened: 12,500 emphasis markers of each kind, then an exchange", false,
               text([] { return QStringLiteral("*a_b**cd__").repeated(12500) + QStringLiteral("\n"); }, 500)},
              Turns::thenOk),
      goingOn({"write-50mb+ok", "reopened: one Write of 50 MB, then an exchange", false, write, kReplyAndTools},
              Turns::thenOk),
      goingOn({"big5mb-amid-ten", "reopened: 5 MB of paragraphs amid ten exchanges", false,
               text([] { return plainParagraphs(5000); }, 5000)}, Turns::amidTen),
  };
}

// A small conversation of every entry kind (reasoning, a tool call, a reply with each markdown block), shown once
// before the measured one so that its views' QML is loaded.
void scriptWarmUp(FakeChatServer& server, const QString& work) {
  FakeReply call = FakeReply::Stream();
  call.Event(ChatChunkJson::Reasoning("先写一份摘要。"));
  call.Event(ChatChunkJson::ToolCall(
      0, "call_warm", "Write",
      nlohmann::json{{"file_path", (work + QStringLiteral("/摘要.txt")).toStdString()}, {"content", "摘要"}}.dump()));
  server.Enqueue(std::move(call.Event(ChatChunkJson::Finish("tool_calls")).Event(ChatChunkJson::Usage(10, 2)).Done()));
  server.Enqueue(TextReply({"## 摘要\n\n违约金 $v = r d$ 元。\n\n| 事项 | 日期 |\n| --- | --- |\n| 催款 | 3 月 1 日 |\n\n"
                            "```python\nprint(1)\n```\n\n- 一\n  - 二\n\n> 注意\n\n$$\\frac{a}{b}$$\n"}));
}

// ---- the destination -------------------------------------------------------------------------------------------

QString modelReference(const QString& modelId) { return QStringLiteral("openai-compatible/") + modelId; }

// Where the program's window of its first start puts the chat destination: right of the sidebar, under the title
// bar.
constexpr ChatDestinationLayout kProgramLayout{.window = {1440, 800}, .view = {208, 32, 1232, 768}};

// ---- measuring -------------------------------------------------------------------------------------------------

// The process's peak resident memory in MiB (VmHWM) since the last resetPeak().
double peakMiB() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : status.readAll().split('\n')) {
    if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
  }
  return 0;
}
void resetPeak() {
  QFile refs(QStringLiteral("/proc/self/clear_refs"));
  if (refs.open(QIODevice::WriteOnly)) refs.write("5");
}

void collect(QQuickItem* item, std::vector<QQuickItem*>& out) {
  out.push_back(item);
  for (QQuickItem* child : item->childItems()) collect(child, out);
}

// The characters an item shows: a rich text edit's `length` (its `text` is its document as HTML), a text's
// `text`, or, for a row of them, its children's.
int textLength(QQuickItem* item) {
  if (const QVariant length = item->property("length"); length.isValid()) return length.toInt();
  if (const QVariant text = item->property("text"); text.isValid()) return static_cast<int>(text.toString().size());
  int count = 0;
  for (QQuickItem* child : item->childItems()) count += child->isVisible() ? textLength(child) : 0;
  return count;
}

// Characters of the items named `names` that are shown inside the list's visible part, less `bottom` pixels of it.
int shownCharacters(QQuickItem* list, const QStringList& names, double bottom = 0) {
  if (!list) return 0;
  const QRectF viewport = list->mapRectToScene(QRectF(0, 0, list->width(), std::max(0.0, list->height() - bottom)));
  std::vector<QQuickItem*> items;
  collect(list, items);
  int count = 0;
  for (QQuickItem* item : items) {
    if (!item->isVisible() || !names.contains(item->objectName()) || item->height() <= 0) continue;
    const QRectF rect = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    if (!rect.intersects(viewport)) continue;
    count += textLength(item);
  }
  return count;
}

// A reply's text is being read on a worker thread.
bool parsing(const ChatDestinationWindow& d) {
  std::vector<QQuickItem*> items;
  collect(d.view(), items);
  for (QQuickItem* item : items) {
    if (item->objectName() != QLatin1String("replyMarkdown")) continue;
    auto* document = item->property("document").value<QObject*>();
    if (document != nullptr && document->property("parsing").toBool()) return true;
  }
  return false;
}

// Where the list and the reply's markdown stand (HISTORY_OPEN_BENCH_DEBUG).
void describe(ChatDestinationWindow& d) {
  QQuickItem* list = d.list();
  if (!list) return void(std::fprintf(stderr, "no list\n"));
  std::fprintf(stderr, "list contentY %.0f originY %.0f contentHeight %.0f height %.0f count %d\n",
               list->property("contentY").toDouble(), list->property("originY").toDouble(),
               list->property("contentHeight").toDouble(), list->height(), list->property("count").toInt());
  std::vector<QQuickItem*> items;
  collect(list, items);
  for (QQuickItem* item : items) {
    if (item->objectName() != QLatin1String("replyMarkdown")) continue;
    auto* blocks = item->property("blocks").value<QObject*>();
    const QRectF r = item->mapRectToItem(list->property("contentItem").value<QQuickItem*>(), QRectF(0, 0, item->width(), item->height()));
    std::fprintf(stderr, "reply at %.0f..%.0f in the list; window %.0f..%.0f; blocks %d, rows %d, content %.0f\n",
                 r.top(), r.bottom(), blocks->property("windowTop").toDouble(), blocks->property("windowBottom").toDouble(),
                 blocks->property("blockCount").toInt(), qobject_cast<QAbstractItemModel*>(blocks)->rowCount(),
                 blocks->property("contentHeight").toDouble());
  }
  for (QQuickItem* item : items) {
    const QString name = item->objectName();
    if (name != QLatin1String("markdownBlock") && name != QLatin1String("markdownTable")) continue;
    std::fprintf(stderr, "%s y %.0f h %.0f w %.0f visible %d index %d contentWidth %.0f built %d released %d\n", qPrintable(name), item->y(),
                 item->height(), item->width(), item->isVisible(), item->property("blockIndex").toInt(),
                 item->property("contentWidth").toDouble(), item->property("built").toBool(), item->property("released").toBool());
  }
  int cells = 0;
  for (QQuickItem* item : items) cells += item->objectName() == QLatin1String("markdownTableCell") ? 1 : 0;
  std::fprintf(stderr, "%d cells\n", cells);
}

struct Result {
  double stallMs = 0;
  double settleS = -1;  // -1: did not settle within the budget
  double rssBefore = 0, rssAfter = 0, peak = 0;
  int shown = 0;
  int fewestShownScrolled = 0;
  double scrollStallMs = 0;
  int typeset = 0, rejected = 0, pending = 0;
  double textS = -1;    // when the reply's text was first shown in the list's visible part; -1: never
  double endTextS = -1;  // from the end of a streamed reply until text is shown in the visible part; -1: never
  bool atEnd = false;   // once settled, the list rests at its end
  int incubationFaults = 0;  // delegates destroyed while they were being built
};

// Qt's warning that a delegate went while it was being built, counted from the change of the shown conversation.
int gIncubationFaults = 0;
QtMessageHandler gPreviousHandler = nullptr;
void countIncubationFaults(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (message.contains(QLatin1String("destroyed during incubation"))) ++gIncubationFaults;
  if (gPreviousHandler) gPreviousHandler(type, context, message);
}

// Runs until the screen has what it waits for and the GUI thread has been quiet for 2 s, at most `budget`; notes
// when the items named `shown` first showed text in the list's visible part, looked at every 50 ms.
void waitToSettle(ChatDestinationWindow& d, const std::function<bool()>& ready, const std::function<QQuickItem*()>& list,
                  const QStringList& shown, double bottom, std::chrono::seconds budget, Result& result) {
  GuiStallWatch stalls(std::getenv("HISTORY_OPEN_BENCH_STALLS") != nullptr);
  RestWatch quiet(d.window);
  QElapsedTimer since;
  since.start();
  qint64 lookedAt = -50;
  qint64 endedAt = -1;  // when what it waits for was there (a streamed reply ended)
  stalls.start();
  quiet.start();
  const bool settled = runUntil(
      [&] {
        const auto cpu = threadCpuTime();
        const bool done = ready() && !parsing(d);
        if ((result.textS < 0 || (result.endTextS < 0 && endedAt >= 0)) && since.elapsed() - lookedAt >= 50) {
          lookedAt = since.elapsed();
          const bool text = shownCharacters(list(), shown, bottom) > 0;
          if (result.textS < 0 && text) result.textS = since.elapsed() / 1000.0;
          if (result.endTextS < 0 && endedAt >= 0 && text) result.endTextS = (since.elapsed() - endedAt) / 1000.0;
        }
        if (endedAt < 0 && ready()) endedAt = since.elapsed();
        quiet.exclude(threadCpuTime() - cpu);
        return done && quiet.restedFor(2s);
      },
      budget);
  result.stallMs = stalls.stop();
  result.settleS = settled ? quiet.busyFor() : -1;
  if (QQuickItem* shownList = list()) result.atEnd = shownList->property("atYEnd").toBool();
}

// Scrolls the list to a quarter, half, three quarters, the end and the start; the fewest characters shown at one
// of them and the longest stall.
void scrollThrough(ChatDestinationWindow& d, const QStringList& names, Result& result) {
  QQuickItem* list = d.list();
  result.fewestShownScrolled = -1;
  if (!list) return;
  GuiStallWatch stalls;
  stalls.start();
  for (const double at : {0.25, 0.5, 0.75, 1.0, 0.0}) {
    const double range = std::max(0.0, list->property("contentHeight").toDouble() - list->height());
    list->setProperty("contentY", list->property("originY").toDouble() + at * range);
    RestWatch quiet(d.window);
    quiet.start();
    runUntil([&] { return quiet.restedFor(500ms); }, 20s);
    const int shown = shownCharacters(d.list(), names);
    result.fewestShownScrolled = result.fewestShownScrolled < 0 ? shown : std::min(result.fewestShownScrolled, shown);
  }
  result.scrollStallMs = stalls.stop();
}

void countFormulas(int count, Result& result) {
  MathTypesetter& typesetter = MathTypesetter::shared();
  for (const BenchFormula& formula : formulaList(count)) {
    // Built only where shown, each asked for when its block is drawn: the ones never drawn are not counted.
    if (formula.display) continue;
    const int id = typesetter.find(formula.tex, false);
    if (id < 0) continue;
    switch (typesetter.state(id)) {
      case MathTypesetter::State::Typeset: ++result.typeset; break;
      case MathTypesetter::State::Rejected:
      case MathTypesetter::State::Unavailable: ++result.rejected; break;
      case MathTypesetter::State::Pending: ++result.pending; break;
    }
  }
}

QString readId(const QString& home, const char* name) {
  QFile file(home + QStringLiteral("/") + QLatin1String(name));
  if (!file.open(QIODevice::ReadOnly)) throw Fatal(std::string("no session id ") + name);
  return QString::fromUtf8(file.readAll()).trimmed();
}
void writeId(const QString& home, const char* name, const QString& id) {
  QFile file(home + QStringLiteral("/") + QLatin1String(name));
  if (!file.open(QIODevice::WriteOnly)) throw Fatal("cannot keep the session id");
  file.write(id.toUtf8());
}

// One message of a conversation, to the end of its run.
void converse(BorvikClient& client, const QString& sessionId, const QString& work, const QString& text) {
  if (!converseToEnd(client, sessionId, work, text, &modelReference)) throw Fatal("the conversation did not end");
}

struct Paths {
  QString home, work, cases;
  explicit Paths(const QString& root)
      : home(root + QStringLiteral("/home")), work(root + QStringLiteral("/work")), cases(root + QStringLiteral("/cases")) {
    for (const QString& path : {home, work, cases}) QDir().mkpath(path);
  }
};

const char kPrompt[] = "请处理这份合同";

// The name under which a case's conversation id is kept in the engine's home.
std::string measuredIdName(const Case& c) { return std::string("measured-") + c.name; }

// How many other conversations a reader has opened before the measured one, the second time it is measured: the
// warm-up conversation and ordinary ones.
constexpr int kOthersBefore = 10;
std::string otherIdName(int i) { return i == 0 ? std::string("warm-session") : "other-" + std::to_string(i); }

// The first run of the engine: the warm-up conversation, the other ordinary ones and the cases', written to their
// transcripts.
void prepare(const std::vector<const Case*>& cs, const QString& root) {
  const Paths paths(root);
  FakeChatServer server;
  dorvane::testing::RealEngine engine(paths.home, systemClock());
  if (!engine.start(QString::fromStdString(server.BaseUrl()))) throw Fatal("the engine did not start");
  BorvikClient& client = engine.client();
  const QString warm = dorvane::testing::runTask(client.sessionCreate(QStringLiteral("预热"), paths.work), 30s).value();
  scriptWarmUp(server, paths.work);
  converse(client, warm, paths.work, QStringLiteral("预热"));
  writeId(paths.home, otherIdName(0).c_str(), warm);
  for (int i = 1; i < kOthersBefore; ++i) {
    const QString other = dorvane::testing::runTask(client.sessionCreate(QStringLiteral("咨询"), paths.work), 30s).value();
    server.Enqueue(streamedReply({}, 0, ordinaryReply(20 << 10), 20));
    converse(client, other, paths.work, QStringLiteral("请分析租赁合同的违约条款"));
    writeId(paths.home, otherIdName(i).c_str(), other);
  }
  for (const Case* c : cs) {
    const QString measured = dorvane::testing::runTask(client.sessionCreate(QStringLiteral("合同"), paths.work), 30s).value();
    const auto ordinary = [&](int i, const QString& message) {
      server.Enqueue(i < 0 ? TextReply({"好的，以上内容已确认。"}) : streamedReply({}, 0, ordinaryReply(2 << 10), 4));
      converse(client, measured, paths.work, message);
    };
    if (c->turns == Turns::amidTen) {
      for (int i = 0; i < 4; ++i) ordinary(i, QStringLiteral("第 %1 个问题").arg(i + 1));
    }
    c->script(server, paths.work);
    converse(client, measured, paths.work, QString::fromUtf8(kPrompt));
    if (c->turns == Turns::amidTen) {
      for (int i = 5; i < 9; ++i) ordinary(i, QStringLiteral("第 %1 个问题").arg(i + 1));
    }
    if (c->turns != Turns::one) ordinary(-1, QStringLiteral("ok"));
    writeId(paths.home, measuredIdName(*c).c_str(), measured);
  }
  if (!engine.shutDown()) throw Fatal("the engine's threads did not end");
}

void showAndSettle(ChatDestinationWindow& d, const QString& sessionId) {
  d.show(sessionId);
  if (!runUntil([&] { return d.loaded(sessionId); }, 60s)) throw Fatal("the conversation did not load");
  RestWatch quiet(d.window);
  quiet.start();
  runUntil([&] { return quiet.restedFor(1s); }, 30s);
}

// A reopened case is shown after `othersBefore` other conversations were (0: it is the first opened in the
// program); a streamed one after the warm-up conversation.
Result measure(const Case& c, const QString& root, std::chrono::seconds budget, int othersBefore) {
  const Paths paths(root);
  FakeChatServer server;
  dorvane::testing::RealEngine engine(paths.home, systemClock());
  if (!engine.start(QString::fromStdString(server.BaseUrl()))) throw Fatal("the engine did not start");
  BorvikClient& client = engine.client();
  QString warm, measured;
  if (c.live) {
    warm = dorvane::testing::runTask(client.sessionCreate(QStringLiteral("预热"), paths.work), 30s).value();
    scriptWarmUp(server, paths.work);
    converse(client, warm, paths.work, QStringLiteral("预热"));
    measured = dorvane::testing::runTask(client.sessionCreate(QStringLiteral("合同"), paths.work), 30s).value();
  } else {
    measured = readId(paths.home, measuredIdName(c).c_str());
  }
  Result result;
  {
    ChatDestinationWindow d(client, paths.cases, &modelReference, kProgramLayout);
    // As the program does: the formula engine starts after the window's first frame.
    MathEngineStart formulas(d.window, [] { MathTypesetter::shared().prepare(); });
    if (c.live) {
      showAndSettle(d, warm);
    } else {
      for (int i = 0; i < othersBefore; ++i) showAndSettle(d, readId(paths.home, otherIdName(i).c_str()));
      // Without others, the program's first screen: the new conversation's, drawn.
      RestWatch quiet(d.window);
      quiet.start();
      runUntil([&] { return quiet.restedFor(1s); }, 30s);
    }
    std::optional<dorvane::testing::RunningTask<ChatSendResult>> sending;
    if (c.live) {
      d.show(measured);
      runUntil([&] { return d.screen(measured) != nullptr && d.screen(measured)->controller() != nullptr; }, 30s);
      RestWatch quiet(d.window);
      quiet.start();
      runUntil([&] { return quiet.restedFor(1s); }, 30s);
    }
    // The stand-in's script (a 50 MB Write is held several times over in its pieces) is made before the memory is
    // read, so that only what the program adds is counted.
    if (c.live) c.script(server, paths.work);
    malloc_trim(0);
    result.rssBefore = residentMiB();
    const struct mallinfo2 infoBefore = mallinfo2();
    const double heapBefore = (infoBefore.uordblks + infoBefore.hblkhd) / 1048576.0;
    const double heldBefore = (infoBefore.arena + infoBefore.hblkhd) / 1048576.0;
    resetPeak();
    std::function<bool()> ready;
    if (c.live) {
      ChatSessionController* controller = d.screen(measured)->controller();
      controller->setConfig({QStringLiteral("m1"), std::nullopt, std::nullopt, paths.work});
      const QString prompt = QString::fromUtf8(kPrompt);
      sending.emplace(controller->sendMessage(prompt, {BorvikContentBlock::textBlock(prompt)}, {}, {}));
      ready = [&] { return sending->finished() && controller->state()->runState.status == RunStatus::idle; };
    } else {
      d.show(measured);
      ready = [&] { return d.loaded(measured); };
    }
    gIncubationFaults = 0;
    waitToSettle(d, ready, [&] { return d.listOf(measured); }, c.shown, c.turns == Turns::one ? 0 : kLastExchange,
                 budget, result);
    result.incubationFaults = gIncubationFaults;
    result.rssAfter = residentMiB();
    result.peak = peakMiB();
    if (std::getenv("HISTORY_OPEN_BENCH_HEAP")) {
      const struct mallinfo2 info = mallinfo2();
      malloc_trim(0);
      std::fprintf(stderr, "HEAP in use %+.1f MiB, held %+.1f MiB; resident after trim %+.1f MiB\n",
                   (info.uordblks + info.hblkhd) / 1048576.0 - heapBefore,
                   (info.arena + info.hblkhd) / 1048576.0 - heldBefore, residentMiB() - result.rssBefore);
      if (std::getenv("HISTORY_OPEN_BENCH_EXIT")) _exit(0);
    }
    result.shown = shownCharacters(d.list(), c.shown);
    if (std::getenv("HISTORY_OPEN_BENCH_DEBUG")) describe(d);
    // What the user sees once it settled, to look at.
    if (const char* shot = std::getenv("HISTORY_OPEN_BENCH_SHOT")) d.window.grabWindow().save(QString::fromLocal8Bit(shot));
    scrollThrough(d, c.shown, result);
    if (c.formulas > 0) countFormulas(c.formulas, result);
  }
  if (!engine.shutDown()) throw Fatal("the engine's threads did not end");
  return result;
}

// Every reopened case's conversation shown one after another in one program, as a reader goes back through a
// day's work: the resident memory after each settled (the screens shown before are kept, hidden) and at the end.
int measureAll(const std::vector<const Case*>& cs, const QString& root) {
  const Paths paths(root);
  FakeChatServer server;
  dorvane::testing::RealEngine engine(paths.home, systemClock());
  if (!engine.start(QString::fromStdString(server.BaseUrl()))) throw Fatal("the engine did not start");
  double peak = 0;
  {
    ChatDestinationWindow d(engine.client(), paths.cases, &modelReference, kProgramLayout);
    showAndSettle(d, readId(paths.home, otherIdName(0).c_str()));
    malloc_trim(0);
    const double before = residentMiB();
    resetPeak();
    std::printf("ALL   before: %.0f MiB resident\n", before);
    for (const Case* c : cs) {
      QElapsedTimer opened;
      opened.start();
      showAndSettle(d, readId(paths.home, measuredIdName(*c).c_str()));
      std::printf("ALL   %-18s shown and settled in %.1f s: %.0f MiB resident\n", c->name, opened.elapsed() / 1000.0,
                  residentMiB());
      std::fflush(stdout);
    }
    peak = peakMiB();
    std::printf("ALL   after all %zu: %.0f MiB resident (peak %.0f MiB)\n", cs.size(), residentMiB(), peak);
  }
  if (!engine.shutDown()) throw Fatal("the engine's threads did not end");
  return 0;
}

// Every case's conversation streamed live in one program, one after another, as a day's work goes: each into a new
// conversation shown in the chat destination, its reply streamed to its end and settled; the resident memory after
// each and at the end.
int streamAll(const std::vector<Case>& cs, const QString& root) {
  const Paths paths(root);
  FakeChatServer server;
  dorvane::testing::RealEngine engine(paths.home, systemClock());
  if (!engine.start(QString::fromStdString(server.BaseUrl()))) throw Fatal("the engine did not start");
  BorvikClient& client = engine.client();
  double peak = 0;
  {
    ChatDestinationWindow d(client, paths.cases, &modelReference, kProgramLayout);
    MathEngineStart formulas(d.window, [] { MathTypesetter::shared().prepare(); });
    const QString warm = dorvane::testing::runTask(client.sessionCreate(QStringLiteral("预热"), paths.work), 30s).value();
    scriptWarmUp(server, paths.work);
    converse(client, warm, paths.work, QStringLiteral("预热"));
    showAndSettle(d, warm);
    malloc_trim(0);
    const double before = residentMiB();
    resetPeak();
    const struct mallinfo2 heapBefore = mallinfo2();
    std::printf("ALL   before: %.0f MiB resident (heap in use %.0f MiB)\n", before,
                (heapBefore.uordblks + heapBefore.hblkhd) / 1048576.0);
    for (const Case& c : cs) {
      QElapsedTimer streamed;
      streamed.start();
      // A new conversation, as the user starts one: the home draft, whose first message makes its session.
      const QString draft = QStringLiteral("__draft__");
      d.show(draft);
      runUntil([&] { return d.screen(draft) != nullptr && d.screen(draft)->controller() != nullptr; }, 30s);
      ChatSessionController* controller = d.screen(draft)->controller();
      c.script(server, paths.work);
      controller->setConfig({QStringLiteral("m1"), std::nullopt, std::nullopt, paths.work});
      const QString prompt = QString::fromUtf8(kPrompt);
      dorvane::testing::RunningTask<ChatSendResult> sending(
          controller->sendMessage(prompt, {BorvikContentBlock::textBlock(prompt)}, {}, {}));
      GuiStallWatch stalls;
      stalls.start();
      const bool ended = runUntil(
          [&] { return sending.finished() && controller->state()->runState.status == RunStatus::idle; }, 600s);
      RestWatch quiet(d.window);
      quiet.start();
      runUntil([&] { return quiet.restedFor(1s); }, 60s);
      // The stand-in's record of the requests (each the whole conversation) is no part of the program measured.
      server.ForgetRequestBodies();
      const struct mallinfo2 heap = mallinfo2();
      const double resident = residentMiB();
      double trimmed = -1;
      if (std::getenv("HISTORY_OPEN_BENCH_TRIM")) {
        malloc_trim(0);
        trimmed = residentMiB();
      }
      std::printf("ALL   %-18s %s in %.1f s, longest stall %.0f ms: %.0f MiB resident (heap in use %.0f MiB, "
                  "trimmed %.0f)\n",
                  c.name, ended ? "streamed and settled" : "did NOT end", streamed.elapsed() / 1000.0, stalls.stop(),
                  resident, (heap.uordblks + heap.hblkhd) / 1048576.0, trimmed);
      std::fflush(stdout);
    }
    peak = peakMiB();
    std::printf("ALL   after all %zu: %.0f MiB resident (peak %.0f MiB)\n", cs.size(), residentMiB(), peak);
    std::fflush(stdout);
    // For a heap profiler: what the conversations hold once streamed is reported as not freed.
    if (std::getenv("HISTORY_OPEN_BENCH_EXIT")) _exit(0);
  }
  if (!engine.shutDown()) throw Fatal("the engine's threads did not end");
  return 0;
}

void printResult(const Result& r) {
  std::printf("RESULT stall_ms=%.1f settle_s=%.2f rss_before=%.1f rss_after=%.1f peak=%.1f shown=%d scrolled_shown=%d "
              "scroll_stall_ms=%.1f typeset=%d rejected=%d pending=%d text_s=%.2f at_end=%d incubation=%d "
              "end_text_s=%.2f\n",
              r.stallMs, r.settleS, r.rssBefore, r.rssAfter, r.peak, r.shown, r.fewestShownScrolled, r.scrollStallMs,
              r.typeset, r.rejected, r.pending, r.textS, r.atEnd ? 1 : 0, r.incubationFaults, r.endTextS);
  std::fflush(stdout);
}

std::optional<Result> parseResult(const std::string& line) {
  Result r;
  int atEnd = 0;
  if (std::sscanf(line.c_str(),
                  "RESULT stall_ms=%lf settle_s=%lf rss_before=%lf rss_after=%lf peak=%lf shown=%d scrolled_shown=%d "
                  "scroll_stall_ms=%lf typeset=%d rejected=%d pending=%d text_s=%lf at_end=%d incubation=%d "
                  "end_text_s=%lf",
                  &r.stallMs, &r.settleS, &r.rssBefore, &r.rssAfter, &r.peak, &r.shown, &r.fewestShownScrolled,
                  &r.scrollStallMs, &r.typeset, &r.rejected, &r.pending, &r.textS, &atEnd, &r.incubationFaults,
                  &r.endTextS) != 15) {
    return std::nullopt;
  }
  r.atEnd = atEnd != 0;
  return r;
}

// Runs `self` with these arguments; whether it succeeded, and the result line it printed, if any.
bool runChild(const std::string& self, const std::string& arguments, std::optional<Result>* result = nullptr) {
  const std::string command = "'" + self + "' --inside-display " + arguments;
  FILE* child = popen(command.c_str(), "r");
  if (!child) return false;
  char buffer[1024];
  while (std::fgets(buffer, sizeof buffer, child)) {
    if (auto parsed = parseResult(buffer); parsed && result) *result = parsed;
    if (std::strncmp(buffer, "ALL ", 4) == 0) std::fputs(buffer + 4, stdout);
  }
  return pclose(child) == 0;
}

const char kReopenAll[] = "reopen-all";
const char kStreamAll[] = "stream-all";

// The reopened cases.
std::vector<const Case*> reopenedCases(const std::vector<Case>& all) {
  std::vector<const Case*> out;
  for (const Case& c : all) {
    if (!c.live) out.push_back(&c);
  }
  return out;
}

// Each case in processes of its own: the first run of the engine, then the measured one.
int runEveryCase(int argc, char** argv, const std::string& only) {
  char self[4096];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) return std::perror("readlink"), 1;
  self[length] = '\0';
  std::string extra;
  for (int i = 2; i < argc; ++i) {
    if (std::strncmp(argv[i], "--budget=", 9) == 0) extra += std::string(" '") + argv[i] + "'";
  }
  if (only == kStreamAll) {
    QTemporaryDir root;
    std::printf("%s: every conversation streamed live one after another in one program\n", kStreamAll);
    std::fflush(stdout);
    return runChild(self, std::string("--case=") + kStreamAll + " --root='" + root.path().toStdString() + "'") ? 0 : 1;
  }
  if (only == kReopenAll) {
    QTemporaryDir root;
    const std::string arguments = std::string("--case=") + kReopenAll + " --root='" + root.path().toStdString() + "'";
    std::printf("%s: every reopened conversation shown one after another in one program\n", kReopenAll);
    std::fflush(stdout);
    return runChild(self, arguments + " --prepare") && runChild(self, arguments) ? 0 : 1;
  }
  int failures = 0;
  for (const Case& c : cases()) {
    if (!only.empty() && only != c.name) continue;
    QTemporaryDir root;
    const std::string dir = " --root='" + root.path().toStdString() + "'";
    const bool prepared = c.live || runChild(self, std::string("--case=") + c.name + dir + " --prepare");
    std::printf("%-18s %s\n", c.name, c.what);
    // A reopened conversation as the first one the program opens, and after ten others.
    for (const int others : c.live ? std::vector<int>{0} : std::vector<int>{0, kOthersBefore}) {
      std::optional<Result> r;
      const std::string arguments = std::string("--case=") + c.name + dir + " --others=" + std::to_string(others);
      if (!prepared || !runChild(self, arguments + extra, &r)) r.reset();
      if (!c.live) std::printf(" %s\n", others == 0 ? "opened first" : "opened after ten others");
      if (!r) {
        std::printf("  the run failed\n");
        ++failures;
        continue;
      }
      std::printf("  longest GUI stall %.1f ms; %s; %s; memory +%.0f MiB (%.0f before, peak +%.0f)\n", r->stallMs,
                  r->textS < 0 ? "no text shown"
                               : qPrintable(QStringLiteral("text shown after %1 s").arg(r->textS, 0, 'f', 2)),
                  r->settleS < 0 ? "did NOT settle within the budget"
                                 : qPrintable(QStringLiteral("settled after %1 s").arg(r->settleS, 0, 'f', 2)),
                  r->rssAfter - r->rssBefore, r->rssBefore, r->peak - r->rssBefore);
      std::printf("  settled %s, %d characters shown; scrolled through: at least %d at each place, longest stall "
                  "%.1f ms\n",
                  r->atEnd ? "at the end" : "NOT at the end", r->shown, r->fewestShownScrolled, r->scrollStallMs);
      if (r->incubationFaults > 0) std::printf("  %d delegates destroyed while being built\n", r->incubationFaults);
      if (c.live) {
        std::printf("  after the reply ended: %s\n",
                    r->endTextS < 0 ? "no text shown"
                                    : qPrintable(QStringLiteral("text shown within %1 s").arg(r->endTextS, 0, 'f', 2)));
      }
      if (c.formulas > 0) {
        std::printf("  inline formulas drawn: %d typeset, %d rejected, %d pending\n", r->typeset, r->rejected,
                    r->pending);
      }
      const bool met = r->stallMs <= 100 && r->textS >= 0 && r->textS <= 1 && r->settleS >= 0 && r->settleS <= 5 &&
                       r->atEnd && r->shown > 0 && r->fewestShownScrolled > 0 && r->scrollStallMs <= 100 &&
                       r->pending == 0 && r->incubationFaults == 0;
      std::printf("  targets: %s (no stall over 100 ms, text within 1 s, settled within 5 s at the end, text shown "
                  "at every place, no delegate destroyed while being built%s)\n",
                  met ? "met" : "missed", c.formulas > 0 ? ", no formula left pending" : "");
      std::fflush(stdout);
    }
  }
  return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || std::strcmp(argv[1], "--inside-display") != 0) return underVirtualDisplay(argc, argv);
  // As the program starts.
  dorvane::limitAllocatorHeaps();
  std::string only, root;
  bool prepareOnly = false;
  std::chrono::seconds budget = 60s;
  int others = 0;
  for (int i = 2; i < argc; ++i) {
    if (std::strncmp(argv[i], "--others=", 9) == 0) others = std::max(0, std::min(kOthersBefore, std::atoi(argv[i] + 9)));
    if (std::strncmp(argv[i], "--case=", 7) == 0) only = argv[i] + 7;
    if (std::strncmp(argv[i], "--root=", 7) == 0) root = argv[i] + 7;
    if (std::strcmp(argv[i], "--prepare") == 0) prepareOnly = true;
    if (std::strncmp(argv[i], "--budget=", 9) == 0) budget = std::chrono::seconds(std::max(1, std::atoi(argv[i] + 9)));
  }
  if (root.empty()) return runEveryCase(argc, argv, only);

  qputenv("QT_QPA_PLATFORM", "xcb");
  qputenv("QT_QUICK_BACKEND", "software");
  QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
  // Formulas are typeset in a hidden web page; its sandbox cannot start for the superuser.
  if (geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  QtWebEngineQuick::initialize();
  QGuiApplication app(argc, argv);
  AppLogger::configure({.writeFile = false});
  gPreviousHandler = qInstallMessageHandler(&countIncubationFaults);
  int status = 0;
  try {
    const std::vector<Case> all = cases();
    if (only == kStreamAll) {
      // HISTORY_OPEN_BENCH_CASES=a,b streams those cases only, in that order.
      std::vector<Case> chosen;
      const QStringList names = qEnvironmentVariable("HISTORY_OPEN_BENCH_CASES").split(u',', Qt::SkipEmptyParts);
      for (const QString& name : names) {
        for (const Case& c : all) {
          if (name == QLatin1String(c.name)) chosen.push_back(c);
        }
      }
      status = streamAll(names.isEmpty() ? all : chosen, QString::fromStdString(root));
    }
    if (only == kReopenAll) {
      if (prepareOnly) {
        prepare(reopenedCases(all), QString::fromStdString(root));
      } else {
        status = measureAll(reopenedCases(all), QString::fromStdString(root));
      }
    }
    for (const Case& c : all) {
      if (only != c.name) continue;
      if (prepareOnly) {
        prepare({&c}, QString::fromStdString(root));
      } else {
        printResult(measure(c, QString::fromStdString(root), budget, others));
      }
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "history_open_bench: %s\n", error.what());
    status = 1;
  }
  MathTypesetter::shared().shutDown();
  return status;
}
