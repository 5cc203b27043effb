// The chat timeline while an answer streams into a long conversation: 2,000 loaded entries of mixed kinds
// (user messages, thinking, markdown replies with code blocks and tables, tool-call groups), scrolled to the
// end, then a sent message whose reply receives 50 text deltas a second for 20 s. The timeline is shown in a real
// window on the software renderer (under its own virtual X server), bound the way the chat screen's view binds
// it, to a real ChatScreen over the scripted engine client: each delta goes the application's way, typed event
// -> session controller -> state -> the screen's entries model -> the view.
//
// Measured, while the deltas arrive:
// - frame time: wall time of the window's handling of one update request, which with the software render loop
//   is the whole frame on the GUI thread (polish, sync, render, flush to the window); given for the frames that
//   follow a delta and for every frame; also the intervals between frameSwapped;
// - GUI-thread CPU per delta: thread CPU time around the delivery of the event (controller, model, the view's
//   bindings), plus the polish and sync of the frame that follows it (shared out when one frame follows more
//   than one delta); and how it changes as the reply grows;
// - item creations: after every frame (outside the timed part) the list's content is walked and every item not
//   seen before is counted, by the list row it sits in; rows the model changed or inserted during the stream
//   are told apart from the others;
// - frames drawn in the 2 s after the last delta, when nothing is left to change;
// - resident memory (VmRSS) before the history loads, once it is shown at the end, and after the stream.
// Goals: frame time within 16.7 ms at p95, and no item created outside the rows the deltas change.
//
// Options: --seconds=N (default 20), --entries=N (default 2000, a multiple of 5), --follow: after every frame
// that left the list above its end, the bench moves it there (outside the timed parts), for a view that does not
// follow a growing reply by itself.
#include <time.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <numeric>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "app_bench_util.h"
#include "backend/app_logger.h"
#include "chat/screen/chat_screen.h"
#include "chat/core/chat_session_controller.h"
#include "common/clock.h"
#include "common/qml_module.h"
#include "testing/chat_test_support.h"
#include "testing/fake_engine_client.h"
#include "testing/task_runner.h"

DORVANE_IMPORT_QML_MODULE

namespace {

using dorvane::bench::runUntil;
using dorvane::bench::underVirtualDisplay;

using namespace dorvane;
using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;
using std::chrono::nanoseconds;

constexpr int kEntriesPerTurn = 5;  // user message, thinking, reply, tool group, reply
constexpr int kDeltasPerSecond = 50;
constexpr double kFrameBudgetMs = 1000.0 / 60;

struct Options {
  int seconds = 20;
  int entries = 2000;
  bool follow = false;  // the bench keeps the list at its end, as a reader pressing End would
  QSize window{1440, 760};
};

Options parseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--seconds=", 0) == 0) options.seconds = std::max(1, std::atoi(arg.c_str() + 10));
    if (arg == "--follow") options.follow = true;
    if (arg.rfind("--entries=", 0) == 0) options.entries = std::max(kEntriesPerTurn, std::atoi(arg.c_str() + 10));
  }
  options.entries -= options.entries % kEntriesPerTurn;
  return options;  // other arguments are other benchmarks' (scripts/bench passes its arguments to every one)
}


double toMs(nanoseconds d) { return std::chrono::duration<double, std::milli>(d).count(); }
double toUs(nanoseconds d) { return std::chrono::duration<double, std::micro>(d).count(); }


struct Stats {
  double p50 = 0, p95 = 0, max = 0, mean = 0;
  size_t count = 0;
};

Stats statsOf(std::vector<double> values) {
  Stats s;
  s.count = values.size();
  if (values.empty()) return s;
  std::sort(values.begin(), values.end());
  auto at = [&](double q) { return values[std::min(values.size() - 1, static_cast<size_t>(q * (values.size() - 1) + 0.5))]; };
  s.p50 = at(0.5);
  s.p95 = at(0.95);
  s.max = values.back();
  s.mean = std::accumulate(values.begin(), values.end(), 0.0) / values.size();
  return s;
}

// ---- the conversation ----------------------------------------------------------------------------------------

QString at(int turn, int step) {
  return QDateTime(QDate(2026, 1, 5), QTime(9, 0), Qt::UTC).addSecs(turn * 120 + step * 10).toString(Qt::ISODateWithMs);
}

QVariantMap line(const char* type, const QString& uuid, const QString& timestamp, const QVariant& content) {
  return bench::historyLine(QString::fromLatin1(type), uuid, QStringLiteral("s-1"), timestamp, content);
}

QVariantMap block(const char* type, std::initializer_list<std::pair<QString, QVariant>> fields) {
  QVariantMap map{{QStringLiteral("type"), QString::fromLatin1(type)}};
  for (const auto& [key, value] : fields) map.insert(key, value);
  return map;
}

QString userQuestion(int turn) {
  static const char* const kQuestions[] = {
      "请看一下 合同/租赁合同.docx 第 7 条，出租人提前解约需要满足哪些条件？",
      "对方逾期付款已经超过 90 天，我们能否主张违约金并解除合同？请列出依据。",
      "把证据目录整理成表格，按证明目的分组。",
      "帮我检查一下起诉状里的诉讼请求金额是否和附件计算表一致。",
  };
  return QString::fromUtf8(kQuestions[turn % 4]) + QStringLiteral("（第 %1 轮）").arg(turn + 1);
}

