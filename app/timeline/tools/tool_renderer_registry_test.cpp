/*
 * Tests the path from a tool's name to what QML receives: the registry picks a view by name, the
 * view computes title and panels from the call record, and the registry packs them into maps.
 * Other tests check the pieces on that path by themselves: the default view's panels, height
 * clamping, reading a record back from a QML map, and styled header text. The last two open search
 * result links through a fake opener and read the outcome from a captured log. Each test builds
 * its own registry or view, so they share no state and can run in any order.
 */
#include "timeline/tool_renderer_registry.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "common/fake_url_opener.h"
#include "testing/log_capture.h"
#include "testing/qt_printers.h"
#include "testing/virtual_clock.h"
#include "timeline/tools/default_tool_renderer.h"
#include "timeline/tools/tool_call_fixture.h"
#include "timeline/tools/tool_call_record.h"

namespace dorvane {
namespace {

using testing::jsonInput;
using testing::toolCall;
using testing::utf8;

// One row per tool name. The texts are plain C strings, so c.name can be streamed into a failure
// message directly, and utf8() turns them into QStrings for the comparisons.
struct RegistryCase {
  const char* name;
  const char* title;  // the view's title (titleFor of a call without input)
  const char* icon;
  bool hideInput;
};

TEST(ToolRendererRegistryTest, EveryNameReachesItsView) {
  const RegistryCase cases[] = {
      {"read", "读取文件内容", "visibility", false},       {"read_file", "读取文件内容", "visibility", false},
      {"write", "创建或覆盖文件", "pencil", false},        {"write_file", "创建或覆盖文件", "pencil", false},
      {"edit", "编辑文件", "note-edit", false},            {"bash", "执行 Bash 命令", "terminal", false},
      {"shell", "执行 Bash 命令", "terminal", false},      {"shell_command", "执行 Bash 命令", "terminal", false},
      {"powershell", "执行 PowerShell 命令", "terminal", false}, {"pwsh", "执行 PowerShell 命令", "terminal", false},
      {"webfetch", "网页获取", "globe", false},            {"websearch", "联网搜索", "globe-search", false},
      {"node_repl", "运行时操作", "code", false},          {"mcp__vellomir__node_repl", "运行时操作", "code", false},
      {"grep", "搜索文件内容", "search", false},           {"glob", "搜索文件", "search", false},
      {"askuserquestion", "向用户发起提问", "question", true}, {"automation", "自动化任务", "event-repeat", false},
      {"agent", "任务", "tool", true},                     {"skill", "skill", "tool", true},
      {"app", "app", "tool", true},                        {"conversationsearch", "搜索对话记录", "forum", false},
      {"toolsearch", "搜索工具", "list-search", false},    {"deferexecutetool", "执行工具", "play", false},
      // The engine's own spellings, blanks around and any letter case.
      {"Read", "读取文件内容", "visibility", false},       {" READ_FILE ", "读取文件内容", "visibility", false},
      {"Bash", "执行 Bash 命令", "terminal", false},       {"PWSH", "执行 PowerShell 命令", "terminal", false},
      {"AskUserQuestion", "向用户发起提问", "question", true}, {"DeferExecuteTool", "执行工具", "play", false},
  };
  // Built without overrides, so the table checks the built-in views alone.
  ToolRendererRegistry registry;
  for (const RegistryCase& c : cases) {
    const auto view = registry.rendererFor(utf8(c.name));
    // Asserted rather than expected, because the lines below dereference the view and a null one
    // would crash the whole run.
    ASSERT_NE(view, nullptr) << c.name;
    // A pending call without input: titles that read the input or the status fall back to the view's title.
    ToolCallItem call = toolCall(utf8(c.name), {}, ToolCallStatus::pending);
    // The call carries the name exactly as the table spells it, so a title that echoes the name,
    // as for "skill" and "app", is checked as well.
    EXPECT_EQ(view->titleFor(call), utf8(c.title)) << c.name;
    EXPECT_EQ(view->icon(), utf8(c.icon)) << c.name;
    EXPECT_EQ(view->hideInput(), c.hideInput) << c.name;
    EXPECT_FALSE(view->detailsInCard()) << c.name;
  }
  // One shared instance per view.
  EXPECT_EQ(registry.rendererFor(QStringLiteral("read")), registry.rendererFor(QStringLiteral("Read_File")));
  // Bash and PowerShell share the terminal icon but not the title, so they need separate
  // instances; merging them would show one shell's title for the other.
  EXPECT_NE(registry.rendererFor(QStringLiteral("bash")), registry.rendererFor(QStringLiteral("pwsh")));
}

// Names without a view of their own must still give a usable one: a blank name gets the general
// view with details, an MCP name a view that is only a header.
TEST(ToolRendererRegistryTest, BlankAndUnknownNames) {
  ToolRendererRegistry registry;
  for (const char* blank : {"", "   "}) {
    const auto view = registry.rendererFor(utf8(blank));
    EXPECT_EQ(view->titleFor(toolCall(utf8(blank), {})), QStringLiteral("工具"));
    EXPECT_FALSE(view->hideInput());
    // It shows input and output.
    const ToolCallItem call = toolCall(utf8(blank), jsonInput(R"({"a": 1})"), ToolCallStatus::completed, QStringLiteral("out"));
    // Compare the MCP call below, which also has an input and a completed result, yet shows
    // neither.
    EXPECT_TRUE(view->shouldShowOutput(call));
    EXPECT_FALSE(isNothing(view->buildInput(call)));
  }
  // An MCP tool: its own title when it has one, else its name as written; only a header.
  const auto mcp = registry.rendererFor(QStringLiteral(" mcp__Files__List "));
  // The view was looked up with blanks around the name while the call has none: the fallback title
  // comes from the call, not from the string used for the lookup.
  ToolCallItem call = toolCall(QStringLiteral("mcp__Files__List"), jsonInput(R"({"dir": "/"})"), ToolCallStatus::completed,
                               QStringLiteral("a\nb"));
  // The blanks around the title must be gone from the header, as the next check shows.
  call.toolTitle = QStringLiteral(" 列出文件 ");
  EXPECT_EQ(mcp->titleFor(call), QStringLiteral("列出文件"));
  // A title of blanks counts as no title, so the tool's name takes over instead of an empty
  // header.
  call.toolTitle = QStringLiteral("  ");
  EXPECT_EQ(mcp->titleFor(call), QStringLiteral("mcp__Files__List"));
  EXPECT_TRUE(mcp->hideInput());
  EXPECT_FALSE(mcp->shouldShowOutput(call));
  // With the input hidden and no output to show, there is nothing to expand, and hasDetails must
  // say so.
  const QVariantMap view = ToolRendererRegistry::viewOf(*mcp, call);
  EXPECT_FALSE(view.value(QStringLiteral("hasDetails")).toBool());
}

// Override keys go through the same normalising as looked-up names: " READ " is found as "read"
// and "Extra" as "extra". An override can replace a built-in view or add a name the registry does
// not know.
TEST(ToolRendererRegistryTest, OverridesReplaceByNormalisedName) {
  auto custom = std::make_shared<DefaultToolRenderer>(DefaultToolRenderer::Options{QStringLiteral("自定义")});
  ToolRendererRegistry registry({{QStringLiteral(" READ "), custom}, {QStringLiteral("Extra"), custom}});
  EXPECT_EQ(registry.rendererFor(QStringLiteral("read")), custom);
  EXPECT_EQ(registry.rendererFor(QStringLiteral("extra")), custom);
  // An override holds for its one name only. "read_file" normally shares its view with "read", but
  // keeps the built-in one here.
  EXPECT_NE(registry.rendererFor(QStringLiteral("read_file")), custom);
}

TEST(DefaultToolRendererTest, Panels) {
  const DefaultToolRenderer view({QStringLiteral("工具")});
  // Wraps a bare input value in a call, so that each check below differs in the input alone.
  const auto input = [&view](QVariant value) { return view.buildInput(toolCall(QStringLiteral("x"), std::move(value))); };
  // An object with one number: JSON indented by two spaces, three lines.
  EXPECT_EQ(input(jsonInput(R"({"n": 1})")), ToolPanel(ToolCodePanel{QStringLiteral("{\n  \"n\": 1\n}"), 4}));
  // A text holding JSON: trimmed, not re-formatted.
  EXPECT_EQ(input(QStringLiteral("  {\"n\":1}  ")), ToolPanel(ToolCodePanel{QStringLiteral("{\"n\":1}"), 4}));
  // An invalid QVariant is a call without input. Like a text of blanks, it gives no panel at all
  // rather than an empty grey box.
  EXPECT_TRUE(isNothing(input(QVariant())));
  EXPECT_TRUE(isNothing(input(QStringLiteral("   "))));
  EXPECT_EQ(input(jsonInput(R"(["中文", true])")), ToolPanel(ToolCodePanel{QStringLiteral("[\n  \"中文\",\n  true\n]"), 4}));

  // A running call shows what streamed so far; a blank result shows nothing.
  const ToolCallItem streaming = toolCall(QStringLiteral("x"), {}, ToolCallStatus::streaming, std::nullopt, false,
                                          QStringLiteral("progress…"));
  EXPECT_TRUE(view.shouldShowOutput(streaming));
  EXPECT_EQ(view.buildOutput(streaming), ToolPanel(ToolCodePanel{QStringLiteral("progress…"), 12}));
  // The blank result wins over the streamed text: once a call has a result, what streamed before
  // is no longer shown, even if that leaves nothing.
  const ToolCallItem blank = toolCall(QStringLiteral("x"), {}, ToolCallStatus::completed, QStringLiteral(" \n "), false,
                                      QStringLiteral("streamed"));
  EXPECT_FALSE(view.shouldShowOutput(blank));
  EXPECT_TRUE(isNothing(view.buildOutput(blank)));
  // The output is not trimmed.
  const ToolCallItem spaced = toolCall(QStringLiteral("x"), {}, ToolCallStatus::completed, QStringLiteral("  a\n"));
  // The 12 is the output's line budget, against 4 for the inputs above; leading blanks matter in
  // output such as indented code.
  EXPECT_EQ(view.buildOutput(spaced), ToolPanel(ToolCodePanel{QStringLiteral("  a\n"), 12}));
}

// The first two budgets fall between the bounds. The other two hit them: 1 line gives 37.4, raised
// to 72, and 100 lines give 1760, cut to 320. EXPECT_DOUBLE_EQ absorbs the rounding of the factor
// 17.4, which has no exact binary form.
TEST(ToolCodePanelTest, HeightsFromTheLineBudget) {
  EXPECT_DOUBLE_EQ(ToolCodePanel::maxHeightFor(4), 89.6);
  EXPECT_DOUBLE_EQ(ToolCodePanel::maxHeightFor(12), 228.8);
  EXPECT_DOUBLE_EQ(ToolCodePanel::maxHeightFor(1), 72);
  EXPECT_DOUBLE_EQ(ToolCodePanel::maxHeightFor(100), 320);
}

// A failed call is headed as failed by every view whose header says how a call went, whether the call ended in an
// error or only its result is one (a call as the group model's row gives it to QML).
TEST(ToolRendererRegistryTest, AFailedCallIsHeadedAsFailed) {
  struct FailedCase {
    const char* tool;
    const char* input;
    const char* header;  // the header's plain text
  };
  // Only the action words change on failure; path, range, pattern and counts stay. Writing "x"
  // counts as one added line (+1 -0), and replacing "a" with "b" as one added and one removed. Two
  // spaces separate the parts, but one stands before the removed count.
  const FailedCase cases[] = {
      {"Read", R"({"file_path": "/a/b.txt"})", "读取失败  /a/b.txt  L1-末尾"},
      {"Write", R"({"file_path": "/a/b.txt", "content": "x"})", "写入失败  /a/b.txt  +1 -0"},
      {"Edit", R"({"file_path": "/a/b.txt", "old_string": "a", "new_string": "b"})", "编辑失败  /a/b.txt  +1 -1"},
      {"Glob", R"({"pattern": "*.md"})", "搜索文件失败  *.md"},
      {"Grep", R"({"pattern": "租金"})", "搜索文件内容失败  租金"},
      {"ConversationSearch", R"({"query": "租金"})", "搜索对话记录失败  租金"},
      {"AskUserQuestion", R"({"questions": []})", "提问失败"},
      {"mcp__vellomir__node_repl", R"({"code": "1"})", "JavaScript 运行失败"},
  };
  ToolRendererRegistry registry;
  for (const FailedCase& c : cases) {
    // isError is true in both rounds. The completed round proves that a view looks at that flag
    // too, not at the status alone.
    for (const ToolCallStatus status : {ToolCallStatus::error, ToolCallStatus::completed}) {
      // The call goes in as a map, so this also covers the conversion back to a record inside
      // view().
      QVariantMap call = toVariantMap(toolCall(utf8(c.tool), jsonInput(c.input), status,
                                               QStringLiteral("Error: File not found: /a/b.txt"), true));
      const QVariantMap header = registry.view(call).value(QStringLiteral("header")).toMap();
      EXPECT_EQ(header.value(QStringLiteral("text")).toString(), utf8(c.header)) << c.tool << " " << toString(status).toStdString();
    }
  }
  // The shell card says the command failed, in red and without the check mark.
  const ToolCallItem failedCommand = toolCall(QStringLiteral("Bash"), jsonInput(R"({"command": "ls"})"),
                                              ToolCallStatus::completed, QStringLiteral("Error: exit 2"), true);
  // The two flags are separate fields: the status is completed, yet succeeded must be false
  // because the result is an error.
  EXPECT_EQ(registry.rendererFor(QStringLiteral("Bash"))->buildInput(failedCommand),
            ToolPanel(ShellCardPanel{QStringLiteral("bash"), QStringLiteral("ls"), QStringLiteral("运行失败"), true, false}));
}

// Follows one edit call through everything QML asks for: icon, header and flags from view(), then
// both panels from panels(). The angle brackets in the path are there to show where text is
// escaped and where it is not.
TEST(ToolRendererRegistryTest, ViewForQml) {
  ToolRendererRegistry registry;
  // A call as the group model's "call" role gives it.
  const QVariantMap call{{QStringLiteral("id"), QStringLiteral("tool-call-1")},
                         {QStringLiteral("callId"), QStringLiteral("c1")},
                         {QStringLiteral("toolName"), QStringLiteral("Edit")},
                         {QStringLiteral("toolTitle"), QString()},
                         {QStringLiteral("input"), jsonInput(R"({"file_path": "/a<b>.md", "old_string": "x", "new_string": "y"})")},
                         {QStringLiteral("streamedText"), QString()},
                         {QStringLiteral("resultContent"), QStringLiteral(R"({"file_path":"/a<b>.md","ok":true})")},
                         {QStringLiteral("isError"), false},
                         {QStringLiteral("status"), QStringLiteral("completed")}};
  const QVariantMap view = registry.view(call);
  EXPECT_EQ(view.value(QStringLiteral("icon")).toString(), QStringLiteral("note-edit"));
  const QVariantMap header = view.value(QStringLiteral("header")).toMap();
  EXPECT_EQ(header.value(QStringLiteral("kind")).toString(), QStringLiteral("segmented"));
  // The plain text keeps the brackets as they are; only the styled text below escapes them.
  EXPECT_EQ(header.value(QStringLiteral("text")).toString(), QStringLiteral("已编辑  /a<b>.md  +1 -1"));
  EXPECT_EQ(header.value(QStringLiteral("styledText")).toString(),  // spaces kept: styled text folds plain ones
            QStringLiteral("已编辑&nbsp;&nbsp;<font color=\"#0969DA\">/a&lt;b&gt;.md</font>&nbsp;&nbsp;"
                           "<font color=\"#2E7D32\">+1</font>&nbsp;<font color=\"#D92D20\">-1</font>"));
  EXPECT_TRUE(view.value(QStringLiteral("hasDetails")).toBool());
  EXPECT_FALSE(view.value(QStringLiteral("detailsInCard")).toBool());
  EXPECT_TRUE(view.value(QStringLiteral("showOutput")).toBool());
  const QVariantMap panels = registry.panels(call);
  EXPECT_EQ(panels.value(QStringLiteral("input")).toMap().value(QStringLiteral("kind")).toString(), QStringLiteral("code"));
  // An input panel has a budget of 4 lines: 4 × 17.4 + 20 = 89.6.
  EXPECT_DOUBLE_EQ(panels.value(QStringLiteral("input")).toMap().value(QStringLiteral("maxHeight")).toDouble(), 89.6);
  const QVariantMap output = panels.value(QStringLiteral("output")).toMap();
  EXPECT_EQ(output.value(QStringLiteral("kind")).toString(), QStringLiteral("diffPreview"));
  // Three lines of 22 make 66, raised to the minimum of 72.
  EXPECT_DOUBLE_EQ(output.value(QStringLiteral("height")).toDouble(), 72);
  EXPECT_EQ(output.value(QStringLiteral("lines")).toList().size(), 3);

  // The group model's shared record of the same call gives the same: QML passes it without copying the call.
  const ToolCallItem record = toolCallFromVariant(call);
  // The pointer is to a const record, so every holder can share it without one changing it for the
  // others.
  const QVariant ref = QVariant::fromValue(std::make_shared<const ToolCallItem>(record));
  // Comparing whole maps catches a field that only one of the two ways in carries over.
  EXPECT_EQ(registry.view(ref), view);
  EXPECT_EQ(registry.panels(ref), panels);
}

// Guards the way back from QML, where types are looser than in the record: a status is a name, a
// whole number arrives as a real, and null stands for a result that has not come.
TEST(ToolCallRecordTest, ReadsTheEntriesModelsRowsBack) {
  // As a row comes back from QML: numbers are reals, a missing result is null.
  const QVariantMap row{{QStringLiteral("toolName"), QStringLiteral("Read")},
                        {QStringLiteral("input"), QVariantMap{{QStringLiteral("limit"), 20.0},
                                                              {QStringLiteral("ratio"), 0.5},
                                                              {QStringLiteral("list"), QVariantList{3.0}}}},
                        {QStringLiteral("resultContent"), QVariant::fromValue(nullptr)},
                        {QStringLiteral("streamedText"), QStringLiteral("s")},
                        {QStringLiteral("isError"), true},
                        {QStringLiteral("status"), QStringLiteral("awaitingApproval")}};
  const ToolCallItem call = toolCallFromVariant(row);
  EXPECT_EQ(call.status, ToolCallStatus::awaitingApproval);
  // Null must become "no result", not an empty one: a blank result would hide the streamed text.
  EXPECT_FALSE(call.resultContent.has_value());
  EXPECT_TRUE(call.isError);
  // Whole reals print without a decimal point, also inside the list, while 0.5 keeps its fraction.
  // The keys come out sorted because QVariantMap orders them, so "list" follows "limit" whatever
  // the order of insertion.
  EXPECT_EQ(DefaultToolRenderer::formatInput(call.input),
            QStringLiteral("{\n  \"limit\": 20,\n  \"list\": [\n    3\n  ],\n  \"ratio\": 0.5\n}"));
  // An unknown status name does not fail; it reads as streaming, so the call counts as still
  // running.
  EXPECT_EQ(toolCallStatusFromName(QStringLiteral("bogus")), ToolCallStatus::streaming);
  // An empty map gives a record whose input is invalid, which the default view takes as no input.
  EXPECT_FALSE(toolCallFromVariant({}).input.isValid());
}

TEST(ToolHeaderTitleTest, StyledTextKeepsEverySpaceAndEscapes) {
  ToolHeaderTitle grey = ToolHeaderTitle::greyLine(QStringLiteral("联网搜索  a <b> & c"));
  // A grey line carries no font tag of its own. Each space becomes &nbsp;, single ones included,
  // and the ampersand from the text is escaped once, not again inside the entities.
  EXPECT_EQ(grey.styledText(), QStringLiteral("联网搜索&nbsp;&nbsp;a&nbsp;&lt;b&gt;&nbsp;&amp;&nbsp;c"));
  ToolHeaderTitle segmented = ToolHeaderTitle::segmented(QStringLiteral("已读取"));
  segmented.append(QStringLiteral("/a b.md"), ToolTitleSegment::Style::path);
  segmented.append(QStringLiteral("L1-末尾"), ToolTitleSegment::Style::secondary);
  EXPECT_EQ(segmented.plainText(), QStringLiteral("已读取  /a b.md  L1-末尾"));
  // The action stays untagged and takes the header's colour. The separators stand outside the font
  // tags, while the space inside the path is kept within its own.
  EXPECT_EQ(segmented.styledText(), QStringLiteral("已读取&nbsp;&nbsp;<font color=\"#0969DA\">/a&nbsp;b.md</font>"
                                                   "&nbsp;&nbsp;<font color=\"#667085\">L1-末尾</font>"));
}

TEST(ToolRendererRegistryTest, SearchResultLinksOpenOnlyWebAndMail) {
  QTemporaryDir dir;
  testing::VirtualClock clock;
  // Must exist before the links are opened, since the checks at the end read what was logged in
  // between. It is declared after the directory and so destroyed before it.
  testing::LogCapture log(dir.path(), clock);
  FakeUrlOpener opener;
  ToolRendererRegistry registry;
  // The registry gets a bare pointer; the opener is declared first and therefore outlives it.
  registry.setUrlOpener(&opener);
  registry.openSearchResultLink(QStringLiteral("https://law.example/1"));
  registry.openSearchResultLink(QStringLiteral("mailto:a@b.cn"));
  registry.openSearchResultLink(QStringLiteral("file:///etc/passwd"));
  registry.openSearchResultLink(QStringLiteral("javascript:alert(1)"));
  // Asserted, because the next lines index the list. Two of the four links got through: https and
  // mailto.
  ASSERT_EQ(opener.openedUrls.size(), 2);
  EXPECT_EQ(opener.openedUrls[0], QUrl(QStringLiteral("https://law.example/1")));
  EXPECT_EQ(opener.openedUrls[1], QUrl(QStringLiteral("mailto:a@b.cn")));
  // A refused link leaves a log line with its full text and never reaches the opener.
  EXPECT_TRUE(log.contains(QStringLiteral("Invalid search result link: file:///etc/passwd")));
  EXPECT_TRUE(log.contains(QStringLiteral("Invalid search result link: javascript:alert(1)")));
}

// A search result the desktop does not open is logged under the search result's own words, not a markdown link's.
TEST(ToolRendererRegistryTest, ASearchResultTheDesktopDoesNotOpenIsLogged) {
  QTemporaryDir dir;
  testing::VirtualClock clock;
  testing::LogCapture log(dir.path(), clock);
  FakeUrlOpener opener;
  // The fake now reports that the desktop did not open the link. The address itself is a valid
  // https one, so the scheme check is not what stops it.
  opener.answer = false;
  ToolRendererRegistry registry;
  registry.setUrlOpener(&opener);
  registry.openSearchResultLink(QStringLiteral("https://law.example/2"));
  // Runs events still pending after the call, so that an outcome delivered through the event loop
  // is in the log before it is read.
  QCoreApplication::processEvents();
  EXPECT_TRUE(log.contains(QStringLiteral("Unable to open search result link: https://law.example/2")));
  EXPECT_FALSE(log.contains(QStringLiteral("Unable to open link: ")));
}

}  // namespace
}  // namespace dorvane
