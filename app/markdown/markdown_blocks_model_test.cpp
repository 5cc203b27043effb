#include "markdown/markdown_blocks_model.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include "markdown/markdown_block_parser.h"
#include "markdown/markdown_shown_text.h"
#include "markdown/math_typesetter.h"
#include "markdown/mathjax_engine.h"
#include "testing/qt_printers.h"

namespace dorvane {
namespace {

// What one setBlocks told the view.
struct Delta {
  QList<int> changed;  // rows of dataChanged, in order
  int inserted = 0;
  int removed = 0;
  bool operator==(const Delta&) const = default;
};

void PrintTo(const Delta& d, std::ostream* os) {
  *os << "changed {";
  for (int r : d.changed) *os << r << ' ';
  *os << "} inserted " << d.inserted << " removed " << d.removed;
}

Delta apply(MarkdownBlocksModel& model, const QString& text) {
  QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
  QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
  QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
  QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
  model.setBlocks(parseMarkdownBlocks(text));
  EXPECT_EQ(reset.count(), 0);
  Delta d;
  for (const auto& args : changed) {
    for (int r = args[0].toModelIndex().row(); r <= args[1].toModelIndex().row(); ++r) d.changed << r;
  }
  for (const auto& args : inserted) d.inserted += args[2].toInt() - args[1].toInt() + 1;
  for (const auto& args : removed) d.removed += args[2].toInt() - args[1].toInt() + 1;
  return d;
}

struct DeltaCase {
  const char* name;
  const char* before;
  const char* after;
  Delta delta;
};

class MarkdownBlocksDeltaTest : public ::testing::TestWithParam<DeltaCase> {};

TEST_P(MarkdownBlocksDeltaTest, TouchesOnlyWhatChanged) {
  MarkdownBlocksModel model;
  model.setBlocks(parseMarkdownBlocks(QString::fromUtf8(GetParam().before)));
  EXPECT_EQ(apply(model, QString::fromUtf8(GetParam().after)), GetParam().delta);
  // Whatever the path, the rows end as a fresh parse of the new text.
  EXPECT_EQ(model.blocks(), parseMarkdownBlocks(QString::fromUtf8(GetParam().after)));
}

INSTANTIATE_TEST_SUITE_P(
    Streaming, MarkdownBlocksDeltaTest,
    ::testing::Values(
        DeltaCase{"SameText", "# a\n\nb", "# a\n\nb", {}},
        DeltaCase{"LastParagraphGrows", "# a\n\nb", "# a\n\nbc", {{1}, 0, 0}},
        DeltaCase{"NewParagraph", "# a\n\nb", "# a\n\nb\n\nc", {{}, 1, 0}},
        DeltaCase{"OpenFenceGrows", "p\n\n```py\nx", "p\n\n```py\nx\ny", {{1}, 0, 0}},
        DeltaCase{"FenceCloses", "p\n\n```py\nx\n", "p\n\n```py\nx\n```", {{1}, 0, 0}},
        DeltaCase{"ListGetsAnItem", "- a\n- b", "- a\n- b\n- c", {{}, 1, 0}},
        DeltaCase{"TableGetsARow", "|a|\n|---|\n|1|", "|a|\n|---|\n|1|\n|2|", {{0}, 0, 0}},
        DeltaCase{"SetextUnderlineGrows", "a\n\nb\n-", "a\n\nb\n--", {}},
        DeltaCase{"TextShrinks", "a\n\nb\n\nc", "a\n\nb", {{}, 0, 1}},
        DeltaCase{"MiddleAndLastApart", "a\n\nb\n\nc", "A\n\nb\n\nC", {{0, 2}, 0, 0}},
        DeltaCase{"FromNothing", "", "a\n\nb", {{}, 2, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

// A typesetter whose engine answers when the test says.
class ScriptedMathEngine : public MathEngine {
 public:
  void start() override { ++starts; }
  void typeset(int id, const QString& tex, bool) override { asked << qMakePair(id, tex); }
  int starts = 0;
  QList<QPair<int, QString>> asked;
};

constexpr char kSvg[] =
    R"(<svg xmlns:xlink="http://www.w3.org/1999/xlink" width="2.5ex" height="2.0ex" style="vertical-align: -0.5ex;" viewBox="0 -700 1000 860"><g fill="currentColor"><path d="M0 0L1000 0L1000 -700Z"/></g></svg>)";

// Where each block's text starts in the text a selection reads: the selection registers the built blocks with it,
// so it must hold for a block whatever is built before it.
TEST(MarkdownBlocksShownTextTest, EachTextBlockStartsWhereItsTextIsInTheShownText) {
  const QString longParagraph = QString(kMaxPieceLength * 2 + 100, u'长');
  const QString texts[] = {
      QStringLiteral("一\n\n二\n\n三"),
      QStringLiteral("# 标题\n\n正文\n\n- 甲\n- 乙\n\n- [x] 完成"),
      QStringLiteral("前\n\n```\ncode\n```\n\n| a | b |\n| - | - |\n| 1 | 2 |\n\n---\n\n后"),
      QStringLiteral("开头\n\n") + longParagraph + QStringLiteral("\n\n结尾"),
      QStringLiteral("> 引用\n>\n> 第二段\n\n1. 一\n2. 二"),
  };
  for (const QString& text : texts) {
    MarkdownBlocksModel model;
    model.setBlocks(parseMarkdownBlocks(text));
    const QString shown = markdownShownText(text);
    int textBlocks = 0;
    for (int i = 0; i < model.blockCount(); ++i) {
      const MarkdownBlock& block = model.blocks()[static_cast<size_t>(i)];
      const int start = model.shownTextStart(i);
      const bool isText = block.kind == MarkdownBlock::Kind::Heading || block.kind == MarkdownBlock::Kind::Paragraph ||
                          block.kind == MarkdownBlock::Kind::ListItem || block.kind == MarkdownBlock::Kind::TaskItem;
      if (!isText) {
        EXPECT_EQ(start, -1) << i;
        continue;
      }
      ++textBlocks;
      EXPECT_EQ(shown.mid(start, block.content.plain.size()), block.content.plain) << text.left(20).toStdString() << " block " << i;
      EXPECT_EQ(model.data(model.index(model.rowOfItem(i)), MarkdownBlocksModel::ShownTextStartRole).toInt(), start);
    }
    EXPECT_GT(textBlocks, 1);
  }
}

QString numberedParagraphs(int count) {
  QStringList text;
  for (int i = 0; i < count; ++i) text << QStringLiteral("第%1段：合同履行情况说明。").arg(i);
  return text.join(QStringLiteral("\n\n"));
}

// With a window only the blocks in it have rows, each giving its block's index; text streamed into the last block
// changes that block's row when the window holds it and only the height when it does not.
TEST(MarkdownBlocksWindowTest, AStreamedBlockChangesItsRowOnlyWhenTheWindowHoldsIt) {
  MarkdownBlocksModel model;
  model.setWindowTop(0);
  model.setWindowBottom(900);
  QString text = numberedParagraphs(2000);
  model.setBlocks(parseMarkdownBlocks(text));
  ASSERT_EQ(model.blockCount(), 2000);
  EXPECT_GT(model.rowCount(), 10);
  EXPECT_LT(model.rowCount(), 100);
  EXPECT_EQ(model.data(model.index(0), MarkdownBlocksModel::BlockIndexRole).toInt(), 0);
  EXPECT_GT(model.contentHeight(), 2000 * 20);

  const qreal before = model.contentHeight();
  text += QStringLiteral("追加的文字，").repeated(200);  // the last paragraph wraps onto more lines
  EXPECT_EQ(apply(model, text), Delta{});
  EXPECT_GT(model.contentHeight(), before);

  model.setWindowTop(model.contentHeight() - 900);
  model.setWindowBottom(model.contentHeight() + 900);
  const int lastRow = model.rowCount() - 1;
  EXPECT_EQ(model.data(model.index(lastRow), MarkdownBlocksModel::BlockIndexRole).toInt(), 1999);
  text += QStringLiteral("再追加。");
  EXPECT_EQ(apply(model, text), (Delta{{lastRow}, 0, 0}));
  EXPECT_EQ(apply(model, text + QStringLiteral("\n\n新的一段")), (Delta{{}, 1, 0}));
}

// A windowed model holds rows only for the first screens until its view gives the window, and every block again
// once it is no longer windowed: a view made in a timeline never builds the whole reply first.
TEST(MarkdownBlocksWindowTest, AWindowedModelStartsWithTheFirstScreens) {
  MarkdownBlocksModel model;
  model.setBlocks(parseMarkdownBlocks(numberedParagraphs(3000)));
  EXPECT_EQ(model.rowCount(), 3000) << "without a window, every block";
  model.setWindowed(true);
  EXPECT_GT(model.rowCount(), 10);
  EXPECT_LT(model.rowCount(), 150);
  EXPECT_EQ(model.data(model.index(0), MarkdownBlocksModel::BlockIndexRole).toInt(), 0);
  model.setWindowed(false);
  EXPECT_EQ(model.rowCount(), 3000);
}

// A block estimated before it is drawn is about as tall as it will be: one line a short paragraph, lines by
// width for a long one, a line a code line.
TEST(MarkdownBlocksWindowTest, EstimatesFollowTheTextAndTheWidth) {
  MarkdownBlocksModel model;
  model.setBlocks(parseMarkdownBlocks(QStringLiteral("短句。\n\n") + QString(100, u'长') +
                                      QStringLiteral("\n\n```\na\nb\nc\n```")));
  const auto height = [&](int i) { return model.estimatedHeight(model.blocks()[static_cast<size_t>(i)]); };
  const qreal line = std::round(14 * 1.56);
  model.setLayoutWidth(700);  // 50 wide characters a line
  EXPECT_EQ(height(0), line);
  EXPECT_EQ(height(1), model.blocks()[1].spacingBefore + 2 * line);
  model.setLayoutWidth(350);
  EXPECT_EQ(height(1), model.blocks()[1].spacingBefore + 4 * line);
  EXPECT_NEAR(height(2) - model.blocks()[2].spacingBefore, 3 * 14 * 1.45 + 8 + 34 + 1 + 10 + 10 + 8, 0.01);
  EXPECT_EQ(model.heightOf(1), height(1)) << "a block not drawn takes the estimate at the new width";
}

TEST(MarkdownBlocksMathTest, AFormulaTypesetLaterRedrawsOnlyItsRows) {
  ScriptedMathEngine* engine = nullptr;
  MathTypesetter typesetter([&engine] {
    auto e = std::make_unique<ScriptedMathEngine>();
    engine = e.get();
    return e;
  });
  MarkdownBlocksModel model;
  model.setTypesetter(&typesetter);
  model.setBlocks(parseMarkdownBlocks(QStringLiteral("a $x^2$\n\nplain\n\nb $x^2$ $y$")));
  // A block's formulas are asked for when its text is drawn.
  for (int row = 0; row < model.rowCount(); ++row) model.data(model.index(row), MarkdownBlocksModel::TextRole);
  ASSERT_NE(engine, nullptr);
  EXPECT_EQ(engine->starts, 1);
  ASSERT_EQ(engine->asked.size(), 2);  // each formula once

  const QString before = model.data(model.index(0), MarkdownBlocksModel::TextRole).toString();
  EXPECT_TRUE(before.contains(QStringLiteral("$x^2$"))) << before.toStdString();
  EXPECT_FALSE(before.contains(QStringLiteral("<img")));

  QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
  emit engine->formulaTypeset(engine->asked[0].first, QByteArray(kSvg));
  QList<int> rows;
  for (const auto& args : changed) rows << args[0].toModelIndex().row();
  EXPECT_EQ(rows, (QList<int>{0, 2}));
  const QString after = model.data(model.index(0), MarkdownBlocksModel::TextRole).toString();
  EXPECT_TRUE(after.contains(QStringLiteral("<img src=\"image://dorvanemath/0/1400/"))) << after.toStdString();

  // A rejected formula keeps its source, in red: it does not pass for one still to come.
  const QString pending = model.data(model.index(2), MarkdownBlocksModel::TextRole).toString();
  EXPECT_TRUE(pending.contains(QStringLiteral("color:#344054;\">$y$"))) << pending.toStdString();
  emit engine->rejected(engine->asked[1].first);
  EXPECT_EQ(typesetter.state(engine->asked[1].first), MathTypesetter::State::Rejected);
  const QString rejected = model.data(model.index(2), MarkdownBlocksModel::TextRole).toString();
  EXPECT_TRUE(rejected.contains(QStringLiteral("color:#B42318;\">$y$"))) << rejected.toStdString();
}

// A long reply in a timeline draws only the blocks near what is shown: only their formulas are typeset, the ones
// the window reaches first, and the others once it reaches them.
TEST(MarkdownBlocksMathTest, OnlyTheFormulasOfTheBlocksDrawnAreTypeset) {
  ScriptedMathEngine* engine = nullptr;
  MathTypesetter typesetter([&engine] {
    auto e = std::make_unique<ScriptedMathEngine>();
    engine = e.get();
    return e;
  });
  QStringList paragraphs;
  for (int i = 0; i < 2000; ++i) paragraphs << QStringLiteral("第 %1 项：$v_{%1}$ 元。").arg(i);
  MarkdownBlocksModel model;
  model.setTypesetter(&typesetter);
  model.setWindowed(true);
  model.setBlocks(parseMarkdownBlocks(paragraphs.join(QStringLiteral("\n\n"))));
  const auto draw = [&] {
    for (int row = 0; row < model.rowCount(); ++row) model.data(model.index(row), MarkdownBlocksModel::TextRole);
  };
  draw();
  ASSERT_NE(engine, nullptr);
  ASSERT_GT(engine->asked.size(), 0);
  EXPECT_EQ(engine->asked.size(), model.rowCount());
  EXPECT_EQ(engine->asked.first().second, QStringLiteral("v_{0}"));

  model.setWindowTop(model.contentHeight() - 500);
  model.setWindowBottom(model.contentHeight());
  draw();
  EXPECT_LT(engine->asked.size(), 200);
  EXPECT_EQ(engine->asked.last().second, QStringLiteral("v_{1999}"));

  // A formula typeset redraws the row that shows it.
  QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
  emit engine->formulaTypeset(engine->asked.last().first, QByteArray(kSvg));
  ASSERT_EQ(changed.size(), 1);
  EXPECT_EQ(model.data(changed[0][0].toModelIndex(), MarkdownBlocksModel::BlockIndexRole).toInt(), 1999);
}

TEST(MarkdownBlocksMathTest, AnEngineThatCannotStartLeavesTheSource) {
  MathTypesetter typesetter([] {
    struct Broken : ScriptedMathEngine {
      void start() override { emit unavailable(); }
    };
    return std::make_unique<Broken>();
  });
  // A view asks while it reads a block's text: it is told of no change then, or its binding loops.
  QSignalSpy finished(&typesetter, &MathTypesetter::finished);
  const int first = typesetter.request(QStringLiteral("x"), false);
  const int second = typesetter.request(QStringLiteral("y"), true);
  EXPECT_EQ(typesetter.state(first), MathTypesetter::State::Unavailable);
  EXPECT_EQ(typesetter.state(second), MathTypesetter::State::Unavailable);
  EXPECT_EQ(typesetter.request(QStringLiteral("x"), false), first);
  EXPECT_NE(typesetter.request(QStringLiteral("x"), true), first);  // the mode is part of the key
  EXPECT_EQ(finished.size(), 0);
}

// The engine started ahead of the first formula is the one the formulas go to: it starts once.
TEST(MarkdownBlocksMathTest, AnEnginePreparedAheadTypesetsTheFirstFormula) {
  ScriptedMathEngine* engine = nullptr;
  int made = 0;
  MathTypesetter typesetter([&] {
    ++made;
    auto e = std::make_unique<ScriptedMathEngine>();
    engine = e.get();
    return e;
  });
  typesetter.prepare();
  ASSERT_NE(engine, nullptr);
  EXPECT_EQ(engine->starts, 1);
  EXPECT_TRUE(engine->asked.isEmpty());
  typesetter.prepare();
  const int id = typesetter.request(QStringLiteral("x"), false);
  EXPECT_EQ(made, 1);
  EXPECT_EQ(engine->starts, 1);
  ASSERT_EQ(engine->asked.size(), 1);
  EXPECT_EQ(engine->asked[0].first, id);
}

TEST(ReadMathJaxSvgTest, SizeFromTheViewBoxAndDepthFromTheAlignment) {
  const TypesetFormula f = readMathJaxSvg(QByteArray(kSvg));
  EXPECT_DOUBLE_EQ(f.widthEm, 1.0);
  EXPECT_DOUBLE_EQ(f.heightEm, 0.86);
  EXPECT_DOUBLE_EQ(f.depthEm, 0.5 / 2.0 * 0.86);
  EXPECT_TRUE(f.svg.startsWith("<svg xmlns=\"http://www.w3.org/2000/svg\""));
  EXPECT_TRUE(readMathJaxSvg("<div>no</div>").svg.isEmpty());
  EXPECT_TRUE(readMathJaxSvg("<svg viewBox=\"0 0 0 0\"></svg>").svg.isEmpty());
}

TEST(MathPageRequestTest, OnlyMathJaxFilesAndThePageItself) {
  const QString dir = QStringLiteral("/usr/share/javascript/mathjax");
  const struct {
    const char* url;
    bool mainFrame;
    bool allowed;
  } cases[] = {
      {"file:///usr/share/javascript/mathjax/MathJax.js", false, true},
      {"file:///usr/share/javascript/mathjax/jax/output/SVG/fonts/TeX/fontdata.js", false, true},
      {"file:///usr/share/javascript/mathjax/../../../../etc/passwd", false, false},
      {"file:///usr/share/javascript/mathjax-other/x.js", false, false},
      {"file:///etc/passwd", false, false},
      {"https://cdn.example.com/mathjax/MathJax.js", false, false},
      {"http://127.0.0.1:8080/", true, false},
      {"data:text/html;charset=UTF-8,x", true, true},
      {"data:text/javascript,alert(1)", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isMathPageRequestAllowed(QUrl(QString::fromUtf8(c.url)), c.mainFrame, dir), c.allowed) << c.url;
  }
}

}  // namespace
}  // namespace dorvane