QString thinkingText(int turn) {
  return QString::fromUtf8(
             "用户想知道合同条款的适用条件。先读取合同文本，找到相关条款，再检索案卷里的往来函件，"
             "核对时间线；最后结合《民法典》第 563 条和第 585 条给出结论，并提示举证责任。第 %1 轮。")
      .arg(turn + 1);
}

QString introText(int turn) {
  return QString::fromUtf8("我先读取合同正文，并在案卷文件夹里检索与**第 %1 条**相关的往来函件。").arg(turn % 12 + 1);
}

// Markdown replies of four shapes: a code block, a table, lists with a quote, and long paragraphs.
QString replyText(int turn) {
  const QString n = QString::number(turn + 1);
  switch (turn % 4) {
    case 0:
      return QString::fromUtf8(
                 "## 结论\n\n"
                 "根据合同第 7.2 条，出租人提前解约须**书面通知**并给予 *30 日* 的宽限期（第 %1 轮）。\n\n"
                 "可用下面的脚本核对通知日期与宽限期：\n\n"
                 "```python\n"
                 "from datetime import date, timedelta\n\n"
                 "notice = date(2025, 3, 1)\n"
                 "grace = timedelta(days=30)\n"
                 "print('宽限期届满：', notice + grace)\n"
                 "```\n\n"
                 "如通知未送达，解约不生效。")
          .arg(n);
    case 1:
      return QString::fromUtf8(
                 "### 证据目录（第 %1 轮）\n\n"
                 "| 序号 | 证据名称 | 证明目的 | 页码 |\n"
                 "| --- | --- | --- | ---: |\n"
                 "| 1 | 租赁合同 | 双方权利义务 | 1-12 |\n"
                 "| 2 | 催款函 | 已履行催告义务 | 13 |\n"
                 "| 3 | 银行流水 | 欠付租金数额 | 14-20 |\n"
                 "| 4 | 快递签收单 | 通知已送达 | 21 |\n\n"
                 "以上证据可以形成完整的证据链。")
          .arg(n);
    case 2:
      return QString::fromUtf8(
                 "主张违约金需要满足以下条件：\n\n"
                 "1. 合同约定了违约金条款（第 9 条）；\n"
                 "2. 对方存在违约行为，且逾期超过约定期限；\n"
                 "3. 我方已依约履行催告义务。\n\n"
                 "> 注意：约定的违约金过分高于实际损失的，对方可以请求法院予以适当减少。\n\n"
                 "- [x] 合同原件\n- [ ] 催告函送达凭证\n- [ ] 损失计算表\n\n"
                 "参见 https://www.court.gov.cn 的相关案例（第 %1 轮）。")
          .arg(n);
    default:
      return QString::fromUtf8(
                 "经核对，起诉状第二项诉讼请求的金额为 **128,450.00 元**，附件计算表的合计为 128,450.00 元，"
                 "两者一致。但计算表第 3 行的起算日期写成了 2024 年 3 月 1 日，而合同约定的付款日为每月 5 日，"
                 "建议改为 2024 年 3 月 6 日起算，相应利息减少约 21.37 元。\n\n"
                 "此外，诉讼请求第三项关于律师费的主张，需要提供委托代理合同和付款凭证，"
                 "并确认合同中约定了由违约方承担律师费的条款；否则法院通常不予支持。第 %1 轮。")
          .arg(n);
  }
}

struct ToolUse {
  const char* name;
  QVariantMap input;
  QString result;
};

QList<ToolUse> toolUses(int turn) {
  const QString folder = QStringLiteral("/cases/lease-%1").arg(turn % 7);
  QString listing;
  for (int i = 1; i <= 12; ++i) listing += QStringLiteral("%1/证据/%2.pdf\n").arg(folder).arg(i);
  QString lines;
  for (int i = 1; i <= 20; ++i) lines += QString::fromUtf8("%1\t第 %1 行：出租人应当按照约定将租赁物交付承租人。\n").arg(i);
  return {
      {"Read", {{QStringLiteral("file_path"), folder + QStringLiteral("/合同/租赁合同.txt")}}, lines},
      {"Grep",
       {{QStringLiteral("pattern"), QString::fromUtf8("解约|解除")}, {QStringLiteral("path"), folder}},
       folder + QString::fromUtf8("/函件/催款函.txt:3:如贵方仍未付款，我方将解除合同。\n")},
      {"Bash", {{QStringLiteral("command"), QStringLiteral("ls ") + folder + QStringLiteral("/证据")}}, listing},
  };
}

