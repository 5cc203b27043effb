/*
 * Checks how the raw input and answer of a file tool call become the values the tool views show:
 * path, line range, added and removed counts, and written content. The first tests feed bare
 * values to the low-level readers. The later ones pass whole calls and follow the order in which
 * the sources are tried, from the input to the answer's JSON to its plain text. Inputs are built
 * inside each test, so the tests can run in any order.
 */
#include "timeline/tools/file_tool_renderer_utils.h"

#include <gtest/gtest.h>

#include "testing/qt_printers.h"
#include "timeline/tools/tool_call_fixture.h"

namespace dorvane {
namespace {

using Utils = FileToolRendererUtils;
using testing::jsonInput;
using testing::toolCall;
using testing::utf8;

// Text that parses as JSON is replaced by its value, and the other values come back as they were,
// so a caller can pass on a value without knowing its form.
TEST(FileToolRendererUtilsTest, DecodeIfJson) {
  EXPECT_EQ(Utils::decodeIfJson(QStringLiteral(" {\"a\": 1} ")).toMap().value(QStringLiteral("a")).toLongLong(), 1);
  EXPECT_EQ(Utils::decodeIfJson(QStringLiteral("not json")), QVariant(QStringLiteral("not json")));
  // Blank text keeps its spaces: it is neither trimmed nor turned into a null value.
  EXPECT_EQ(Utils::decodeIfJson(QStringLiteral("  ")), QVariant(QStringLiteral("  ")));
  EXPECT_EQ(Utils::decodeIfJson(QVariant(7)), QVariant(7));
}

TEST(FileToolRendererUtilsTest, StringField) {
  struct Case {
    const char* input;  // JSON of the value, or a raw text when `raw`
    bool raw;
    // Tried in order. Unlike container keys, these match without regard to case, so FILE_PATH is
    // found by file_path.
    QStringList keys;
    const char* expected;
  };
  const QStringList pathKeys = {QStringLiteral("file_path")};
  const Case cases[] = {
      {R"({"file_path": " /a/b.txt "})", false, pathKeys, "/a/b.txt"},
      {R"({"FILE_PATH": "/a/B.txt"})", false, pathKeys, "/a/B.txt"},
      // A JSON text under a container key is decoded.
      {R"({"input": "{\"file_path\": \"/c.md\"}"})", false, pathKeys, "/c.md"},
      {R"({"arguments": {"args": {"file_path": "/deep.md"}}})", false, pathKeys, "/deep.md"},
      // A blank value under the first key is skipped and the next key tried.
      {R"({"path": "  ", "file": "/next.md"})", false, {QStringLiteral("path"), QStringLiteral("file")}, "/next.md"},
      {R"({"file_path": 12})", false, pathKeys, ""},
      {R"(["/a.md"])", false, pathKeys, ""},
      {R"({"file_path": "/from-text.md"})", true, pathKeys, "/from-text.md"},
      {"plain text", true, pathKeys, ""},
      // Container keys compare exactly: "Input" is no container.
      {R"({"Input": {"file_path": "/x"}})", false, pathKeys, ""},
  };
  for (const Case& c : cases) {
    // A raw case hands over the text itself, so stringField has to decode it; the other cases are
    // parsed before the call.
    const QVariant value = c.raw ? QVariant(utf8(c.input)) : jsonInput(c.input);
    EXPECT_EQ(Utils::stringField(value, c.keys), utf8(c.expected)) << c.input;
  }
  EXPECT_EQ(Utils::stringField(QVariant(), pathKeys), QString());
}

TEST(FileToolRendererUtilsTest, IntField) {
  const QStringList keys = {QStringLiteral("limit")};
  EXPECT_EQ(Utils::intField(jsonInput(R"({"limit": 20})"), keys), 20);
  // The fraction is cut toward zero: -3.9 gives -3, where rounding down would give -4.
  EXPECT_EQ(Utils::intField(jsonInput(R"({"limit": -3.9})"), keys), -3);
  // A number written as text is accepted, with spaces around it ignored.
  EXPECT_EQ(Utils::intField(jsonInput(R"({"LIMIT": " 5 "})"), keys), 5);
  EXPECT_EQ(Utils::intField(jsonInput(R"({"limit": "five"})"), keys), std::nullopt);
  // A boolean is refused, although a plain QVariant conversion would turn true into 1.
  EXPECT_EQ(Utils::intField(jsonInput(R"({"limit": true})"), keys), std::nullopt);
  EXPECT_EQ(Utils::intField(jsonInput(R"({"data": {"limit": 9}})"), keys), 9);
}

TEST(FileToolRendererUtilsTest, LineRange) {
  struct Case {
    const char* input;
    const char* expected;
  };
  const Case cases[] = {
      {R"({"file_path": "/a", "offset": 10, "limit": 20})", "L10-29"},
      {R"({"file_path": "/a", "offset": 0})", "L1-末尾"},
      {R"({"file_path": "/a", "limit": "5"})", "L1-5"},
      {R"({"offset": 3.7, "limit": 2})", "L3-4"},
      {R"({"offset": 4, "limit": 0})", "L4-末尾"},
      {nullptr, "L1-末尾"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Utils::lineRangeFor(toolCall(QStringLiteral("Read"), jsonInput(c.input))), utf8(c.expected))
        << (c.input ? c.input : "none");
  }
}

// Absolute, drive-letter and dotted relative paths are recognised inside a sentence. Punctuation
// that closes the sentence or wraps the path is left off, while the dot of the extension stays.
TEST(FileToolRendererUtilsTest, PathFromText) {
  struct Case {
    const char* text;
    const char* expected;
  };
  const Case cases[] = {
      {"Successfully wrote to file: /Users/a/out.md.", "/Users/a/out.md"},
      {"saved (C:\\docs\\a.txt)", "C:\\docs\\a.txt"},
      {"see ./rel/x.md;", "./rel/x.md"},
      {"..\\up\\y.txt, then", "..\\up\\y.txt"},
      {"path \"/q/z.md\"", "/q/z.md"},
      {"no path here", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Utils::pathFromText(utf8(c.text)), utf8(c.expected)) << c.text;
}

TEST(FileToolRendererUtilsTest, PathFor) {
  // The input's keys first, then the answer's JSON, then a path inside the answer's text.
  EXPECT_EQ(Utils::pathFor(toolCall(QStringLiteral("Write"), jsonInput(R"({"target_path": "/in.md"})"))),
            QStringLiteral("/in.md"));
  // The input has no path key, so the path must come from the answer.
  EXPECT_EQ(Utils::pathFor(toolCall(QStringLiteral("Edit"), jsonInput(R"({"old_string": "a"})"),
                                    ToolCallStatus::completed,
                                    QStringLiteral(R"({"file_path":"/out.md","ok":true,"replace_all":false,"replacements":1})"))),
            QStringLiteral("/out.md"));
  EXPECT_EQ(Utils::pathFor(toolCall(QStringLiteral("Write"), jsonInput(R"({"content": "x"})"),
                                    ToolCallStatus::completed, QStringLiteral("Successfully wrote to file: /w/a.md"))),
            QStringLiteral("/w/a.md"));
  // With neither input nor answer the result is an empty string, which views can test for.
  EXPECT_EQ(Utils::pathFor(toolCall(QStringLiteral("Write"), {})), QString());
}

TEST(FileToolRendererUtilsTest, DiffCountsFrom) {
  using Counts = std::optional<FileToolDiffCounts>;
  // One count is enough for a result; the missing one is taken as 0.
  EXPECT_EQ(Utils::diffCountsFrom(jsonInput(R"({"data": {"additions": 3}})")), Counts(FileToolDiffCounts{3, 0}));
  EXPECT_EQ(Utils::diffCountsFrom(QStringLiteral("changed +12 -4 lines")), Counts(FileToolDiffCounts{12, 4}));
  // No counts is std::nullopt, which differs from {0, 0}: a header leaves the counts out for the
  // first and shows +0 and -0 for the second.
  EXPECT_EQ(Utils::diffCountsFrom(QStringLiteral("no counts here")), std::nullopt);
  EXPECT_EQ(Utils::diffCountsFrom(jsonInput(R"({"deletions": "2"})")), Counts(FileToolDiffCounts{0, 2}));
  // The two keys may follow different naming styles within one container.
  EXPECT_EQ(Utils::diffCountsFrom(jsonInput(R"({"metadata": {"linesAdded": 1, "lines_deleted": 1}})")),
            Counts(FileToolDiffCounts{1, 1}));
  EXPECT_EQ(Utils::diffCountsFrom(QVariant()), std::nullopt);
  // The engine's edit answer holds no counts.
  EXPECT_EQ(Utils::diffCountsFrom(QStringLiteral(R"({"file_path":"/a","ok":true,"replace_all":false,"replacements":1})")),
            std::nullopt);
}

TEST(FileToolRendererUtilsTest, DiffCountsForFallsBackToTheInputTexts) {
  using Counts = std::optional<FileToolDiffCounts>;
  // The engine's Write: the answer has no counts, so the content's lines count as added.
  EXPECT_EQ(Utils::diffCountsFor(toolCall(QStringLiteral("Write"), jsonInput(R"({"file_path": "/a", "content": "a\nb\nc\n"})"),
                                          ToolCallStatus::completed, QStringLiteral("Successfully wrote to file: /a"))),
            Counts(FileToolDiffCounts{3, 0}));
  // No answer is needed: the two lines of the old text count as removed and the one line of the
  // new text as added.
  EXPECT_EQ(Utils::diffCountsFor(toolCall(QStringLiteral("Edit"), jsonInput(R"({"old_string": "x\ny", "new_string": "z"})"))),
            Counts(FileToolDiffCounts{1, 2}));
  // Without content there is nothing to count, so the result is empty, not zero.
  EXPECT_EQ(Utils::diffCountsFor(toolCall(QStringLiteral("Write"), jsonInput(R"({"file_path": "/a"})"))), std::nullopt);
}

TEST(FileToolRendererUtilsTest, CountLines) {
  // Line breaks at the end add no lines: "a\nb\n\n" counts 2.
  EXPECT_EQ(Utils::countLines(QStringLiteral("a\nb\n\n")), 2);
  EXPECT_EQ(Utils::countLines(QString()), 0);
  EXPECT_EQ(Utils::countLines(QStringLiteral("\n")), 0);
  // A "\r\n" pair is one break and a lone "\r" is another, which makes 3 lines.
  EXPECT_EQ(Utils::countLines(QStringLiteral("a\r\nb\rc")), 3);
  // A blank line between others does count, unlike one at the end.
  EXPECT_EQ(Utils::countLines(QStringLiteral("a\n\nb")), 3);
}

// White space after the last visible character is dropped, so the space and both breaks after
// "body" go, while the break inside the text stays.
TEST(FileToolRendererUtilsTest, WriteContent) {
  EXPECT_EQ(Utils::writeContentFor(toolCall(QStringLiteral("Write"), jsonInput(R"({"file_path": "/a", "content": "# T\nbody \n\n"})"))),
            QStringLiteral("# T\nbody"));
  // A content list of text parts, and content given under a container.
  EXPECT_EQ(Utils::contentField(jsonInput(R"({"content": [{"type": "text", "text": "part"}]})")), QStringLiteral("part"));
  EXPECT_EQ(Utils::writeContentFor(toolCall(QStringLiteral("write_file"), jsonInput(R"({"args": {"body": "in args"}})"))),
            QStringLiteral("in args"));
  // An input that is a text: the answer's JSON is read instead.
  EXPECT_EQ(Utils::writeContentFor(toolCall(QStringLiteral("Write"), QStringLiteral("just text"), ToolCallStatus::completed,
                                            QStringLiteral(R"({"result": {"content": "from answer"}})"))),
            QStringLiteral("from answer"));
  // Blank content yields an empty string, and the plain answer text is not taken as content.
  EXPECT_EQ(Utils::writeContentFor(toolCall(QStringLiteral("Write"), jsonInput(R"({"file_path": "/a", "content": "  "})"),
                                            ToolCallStatus::completed, QStringLiteral("Successfully wrote to file: /a"))),
            QString());
}

}  // namespace
}  // namespace dorvane
