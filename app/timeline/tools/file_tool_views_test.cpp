/*
 * Checks what the Read, Write, Edit, Glob and Grep views show for a call: header or title, input
 * panel and output panel. Calls are built from JSON inputs and sample answers, then handed to a
 * view, whose result is compared as flat text or as a whole panel. The line parser for edits and
 * the height rules of the preview panels are checked beside the views that use them. Many cases
 * differ in status or answer alone, which shows what each of the two changes.
 */
#include <gtest/gtest.h>

#include "testing/qt_printers.h"
#include "timeline/tools/edit_line_parser.h"
#include "timeline/tools/edit_tool_renderer.h"
#include "timeline/tools/glob_tool_renderer.h"
#include "timeline/tools/grep_tool_renderer.h"
#include "timeline/tools/read_tool_renderer.h"
#include "timeline/tools/tool_call_fixture.h"
#include "timeline/tools/write_tool_renderer.h"

namespace dorvane {
namespace {

using testing::jsonInput;
using testing::toolCall;
using testing::utf8;
using Status = ToolCallStatus;

// A view's header as the tests compare it: its plain text, path segments shown in brackets.
QString describe(const ToolHeaderTitle& header) {
  // Only the path style leaves a mark in the text. A test that cares about another style has to
  // look at the segments themselves.
  QStringList parts;
  for (const ToolTitleSegment& segment : header.segments) {
    parts << (segment.style == ToolTitleSegment::Style::path ? u'[' + segment.text + u']' : segment.text);
  }
  return parts.join(u'|');
}

// One call and the header expected for it, in the form describe gives: segments joined by "|".
struct HeaderCase {
  const char* tool;
  const char* input;
  Status status;
  const char* result;  // nullptr: no result yet
  const char* expected;
};

// The view is shared by all cases of a list, so a header must depend on its call alone. A failure
// prints the input, as many cases differ little.
void expectHeaders(const ToolRenderer& view, std::initializer_list<HeaderCase> cases) {
  for (const HeaderCase& c : cases) {
    // A null result becomes std::nullopt, so a call still running stays distinct from one that
    // answered with empty text.
    const ToolCallItem call = toolCall(utf8(c.tool), jsonInput(c.input), c.status,
                                       c.result ? std::optional<QString>(utf8(c.result)) : std::nullopt);
    EXPECT_EQ(describe(view.buildHeaderTitle(call)), utf8(c.expected)) << c.input;
  }
}

// The status picks the first segment: one wording before the call ends, one for success, one for
// failure. Path and range come from the input, so they are there before an answer arrives and
// remain after an error.
TEST(ReadToolRendererTest, Header) {
  ReadToolRenderer view;
  expectHeaders(view, {
      {"Read", R"({"file_path": "/a/b.txt", "offset": 10, "limit": 20})", Status::streaming, nullptr,
       "读取文件内容|[/a/b.txt]|L10-29"},
      // The engine's real answer: numbered lines.
      {"Read", R"({"file_path": "/a/b.txt", "offset": 10, "limit": 20})", Status::completed, "    10\tline ten",
       "已读取|[/a/b.txt]|L10-29"},
      // A failed read is headed as failed, not as read.
      {"Read", R"({"file_path": "/a/b.txt"})", Status::error, "Error: File not found: /a/b.txt",
       "读取失败|[/a/b.txt]|L1-末尾"},
      // The range is shown even without a path.
      {"read_file", R"({"offset": 3})", Status::pending, nullptr, "读取文件内容|L3-末尾"},
  });
  const ToolCallItem call = toolCall(QStringLiteral("Read"), jsonInput(R"({"file_path": "/a"})"), Status::completed,
                                     QStringLiteral("     1\thello"));
  EXPECT_EQ(view.buildHeaderTitle(call).segments[1].style, ToolTitleSegment::Style::path);
  // The range has its own style, which describe does not show, so it is checked here.
  EXPECT_EQ(view.buildHeaderTitle(call).segments[2].style, ToolTitleSegment::Style::secondary);
  EXPECT_EQ(view.buildOutput(call), ToolPanel(ToolCodePanel{QStringLiteral("     1\thello"), 12}));
  // The input panel shows JSON indented by two spaces, not the text the call was built from.
  EXPECT_EQ(view.buildInput(call), ToolPanel(ToolCodePanel{QStringLiteral("{\n  \"file_path\": \"/a\"\n}"), 4}));
}

// The answer's wording picks the action: "overwritten" gives 覆盖, 新建 gives 创建, and a plain success
// gives 写入. Counts in the answer win over the content's lines, so {"additions": 7, "deletions": 2}
// shows +7 and -2. Without them, "a\nb\nc" counts as three added lines and none removed.
TEST(WriteToolRendererTest, HeaderActionPathAndCounts) {
  WriteToolRenderer view;
  expectHeaders(view, {
      {"Write", R"({"file_path": "/w/a.md", "content": "a\nb\nc"})", Status::streaming, nullptr,
       "创建或覆盖文件|[/w/a.md]|+3|-0"},
      // The engine's real answer.
      {"Write", R"({"file_path": "/w/a.md", "content": "a\nb\nc"})", Status::completed,
       "Successfully wrote to file: /w/a.md", "写入|[/w/a.md]|+3|-0"},
      {"Write", R"({"file_path": "/w/a.md", "content": "x"})", Status::completed, "File overwritten: /w/a.md",
       "覆盖|[/w/a.md]|+1|-0"},
      {"Write", R"({"file_path": "/w/create-notes.md", "content": "x"})", Status::completed,
       "Successfully wrote to file: /w/create-notes.md",
       "创建|[/w/create-notes.md]|+1|-0"},
      {"Write", R"({"file_path": "/w/a.md", "content": "x"})", Status::completed, "已新建文件", "创建|[/w/a.md]|+1|-0"},
      {"write_file", R"({"file_path": "/w/a.md"})", Status::completed, R"({"additions": 7, "deletions": 2})",
       "写入|[/w/a.md]|+7|-2"},
      // No counts anywhere: no count segment.
      {"Write", R"({"file_path": "/w/a.md"})", Status::completed, "done", "写入|[/w/a.md]"},
  });
}

// A history gives a long text cut to its start, with the whole text's lines: the header counts those.
TEST(FileToolRendererTest, ATextGivenCutIsCountedWhole) {
  // Describes a cut text by its full size. The byte count is the same throughout because the
  // expected headers depend on the line count alone.
  const auto cut = [](qint64 lines) {
    return QVariant(QVariantMap{{QStringLiteral("bytes"), 900000}, {QStringLiteral("lines"), lines}});
  };
  struct Case {
    const char* name;
    // A pointer to the base class lets one table hold cases for both the write and the edit view.
    std::shared_ptr<const ToolRenderer> view;
    const char* tool;
    const char* input;
    // Keyed by the input field that was cut. A field without an entry is whole, and its lines are
    // counted from the text: in the last case the new text takes 7000 from here, while the old
    // text "a\nb" is counted as 2.
    QVariantMap inputCut;
    const char* expected;
  };
  const auto write = std::make_shared<WriteToolRenderer>();
  const auto edit = std::make_shared<EditToolRenderer>();
  const Case cases[] = {
      {"a written file", write, "Write", R"({"file_path": "/w/合同全文.txt", "content": "第一条\n第二"})",
       {{QStringLiteral("content"), cut(429745)}}, "写入|[/w/合同全文.txt]|+429745|-0"},
      {"a written file given whole", write, "Write", R"({"file_path": "/w/a.txt", "content": "a\nb"})", {},
       "写入|[/w/a.txt]|+2|-0"},
      {"both texts of an edit", edit, "Edit", R"({"file_path": "/e.md", "old_string": "a\nb", "new_string": "x"})",
       {{QStringLiteral("old_string"), cut(5000)}, {QStringLiteral("new_string"), cut(7000)}},
       "已编辑|[/e.md]|+7000|-5000"},
      {"the new text of an edit", edit, "Edit", R"({"file_path": "/e.md", "old_string": "a\nb", "new_string": "x"})",
       {{QStringLiteral("new_string"), cut(7000)}}, "已编辑|[/e.md]|+7000|-2"},
  };
  for (const Case& c : cases) {
    ToolCallItem call = toolCall(utf8(c.tool), jsonInput(c.input), Status::completed,
                                 QStringLiteral("Successfully wrote to file"));
    // The input keeps the short text, so without this entry the first case would show +2 and not
    // +429745.
    call.inputCut = c.inputCut;
    EXPECT_EQ(describe(c.view->buildHeaderTitle(call)), utf8(c.expected)) << c.name;
  }
}

// The output panel shows the content from the input, not the answer's sentence, and drops the line
// break at its end.
TEST(WriteToolRendererTest, OutputIsTheWrittenContent) {
  WriteToolRenderer view;
  const ToolCallItem written = toolCall(QStringLiteral("Write"), jsonInput(R"({"file_path": "/a", "content": "line 1\nline 2\n"})"),
                                        Status::completed, QStringLiteral("Successfully wrote to file: /a"));
  EXPECT_TRUE(view.shouldShowOutput(written));
  EXPECT_EQ(view.buildOutput(written), ToolPanel(WritePreviewPanel{QStringLiteral("line 1\nline 2")}));
  const ToolCallItem blank = toolCall(QStringLiteral("Write"), jsonInput(R"({"file_path": "/a", "content": " \n "})"),
                                      Status::completed, QStringLiteral("Successfully wrote to file: /a"));
  // shouldShowOutput and buildOutput have to agree: blank content gives no preview, so the view
  // must not offer an output box.
  EXPECT_FALSE(view.shouldShowOutput(blank));
  EXPECT_TRUE(isNothing(view.buildOutput(blank)));
}

// The input box shows a written file's content only as far as its head: the content of a write of tens of
// megabytes would otherwise be formatted whole on opening the call. The preview keeps all of it.
TEST(WriteToolRendererTest, TheInputPanelShowsTheHeadOfALongContent) {
  // The bound is taken from the renderer, so the cases on either side of it still hold when it
  // changes. Lengths are in QChar units, not in visible characters.
  constexpr qsizetype kHead = DefaultToolRenderer::kShownInputTextLength;
  WriteToolRenderer view;
  struct Case {
    const char* name;
    QString content;
    qsizetype shown;  // characters of the content the input panel shows
  };
  // One visible character stored as two QChars, a surrogate pair. A cut between them would leave
  // half a character on each side.
  const QString emoji = QStringLiteral("😀");
  // In the pair case the text has kHead - 1 + 2 + 2 = kHead + 3 units. Cutting at kHead would
  // split the emoji, so the cut moves back to kHead - 1, and the note counts kHead + 3 - (kHead -
  // 1) = 4 units as left out.
  const Case cases[] = {
      {"at the bound, whole", QString(kHead, u'字'), kHead},
      {"one past it, cut", QString(kHead + 1, u'字'), kHead},
      {"a pair of halves at the cut stays whole", QString(kHead - 1, u'a') + emoji + QStringLiteral("bc"), kHead - 1},
      {"megabytes", QString(3 << 20, u'条'), kHead},
  };
  for (const Case& c : cases) {
    const ToolCallItem call = toolCall(
        QStringLiteral("Write"), QVariantMap{{QStringLiteral("file_path"), QStringLiteral("/a")}, {QStringLiteral("content"), c.content}},
        Status::completed, QStringLiteral("Successfully wrote to file: /a"));
    const ToolPanel input = view.buildInput(call);
    const auto* code = std::get_if<ToolCodePanel>(&input);
    // Stops the test here if the panel is of another kind, since the lines below read through the
    // pointer.
    ASSERT_NE(code, nullptr) << c.name;
    // QVariantMap sorts its keys, so "content" comes before "file_path" and the text opens with
    // the content whatever the order of insertion.
    const QString start = QStringLiteral("{\n  \"content\": \"") + c.content.first(c.shown);
    EXPECT_TRUE(code->text.startsWith(start)) << c.name;
    // A text that fits gets no note; otherwise the note gives the number of units left out.
    const QString note = c.shown < c.content.size()
                             ? QStringLiteral("…（余下 %1 个字符未显示）").arg(c.content.size() - c.shown)
                             : QString();
    // The note stands inside the quotes and file_path still follows it: the long value is
    // shortened by itself, and the JSON around it stays complete.
    EXPECT_EQ(code->text.mid(start.size()), note + QStringLiteral("\",\n  \"file_path\": \"/a\"\n}")) << c.name;
    // The same call gives the full content to the preview, so shortening the input panel must not
    // touch the call.
    EXPECT_EQ(view.buildOutput(call), ToolPanel(WritePreviewPanel{c.content})) << c.name;
  }
  // An input that is a text (arguments that were no JSON) is cut the same way.
  const ToolCallItem text = toolCall(QStringLiteral("Write"), QString(kHead + 5, u'x'), Status::streaming, std::nullopt);
  // Plain text has no quotes or braces around it, so the note ends the output. Of kHead + 5
  // characters, 5 are left out.
  EXPECT_EQ(DefaultToolRenderer::formatInput(text.input),
            QString(kHead, u'x') + QStringLiteral("…（余下 5 个字符未显示）"));
}

// The height is the text's height plus 20, up to 280, so three lines of 17.4 give 52.2 + 20 =
// 72.2.
TEST(WriteToolRendererTest, PreviewHeight) {
  // Three short lines: exactly the text plus 20.
  EXPECT_DOUBLE_EQ(WritePreviewPanel::heightFor(3 * 17.4), 3 * 17.4 + 20);
  EXPECT_FALSE(WritePreviewPanel::scrollsFor(3 * 17.4));
  // Hundreds of lines: capped at 280, and it scrolls.
  EXPECT_DOUBLE_EQ(WritePreviewPanel::heightFor(400 * 17.4), 280);
  EXPECT_TRUE(WritePreviewPanel::scrollsFor(400 * 17.4));
  // The exact limit: 260 + 20 = 280 fills the box without overflowing, so it must not scroll yet.
  EXPECT_DOUBLE_EQ(WritePreviewPanel::heightFor(260), 280);
  EXPECT_FALSE(WritePreviewPanel::scrollsFor(260));
}

TEST(EditLineParserTest, ReplacementLines) {
  using Kind = DiffLine::Kind;
  // The new text ends in a line break, which must not add a fourth line.
  const QList<DiffLine> lines = EditLineParser::parseReplacement(QStringLiteral("a\nb"), QStringLiteral("x\ny\nz\n"));
  // The old lines come first as a block, then the new ones. Numbering starts at 1 again for the
  // new text, since the two sides are numbered apart.
  const QList<DiffLine> expected = {
      {Kind::meta, {}, {}, QStringLiteral("@@ 替换 @@")},
      {Kind::removed, QStringLiteral("1"), QStringLiteral("-"), QStringLiteral("a")},
      {Kind::removed, QStringLiteral("2"), QStringLiteral("-"), QStringLiteral("b")},
      {Kind::added, QStringLiteral("1"), QStringLiteral("+"), QStringLiteral("x")},
      {Kind::added, QStringLiteral("2"), QStringLiteral("+"), QStringLiteral("y")},
      {Kind::added, QStringLiteral("3"), QStringLiteral("+"), QStringLiteral("z")},
  };
  EXPECT_EQ(lines, expected);
  // The meta line is in neither total: six entries give 3 added and 2 removed.
  EXPECT_EQ(EditLineParser::totals(lines), (FileToolDiffCounts{3, 2}));
  // With no text on either side there is not even a meta line, so an empty list means there is
  // nothing to show.
  EXPECT_TRUE(EditLineParser::parseReplacement(QString(), QString()).isEmpty());
  // A pure insertion: no removed lines, the meta line still first.
  EXPECT_EQ(EditLineParser::parseReplacement(QString(), QStringLiteral("new")).size(), 2);
  // Both kinds of line break split the text: three removed lines and the meta line make 4.
  EXPECT_EQ(EditLineParser::parseReplacement(QStringLiteral("a\r\nb\rc"), QString()).size(), 4);
}

TEST(EditToolRendererTest, Header) {
  EditToolRenderer view;
  // Two old lines against three new ones, so that swapped counts would show up.
  const char* twoByThree = R"({"file_path": "/e.md", "old_string": "a\nb", "new_string": "x\ny\nz"})";
  // The engine's real answer to an edit.
  const char* engineAnswer = R"({"file_path":"/e.md","ok":true,"replace_all":false,"replacements":1})";
  // The counts come from the input texts, as the engine's answer has none, and therefore stay on a
  // failed edit. The replace-all segment appears for true as a boolean or as text, and is left out
  // for false. In the pending case the flag and the texts are found under "args" while the path
  // stands beside it.
  expectHeaders(view, {
      {"Edit", twoByThree, Status::streaming, nullptr, "编辑文件|[/e.md]|+3|-2"},
      {"Edit", twoByThree, Status::completed, engineAnswer, "已编辑|[/e.md]|+3|-2"},
      {"Edit", twoByThree, Status::error, "Error: String to replace not found in file.", "编辑失败|[/e.md]|+3|-2"},
      {"Edit", R"({"file_path": "/e.md", "old_string": "a", "new_string": "b", "replace_all": "True"})",
       Status::completed, engineAnswer, "已编辑|[/e.md]|+1|-1|全部匹配"},
      {"Edit", R"({"file_path": "/e.md", "old_string": "a", "new_string": "b", "replace_all": true})",
       Status::completed, engineAnswer, "已编辑|[/e.md]|+1|-1|全部匹配"},
      {"Edit", R"({"file_path": "/e.md", "old_string": "a", "new_string": "b", "replace_all": false})",
       Status::completed, engineAnswer, "已编辑|[/e.md]|+1|-1"},
      {"Edit", R"({"args": {"replaceAll": true, "oldString": "a", "newString": "b"}, "path": "/p"})",
       Status::pending, nullptr, "编辑文件|[/p]|+1|-1|全部匹配"},
      // Both texts blank: zero counts and no panel.
      {"Edit", R"({"file_path": "/e.md", "old_string": "  ", "new_string": ""})", Status::completed, engineAnswer,
       "已编辑|[/e.md]|+0|-0"},
  });
  // A missing new_string is treated like a blank one: no diff and no output box.
  const ToolCallItem blank = toolCall(QStringLiteral("Edit"), jsonInput(R"({"file_path": "/e.md", "old_string": " "})"));
  EXPECT_FALSE(view.shouldShowOutput(blank));
  EXPECT_TRUE(isNothing(view.buildOutput(blank)));
}

TEST(EditToolRendererTest, DiffPanelHeight) {
  EditToolRenderer view;
  struct Case {
    int oldLines;
    int newLines;
    int expectedLines;
    double expectedHeight;
    bool scrolls;
  };
  // The entries are old + new + 1 for the meta line, so 2 and 2 make 5. From 3 to 5 entries the
  // height grows from 72 to 110, which is 19 an entry. At 15 and at 21 entries it is 320 alike,
  // and the panel scrolls.
  const Case cases[] = {{1, 1, 3, 72, false}, {2, 2, 5, 110, false}, {10, 10, 21, 320, true}, {7, 7, 15, 320, true}};
  for (const Case& c : cases) {
    // Lines are joined without a break at the end, so the number of generated strings is the
    // number of lines.
    QStringList oldText, newText;
    for (int i = 0; i < c.oldLines; ++i) oldText << QStringLiteral("old %1").arg(i);
    for (int i = 0; i < c.newLines; ++i) newText << QStringLiteral("new %1").arg(i);
    QVariantMap input{{QStringLiteral("file_path"), QStringLiteral("/e")},
                      {QStringLiteral("old_string"), oldText.join(u'\n')},
                      {QStringLiteral("new_string"), newText.join(u'\n')}};
    // The diff needs the input alone, so no answer is given.
    const ToolPanel panel = view.buildOutput(toolCall(QStringLiteral("Edit"), input));
    // std::get throws on a panel of another kind, so the test ends here in that case.
    ASSERT_TRUE(std::holds_alternative<DiffPreviewPanel>(panel));
    const auto& diff = std::get<DiffPreviewPanel>(panel);
    EXPECT_EQ(diff.lines.size(), c.expectedLines);
    EXPECT_DOUBLE_EQ(diff.height(), c.expectedHeight) << c.oldLines;
    EXPECT_EQ(diff.scrolls(), c.scrolls) << c.oldLines;
  }
}

TEST(GlobToolRendererTest, TitleAndPaths) {
  GlobToolRenderer view;
  const ToolCallItem running = toolCall(QStringLiteral("Glob"), jsonInput(R"({"pattern": "**/*.md", "path": "/case"})"),
                                        Status::streaming);
  EXPECT_EQ(view.titleFor(running), QStringLiteral("搜索文件  /case  **/*.md"));
  // A copy with another status: directory and pattern stay the same, and only the action word may
  // change.
  ToolCallItem done = running;
  done.status = Status::completed;
  EXPECT_EQ(view.titleFor(done), QStringLiteral("已搜索文件  /case  **/*.md"));
  // Without a pattern or a directory the plain title is used, with no action word for the finished
  // state.
  EXPECT_EQ(view.titleFor(toolCall(QStringLiteral("Glob"), jsonInput("{}"))), QStringLiteral("搜索文件"));
  // The pattern is found through a container and under another key, in capitals.
  EXPECT_EQ(view.titleFor(toolCall(QStringLiteral("Glob"), jsonInput(R"({"input": {"GLOB": "*.txt"}})"))),
            QStringLiteral("已搜索文件  *.txt"));

  struct Case {
    const char* output;
    QStringList expected;
  };
  // A line or name needs a slash, a backslash or a dot to be kept. "No files found" and "README"
  // have none, while the note on truncated results has full stops and so remains as a row. The
  // number 3 in the list is no text and is passed over.
  const Case cases[] = {
      // The engine's real answers.
      {"No files found", {}},
      {"docs/a.md\ndocs/b.md", {QStringLiteral("docs/a.md"), QStringLiteral("docs/b.md")}},
      {"a.md\r\nb.md\n(Results are truncated. Consider using a more specific path or pattern.)",
       {QStringLiteral("a.md"), QStringLiteral("b.md"),
        QStringLiteral("(Results are truncated. Consider using a more specific path or pattern.)")}},
      {R"({"files": ["/x/1.md", "/x/2.md"]})", {QStringLiteral("/x/1.md"), QStringLiteral("/x/2.md")}},
      {R"({"data": {"items": [{"path": "/y.md"}, {"name": "README"}]}})", {QStringLiteral("/y.md")}},
      {R"(["/z.md", 3])", {QStringLiteral("/z.md")}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(GlobToolRenderer::pathsFor(utf8(c.output)), c.expected) << c.output;

  const ToolCallItem found = toolCall(QStringLiteral("Glob"), jsonInput(R"({"pattern": "*.md", "path": "/case"})"),
                                      Status::completed, QStringLiteral("a.md\nb.md"));
  EXPECT_TRUE(view.shouldShowOutput(found));
  // Each row carries the searched directory beside the path, and the path itself stays as the
  // answer gave it.
  EXPECT_EQ(view.buildOutput(found),
            ToolPanel(ToolResultListPanel{{{QStringLiteral("a.md"), {}, QStringLiteral("/case")},
                                           {QStringLiteral("b.md"), {}, QStringLiteral("/case")}}}));
  const ToolCallItem none = toolCall(QStringLiteral("Glob"), jsonInput(R"({"pattern": "*.md"})"), Status::completed,
                                     QStringLiteral("No files found"));
  // An answer without paths leaves the view with no output, not with an empty list.
  EXPECT_FALSE(view.shouldShowOutput(none));
  EXPECT_TRUE(isNothing(view.buildOutput(none)));
}

TEST(GrepToolRendererTest, Matches) {
  struct Case {
    const char* output;
    QList<GrepMatch> expected;
  };
  // In "C:\\docs\\a.txt:7:hello" the colon after the drive is not followed by digits, so the path
  // runs on to the next one. In "x.md:4:9:with column" the 9 is dropped as a column. The number
  // under "line" is read as the line number, not as the matched text, and an object with neither
  // path nor text gives no match.
  const Case cases[] = {
      // The engine's content mode: path:line:text.
      {"src/a.md:3:合同 第三条\nsrc/b.md:12:违约金",
       {{QStringLiteral("src/a.md"), 3, QStringLiteral("合同 第三条")}, {QStringLiteral("src/b.md"), 12, QStringLiteral("违约金")}}},
      {"C:\\docs\\a.txt:7:hello", {{QStringLiteral("C:\\docs\\a.txt"), 7, QStringLiteral("hello")}}},
      {"x.md:4:9:with column", {{QStringLiteral("x.md"), 4, QStringLiteral("with column")}}},
      // Files-with-matches mode: no line reads as a match.
      {"src/a.md\nsrc/b.md", {}},
      {R"({"matches": [{"file": "/x.md", "line": 12}]})", {{QStringLiteral("/x.md"), 12, QString()}}},
      {R"([{"path": "/p.md", "lineNumber": "5", "preview": "text"}, {"other": 1}])",
       {{QStringLiteral("/p.md"), 5, QStringLiteral("text")}}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(GrepToolRenderer::matchesFor(utf8(c.output)), c.expected) << c.output;

  // The colon joins a path and a line, so it must be missing when either of them is.
  EXPECT_EQ((GrepMatch{QStringLiteral("/x.md"), 12, {}}).location(), QStringLiteral("/x.md:L12"));
  EXPECT_EQ((GrepMatch{{}, 3, QStringLiteral("t")}).location(), QStringLiteral("L3"));
  EXPECT_EQ((GrepMatch{QStringLiteral("/x.md"), std::nullopt, {}}).location(), QStringLiteral("/x.md"));
}

TEST(GrepToolRendererTest, TitleAndPanels) {
  GrepToolRenderer view;
  const QVariant input = jsonInput(R"({"pattern": "违约", "path": "/case", "output_mode": "content"})");
  // The directory comes before the pattern, and the other input fields stay out of the title.
  EXPECT_EQ(view.titleFor(toolCall(QStringLiteral("Grep"), input, Status::streaming)),
            QStringLiteral("搜索文件内容  /case  违约"));
  const ToolCallItem content = toolCall(QStringLiteral("Grep"), input, Status::completed, QStringLiteral("a.md:3:违约金"));
  EXPECT_EQ(view.titleFor(content), QStringLiteral("已搜索文件内容  /case  违约"));
  EXPECT_EQ(view.buildOutput(content),
            ToolPanel(ToolResultListPanel{{{QStringLiteral("a.md:L3"), QStringLiteral("违约金"), QStringLiteral("/case")}}}));
  // File names only: the raw answer in a code panel.
  const ToolCallItem names = toolCall(QStringLiteral("Grep"), input, Status::completed, QStringLiteral("a.md\nb.md"));
  EXPECT_TRUE(view.shouldShowOutput(names));
  // Nothing in this answer reads as a match, yet it is still worth showing, so it appears
  // unchanged.
  EXPECT_EQ(view.buildOutput(names), ToolPanel(ToolCodePanel{QStringLiteral("a.md\nb.md"), 12}));
  const ToolCallItem blank = toolCall(QStringLiteral("Grep"), input, Status::completed, QStringLiteral("  "));
  // The fallback to the raw answer must not open a box for white space alone.
  EXPECT_FALSE(view.shouldShowOutput(blank));
  EXPECT_TRUE(isNothing(view.buildOutput(blank)));
}

}  // namespace
}  // namespace dorvane
