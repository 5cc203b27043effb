#include "markdown/plain_text_chunks.h"

#include <gtest/gtest.h>

#include "markdown/markdown_block.h"
#include "testing/qt_printers.h"

namespace dorvane {

void PrintTo(const PlainTextChunk& chunk, std::ostream* os) {
  *os << '[' << chunk.start << ", " << chunk.end << ") next " << chunk.next;
}

namespace {

QString repeatedUnit(const QString& unit, qsizetype times) {
  QString text;
  for (qsizetype i = 0; i < times; ++i) text += unit;
  return text;
}

// What holds for the chunks of any text: they follow one another from 0 to the end, a line break the only thing
// between two; none is longer than a chunk's length or holds more lines than a chunk may; none starts or ends
// inside a surrogate pair; and the chunks joined at their breaks give the text back.
void expectChunksOf(const QString& text, const std::vector<PlainTextChunk>& chunks) {
  ASSERT_FALSE(chunks.empty());
  EXPECT_EQ(chunks.front().start, 0);
  EXPECT_EQ(chunks.back().end, text.size());
  EXPECT_EQ(chunks.back().next, text.size());
  QString joined;
  for (size_t i = 0; i < chunks.size(); ++i) {
    const PlainTextChunk& p = chunks[i];
    EXPECT_LE(p.length(), kMaxPieceLength) << i;
    const QStringView chunk = QStringView(text).sliced(p.start, p.length());
    // At most a chunk's lines; the last chunk may end in a break, with the empty line after it.
    EXPECT_LE(chunk.count(u'\n'), kMaxPlainChunkLines - (i + 1 < chunks.size() ? 1 : 0)) << i;
    if (p.end > 0 && p.end < text.size()) {
      EXPECT_FALSE(text[p.end - 1].isHighSurrogate() && text[p.end].isLowSurrogate()) << i;
    }
    joined += chunk;
    if (i + 1 < chunks.size()) {
      EXPECT_GT(chunks[i + 1].start, p.start) << i;
      EXPECT_EQ(chunks[i + 1].start, p.next) << i;
      ASSERT_TRUE(p.next == p.end || (p.next == p.end + 1 && text[p.end] == u'\n')) << i;
      if (p.next == p.end + 1) joined += u'\n';
    }
  }
  EXPECT_EQ(joined, text);
}

struct CutCase {
  const char* what;
  QString text;
  // The lengths of the chunks, and which chunks end at a line break that belongs to neither.
  std::vector<qsizetype> lengths;
  std::vector<bool> atBreak;
};

TEST(PlainTextChunksTest, CutsAtLineBreaksAndLongLinesWhereALineMayEnd) {
  const QString line100 = QString(99, u'x') + u'\n';
  const QString words = repeatedUnit(QStringLiteral("clause "), 1000);  // 7,000 characters, one line
  const QString cjk = QString(5000, u'条');
  const QString pairs = repeatedUnit(QString::fromUtf8("😀"), 3000);  // 6,000 units, no place a line may end
  const std::vector<CutCase> cases = {
      {"empty: one empty chunk", QString(), {0}, {false}},
      {"one line", QStringLiteral("hello"), {5}, {false}},
      {"a few lines, a final break kept", QStringLiteral("a\nbb\n"), {5}, {false}},
      {"200 lines ending in a break: still one chunk", repeatedUnit(QStringLiteral("x\n"), 200), {400}, {false}},
      {"201 lines: the 200th break ends the first chunk", repeatedUnit(QStringLiteral("x\n"), 200) + u'y', {399, 1},
       {true, false}},
      {"lines past a chunk's length: cut at the last break within it", repeatedUnit(line100, 50),
       {39 * 100 + 99, 10 * 100}, {true, false}},
      {"exactly a chunk's length: one chunk", QString(kMaxPieceLength, u'x'), {kMaxPieceLength}, {false}},
      {"a long line of words: cut after a space", words, {4095 - 4095 % 7, 7000 - (4095 - 4095 % 7)},
       {false, false}},
      {"a long CJK line: cut between characters", cjk, {4095, 905}, {false, false}},
      {"surrogate pairs without a break: never split", pairs, {4094, 1906}, {false, false}},
      {"a line break first, then a long line", u'\n' + QString(5000, u'x'), {4095, 906}, {false, false}},
  };
  for (const CutCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<PlainTextChunk> chunks = cutPlainText(c.text);
    expectChunksOf(c.text, chunks);
    std::vector<qsizetype> lengths;
    std::vector<bool> atBreak;
    for (const PlainTextChunk& p : chunks) {
      lengths.push_back(p.length());
      atBreak.push_back(p.next == p.end + 1);
    }
    EXPECT_EQ(lengths, c.lengths);
    EXPECT_EQ(atBreak, c.atBreak);
  }
}

// A text that grows is cut again from its last chunk only: cut at every step, it gives the chunks of the whole,
// wherever the steps fall (inside a line, inside a chunk, just before or after a break or a chunk's end).
TEST(PlainTextChunksTest, CuttingAGrowingTextFromItsLastChunkEqualsCuttingTheWhole) {
  QString mixed;
  for (int i = 0; i < 400; ++i) {
    mixed += QStringLiteral("第 %1 行 line %1 ").arg(i) + QString(i % 37 * 9, u'字');
    if (i % 5 == 0) mixed += repeatedUnit(QString::fromUtf8("😀"), i % 11 * 40);
    if (i % 9 == 0) mixed += QString(4500, u'y');  // a line longer than a chunk
    mixed += i % 3 == 0 ? QStringLiteral("\n\n") : QStringLiteral("\n");
  }
  const std::vector<std::pair<const char*, QString>> texts = {
      {"mixed lines", mixed},
      {"short lines only", repeatedUnit(QStringLiteral("ab\n"), 1500)},
      {"one long line of pairs", repeatedUnit(QString::fromUtf8("😀a"), 6000)},
  };
  for (const auto& [what, text] : texts) {
    SCOPED_TRACE(what);
    const std::vector<PlainTextChunk> whole = cutPlainText(text);
    expectChunksOf(text, whole);
    for (const qsizetype step : {1, 7, 333, 4095, 4096, 4097, 10000}) {
      // The smallest steps are read for the shorter texts only: each step copies the prefix, and the mixed text's
      // tens of thousands of steps took most of a minute under the sanitizers.
      if (step < 100 && text.size() > 20000) continue;
      std::vector<PlainTextChunk> grown = cutPlainText(QString());
      for (qsizetype end = std::min(step, text.size());; end = std::min(end + step, text.size())) {
        const QString prefix = text.first(end);
        const std::vector<PlainTextChunk> tail = cutPlainText(prefix, grown.back().start);
        grown.pop_back();
        grown.insert(grown.end(), tail.begin(), tail.end());
        if (end == text.size()) break;
      }
      EXPECT_EQ(grown, whole) << "steps of " << step;
    }
  }
}

TEST(PlainTextChunksTest, EstimatesLinesWrappedAtTheWidth) {
  struct Case {
    const char* text;
    int perLine;
    int lines;
  };
  for (const Case& c : std::vector<Case>{{"", 10, 1},
                                         {"abc", 0, 1},
                                         {"a\nb\n", 0, 3},
                                         {"0123456789", 10, 1},
                                         {"0123456789x", 10, 2},
                                         {"0123456789012345678901234\n\nab", 10, 5}}) {
    EXPECT_EQ(estimatePlainChunkLines(QString::fromUtf8(c.text), c.perLine), c.lines) << c.text << " " << c.perLine;
  }
}

}  // namespace
}  // namespace dorvane
