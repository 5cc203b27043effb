/*
 * Cuts a table of texts at 8 bytes and checks the start that is kept, the size and lines that are
 * noted, and that the full text is afterwards accepted as the whole of the cut call. Texts within
 * the bound must come through unchanged and without a note.
 */
#include "conversation/tool_call_item.h"

#include <gtest/gtest.h>

#include "testing/qt_printers.h"

namespace dorvane {
namespace {

// A call's long text is held as its start that fits the bound in UTF-8, ending on a whole character, with the
// whole text's size in UTF-8 and its lines without the white space at its ends.
TEST(ToolCallItemTest, ALongInputTextIsCutToItsStartWithItsWholeSizeAndLines) {
  struct Case {
    const char* name;
    QString text;
    QString start;  // empty when the text is kept whole
    qint64 bytes;
    qint64 lines;
  };
  // In the three-byte case two characters take 6 bytes and a third would make 9, so two are kept.
  // In the case of mixed breaks the start is exactly 8 bytes and ends in "\r"; the lines are
  // counted on the whole text without its outer white space, which leaves a, b, c and d.
  const Case cases[] = {
      {"within the bound", QStringLiteral("abcdefgh"), {}, 0, 0},
      {"one byte over", QStringLiteral("abcdefghi"), QStringLiteral("abcdefgh"), 9, 1},
      {"three-byte characters", QStringLiteral("合同条款"), QStringLiteral("合同"), 12, 1},
      {"a character of two units at the bound", QStringLiteral("abcdef\U0001F600x"), QStringLiteral("abcdef"), 11, 1},
      {"a character of two units within it", QStringLiteral("ab\U0001F600cdefg"), QStringLiteral("ab\U0001F600cd"),
       11, 1},
      {"breaks of each kind, white space at the ends", QStringLiteral("\n  a\r\nb\rc\nd \u3000\n"),
       QStringLiteral("\n  a\r\nb\r"), 16, 4},
      {"white space only", QStringLiteral("          "), QStringLiteral("        "), 10, 0},
  };
  for (const Case& c : cases) {
    ToolCallItem call;
    // The short path and the number stand beside the long text to show that neither is touched.
    call.input = QVariantMap{{QStringLiteral("file_path"), QStringLiteral("/a")},
                             {QStringLiteral("content"), c.text},
                             {QStringLiteral("count"), 123456789}};
    const bool cut = cutLongInput(call, 8);
    const QVariantMap input = call.input.toMap();
    EXPECT_EQ(input.value(QStringLiteral("file_path")), QStringLiteral("/a")) << c.name;
    EXPECT_EQ(input.value(QStringLiteral("count")), 123456789) << c.name;
    if (c.start.isEmpty()) {
      EXPECT_FALSE(cut) << c.name;
      EXPECT_EQ(input.value(QStringLiteral("content")).toString(), c.text) << c.name;
      EXPECT_TRUE(call.inputCut.isEmpty()) << c.name;
      continue;
    }
    EXPECT_TRUE(cut) << c.name;
    EXPECT_EQ(input.value(QStringLiteral("content")).toString(), c.start) << c.name;
    EXPECT_EQ(c.text.toUtf8().size(), c.bytes) << c.name << ": the case's own size";
    // Compares the entire map, so a note for any other member would fail here.
    EXPECT_EQ(call.inputCut, (QVariantMap{{QStringLiteral("content"),
                                           QVariantMap{{QStringLiteral("bytes"), c.bytes},
                                                       {QStringLiteral("lines"), c.lines}}}}))
        << c.name;
    // The candidate holds "content" alone: members that were not cut are not asked for.
    EXPECT_TRUE(isWholeInputOf(QVariantMap{{QStringLiteral("content"), c.text}}, call)) << c.name;
    EXPECT_FALSE(cutLongInput(call, 8)) << c.name << ": a start is not cut again";
  }
}

}  // namespace
}  // namespace dorvane