// A session's history as the engine returns it: `turns` rounds of five entries each.
QList<QVariantMap> history(int turns) {
  QList<QVariantMap> lines;
  for (int t = 0; t < turns; ++t) {
    const QString id = QString::number(t);
    lines.append(line("user", QStringLiteral("u-") + id, at(t, 0), userQuestion(t)));
    QVariantList calls{block("thinking", {{QStringLiteral("thinking"), thinkingText(t)}}),
                       block("text", {{QStringLiteral("text"), introText(t)}})};
    QVariantList results;
    const QList<ToolUse> uses = toolUses(t);
    for (int k = 0; k < uses.size(); ++k) {
      const QString callId = QStringLiteral("call-%1-%2").arg(t).arg(k);
      calls.append(block("tool_use", {{QStringLiteral("id"), callId},
                                      {QStringLiteral("name"), QString::fromLatin1(uses[k].name)},
                                      {QStringLiteral("input"), uses[k].input}}));
      results.append(block("tool_result", {{QStringLiteral("tool_use_id"), callId}, {QStringLiteral("content"), uses[k].result}}));
    }
    lines.append(line("assistant", QStringLiteral("a-") + id, at(t, 1), calls));
    lines.append(line("user", QStringLiteral("r-") + id, at(t, 2), results));
    lines.append(line("assistant", QStringLiteral("f-") + id, at(t, 3),
                      QVariantList{block("text", {{QStringLiteral("text"), replyText(t)}})}));
  }
  return lines;
}

// The streamed reply, cut into deltas of a few words: paragraphs, a table and code blocks, over and over.
std::vector<QString> replyDeltas(int count) {
  const QString text = QString::fromUtf8(
      "## 分析\n\n"
      "根据合同第 7.2 条和《民法典》第 563 条，承租人逾期支付租金，经催告后在合理期限内仍未支付的，"
      "出租人可以解除合同。本案中，我方于 2025 年 3 月 1 日发出催款函，对方于 3 月 3 日签收，"
      "至今已超过合同约定的 30 日宽限期。\n\n"
      "| 事项 | 日期 | 证据 |\n| --- | --- | --- |\n"
      "| 催款函发出 | 2025-03-01 | 快递单 |\n| 对方签收 | 2025-03-03 | 签收记录 |\n"
      "| 宽限期届满 | 2025-04-02 | 合同第 7.2 条 |\n\n"
      "违约金可按下式计算：\n\n"
      "```python\n"
      "def penalty(amount, days, rate=0.0005):\n"
      "    return round(amount * days * rate, 2)\n\n"
      "print(penalty(128450, 96))\n"
      "```\n\n"
      "1. 解除通知应以书面形式送达；\n2. 违约金不宜超过实际损失的 30%；\n3. 保留银行流水原件。\n\n");
  std::vector<QString> deltas;
  deltas.reserve(count);
  qsizetype position = 0;
  for (int i = 0; i < count; ++i) {
    const qsizetype size = 6 + (i * 7) % 11;  // 6 to 16 characters, like a model's tokens
    QString piece;
    while (piece.size() < size) {
      const qsizetype take = std::min(size - piece.size(), text.size() - position);
      piece += text.mid(position, take);
      position = (position + take) % text.size();
    }
    deltas.push_back(piece);
  }
  return deltas;
}

// ---- the window ------------------------------------------------------------------------------------------------

// A window that times every frame it draws for an update request: with the software render loop the polish,
// sync, render and flush all run inside QQuickWindow's handling of that event on the GUI thread.
class MeasuredWindow : public QQuickWindow {
 public:
  struct Frame {
    Steady::time_point start;
    nanoseconds polish{}, sync{}, render{}, total{};
    nanoseconds polishSyncCpu{}, cpu{};
    bool afterDelta = false;  // a delta arrived since the frame before
  };

  MeasuredWindow() {
    connect(this, &QQuickWindow::afterAnimating, this, [this] { polished_ = mark(); }, Qt::DirectConnection);
    connect(this, &QQuickWindow::afterSynchronizing, this, [this] { synced_ = mark(); }, Qt::DirectConnection);
    connect(this, &QQuickWindow::afterRendering, this, [this] { rendered_ = mark(); }, Qt::DirectConnection);
    connect(this, &QQuickWindow::frameSwapped, this, [this] { swaps_.push_back(Steady::now()); }, Qt::DirectConnection);
  }

  bool recording = false;
  std::vector<Frame> frames;
  // Runs after each frame, outside its timing.
  std::function<void(Frame&)> afterFrame;

  const std::vector<Steady::time_point>& swaps() const { return swaps_; }
  size_t frameCount() const { return frameCount_; }

 protected:
  bool event(QEvent* event) override {
    if (event->type() != QEvent::UpdateRequest) return QQuickWindow::event(event);
    polished_ = synced_ = rendered_ = {};
    const Mark start = mark();
    const bool handled = QQuickWindow::event(event);
    const Mark end = mark();
    ++frameCount_;
    if (synced_.wall == Steady::time_point()) return handled;  // nothing was drawn
    Frame frame;
    frame.start = start.wall;
    frame.polish = polished_.wall - start.wall;
    frame.sync = synced_.wall - polished_.wall;
    frame.render = rendered_.wall - synced_.wall;
    frame.total = end.wall - start.wall;
    frame.polishSyncCpu = synced_.cpu - start.cpu;
    frame.cpu = end.cpu - start.cpu;
    if (recording) frames.push_back(frame);
    if (afterFrame) afterFrame(recording ? frames.back() : frame);
    return handled;
  }

