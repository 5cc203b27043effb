#include "markdown/markdown_inline_cut.h"

#include <QFont>
#include <QTextDocument>
#include <gtest/gtest.h>

#include "markdown/markdown_block_parser.h"
#include "markdown/markdown_line_joins.h"
#include "testing/qt_printers.h"

namespace dorvane {
namespace {

InlineContent inlineOf(const QString& markdown, bool searchMarks = false) {
  MarkdownBlockOptions options;
  options.searchMarks = searchMarks;
  const MarkdownBlockList blocks = parseMarkdownBlocks(markdown, options);
  return blocks.empty() ? InlineContent{} : blocks.front().content;
}

// The rich text of a run, each formula as its source, as a document reads it.
QString documentHtml(const InlineContent& content) {
  const QStringList pieces = content.html();
  QString html = pieces.value(0);
  for (qsizetype i = 0; i < content.math().size(); ++i) html += u'$' + content.math()[i].tex + u'$' + pieces.value(i + 1);
  QTextDocument document;
  document.setHtml(html);
  return document.toHtml();
}

// Cut anywhere and joined again, a run is what it was: its text, formulas, code spans, chips, mark, and the
// document its rich text makes.
TEST(MarkdownInlineCutTest, ARunCutAnywhereAndJoinedIsWhatItWas) {
  const QString texts[] = {
      QStringLiteral("The **lessee** shall *pay `rent` on* time, see [clause **7**](https://law.example/7) now."),
      QStringLiteral("违约金 $v = r d$ 元，~~旧~~条款，第一行\n第二行 **加粗 `代码` 结束**"),
      QStringLiteral("a\u00A0b  \u2014 \U0001F600 c"),
  };
  for (const QString& text : texts) {
    const InlineContent content = inlineOf(text);
    for (int at = 0; at <= content.plain.size(); ++at) {
      SCOPED_TRACE(text.toStdString() + " at " + std::to_string(at));
      const int cut = inlineCutAt(content, at);
      ASSERT_LE(cut, at);
      const InlineContent front = inlineFront(content, at);
      const InlineContent back = inlineBack(content, at);
      EXPECT_EQ(front.plain, content.plain.left(cut));
      EXPECT_EQ(back.plain, content.plain.mid(cut));
      const InlineContent joined = joinInline(front, back);
      EXPECT_EQ(joined.plain, content.plain);
      EXPECT_EQ(joined.math(), content.math());
      EXPECT_EQ(joined.codeSpans(), content.codeSpans());
      EXPECT_EQ(joined.chips(), content.chips());
      EXPECT_EQ(documentHtml(joined), documentHtml(content));
      // Each side alone is whole rich text: what it opens it closes.
      EXPECT_EQ(documentHtml(front).count(QStringLiteral("<span")), documentHtml(front).count(QStringLiteral("</span>")));
    }
  }
}

TEST(MarkdownInlineCutTest, WhatEachSideKeeps) {
  const InlineContent content = inlineOf(QStringLiteral("ab **cd `ef` gh** $x^2$ ij"));
  // "ab cd ef gh $x^2$ ij": the cut after "cd e" is inside the bold text and the code span.
  const InlineContent front = inlineFront(content, 7);
  const InlineContent back = inlineBack(content, 7);
  EXPECT_EQ(front.plain, QStringLiteral("ab cd e"));
  EXPECT_EQ(front.codeSpans(), (QList<int>{6, 7}));
  EXPECT_TRUE(front.math().isEmpty());
  EXPECT_TRUE(front.html().join(QString()).endsWith(QStringLiteral("</span></b>")));
  EXPECT_EQ(back.plain, QStringLiteral("f gh $x^2$ ij"));
  EXPECT_EQ(back.codeSpans(), (QList<int>{0, 1}));
  EXPECT_EQ(back.math(), (QList<InlineMath>{{QStringLiteral("x^2")}}));
  EXPECT_TRUE(back.html().value(0).startsWith(QStringLiteral("<b><span")));
  // A cut inside a formula's source is made before it.
  const int inFormula = static_cast<int>(content.plain.indexOf(u'^'));
  EXPECT_EQ(inlineCutAt(content, inFormula), content.plain.indexOf(u'$'));
  EXPECT_EQ(inlineBack(content, inFormula).math().size(), 1);
  // The active mark goes with the side it is on.
  const InlineContent marked = inlineOf(QStringLiteral("ab \uE000cd\uE001 ef"), true);
  ASSERT_EQ(marked.activeMarkOffset, 3);
  EXPECT_EQ(inlineFront(marked, 3).activeMarkOffset, -1);
  EXPECT_EQ(inlineBack(marked, 3).activeMarkOffset, 0);
  EXPECT_EQ(inlineFront(marked, 4).activeMarkOffset, 3);
  EXPECT_EQ(inlineBack(marked, 4).activeMarkOffset, -1);
}

// Where the last line of a run's text item starts, counted in its own text although the item folds white space and
// draws a typeset formula as one picture.
TEST(MarkdownPieceLinesTest, TheLastLineStartsWhereTheItemStartsIt) {
  QFont font(QStringLiteral("Noto Sans CJK SC"));
  font.setPixelSize(14);
  const InlineContent content = inlineOf(QStringLiteral("one  two three $x$ four five six seven"));
  const QStringList pieces = content.html();
  // The formula as a picture 20 pixels wide.
  const QString html = pieces.value(0) + QStringLiteral("<img width=\"20\" height=\"10\"/>") + pieces.value(1);
  QTextDocument document;
  document.setDefaultFont(font);
  document.setDocumentMargin(0);
  document.setUseDesignMetrics(true);
  document.setHtml(html);
  const qreal full = document.idealWidth();
  // Wide enough for one line: it starts at the start.
  EXPECT_EQ(markdownLastLineStart(content, html, {true}, font, full + 10), 0);
  // Narrower, the last line holds the last words, wherever the formula and the double space went.
  for (const qreal width : {full * 0.7, full * 0.5, full * 0.3}) {
    const int start = markdownLastLineStart(content, html, {true}, font, width);
    ASSERT_GT(start, 0);
    EXPECT_FALSE(content.plain[start].isSpace()) << width;
    EXPECT_TRUE(content.plain[start - 1].isSpace()) << width;
  }
  EXPECT_EQ(plainLastLineStart(u"first line\nsecond", font, 1000, QTextOption::WrapAnywhere), 11);
  EXPECT_EQ(plainLastLineStart(u"abcdefgh", font, 1, QTextOption::WrapAnywhere), 7);
}

}  // namespace
}  // namespace dorvane
