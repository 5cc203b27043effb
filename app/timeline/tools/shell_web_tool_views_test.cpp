/*
 * Pins how the shell, runtime, web fetch and web search views turn a call record into titles and
 * panels. The tests build records with toolCall and jsonInput, pass them to a view or its static
 * helpers, and compare whole panel values, so a changed label, flag or line budget fails here. The
 * runtime cases also wrap their text with marker() and mcpAnswer to reproduce the two layers of
 * that tool's answer.
 */
#include <gtest/gtest.h>

#include "testing/qt_printers.h"
#include "timeline/tools/bash_tool_renderer.h"
#include "timeline/tools/node_repl_tool_renderer.h"
#include "timeline/tools/tool_call_fixture.h"
#include "timeline/tools/web_fetch_tool_renderer.h"
#include "timeline/tools/web_search_tool_renderer.h"

namespace dorvane {
namespace {

using testing::jsonInput;
using testing::toolCall;
using testing::utf8;
using Status = ToolCallStatus;

// One input goes through running, completed and failed, so the status and the result alone account
// for the differences; the title is the description, ahead of the command, both while running and
// after failure.
TEST(BashToolRendererTest, TitleAndShellCard) {
  BashToolRenderer bash(QStringLiteral("执行 Bash 命令"));
  const QVariant input = jsonInput(R"({"description": "List files", "command": "ls -la"})");
  const ToolCallItem running = toolCall(QStringLiteral("Bash"), input, Status::streaming);
  EXPECT_EQ(bash.titleFor(running), QStringLiteral("List files"));
  // The last two flags mark failure and success; a running call has neither set.
  EXPECT_EQ(bash.buildInput(running),
            ToolPanel(ShellCardPanel{QStringLiteral("bash"), QStringLiteral("ls -la"), QStringLiteral("运行中"), false, false}));
  // The engine's real answers: the output, or an error raised with the exit status.
  const ToolCallItem done = toolCall(QStringLiteral("Bash"), input, Status::completed, QStringLiteral("total 0\n"));
  EXPECT_EQ(bash.buildInput(done),
            ToolPanel(ShellCardPanel{QStringLiteral("bash"), QStringLiteral("ls -la"), QStringLiteral("运行成功"), false, true}));
  // The output keeps its trailing line break, and 12 is the expected line budget.
  EXPECT_EQ(bash.buildOutput(done), ToolPanel(ToolCodePanel{QStringLiteral("total 0\n"), 12}));
  const ToolCallItem failed = toolCall(QStringLiteral("Bash"), input, Status::error, QStringLiteral("Error: Command exited 2: ls: x"));
  EXPECT_EQ(bash.buildInput(failed),
            ToolPanel(ShellCardPanel{QStringLiteral("bash"), QStringLiteral("ls -la"), QStringLiteral("运行失败"), true, false}));
  EXPECT_EQ(bash.titleFor(failed), QStringLiteral("List files"));
}

TEST(BashToolRendererTest, FieldsAndShellNames) {
  BashToolRenderer bash(QStringLiteral("执行 Bash 命令"));
  BashToolRenderer powershell(QStringLiteral("执行 PowerShell 命令"));
  // Without a description the command becomes the title; raw text input serves too, trimmed.
  EXPECT_EQ(bash.titleFor(toolCall(QStringLiteral("Bash"), jsonInput(R"({"command": "pwd"})"))), QStringLiteral("pwd"));
  EXPECT_EQ(bash.titleFor(toolCall(QStringLiteral("Bash"), QStringLiteral(" echo hi "))), QStringLiteral("echo hi"));
  EXPECT_EQ(BashToolRenderer::commandOf(QStringLiteral("echo hi")), QStringLiteral("echo hi"));
  // Two rules at once: keys match whatever their case, and a blank value does not count, so "CMD"
  // supplies the command although "command" is present.
  EXPECT_EQ(BashToolRenderer::commandOf(jsonInput(R"({"CMD": "make", "command": " "})")), QStringLiteral("make"));
  // Containers are not searched, and a JSON text is the command as written.
  EXPECT_EQ(BashToolRenderer::commandOf(jsonInput(R"({"input": {"command": "x"}})")), QString());
  EXPECT_EQ(powershell.titleFor(toolCall(QStringLiteral("pwsh"), jsonInput("{}"))), QStringLiteral("执行 PowerShell 命令"));
  struct Case {
    const char* tool;
    const char* shell;
  };
  // An empty tool name falls back to "bash", a name with "bash" inside it shortens to that, and
  // "pwsh" takes the full shell name; "shell_command" and "shell" pass through unchanged.
  const Case cases[] = {{"Bash", "bash"},         {"shell_command", "shell_command"}, {"pwsh", "powershell"},
                        {"PowerShell", "powershell"}, {"", "bash"},               {"my_bash_tool", "bash"},
                        {"shell", "shell"}};
  for (const Case& c : cases) EXPECT_EQ(BashToolRenderer::shellNameFor(utf8(c.tool)), utf8(c.shell)) << c.tool;
  // These are parallel arrays: a new status needs an entry at the same place in both, and the
  // loop's bound of 6 raised.
  const Status statuses[] = {Status::pending,   Status::streaming, Status::awaitingApproval,
                             Status::awaitingUserResponse, Status::completed, Status::error};
  const char* texts[] = {"等待运行", "运行中", "等待确认", "等待回复", "运行成功", "运行失败"};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(BashToolRenderer::statusText(statuses[i]), utf8(texts[i]));
}

// The runtime tool's marker, as the local tool writes it.
QString marker(const char* metadataJson) {
  // Padding has to be left out here, because the marker pattern accepts no "=" before the closing
  // brackets.
  return QStringLiteral("[[zandrel-ui-meta:") +
         QString::fromLatin1(QByteArray(metadataJson).toBase64(QByteArray::Base64UrlEncoding |
                                                               QByteArray::OmitTrailingEquals)) +
         QStringLiteral("]]\n");
}

TEST(NodeReplToolRendererTest, MarkerMetadata) {
  // A byte order mark and a line break stand before the marker; the pattern allows both, and
  // withoutMarker has to drop them with it.
  const QString text = QChar(0xFEFF) + QStringLiteral("\n") + marker(R"({"title": "Open page"})") + QStringLiteral("opened");
  EXPECT_EQ(NodeReplToolRenderer::parseContentMetadata(text).value(QStringLiteral("title")).toString(),
            QStringLiteral("Open page"));
  EXPECT_EQ(NodeReplToolRenderer::withoutMarker(text), QStringLiteral("opened"));
  // A payload that is not Base64 JSON: empty metadata, the marker still removed.
  const QString broken = QStringLiteral("[[zandrel-ui-meta:bm90IGpzb24]]\nrest");
  EXPECT_TRUE(NodeReplToolRenderer::parseContentMetadata(broken).isEmpty());
  // Removal needs just the pattern to match, not the payload to decode, so this marker is cut as
  // well.
  EXPECT_EQ(NodeReplToolRenderer::withoutMarker(broken), QStringLiteral("rest"));
  EXPECT_TRUE(NodeReplToolRenderer::parseContentMetadata(QStringLiteral("no marker")).isEmpty());
  // Text before the marker, even one letter, makes it ordinary content.
  EXPECT_TRUE(NodeReplToolRenderer::parseContentMetadata(QStringLiteral("x [[zandrel-ui-meta:e30]]")).isEmpty());
}

TEST(NodeReplToolRendererTest, TitlesAndPanels) {
  NodeReplToolRenderer view;
  // The local tool's MCP answer: a content list whose text carries the marker.
  const auto mcpAnswer = [](const QString& text, bool isError) {
    // The additional brace level makes "content" an array of one object. Without it the pairs
    // would become an object, and resultText, finding no list, would return the whole JSON text.
    return QString::fromStdString(
        nlohmann::json{{"content", {{{"type", "text"}, {"text", text.toStdString()}}}}, {"isError", isError}}.dump());
  };
  struct Case {
    QString result;
    bool isError;
    const char* input;
    const char* title;
  };
  // Together the rows fix titleFor's precedence: a marker title beats even failure, "action" picks
  // a more exact text than "artifact", and "surface" matters once the call has failed. Titles in
  // the input are trimmed and found inside "arguments" too. The last row has none of these and
  // keeps the view's own title.
  const Case cases[] = {
      {mcpAnswer(marker(R"({"title": "Open page"})") + QStringLiteral("ok"), true), true, R"({"code": "x"})", "Open page"},
      {mcpAnswer(marker(R"({"action": "screenshot", "artifact": "image"})") + QStringLiteral("(no output)"), false), false,
       R"({"code": "x"})", "截取页面截图"},
      {mcpAnswer(marker(R"({"action": "save_download"})") + QStringLiteral("saved"), false), false, R"({"code": "x"})",
       "保存下载文件"},
      {mcpAnswer(marker(R"({"artifact": "image"})") + QStringLiteral("img"), false), false, R"({"code": "x"})",
       "生成运行时结果"},
      {mcpAnswer(marker(R"({"surface": "browser"})") + QStringLiteral("boom"), true), true, R"({"code": "x"})",
       "浏览器操作失败"},
      {mcpAnswer(QStringLiteral("TypeError"), true), true, R"({"code": "x"})", "JavaScript 运行失败"},
      {mcpAnswer(QStringLiteral("(no output)"), false), false, R"({"code": "x", "displayTitle": " 读取表格 "})", "读取表格"},
      {mcpAnswer(QStringLiteral("(no output)"), false), false, R"({"arguments": {"display_title": "嵌套"}})", "嵌套"},
      {QStringLiteral("plain"), false, R"({"code": "x"})", "运行时操作"},
  };
  for (const Case& c : cases) {
    const ToolCallItem call = toolCall(QStringLiteral("node_repl"), jsonInput(c.input),
                                       c.isError ? Status::error : Status::completed, c.result, c.isError);
    EXPECT_EQ(view.titleFor(call), utf8(c.title)) << c.result.toStdString();
    // One flag decides both panels: a successful call shows neither input nor output.
    EXPECT_EQ(view.shouldShowOutput(call), c.isError);
    EXPECT_EQ(isNothing(view.buildInput(call)), !c.isError);
  }
  const ToolCallItem failed = toolCall(QStringLiteral("node_repl"), jsonInput(R"({"code": "x"})"), Status::error,
                                       mcpAnswer(marker(R"({"title": "Open page"})") + QStringLiteral("boom"), true), true);
  // Both layers are gone, the JSON wrapping and the marker; the panel carries the failure text and
  // a budget of 12 lines.
  EXPECT_EQ(view.buildOutput(failed), ToolPanel(ToolCodePanel{QStringLiteral("boom"), 12}));
}

TEST(WebFetchToolRendererTest, Address) {
  struct Case {
    const char* url;
    const char* shown;
  };
  // Scheme, port, query, fragment and a final slash are dropped, while the path stays. Text that
  // is no valid address, or lacks a scheme, still gives something readable, and blank input gives
  // an empty string.
  const Case cases[] = {
      {"https://law.example.cn/a/b?q=1#frag", "law.example.cn/a/b"},
      {"https://law.example.cn/", "law.example.cn"},
      {"http://law.example.cn:8080", "law.example.cn"},
      {"https://not a uri/", "not a uri"},
      {"  ", ""},
      {"law.example.cn/page/", "law.example.cn/page"},
  };
  for (const Case& c : cases) EXPECT_EQ(WebFetchToolRenderer::displayUrl(utf8(c.url)), utf8(c.shown)) << c.url;
  WebFetchToolRenderer view;
  const ToolHeaderTitle header =
      view.buildHeaderTitle(toolCall(QStringLiteral("WebFetch"), jsonInput(R"({"url": "https://e.cn/x?y", "prompt": "p"})")));
  EXPECT_EQ(header.kind, ToolHeaderTitle::Kind::greyLine);
  EXPECT_EQ(header.plainText(), QStringLiteral("网页获取  e.cn/x"));
  EXPECT_EQ(view.buildHeaderTitle(toolCall(QStringLiteral("WebFetch"), QStringLiteral("https://e.cn/"))).plainText(),
            QStringLiteral("网页获取  e.cn"));
  // With no input the label stands alone, without a trailing gap.
  EXPECT_EQ(view.buildHeaderTitle(toolCall(QStringLiteral("WebFetch"), {})).plainText(), QStringLiteral("网页获取"));
}

TEST(WebSearchToolRendererTest, Results) {
  struct Case {
    const char* output;
    QList<WebSearchResult> expected;
  };
  const WebSearchResult a{QStringLiteral("合同法"), QStringLiteral("https://law.example/1")};
  const WebSearchResult b{QStringLiteral("民法典"), QStringLiteral("https://law.example/2")};
  // Results may sit under different keys and at different depths. An empty "results" does not end
  // the search: "data" still supplies the entry. The text in a "content" element is JSON again and
  // needs a second parse, and a lone object with title and link counts as a list of one. Plain or
  // empty text gives no results.
  const Case cases[] = {
      {R"({"pageItems": [{"title": "合同法", "link": "https://law.example/1"}, {"title": "民法典", "link": "https://law.example/2"}]})",
       {a, b}},
      {R"({"results": [], "data": [{"title": "合同法", "link": "https://law.example/1"}]})", {a}},
      {R"({"content": [{"type": "text", "text": "{\"items\": [{\"title\": \"民法典\", \"link\": \"https://law.example/2\"}]}"}]})",
       {b}},
      {R"({"structuredContent": {"results": [{"title": "合同法", "link": "https://law.example/1"}]}})", {a}},
      // Items without a link are dropped; the engine's own test answer names its links "url".
      {R"({"results": [{"title": "合同法", "url": "https://law.example/1"}, {"title": "民法典", "link": "https://law.example/2"}]})",
       {b}},
      {R"({"title": "合同法", "link": "https://law.example/1"})", {a}},
      {"no results found", {}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(WebSearchToolRenderer::extractResults(utf8(c.output)), c.expected) << c.output;
}

TEST(WebSearchToolRendererTest, HeaderInputAndOutput) {
  WebSearchToolRenderer view;
  const QVariant input = jsonInput(R"({"query": " 违约金 上限 "})");
  EXPECT_EQ(view.buildHeaderTitle(toolCall(QStringLiteral("WebSearch"), input)).plainText(),
            QStringLiteral("联网搜索  违约金 上限"));
  EXPECT_EQ(view.buildInput(toolCall(QStringLiteral("WebSearch"), input)),
            ToolPanel(SearchQueryPanel{QStringLiteral("globe-search"), QStringLiteral("联网搜索"), QStringLiteral("违约金 上限")}));
  // JSON held in a text input is searched, nested "args" included; text that is not JSON is the
  // query itself, and a number gives an empty one.
  EXPECT_EQ(WebSearchToolRenderer::queryFor(QStringLiteral(R"({"args": {"query": "嵌套"}})")), QStringLiteral("嵌套"));
  EXPECT_EQ(WebSearchToolRenderer::queryFor(QStringLiteral(" 纯文本 ")), QStringLiteral("纯文本"));
  EXPECT_EQ(WebSearchToolRenderer::queryFor(QVariant(3)), QString());
  // An answer without results shows no output panel, even when it is not blank.
  const ToolCallItem none = toolCall(QStringLiteral("WebSearch"), input, Status::completed, QStringLiteral(R"({"results": []})"));
  EXPECT_FALSE(view.shouldShowOutput(none));
  EXPECT_TRUE(isNothing(view.buildOutput(none)));
  const ToolCallItem some = toolCall(QStringLiteral("WebSearch"), input, Status::completed,
                                     QStringLiteral(R"({"results": [{"title": "t", "link": "https://e.cn"}]})"));
  EXPECT_TRUE(view.shouldShowOutput(some));
  EXPECT_EQ(view.buildOutput(some), ToolPanel(SearchResultsPanel{{{QStringLiteral("t"), QStringLiteral("https://e.cn")}}}));
}

}  // namespace
}  // namespace dorvane