 private:
  struct Mark {
    Steady::time_point wall;
    nanoseconds cpu{};
  };
  static Mark mark() { return {Steady::now(), bench::threadCpuTime()}; }

  Mark polished_, synced_, rendered_;
  std::vector<Steady::time_point> swaps_;
  size_t frameCount_ = 0;
};

// Runs the event loop until no frame has been drawn for `quiet`; false when frames still came after `bound`.
bool settle(MeasuredWindow& window, std::chrono::milliseconds quiet = 400ms, std::chrono::milliseconds bound = 5s) {
  size_t frames = window.frameCount();
  auto lastChange = Steady::now();
  return runUntil(
      [&] {
        if (window.frameCount() == frames) return Steady::now() - lastChange >= quiet;
        frames = window.frameCount();
        lastChange = Steady::now();
        return false;
      },
      bound);
}

// Runs the event loop for `duration`.
void idle(std::chrono::milliseconds duration) {
  runUntil([] { return false; }, duration);
}

// ---- the list's items ----------------------------------------------------------------------------------------

// The timeline's outer list: the first ListView under the timeline, breadth first.
QQuickItem* outerList(QQuickItem* timeline) {
  std::vector<QQuickItem*> queue{timeline};
  for (size_t i = 0; i < queue.size(); ++i) {
    QQuickItem* item = queue[i];
    if (item->inherits("QQuickListView")) return item;
    for (QQuickItem* child : item->childItems()) queue.push_back(child);
  }
  return nullptr;
}

QQuickItem* itemProperty(QObject* object, const char* name) { return object->property(name).value<QQuickItem*>(); }

QQuickItem* itemAtIndex(QQuickItem* list, int index) {
  QQuickItem* item = nullptr;
  QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, index));
  return item;
}

// Every item under the list's content, and which of them are new since the last look. New items are told apart
// by the list row they sit in (the row: the item's ancestor right under the content item): the changed rows
// (those the list's model changed or inserted since the census began, and the last row, which holds the reply
// being streamed) and the others.
class ItemCensus : public QObject {
 public:
  explicit ItemCensus(QQuickItem* list) : list_(list), content_(itemProperty(list, "contentItem")) {
    if (auto* model = qobject_cast<QAbstractItemModel*>(list->property("model").value<QObject*>())) {
      connect(model, &QAbstractItemModel::dataChanged, this, [this](const QModelIndex& from, const QModelIndex& to) {
        if (counting_) for (int row = from.row(); row <= to.row(); ++row) touchedRows_.insert(row);
      });
      connect(model, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex&, int first, int last) {
        if (counting_) for (int row = first; row <= last; ++row) touchedRows_.insert(row);
      });
    }
  }

  // Takes every present item as known; what appears from now on is counted.
  void begin() {
    look(false);
    counting_ = true;
  }
  void end() { counting_ = false; }

  // Walks the content; counts the items not seen before.
  void look(bool count = true) {
    std::vector<QQuickItem*> fresh;
    walk(content_, fresh);
    if (!count || fresh.empty()) return;
    std::set<int> changed = touchedRows_;
    changed.insert(list_->property("count").toInt() - 1);
    std::set<QQuickItem*> touched;
    for (int row : changed) {
      if (QQuickItem* item = itemAtIndex(list_, row)) touched.insert(item);
    }
    bool elsewhere = false;
    int inChanged = 0;
    const QQuickItem* header = itemProperty(list_, "headerItem");
    const QQuickItem* footer = itemProperty(list_, "footerItem");
    for (QQuickItem* item : fresh) {
      QQuickItem* row = item;
      while (row->parentItem() && row->parentItem() != content_) row = row->parentItem();
      if (row == item && row != header && row != footer) ++newRows;
      if (row == header || row == footer) {
        ++inHeaderFooter;
      } else if (touched.count(row)) {
        ++inChangedRows;
        ++inChanged;
        ++changedKinds[describe(item)];
      } else {
        ++inOtherRows;
        ++perOtherRow[rowIndex(row)];
        elsewhere = true;
        if (examples.size() < 5) examples.push_back(describe(item) + " in row " + std::to_string(rowIndex(row)));
      }
    }
    if (elsewhere) ++framesWithOtherRows;
    if (inChanged > 0) perLookInChanged.push_back(inChanged);
  }

  size_t known() const { return seen_.size(); }

  int newRows = 0;         // rows (delegates right under the content item) created
  int inChangedRows = 0;   // items created inside rows the model changed or inserted
  int inOtherRows = 0;     // items created inside other rows
  int inHeaderFooter = 0;  // items created in the list's header or footer
  int destroyed = 0;       // counted items destroyed while counting
  int framesWithOtherRows = 0;
  std::vector<double> perLookInChanged;       // items created in the changed rows, per frame that created any
  std::map<std::string, int> changedKinds;     // what they were
  std::map<int, int> perOtherRow;  // row index -> items created in it
  std::vector<std::string> examples;

 private:
  void walk(QQuickItem* item, std::vector<QQuickItem*>& fresh) {
    if (seen_.insert(item).second) {
      fresh.push_back(item);
      connect(item, &QObject::destroyed, this, [this](QObject* gone) {
        seen_.erase(gone);  // half destroyed already: only its address is of use
        if (counting_) ++destroyed;
      });
    }
    for (QQuickItem* child : item->childItems()) walk(child, fresh);
  }

  // The row's model index: its `index` property, or its context's.
  static int rowIndex(QQuickItem* row) {
    QVariant index = row->property("index");
    if (!index.isValid()) {
      if (QQmlContext* context = qmlContext(row)) index = context->contextProperty(QStringLiteral("index"));
    }
    return index.isValid() ? index.toInt() : -1;
  }

  static std::string describe(QQuickItem* item) {
    return QStringLiteral("%1 '%2'").arg(QString::fromLatin1(item->metaObject()->className()), item->objectName()).toStdString();
  }

  QQuickItem* list_;
  QQuickItem* content_;
  std::unordered_set<const QObject*> seen_;
  std::set<int> touchedRows_;
  bool counting_ = false;
};

