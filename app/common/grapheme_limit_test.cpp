// Counting and cutting by user-perceived characters, and what a limited field keeps after an edit.
#include <gtest/gtest.h>

#include "common/grapheme_limit.h"

namespace dorvane {
namespace {

using namespace Qt::StringLiterals;

const QString kFamily = u"👨‍👩‍👧"_s;          // a ZWJ sequence of three people: one character
const QString kThumb = u"👍🏽"_s;              // an emoji with a skin-tone modifier: one character
const QString kFlag = u"🇨🇳"_s;               // two regional indicators: one character
const QString kCombined = u"e\u0301"_s;      // e with a combining acute accent: one character

TEST(GraphemeLimitTest, CountsUserPerceivedCharacters) {
  const struct {
    QString text;
    int count;
  } cases[] = {
      {u""_s, 0},
      {u"abc"_s, 3},
      {u"定时任务"_s, 4},
      {kFamily, 1},
      {kThumb + kFlag, 2},
      {kCombined + u"x"_s + kCombined, 3},
      {u"a\r\nb"_s, 3},  // CR LF is one character
  };
  for (const auto& c : cases) EXPECT_EQ(countGraphemes(c.text), c.count) << c.text.toStdString();
}

TEST(GraphemeLimitTest, CutsNeverSplitACharacter) {
  EXPECT_EQ(leftGraphemes(u"ab"_s + kFamily + u"c"_s, 3), u"ab"_s + kFamily);
  EXPECT_EQ(leftGraphemes(kCombined + kCombined, 1), kCombined);
  EXPECT_EQ(leftGraphemes(u"abc"_s, 5), u"abc"_s);
  EXPECT_EQ(leftGraphemes(u"abc"_s, 0), u""_s);
}

TEST(GraphemeLimitTest, AFullFieldRefusesInputAndALongerPasteIsCut) {
  const QString full = QString(4, u'x') + kThumb;  // 5 characters, 8 UTF-16 units
  const struct {
    QString before;
    QString after;
    QString kept;
  } cases[] = {
      {u"abcd"_s, u"abcde"_s, u"abcde"_s},                 // fits
      {full, full + u"y"_s, full},                         // full: refused
      {full, u"y"_s + full, full},                         // full, typed in front: refused, not cut at the end
      {u"ab"_s, u"ab"_s + kFlag + u"cdefg"_s, u"ab"_s + kFlag + u"cd"_s},  // a paste cut to the limit
      {full, u"xxxx"_s, u"xxxx"_s},                        // deleting is always kept
  };
  for (const auto& c : cases) EXPECT_EQ(limitGraphemeInput(c.before, c.after, 5), c.kept) << c.after.toStdString();
}

}  // namespace
}  // namespace dorvane
