/*
 * Checks the matching functions on plain, accented, Chinese and non-BMP text, with positions
 * counted in UTF-16 units, and then the runs built from the matches.
 */
#include "common/case_insensitive_match.h"

#include <gtest/gtest.h>

#include "testing/qt_printers.h"

namespace dorvane {
namespace {

TEST(CaseInsensitiveMatchTest, FindsNonOverlappingOccurrences) {
  struct Case {
    const char* text;
    const char* needle;
    QList<TextRange> expected;
  };
  // The inputs are UTF-8 but the ranges are not byte offsets: "Ä" takes two bytes yet one unit, so
  // the second "äb" starts at 4. An empty needle or text expects no range.
  const Case cases[] = {
      {"aaaa", "aa", {{0, 2}, {2, 2}}},
      {"Foo foo FOO", "foo", {{0, 3}, {4, 3}, {8, 3}}},
      {"abc", "", {}},
      {"", "a", {}},
      {"ÄBC äbc", "äb", {{0, 2}, {4, 2}}},
      {"合同审查 合同", "合同", {{0, 2}, {5, 2}}},
      {"a b", " ", {{1, 1}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(findCaseInsensitive(QString::fromUtf8(c.text), QString::fromUtf8(c.needle)), c.expected)
        << c.text << " / " << c.needle;
  }
}

TEST(CaseInsensitiveMatchTest, LoweringKeepsEveryPosition) {
  // U+0130 lowers to two code points under the full mapping; the simple mapping keeps one. A Deseret capital
  // (outside the BMP) lowers to another surrogate pair.
  const QString text = QString::fromUtf8("İx\xF0\x90\x90\x80Y\xC3\x9F");
  const QString lowered = lowerPreservingPositions(text);
  ASSERT_EQ(lowered.size(), text.size());
  EXPECT_EQ(lowered.mid(2, 2), QString::fromUtf8("\xF0\x90\x90\xA8"));
  EXPECT_EQ(lowered.at(4), QChar(u'y'));
  const QList<TextRange> found = findCaseInsensitive(text, QStringLiteral("y"));
  ASSERT_EQ(found.size(), 1);
  // Cuts the match out of the original text. Had the first letter grown to two units when lowered,
  // the match would be at 5 and this would give the sharp s instead of "Y".
  EXPECT_EQ(text.mid(found[0].start, found[0].length), QStringLiteral("Y"));
}

TEST(CaseInsensitiveMatchTest, HighlightRunsCoverTheText) {
  const QList<HighlightRun> runs = highlightRuns(QStringLiteral("ABCabXab"), QStringLiteral("ab"));
  const QList<HighlightRun> expected = {{QStringLiteral("AB"), true}, {QStringLiteral("C"), false},
                                        {QStringLiteral("ab"), true}, {QStringLiteral("X"), false},
                                        {QStringLiteral("ab"), true}};
  // Matched runs keep the case of the text as written, and no empty run appears before the first
  // match or after the last.
  EXPECT_EQ(runs, expected);
  EXPECT_EQ(highlightRuns(QStringLiteral("abc"), QString()), (QList<HighlightRun>{{QStringLiteral("abc"), false}}));
  // An empty text gives no run at all, while an empty needle leaves the text as one plain run.
  EXPECT_TRUE(highlightRuns(QString(), QStringLiteral("a")).isEmpty());
  EXPECT_TRUE(containsCaseInsensitive(QStringLiteral("Case Alpha"), QStringLiteral("aLP")));
  EXPECT_FALSE(containsCaseInsensitive(QStringLiteral("Case"), QStringLiteral("x")));
}

}  // namespace
}  // namespace dorvane