// ---- the screen ------------------------------------------------------------------------------------------------

QCoro::Task<QStringList> noSuggestions() { co_return QStringList(); }

// The timeline bound as the chat screen's view binds it (app/chat/qml/ChatScreenView.qml), filling the window.
const char* const kTimelineQml = R"(
import QtQuick
import Dorvane

Item {
    id: root
    property var screen: null
    function field(name, fallback) { return screen && screen[name] !== undefined && screen[name] !== null ? screen[name] : fallback }

    Rectangle { anchors.fill: parent; color: "white" }
    ChatTimelineView {
        objectName: "benchTimeline"
        width: parent.width
        height: parent.height
        entries: root.field("entries", null)
        loadingHistory: root.field("loadingHistory", false)
        replaying: root.field("replaying", false)
        approvalCountdown: root.field("approvalCountdown", null)
        actions: root.field("timelineActions", null)
    }
}
)";

struct Fatal : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class Bench {
 public:
  explicit Bench(Options options) : options_(options) {
    ChatControllerRegistry::Services services;
    services.controller = {&engine_, &systemClock(), nullptr, nullptr};
    registry_ = std::make_unique<ChatControllerRegistry>(services);
    ChatScreen::Deps deps;
    deps.controllers = registry_.get();
    deps.modelCache = &models_;
    deps.suggestionCache = &suggestions_;
    deps.clock = &systemClock();
    deps.config.storedModelList = [] { return QStringLiteral(R"([{"id":"m1","name":"模型一"}])"); };
    deps.fetchSuggestions = noSuggestions;
    screen_ = std::make_unique<ChatScreen>(deps, ChatScreen::Entry{QStringLiteral("s-1"), QStringLiteral("s-1"), false, nullptr});
  }

  void run() {
    qml_.setIncubationController(window_.incubationController());  // as a QML Window sets for its engine
    show();
    const double rssEmpty = bench::residentMiB();
    const auto loadStarted = Steady::now();
    loadHistory();
    const auto loaded = Steady::now();
    scrollToEnd();
    const auto shown = Steady::now();
    const double rssLoaded = bench::residentMiB();

    startTurn();
    stream();
    finishTurn();
    const double rssEnd = bench::residentMiB();

    report(rssEmpty, rssLoaded, rssEnd, loaded - loadStarted, shown - loaded);
  }

 private:
  void show() {
    addDorvaneImportPath(qml_);
    QObject::connect(&qml_, &QQmlEngine::warnings, [this](const QList<QQmlError>& warnings) {
      for (const QQmlError& warning : warnings) {
        if (++qmlWarnings_ <= 5) std::fprintf(stderr, "QML: %s\n", qPrintable(warning.toString()));
      }
    });
    QQmlComponent component(&qml_);
    component.setData(kTimelineQml, QUrl(QStringLiteral("qrc:/bench/TimelineStream.qml")));
    if (component.isError()) throw Fatal("cannot load the timeline: " + component.errorString().toStdString());
    root_.reset(qobject_cast<QQuickItem*>(component.createWithInitialProperties(
        {{QStringLiteral("screen"), QVariant::fromValue<QObject*>(screen_.get())}})));
    if (!root_) throw Fatal("cannot create the timeline: " + component.errorString().toStdString());
    QQmlEngine::setObjectOwnership(root_.get(), QQmlEngine::CppOwnership);
    root_->setParentItem(window_.contentItem());
    root_->setSize(options_.window);
    window_.resize(options_.window);
    window_.show();
    timeline_ = root_->findChild<QQuickItem*>(QStringLiteral("benchTimeline"));
    list_ = timeline_ ? outerList(timeline_) : nullptr;
    if (!list_) throw Fatal("no ListView in the timeline");
    settleWindow();
  }

  void loadHistory() {
    engine_.respond(QStringLiteral("sessionGetHistory"), QVariant::fromValue(history(options_.entries / kEntriesPerTurn)));
    screen_->setActive(true);
    runUntil([this] { return !screen_->loadingHistory() && entryCount() >= options_.entries; }, 60s);
    if (entryCount() != options_.entries) {
      throw Fatal("the history gave " + std::to_string(entryCount()) + " entries, not " + std::to_string(options_.entries));
    }
    settleWindow();
  }

