/*
 * Renders tool calls through the real QML item and checks what appears: titles, icons, panel
 * heights, scrolling and link clicks. Each test builds a call as a variant map, loads it with a
 * renderer registry and a TimelineActions object as context, and then inspects the items on the
 * screen. Whether a call is shown open depends on the expanded set in TimelineActions, addressed
 * by one shared item key. Screens hold raw pointers to the registry and the actions, so both have
 * to outlive the screen. Several tests also save pictures of the result.
 */
#include <algorithm>
#include <cmath>

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <gtest/gtest.h>

#include "common/fake_url_opener.h"
#include "testing/qt_printers.h"
#include "testing/rendered_screen.h"
#include "timeline/timeline_actions.h"
#include "timeline/tool_renderer_registry.h"
#include "timeline/tools/default_tool_renderer.h"
#include "timeline/tools/tool_call_fixture.h"

namespace dorvane {
namespace {

using testing::RenderedScreen;
using testing::utf8;

// One tool call as the tool-call group entry draws it, in a 684-pixel column.
constexpr char kHost[] = R"qml(
  import QtQuick
  import Dorvane
  Rectangle {
    color: "white"
    property var call: ({})
    ToolCallItemView {
      x: 18; y: 12
      width: 684
      call: parent.call
      groupId: "g"
      toolViews: toolRegistry
      actions: timelineActions
    }
  }
)qml";

// Built from the groupId "g" in kHost and the id that callMap gives its calls; if either changes,
// toggling this key no longer opens the call.
const QString kItemKey = QStringLiteral("tool-call:g:tool-call-1");

// Builds the map that the QML item takes as its call. A null inputJson or result leaves that entry
// an invalid variant, meaning none has arrived, which differs from an empty text. The id is the
// same for all calls, so two of them cannot share one TimelineActions without opening together.
QVariantMap callMap(const char* toolName, const char* inputJson, const char* status, const char* result,
                    bool isError = false, const char* toolTitle = "") {
  return {{QStringLiteral("id"), QStringLiteral("tool-call-1")},
          {QStringLiteral("callId"), QStringLiteral("call_1")},
          {QStringLiteral("toolName"), utf8(toolName)},
          {QStringLiteral("toolTitle"), utf8(toolTitle)},
          {QStringLiteral("input"), inputJson ? testing::jsonInput(inputJson) : QVariant()},
          {QStringLiteral("streamedText"), QString()},
          {QStringLiteral("resultContent"), result ? QVariant(utf8(result)) : QVariant()},
          {QStringLiteral("isError"), isError},
          {QStringLiteral("status"), utf8(status)}};
}

struct RenderCase {
  const char* name;  // the PNG is tool_<name>_<shut|open>.png
  QVariantMap call;
};

// Numbers the lines from 1 and adds no final newline: manyLines(3, "w") gives w1, w2 and w3 with
// two line breaks between them.
QString manyLines(int count, const char* prefix) {
  QStringList lines;
  for (int i = 1; i <= count; ++i) lines << QString::fromUtf8(prefix) + QString::number(i);
  return lines.join(u'\n');
}

std::vector<RenderCase> renderCases() {
  // dump() returns the text quoted and escaped, so its 39 line breaks become escape sequences and
  // it can be pasted into the JSON literal below as a value.
  const std::string writeContent = nlohmann::json(manyLines(40, "第 ").toStdString()).dump();
  static const std::string writeInput = R"({"file_path": "/case/起诉状.md", "content": )" + writeContent + "}";
  // The cases cover finished calls, two failed ones, one still streaming without a result, and one
  // with an empty tool name. The first member only names the picture, so it may differ from the
  // tool name, as "powershell" does from "pwsh".
  return {
      {"read", callMap("Read", R"({"file_path": "/case/合同.md", "offset": 10, "limit": 20})", "completed",
                       "    10\t第三条 付款\n    11\t甲方应于收货后 30 日内付款。")},
      {"write", callMap("Write", writeInput.c_str(), "completed", "Successfully wrote to file: /case/起诉状.md")},
      {"edit", callMap("Edit", R"({"file_path": "/case/合同.md", "old_string": "违约金为合同总价的 30%\n另行协商", "new_string": "违约金为合同总价的 20%\n以实际损失为限\n双方协商一致可调整", "replace_all": true})",
                       "completed", R"({"file_path":"/case/合同.md","ok":true,"replace_all":true,"replacements":2})")},
      {"glob", callMap("Glob", R"({"pattern": "**/*.md", "path": "/case"})", "completed",
                       "证据/聊天记录.md\n合同.md\n(Results are truncated. Consider using a more specific path or pattern.)")},
      {"grep", callMap("Grep", R"({"pattern": "违约", "path": "/case", "output_mode": "content", "-n": true})", "completed",
                       "合同.md:12:违约金为合同总价的 20%\n证据/聊天记录.md:3:对方表示不会违约")},
      {"bash", callMap("Bash", R"({"command": "ls -la /case", "description": "列出案件目录"})", "completed",
                       "total 8\n-rw-r--r-- 1 u u 120 合同.md")},
      {"bash_failed", callMap("Bash", R"({"command": "cat missing.txt"})", "error",
                              "Error: Command exited 1: cat: missing.txt: No such file or directory", true)},
      {"powershell", callMap("pwsh", R"({})", "streaming", nullptr)},
      {"node_repl", callMap("node_repl", R"x({"code": "await page.goto(url)", "displayTitle": "打开网页"})x", "error",
                            R"({"content":[{"type":"text","text":"[[zandrel-ui-meta:eyJzdXJmYWNlIjoiYnJvd3NlciJ9]]\nTimeoutError: navigation timed out"}],"isError":true})",
                            true)},
      {"webfetch", callMap("WebFetch", R"({"url": "https://www.court.gov.cn/zixun/xiangqing/1.html?x=1", "prompt": "摘要"})",
                           "completed", "最高人民法院发布典型案例……")},
      {"websearch", callMap("WebSearch", R"({"query": "违约金 调整 司法解释"})", "completed",
                            R"({"pageItems":[{"title":"最高人民法院关于适用《民法典》合同编通则若干问题的解释","link":"https://www.court.gov.cn/a"},{"title":"违约金过高的认定标准","link":"https://law.example.cn/b"}]})")},
      {"askuserquestion", callMap("AskUserQuestion", R"({"questions": [{"question": "选择管辖法院？", "options": [{"label": "北京"}]}, {"question": "是否申请财产保全？"}]})",
                                  "completed", "· q-0 → 北京, 尽快立案\n· q-1 → (未作答)")},
      {"automation", callMap("Automation", R"({"mode": "create", "name": "每日案件摘要", "schedule": "0 9 * * *", "prompt": "汇总"})",
                             "completed", R"({"id":"job-1","ok":true})")},
      {"agent", callMap("Agent", R"({"subagent_type": "explore", "description": "查找合同条款", "prompt": "在案件目录中查找"})",
                        "completed", "找到 3 处违约条款。")},
      {"skill", callMap("Skill", R"({"skill": "contract-review"})", "completed", "Loaded skill contract-review")},
      {"app", callMap("App", R"({"appName": "日历"})", "completed", "ok")},
      {"conversationsearch", callMap("ConversationSearch", R"({"query": "租赁合同", "start_date": "2026-01-01", "end_date": "2026-02-01", "limit": 10})",
                                     "completed", "Found 2 conversations")},
      {"toolsearch", callMap("ToolSearch", R"({"queries": ["calendar", "mail"]})", "completed", "mcp__mail__send")},
      {"deferexecutetool", callMap("DeferExecuteTool", R"({"toolName": "mcp__mail__send", "params": {"to": "a@b.cn"}})",
                                   "completed", "sent")},
      {"mcp", callMap("mcp__Files__List", R"({"dir": "/"})", "completed", "a\nb", false, "列出文件")},
      {"blank", callMap("", R"({"a": 1})", "completed", "结果")},
  };
}

TEST(ToolViewsRenderTest, EachViewShutAndOpen) {
  ToolRendererRegistry registry;
  for (const RenderCase& c : renderCases()) {
    // A new object for each case, because the calls share one item key: with a shared one, the
    // toggle below would leave the first case open and shut the second.
    TimelineActions actions({});
    auto screen = RenderedScreen::loadQml(kHost, {.size = {720, 620},
                                                  .properties = {{"call", c.call}},
                                                  .contextObjects = {{QStringLiteral("toolRegistry"), &registry},
                                                                     {QStringLiteral("timelineActions"), &actions}}});
    // A failed assertion ends the whole test, so the cases after it are not drawn; the case name
    // in the message tells which one stopped it.
    ASSERT_TRUE(screen->isReady()) << c.name;
    EXPECT_FALSE(screen->text("toolHeaderTitle").isEmpty()) << c.name;
    screen->save(QStringLiteral("timeline"), QStringLiteral("tool_%1_shut").arg(QString::fromLatin1(c.name)));
    actions.toggleExpanded(kItemKey);
    // The open state reaches the picture only once a new frame is drawn, so saving without this
    // wait could capture the shut view again.
    ASSERT_TRUE(screen->waitForFrame());
    screen->save(QStringLiteral("timeline"), QStringLiteral("tool_%1_open").arg(QString::fromLatin1(c.name)));
  }
}

// A view that counts the panels it is asked to build.
class CountingToolRenderer : public DefaultToolRenderer {
 public:
  CountingToolRenderer() : DefaultToolRenderer({QStringLiteral("计数")}) {}
  // Counts first and then delegates to the base class, so the real panels are still built and can
  // be found on the screen.
  ToolPanel buildInput(const ToolCallItem& call) const override {
    ++inputs;
    return DefaultToolRenderer::buildInput(call);
  }
  ToolPanel buildOutput(const ToolCallItem& call) const override {
    ++outputs;
    return DefaultToolRenderer::buildOutput(call);
  }
  // Mutable because the build methods that raise the counters are const.
  mutable int inputs = 0;
  mutable int outputs = 0;
};

// A shut call builds none of its panels: a call's input and output can be megabytes (a Write's content), and a
// conversation shows many calls shut. Opened, it builds each once.
TEST(ToolViewsRenderTest, AShutCallBuildsNoPanels) {
  // The test keeps its own shared pointer so it can read the counters while the registry uses the
  // same renderer.
  auto counting = std::make_shared<CountingToolRenderer>();
  ToolRendererRegistry registry({{QStringLiteral("counted"), counting}});
  TimelineActions actions({});
  auto screen = RenderedScreen::loadQml(
      kHost, {.size = {720, 300},
              .properties = {{"call", callMap("counted", R"({"content": "第一行\n第二行"})", "completed", "完成")}},
              .contextObjects = {{QStringLiteral("toolRegistry"), &registry},
                                 {QStringLiteral("timelineActions"), &actions}}});
  ASSERT_TRUE(screen->isReady());
  // The title belongs to the counting renderer, which proves that it was the one chosen; without
  // this check the zero counts below would also hold if another renderer had drawn the call.
  EXPECT_EQ(screen->text("toolHeaderTitle"), QStringLiteral("计数"));
  EXPECT_EQ(counting->inputs, 0);
  EXPECT_EQ(counting->outputs, 0);
  actions.toggleExpanded(kItemKey);
  ASSERT_TRUE(screen->waitForFrame());
  // Exactly one, so a panel built again while the call opens fails the test just as a missing one
  // does.
  EXPECT_EQ(counting->inputs, 1);
  EXPECT_EQ(counting->outputs, 1);
  // One code panel for the input and one for the output.
  EXPECT_EQ(screen->findAll(QStringLiteral("toolCodePanel")).size(), 2);
}

// Every icon a tool view or its panels name is a glyph of the application's icon font, none a stand-in dot.
TEST(ToolViewsRenderTest, EveryViewIconIsDrawnFromTheIconFont) {
  ToolRendererRegistry registry;
  // These names are listed by hand because the loop below collects only the icon that each
  // renderer reports for itself.
  QStringList names = {QStringLiteral("link"), QStringLiteral("arrow-down"), QStringLiteral("chevron-right"),
                       QStringLiteral("chevron-down"), QStringLiteral("check")};
  // The empty name and the mcp one are looked up as well, so the icons for a nameless call and for
  // a tool named in the mcp pattern are checked too.
  for (const char* tool : {"read", "write", "edit", "bash", "powershell", "webfetch", "websearch", "node_repl", "grep",
                           "glob", "askuserquestion", "automation", "agent", "skill", "app", "conversationsearch",
                           "toolsearch", "deferexecutetool", "", "mcp__a__b"})
    names.append(registry.rendererFor(utf8(tool))->icon());
  QStringList icons;
  for (const QString& name : names)
    icons.append(QStringLiteral("ToolIcon { name: \"%1\" }").arg(name));
  // Puts one ToolIcon per name directly into a Row, in the order of the list, so that the position
  // of a child identifies its name.
  const QByteArray qml = "import QtQuick\nimport Dorvane\nRow {\n" + icons.join(QLatin1Char('\n')).toUtf8() + "\n}\n";
  auto screen = RenderedScreen::loadQml(qml, {.size = {480, 40}});
  ASSERT_TRUE(screen->isReady());
  // Only direct children are taken, since items nested inside an icon would upset the count and
  // the pairing by index below.
  const QList<QQuickItem*> shown = screen->root()->findChildren<QQuickItem*>(QString(), Qt::FindDirectChildrenOnly);
  ASSERT_EQ(shown.size(), names.size());
  for (int i = 0; i < names.size(); ++i)
    EXPECT_GT(shown[i]->property("code").toInt(), 0) << names[i].toStdString();
  screen->save(QStringLiteral("timeline"), QStringLiteral("tool_icons"));
}

// The view of `call` with its details open; it keeps its own expanded set, which outlives the screen.
struct OpenView {
  // Held by pointer so that its address stays the same when an OpenView is moved, as the QML
  // context keeps the raw pointer. It is declared before the screen and is therefore destroyed
  // after it.
  std::unique_ptr<TimelineActions> actions = std::make_unique<TimelineActions>(TimelineActions::Ports{});
  std::unique_ptr<RenderedScreen> screen;
  // Lets a test call the screen's methods directly on the view.
  RenderedScreen* operator->() const { return screen.get(); }
};

// Loads the call already open. The registry is passed to the screen by address, so the caller has
// to keep it alive longer than the returned view.
OpenView openView(ToolRendererRegistry& registry, const QVariantMap& call) {
  OpenView view;
  // Toggled before loading, so the item is created open and no further frame has to be awaited.
  view.actions->toggleExpanded(kItemKey);
  view.screen = RenderedScreen::loadQml(kHost, {.size = {720, 420},
                                                .properties = {{"call", call}},
                                                .contextObjects = {{QStringLiteral("toolRegistry"), &registry},
                                                                   {QStringLiteral("timelineActions"), view.actions.get()}}});
  return view;
}

TEST(ToolViewsRenderTest, PanelHeights) {
  ToolRendererRegistry registry;
  // A long input is cut at the 4-line budget (89.6), a long output at the 12-line budget (228.8); boxes are drawn
  // at whole pixels.
  const std::string input = R"({"text": )" + nlohmann::json(manyLines(30, "line ").toStdString()).dump() + "}";
  QVariantMap call = callMap("some_tool_without_view", input.c_str(), "completed", nullptr);
  // Replaces the name given above, so the call is drawn as one with an empty tool name.
  call[QStringLiteral("toolName")] = QString();
  // Set directly as a QString, which replaces the invalid variant that the null result left.
  call[QStringLiteral("resultContent")] = manyLines(40, "out ");
  auto screen = openView(registry, call);
  ASSERT_TRUE(screen->isReady());
  const QList<QObject*> panels = screen->findAll(QStringLiteral("toolCodePanel"));
  ASSERT_EQ(panels.size(), 2);
  // The budgets fit a line height of 17.4 plus 20 pixels: 4 lines give 69.6 + 20 = 89.6, drawn as
  // 90, and 12 lines give 208.8 + 20 = 228.8, drawn as 229. The input panel comes first in the
  // list.
  EXPECT_DOUBLE_EQ(qobject_cast<QQuickItem*>(panels[0])->height(), 90);
  EXPECT_DOUBLE_EQ(qobject_cast<QQuickItem*>(panels[1])->height(), 229);
  // Both texts are longer than their budgets, so each panel has a scroll bar.
  EXPECT_EQ(screen->findAll(QStringLiteral("toolCodePanelScrollBar")).size(), 2);
  screen->save(QStringLiteral("timeline"), QStringLiteral("tool_code_panels_scrolling"));

  // A write of three short lines is its text plus 20; of hundreds of lines 280, scrolling.
  for (const auto& [lines, expectScroll] : {std::pair{3, false}, std::pair{300, true}}) {
    // The content goes through dump() so that its line breaks stay valid inside the JSON input.
    const std::string writeInput =
        R"({"file_path": "/a.md", "content": )" + nlohmann::json(manyLines(lines, "w").toStdString()).dump() + "}";
    auto write = openView(registry, callMap("Write", writeInput.c_str(), "completed", "Successfully wrote to file: /a.md"));
    ASSERT_TRUE(write->isReady());
    const double height = write->item(QStringLiteral("toolWritePreview"))->height();
    const double textHeight = write->item(QStringLiteral("toolWritePreviewText"))->height();
    if (expectScroll) {
      // At 300 lines the text is far taller than the limit, so the height is the limit itself and
      // no longer depends on the text.
      EXPECT_NEAR(height, 280, 0.01);
    } else {
      // A short text sets the height: its own height plus 20, rounded up to a whole pixel. The
      // next check makes sure the limit is not what produced it.
      EXPECT_DOUBLE_EQ(height, std::ceil(textHeight + 20));
      EXPECT_LT(height, 280);
    }
    EXPECT_EQ(write->property(QStringLiteral("toolWritePreview"), "scrolls").toBool(), expectScroll);
  }

  // An edit of ten lines by ten: 21 lines in 320 pixels.
  const std::string edit = R"({"file_path": "/a.md", "old_string": )" + nlohmann::json(manyLines(10, "o").toStdString()).dump() +
                           R"(, "new_string": )" + nlohmann::json(manyLines(10, "n").toStdString()).dump() + "}";
  auto diff = openView(registry, callMap("Edit", edit.c_str(), "completed", R"({"ok":true})"));
  ASSERT_TRUE(diff->isReady());
  // The height is the preview's limit, so the diff scrolls instead of growing with its lines.
  EXPECT_NEAR(diff->item(QStringLiteral("toolDiffPreview"))->height(), 320, 0.01);
  diff->save(QStringLiteral("timeline"), QStringLiteral("tool_edit_scrolling"));
}

TEST(ToolViewsRenderTest, ClickingASearchResultOpensOnlyWebLinks) {
  // Stands in for the system's URL handler and records what it is asked to open. It is declared
  // before the registry, which is given a raw pointer to it.
  FakeUrlOpener opener;
  ToolRendererRegistry registry;
  registry.setUrlOpener(&opener);
  auto screen = openView(registry, callMap("WebSearch", R"({"query": "q"})", "completed",
                                           R"({"results":[{"title":"本地文件","link":"file:///etc/passwd"},{"title":"法院","link":"https://court.example/a"}]})"));
  ASSERT_TRUE(screen->isReady());
  const QList<QObject*> rows = screen->findAll(QStringLiteral("toolSearchResultRow"));
  // Both results get a row, including the one with the file link, so the scheme is judged at the
  // click and not when the list is built.
  ASSERT_EQ(rows.size(), 2);
  for (QObject* row : rows) {
    auto* item = qobject_cast<QQuickItem*>(row);
    // mouseClick expects window coordinates, so the centre of the row is mapped out of the row's
    // own coordinate system.
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(screen->window(), Qt::LeftButton, {}, centre.toPoint());
  }
  // Both rows were clicked but only one address was opened; the file link, clicked first, never
  // reached the opener.
  ASSERT_EQ(opener.openedUrls.size(), 1);
  EXPECT_EQ(opener.openedUrls[0], QUrl(QStringLiteral("https://court.example/a")));
}

// A Read result at its 100 KB budget shows in the output panel in pieces: a few text items wherever the panel is
// scrolled to, standing where the result's lines fall, in the panel's 12-line height.
TEST(ToolViewsRenderTest, ALongOutputBuildsOnlyThePiecesItShows) {
  ToolRendererRegistry registry;
  QStringList lines;
  for (int i = 1, size = 0; size < 100'000; ++i) {
    lines << QStringLiteral("%1\t第 %1 条 承租人应当按照约定的期限支付租金。").arg(i, 6);
    size += static_cast<int>(lines.back().toUtf8().size()) + 1;
  }
  const QString output = lines.join(u'\n');
  auto screen = openView(registry, callMap("Read", R"({"file_path": "/case/合同.md", "offset": 1, "limit": 3000})",
                                           "completed", output.toUtf8().constData()));
  ASSERT_TRUE(screen->isReady());
  const QList<QObject*> texts = screen->findAll(QStringLiteral("toolCodePanelText"));
  // The first text belongs to the input panel, the second to the output panel that is examined
  // here.
  ASSERT_EQ(texts.size(), 2);
  auto* body = qobject_cast<QQuickItem*>(texts[1]);
  // The text property holds the complete output even though only a few pieces of it exist as
  // items.
  EXPECT_EQ(body->property("text").toString(), output);
  // The text sits in the content item of the flickable, hence two steps up; the assertion below
  // catches a change in that nesting before the scroll properties are used.
  QQuickItem* flick = body->parentItem()->parentItem();
  ASSERT_TRUE(flick->inherits("QQuickFlickable"));
  EXPECT_DOUBLE_EQ(qobject_cast<QQuickItem*>(screen->findAll(QStringLiteral("toolCodePanel"))[1])->height(), 229);
  for (const auto& [at, name] : {std::pair{0.5, "tool_code_panel_long_middle"}, std::pair{1.0, "tool_code_panel_long_end"}}) {
    SCOPED_TRACE(name);
    // contentHeight minus the visible height is the furthest scroll position, so 0.5 stands in the
    // middle and 1.0 at the very end.
    flick->setProperty("contentY", at * (flick->property("contentHeight").toDouble() - flick->height()));
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(screen->waitForFrame());
    // Read back after the frames, so the checks use the position the panel really has rather than
    // the one requested.
    const double top = flick->property("contentY").toDouble();
    // The starting values lie beyond any real position, so the first piece replaces the lowest;
    // with no pieces at all, the coverage check below fails too.
    double lowest = 1e18, highest = 0;
    QList<QQuickItem*> pieces;
    for (QObject* piece : screen->findAll(QStringLiteral("plainTextChunk"))) {
      // findAll searches the whole screen, so pieces belonging to the input panel are filtered out
      // here.
      if (body->isAncestorOf(qobject_cast<QQuickItem*>(piece))) pieces << qobject_cast<QQuickItem*>(piece);
    }
    EXPECT_GE(pieces.size(), 1);
    EXPECT_LE(pieces.size(), 4);
    for (QQuickItem* piece : pieces) {
      // The position is taken from the piece's parent item, while the height comes from the piece
      // itself.
      const double y = piece->parentItem()->y();
      lowest = std::min(lowest, y);
      highest = std::max(highest, y + piece->height());
      // Each piece has to be an unbroken stretch of the output, so text altered or joined wrongly
      // at a cut is noticed.
      EXPECT_TRUE(output.contains(piece->property("text").toString()));
      // Whole lines at the panel's line height.
      EXPECT_NEAR(std::remainder(y, 17.4), 0, 0.01);
    }
    // Together with the next check this shows that the pieces reach from the top to the bottom
    // edge of the visible part, leaving no blank strip at either end.
    EXPECT_LE(lowest - 0.5, top);
    EXPECT_GE(highest + 0.5, top + flick->height());  // within a pixel
    screen->save(QStringLiteral("timeline"), QString::fromLatin1(name));
  }
}

}  // namespace
}  // namespace dorvane