  // Waits for the window to stop drawing; counts the waits it never did.
  void settleWindow(std::chrono::milliseconds quiet = 400ms) {
    if (!settle(window_, quiet)) ++restlessSettles_;
  }

  int entryCount() const { return screen_->controller() ? static_cast<int>(screen_->controller()->state()->entries.size()) : 0; }

  // The list at its end, as the reader left it; what the view does from then on is its own.
  void scrollToEnd() {
    for (int i = 0; i < 20 && !list_->property("atYEnd").toBool(); ++i) {
      QMetaObject::invokeMethod(list_, "positionViewAtEnd");
      settleWindow(200ms);
    }
    if (!list_->property("atYEnd").toBool()) throw Fatal("the list did not reach its end");
  }

  // The lawyer sends a question; the engine starts the reply.
  void startTurn() {
    engine_.hold(QStringLiteral("sessionProcessMessage"));
    const QString question = QString::fromUtf8("请根据以上材料，起草解除合同的法律分析。");
    sending_.emplace(screen_->controller()->sendMessage(question, {BorvikContentBlock::textBlock(question)}, {}, {}));
    settleWindow(200ms);
    engine_.deliverStreamEvent(events_.messageStart());
    engine_.deliverStreamEvent(events_.text(QString::fromUtf8("好的，下面是分析。\n\n")));
    settleWindow();
    entriesAtStart_ = entryCount();
  }

  void stream() {
    const int total = options_.seconds * kDeltasPerSecond;
    std::vector<QVariantMap> payloads;
    for (const QString& delta : replyDeltas(total)) payloads.push_back(events_.text(delta));
    deliveryCpu_.assign(total, nanoseconds(0));
    frameShare_.assign(total, nanoseconds(0));

    ItemCensus census(list_);
    census.begin();
    int delivered = 0;
    int framedUpTo = 0;  // deltas before this one have had their frame
    window_.frames.clear();
    const size_t swapsBefore = window_.swaps().size();
    window_.afterFrame = [&](MeasuredWindow::Frame& frame) {
      if (delivered > framedUpTo) {
        frame.afterDelta = true;
        const nanoseconds share = frame.polishSyncCpu / (delivered - framedUpTo);
        for (int i = framedUpTo; i < delivered; ++i) frameShare_[i] = share;
        framedUpTo = delivered;
      }
      census.look();
      if (options_.follow && !list_->property("atYEnd").toBool()) {
        QMetaObject::invokeMethod(list_, "positionViewAtEnd");
        ++follows_;
      }
    };
    window_.recording = true;

    const auto started = Steady::now();
    const auto period = std::chrono::duration_cast<Steady::duration>(std::chrono::seconds(1)) / kDeltasPerSecond;
    nanoseconds maxLag{0};
    // Each delta at its time; one that comes late (the GUI thread was busy) goes as soon as it can.
    QEventLoop loop;
    QTimer ticks;
    ticks.setTimerType(Qt::PreciseTimer);
    ticks.setSingleShot(true);
    QObject::connect(&ticks, &QTimer::timeout, [&] {
      const auto now = Steady::now();
      while (delivered < total && started + delivered * period <= now) {
        maxLag = std::max(maxLag, std::chrono::duration_cast<nanoseconds>(now - (started + delivered * period)));
        const nanoseconds before = bench::threadCpuTime();
        engine_.deliverStreamEvent(payloads[delivered]);
        deliveryCpu_[delivered] = bench::threadCpuTime() - before;
        ++delivered;
      }
      if (delivered == total) return loop.quit();
      const auto wait = started + delivered * period - Steady::now();
      ticks.start(std::max(0, static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(wait).count())));
    });
    ticks.start(0);
    loop.exec();
    streamWall_ = Steady::now() - started;
    // The last delta's frame, then what the window draws with nothing left to change.
    runUntil([&] { return framedUpTo >= total; }, 2s);
    window_.recording = false;
    window_.afterFrame = nullptr;
    census.look();
    census.end();
    const auto& swaps = window_.swaps();
    for (size_t i = swapsBefore + 1; i < swaps.size(); ++i) swapIntervals_.push_back(toMs(swaps[i] - swaps[i - 1]));
    atEndAfter_ = list_->property("atYEnd").toBool();
    contentGap_ = list_->property("originY").toDouble() + list_->property("contentHeight").toDouble() -
                  list_->property("contentY").toDouble() - list_->property("height").toDouble();
    const size_t framesBefore = window_.frameCount();
    idle(2s);
    idleFrames_ = static_cast<int>(window_.frameCount() - framesBefore);

    delivered_ = delivered;
    maxLag_ = maxLag;
    newRows_ = census.newRows;
    newInChanged_ = census.inChangedRows;
    newInOther_ = census.inOtherRows;
    framesWithOther_ = census.framesWithOtherRows;
    perFrameInChanged_ = census.perLookInChanged;
    changedKinds_ = census.changedKinds;
    perOtherRow_ = census.perOtherRow;
    newInHeaderFooter_ = census.inHeaderFooter;
    destroyed_ = census.destroyed;
    examples_ = census.examples;
    itemsKnown_ = census.known();
  }

  void finishTurn() {
    engine_.deliverStreamEvent(events_.end());
    engine_.release(QStringLiteral("sessionProcessMessage"));
    sending_->wait(10s);
    settleWindow();
    if (!sending_->finished() || sending_->outcome().failed() || !sending_->outcome().value().success) {
      std::fprintf(stderr, "warning: the send did not end as a success\n");
    }
  }

  struct FrameStats {
    Stats total, polish, sync, render, cpu;
    int overBudget = 0;
  };

  static FrameStats frameStats(const std::vector<MeasuredWindow::Frame>& frames, bool deltaFramesOnly) {
    std::vector<double> total, polish, sync, render, cpu;
    for (const auto& f : frames) {
      if (deltaFramesOnly && !f.afterDelta) continue;
      total.push_back(toMs(f.total));
      polish.push_back(toMs(f.polish));
      sync.push_back(toMs(f.sync));
      render.push_back(toMs(f.render));
      cpu.push_back(toMs(f.cpu));
    }
    FrameStats stats{statsOf(total), statsOf(polish), statsOf(sync), statsOf(render), statsOf(cpu), 0};
    stats.overBudget = static_cast<int>(std::count_if(total.begin(), total.end(), [](double t) { return t > kFrameBudgetMs; }));
    return stats;
  }

  static void printFrames(const char* label, const FrameStats& f) {
    std::printf("%-21sp50 %.2f ms, p95 %.2f ms, max %.2f ms over %zu frames, %d over %.1f ms\n", label, f.total.p50,
                f.total.p95, f.total.max, f.total.count, f.overBudget, kFrameBudgetMs);
    std::printf("%-21spolish %.2f/%.2f, sync %.2f/%.2f, render+flush %.2f/%.2f ms (p50/p95); GUI CPU %.2f/%.2f ms\n", "",
                f.polish.p50, f.polish.p95, f.sync.p50, f.sync.p95, f.render.p50, f.render.p95, f.cpu.p50, f.cpu.p95);
  }

  void report(double rssEmpty, double rssLoaded, double rssEnd, Steady::duration loading, Steady::duration showing) {
    std::vector<double> perDelta, delivery, share;
    for (int i = 0; i < delivered_; ++i) {
      perDelta.push_back(toUs(deliveryCpu_[i] + frameShare_[i]));
      delivery.push_back(toUs(deliveryCpu_[i]));
      share.push_back(toUs(frameShare_[i]));
    }
    const FrameStats deltaFrames = frameStats(window_.frames, true), allFrames = frameStats(window_.frames, false);
    const Stats gui = statsOf(perDelta), d = statsOf(delivery), s = statsOf(share);
    const Stats swaps = statsOf(swapIntervals_);

    std::printf("conversation:        %d loaded entries (user, thinking, markdown replies with code and tables, "
                "tool groups of 3 calls) + the sent message and its reply = %d entries, %d list rows\n",
                options_.entries, entriesAtStart_, list_->property("count").toInt());
    std::printf("window:              %dx%d, %s renderer, QPA %s\n", options_.window.width(), options_.window.height(),
                window_.rendererInterface()->graphicsApi() == QSGRendererInterface::Software ? "software" : "NOT the software",
                qPrintable(QGuiApplication::platformName()));
    std::ifstream loadavg("/proc/loadavg");
    std::string load;
    std::getline(loadavg, load);
    std::printf("machine:             load average %s (other work on the machine shows in the figures)\n", load.c_str());
    std::printf("history:             loaded in %.0f ms, shown at the end in %.0f ms more\n", toMs(loading), toMs(showing));
    std::printf("stream:              %d deltas in %.2f s (%d/s asked), largest delivery lag %.1f ms\n", delivered_,
                std::chrono::duration<double>(streamWall_).count(), kDeltasPerSecond, toMs(maxLag_));
    std::printf("frame time: wall time of the window's update request (polish, sync, render, flush to the window)\n");
    printFrames("  after a delta:", deltaFrames);
    printFrames("  every frame:", allFrames);
    std::printf("frameSwapped gaps:   p50 %.2f ms, p95 %.2f ms, max %.2f ms over %zu gaps\n", swaps.p50, swaps.p95,
                swaps.max, swaps.count);
    std::printf("GUI CPU per delta:   p50 %.1f us, p95 %.1f us, max %.1f us, mean %.1f us (delivery + its frame's polish/sync)\n",
                gui.p50, gui.p95, gui.max, gui.mean);
    std::printf("  delivery alone:    p50 %.1f us, p95 %.1f us, max %.1f us (event -> controller -> state -> model -> QML bindings)\n",
                d.p50, d.p95, d.max);
    std::printf("  polish/sync share: p50 %.1f us, p95 %.1f us, max %.1f us\n", s.p50, s.p95, s.max);
    // A delta's cost should not grow with the reply it extends (only the changed block is parsed and laid out).
    const size_t tenth = perDelta.size() / 10;
    if (tenth > 0) {
      const Stats first = statsOf({perDelta.begin(), perDelta.begin() + tenth});
      const Stats last = statsOf({perDelta.end() - tenth, perDelta.end()});
      std::printf("  as the reply grows: p50 %.1f us over the first tenth of the deltas, %.1f us over the last (%.1fx)\n",
                  first.p50, last.p50, last.p50 / std::max(first.p50, 1.0));
    }
    std::printf("items created:       %d new list rows; %d items in rows the deltas changed, %d in other rows, "
                "%d in header/footer; %d destroyed (%zu items under the list at the end)\n",
                newRows_, newInChanged_, newInOther_, newInHeaderFooter_, destroyed_, itemsKnown_);
    if (newInChanged_ > 0) {
      const Stats perFrame = statsOf(perFrameInChanged_);
      std::vector<std::pair<std::string, int>> kinds(changedKinds_.begin(), changedKinds_.end());
      std::sort(kinds.begin(), kinds.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
      QStringList top;
      for (size_t i = 0; i < kinds.size() && i < 6; ++i) {
        top << QStringLiteral("%1 x%2").arg(QString::fromStdString(kinds[i].first)).arg(kinds[i].second);
      }
      std::printf("  in changed rows:   after %zu of the %zu frames (p50 %.0f, max %.0f a frame): %s\n",
                  perFrame.count, window_.frames.size(), perFrame.p50, perFrame.max, qPrintable(top.join(QStringLiteral(", "))));
    }
    if (newInOther_ > 0) {
      std::vector<std::pair<int, int>> rows(perOtherRow_.begin(), perOtherRow_.end());
      std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
      QStringList top;
      for (size_t i = 0; i < rows.size() && i < 8; ++i) top << QStringLiteral("%1 (%2)").arg(rows[i].first).arg(rows[i].second);
      std::printf("  in other rows:     after %d of the %zu frames, in %zu rows; most in rows %s (row: items)\n",
                  framesWithOther_, window_.frames.size(), rows.size(), qPrintable(top.join(QStringLiteral(", "))));
    }
    for (const std::string& example : examples_) std::printf("  e.g.:              %s\n", example.c_str());
    if (options_.follow) {
      std::printf("view during stream:  moved to its end by the bench %d times (--follow)\n", follows_);
    } else {
      std::printf("view after stream:   %s (%.0f px of content below the viewport)\n",
                  atEndAfter_ ? "at the end" : "NOT at the end: the view did not follow the reply", std::max(0.0, contentGap_));
    }
    std::printf("idle:                %d frames drawn in the 2 s after the last delta (nothing left to change)%s\n",
                idleFrames_, restlessSettles_ > 0 ? "; the window also kept drawing through a 5 s wait before the stream" : "");
    std::printf("resident memory:     %.1f MiB before the history, %.1f MiB with it shown, %.1f MiB after the stream\n",
                rssEmpty, rssLoaded, rssEnd);
    if (qmlWarnings_ > 0) std::printf("QML warnings:        %d\n", qmlWarnings_);
    const bool met = deltaFrames.total.p95 <= kFrameBudgetMs && newRows_ == 0 && newInOther_ == 0;
    std::printf("targets:             %s (p95 of the frames after a delta <= %.1f ms, no item created outside the "
                "changed rows)\n", met ? "met" : "missed", kFrameBudgetMs);
    std::fflush(stdout);  // before a sanitizer's exit report, which skips the stdio buffers
  }

  Options options_;
  testing::FakeEngineClient engine_;
  std::unique_ptr<ChatControllerRegistry> registry_;
  ChatModelCache models_;
  DraftSuggestionCache suggestions_;
  std::unique_ptr<ChatScreen> screen_;
  const testing::ChatEventScript events_{QStringLiteral("s-1"), QStringLiteral("c-live")};
  std::optional<testing::RunningTask<ChatSendResult>> sending_;

  QQmlEngine qml_;
  MeasuredWindow window_;
  std::unique_ptr<QQuickItem> root_;
  QQuickItem* timeline_ = nullptr;
  QQuickItem* list_ = nullptr;
  int qmlWarnings_ = 0;

  int entriesAtStart_ = 0;
  int delivered_ = 0;
  Steady::duration streamWall_{};
  nanoseconds maxLag_{0};
  std::vector<nanoseconds> deliveryCpu_, frameShare_;
  std::vector<double> swapIntervals_;
  int framesWithOther_ = 0;
  std::vector<double> perFrameInChanged_;
  std::map<std::string, int> changedKinds_;
  std::map<int, int> perOtherRow_;
  int newRows_ = 0, newInChanged_ = 0, newInOther_ = 0, newInHeaderFooter_ = 0, destroyed_ = 0;
  size_t itemsKnown_ = 0;
  std::vector<std::string> examples_;
  bool atEndAfter_ = false;
  int idleFrames_ = 0;
  int follows_ = 0;
  int restlessSettles_ = 0;
  double contentGap_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || std::strcmp(argv[1], "--inside-display") != 0) return underVirtualDisplay(argc, argv);
  qputenv("QT_QPA_PLATFORM", "xcb");
  qputenv("QT_QUICK_BACKEND", "software");
  QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
  QGuiApplication app(argc, argv);
  AppLogger::Options logging;
  logging.writeFile = false;
  AppLogger::configure(logging);
  try {
    Bench bench(parseOptions(argc, argv));
    bench.run();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "timeline_stream_bench: %s\n", error.what());
    return 1;
  }
  return 0;
}
