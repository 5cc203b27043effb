#include <algorithm>

#include <QBuffer>
#include <QImage>
#include <QTcpServer>
#include <QTcpSocket>
#include <QQuickItem>
#include <QJSValue>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QQmlIncubationController>
#include <QQuickWindow>
#include <QTest>
#include <gtest/gtest.h>

#include "markdown/markdown_blocks_model.h"
#include "markdown/markdown_document.h"
#include "markdown/markdown_inline_cut.h"
#include "markdown/markdown_shown_text.h"
#include "markdown/math_typesetter.h"
#include "testing/qt_printers.h"
#include "testing/rendered_screen.h"
#include "testing/task_runner.h"
#include "testing/warning_capture.h"

namespace dorvane {
namespace {

using testing::RenderedScreen;

// A reply's markdown in a 680-pixel column on white, as the timeline will hold it.
std::unique_ptr<RenderedScreen> renderMarkdown(const QString& markdown, QSize size = {720, 900}) {
  return RenderedScreen::loadQml(R"qml(
    import QtQuick
    import Dorvane
    Rectangle {
      color: "white"
      property alias markdown: view.text
      property alias view: view
      MarkdownView { id: view; objectName: "view"; x: 20; y: 16; width: 680 }
    }
  )qml", {.size = size, .properties = {{"markdown", markdown}}});
}

// The same column in a scrolling page, scrolled to `fraction` of its height once laid out.
std::unique_ptr<RenderedScreen> renderScrolled(const QString& markdown, double fraction, QSize size = {720, 600}) {
  auto screen = RenderedScreen::loadQml(R"qml(
    import QtQuick
    import Dorvane
    Flickable {
      objectName: "page"
      property alias markdown: view.text
      property alias view: view
      contentHeight: view.height + 32
      Rectangle { anchors.fill: parent; color: "white" }
      Rectangle { width: 720; height: view.height + 32; color: "white" }
      MarkdownView { id: view; objectName: "view"; x: 20; y: 16; width: 680 }
    }
  )qml", {.size = size, .properties = {{"markdown", markdown}}});
  if (screen->isReady()) {
    QObject* page = screen->root();
    const double height = page->property("contentHeight").toDouble();
    page->setProperty("contentY", std::max(0.0, height * fraction - size.height() / 2.0));
    screen->waitForRest();
  }
  return screen;
}

// A view that builds only what its page shows, with a screen above and below, as a reply in the timeline does.
const char* const kWindowedPage = R"qml(
    import QtQuick
    import Dorvane
    Flickable {
      id: page
      objectName: "page"
      property alias markdown: view.text
      property alias view: view
      contentHeight: view.height + 32
      Rectangle { width: 720; height: view.height + 32; color: "white" }
      MarkdownView {
        id: view; objectName: "view"; x: 20; y: 16; width: 680
        windowed: true
        windowTop: page.contentY - y - page.height
        windowBottom: page.contentY + 2 * page.height - y
      }
    }
)qml";

constexpr char kReply[] = R"(# 合同审查意见

根据《民法典》第**五百零九条**，当事人应当按照约定*全面履行*自己的义务。参见 [裁判文书网](https://wenshu.court.gov.cn) 或 `第 3.2 条`，~~旧条款~~已删除。

## 风险清单

1. 付款期限不明确
2. 违约金过高
   - 超过损失的 30%
   - 可请求调整
3. 管辖约定缺失

- [x] 核对主体资格
- [ ] 确认授权文件

> 注意：本意见仅供参考。
>
> 具体以最终签署文本为准。

| 条款 | 风险等级 | 建议 |
|:--|:-:|--:|
| 付款 | 高 | 明确期限 |
| 违约金 | 中 | 调整至 20% |

---

```python
def penalty(loss):
    return loss * 1.3  # 上限
```

```json
{"status": "审查中"
)";

TEST(MarkdownViewRenderTest, DrawsEveryBlockKind) {
  auto screen = renderMarkdown(QString::fromUtf8(kReply), {720, 1120});
  ASSERT_TRUE(screen->isReady());
  auto* document = qobject_cast<MarkdownDocument*>(screen->property("view", "document").value<QObject*>());
  ASSERT_NE(document, nullptr);
  QStringList kinds;
  for (int i = 0; i < document->blocks()->rowCount(); ++i) {
    kinds << document->blocks()->data(document->blocks()->index(i), MarkdownBlocksModel::KindRole).toString();
  }
  EXPECT_EQ(kinds, (QStringList{"heading", "paragraph", "heading", "listItem", "listItem", "listItem", "listItem",
                                "listItem", "taskItem", "taskItem", "paragraph", "paragraph", "table", "rule", "code",
                                "code"}));
  EXPECT_EQ(screen->findAll("markdownBlock").size(), kinds.size());

  QStringList labels;
  for (QObject* label : screen->findAll("markdownCodeLabel")) labels << label->property("text").toString();
  EXPECT_EQ(labels, (QStringList{"python", "json ..."}));
  EXPECT_EQ(screen->findAll("markdownTableCell").size(), 9);

  // Nothing spills past the column.
  for (QObject* o : screen->findAll("markdownBlock")) {
    auto* block = qobject_cast<QQuickItem*>(o);
    EXPECT_LE(block->mapToScene(QPointF(block->width(), 0)).x(), 700.5);
  }
  screen->save("markdown", "reply_blocks");
}

// A formula engine that cannot start (no web engine, no MathJax files).
class UnavailableMathEngine : public MathEngine {
 public:
  void start() override { emit unavailable(); }
  void typeset(int, const QString&, bool) override {}
};

TEST(MarkdownViewRenderTest, WithoutTheFormulaEngineFormulasShowTheirSource) {
  MathTypesetter typesetter([] { return std::make_unique<UnavailableMathEngine>(); });
  MathTypesetter::setShared(&typesetter);
  auto restore = qScopeGuard([] { MathTypesetter::setShared(nullptr); });
  auto screen = renderMarkdown(QStringLiteral("面积 $\\pi r^2$，以及\n\n$$\\int_0^1 x\\,dx = \\frac{1}{2}$$"),
                               {720, 200});
  ASSERT_TRUE(screen->isReady());
  ASSERT_TRUE(testing::waitUntil([&] { return screen->item("markdownMathSource") != nullptr; }));
  EXPECT_TRUE(screen->item("markdownMathSource")->isVisible());
  EXPECT_TRUE(screen->text("markdownMathSource").contains(QStringLiteral("$$\\int_0^1")));
  EXPECT_TRUE(screen->text("markdownText").contains(QStringLiteral("$\\pi r^2$")));
  screen->save("markdown", "math_unavailable");
}

// A formula engine that refuses every formula.
class RefusingMathEngine : public MathEngine {
 public:
  void start() override {}
  void typeset(int id, const QString&, bool) override {
    QMetaObject::invokeMethod(this, [this, id] { emit rejected(id); }, Qt::QueuedConnection);
  }
};

// The texts of the items named `name`, top to bottom.
QStringList textsDownward(RenderedScreen& screen, const QString& name) {
  QList<QQuickItem*> items;
  for (QObject* o : screen.findAll(name)) items << qobject_cast<QQuickItem*>(o);
  std::sort(items.begin(), items.end(), [](QQuickItem* a, QQuickItem* b) {
    return a->mapToScene(QPointF(0, 0)).y() < b->mapToScene(QPointF(0, 0)).y();
  });
  QStringList texts;
  for (QQuickItem* item : items) texts << item->property("text").toString();
  return texts;
}

// A refused display formula of 10,000 nested braces shows its source in red, whole, in pieces that no one text item
// lays out more than a piece of (one item took most of a second for it); in a view that gives its window, only the
// pieces near the window are built.
TEST(MarkdownViewRenderTest, ALongRefusedFormulaShowsItsWholeSourceInPieces) {
  MathTypesetter typesetter([] { return std::make_unique<RefusingMathEngine>(); });
  MathTypesetter::setShared(&typesetter);
  auto restore = qScopeGuard([] { MathTypesetter::setShared(nullptr); });
  const QString tex = QString(10000, u'{') + u'x' + QString(10000, u'}');
  const QString markdown = QStringLiteral("$$") + tex + QStringLiteral("$$\n");

  auto screen = renderMarkdown(markdown, {720, 400});
  ASSERT_TRUE(screen->isReady());
  ASSERT_TRUE(testing::waitUntil([&] { return screen->property("view", "height").toDouble() > 1000; }));
  ASSERT_TRUE(screen->waitForRest());
  const QStringList pieces = textsDownward(*screen, QStringLiteral("markdownMathSource"));
  ASSERT_FALSE(pieces.isEmpty());
  const QString shown = pieces.join(QString());
  EXPECT_TRUE(shown == QStringLiteral("$$") + tex + QStringLiteral("$$")) << shown.size() << " characters shown";
  for (const QString& piece : pieces) EXPECT_LE(piece.size(), kMaxPieceLength + 200);
  screen->save("markdown", "math_refused_long");

  auto windowed = RenderedScreen::loadQml(kWindowedPage, {.size = {720, 300}, .properties = {{"markdown", markdown}}});
  ASSERT_TRUE(windowed->isReady());
  ASSERT_TRUE(windowed->waitForRest());
  const QStringList built = textsDownward(*windowed, QStringLiteral("markdownMathSource"));
  ASSERT_FALSE(built.isEmpty());
  EXPECT_LT(built.size(), pieces.size());
  EXPECT_TRUE(built.first().startsWith(QStringLiteral("$${{{")));
}

TEST(MarkdownViewRenderTest, StreamingGrowthRedrawsTheLastBlockOnly) {
  auto screen = renderMarkdown(QStringLiteral("第一段\n\n```cpp\nint a"), {720, 300});
  ASSERT_TRUE(screen->isReady());
  QList<QObject*> before = screen->findAll("markdownBlock");
  ASSERT_EQ(before.size(), 2);
  EXPECT_EQ(screen->text("markdownCodeLabel"), QStringLiteral("cpp ..."));

  screen->root()->setProperty("markdown", QStringLiteral("第一段\n\n```cpp\nint a = 1;\n```\n\n完"));
  ASSERT_TRUE(screen->waitForFrame());
  QList<QObject*> after = screen->findAll("markdownBlock");
  ASSERT_EQ(after.size(), 3);
  EXPECT_EQ(after[0], before[0]);  // same delegates, not rebuilt
  EXPECT_EQ(after[1], before[1]);
  EXPECT_EQ(screen->text("markdownCodeLabel"), QStringLiteral("cpp"));
  screen->save("markdown", "streamed_then_closed");
}

TEST(MarkdownViewRenderTest, AStreamedTableKeepsItsCellsWhileACellGrows) {
  auto screen = renderMarkdown(QStringLiteral("| 条款 | 建议 |\n| --- | --- |\n| 付款 | 明确"), {720, 300});
  ASSERT_TRUE(screen->isReady());
  const QList<QObject*> before = screen->findAll("markdownTableCell");
  ASSERT_EQ(before.size(), 4);

  screen->root()->setProperty("markdown", QStringLiteral("| 条款 | 建议 |\n| --- | --- |\n| 付款 | 明确期限"));
  ASSERT_TRUE(screen->waitForFrame());
  const QList<QObject*> grown = screen->findAll("markdownTableCell");
  EXPECT_EQ(grown, before);  // the same items, only a text changed
  EXPECT_TRUE(grown.last()->property("text").toString().contains(QStringLiteral("明确期限")));

  // A new row makes the cells again, with every text in its place.
  screen->root()->setProperty("markdown",
                              QStringLiteral("| 条款 | 建议 |\n| --- | --- |\n| 付款 | 明确期限 |\n| 违约金 | 调整"));
  ASSERT_TRUE(screen->waitForFrame());
  const QList<QObject*> withRow = screen->findAll("markdownTableCell");
  ASSERT_EQ(withRow.size(), 6);
  EXPECT_TRUE(withRow[4]->property("text").toString().contains(QStringLiteral("违约金")));
  EXPECT_TRUE(withRow[5]->property("text").toString().contains(QStringLiteral("调整")));
}

TEST(MarkdownViewRenderTest, SearchMarksAndTheActiveMarksPlace) {
  auto screen = renderMarkdown(QStringLiteral("合同的\uE002违约\uE003条款与\uE000违约\uE001金"), {720, 120});
  ASSERT_TRUE(screen->isReady());
  screen->root()->property("view").value<QObject*>()->setProperty("searchMarks", true);
  ASSERT_TRUE(screen->waitForFrame());
  auto* document = qobject_cast<MarkdownDocument*>(screen->property("view", "document").value<QObject*>());
  EXPECT_EQ(document->activeMarkBlock(), 0);
  EXPECT_EQ(document->activeMarkOffset(), 8);
  // The view names the text item and position the mark is at, for finding it on screen.
  EXPECT_EQ(screen->property("view", "activeMarkItem").value<QObject*>(), screen->item("markdownText"));
  EXPECT_EQ(screen->property("view", "activeMarkPosition").toInt(), 8);
  screen->save("markdown", "search_marks");
}

TEST(MarkdownViewRenderTest, TheActiveMarkInATableCellAndWithoutOne) {
  auto screen = renderMarkdown(QStringLiteral("| 条款 | 风险 |\n|---|---|\n| 违约金 | 高\uE000风险\uE001 |"), {720, 160});
  ASSERT_TRUE(screen->isReady());
  QObject* view = screen->find("view");
  view->setProperty("searchMarks", true);
  ASSERT_TRUE(screen->waitForFrame());
  const QList<QObject*> cells = screen->findAll("markdownTableCell");
  ASSERT_EQ(cells.size(), 4);
  EXPECT_EQ(view->property("activeMarkItem").value<QObject*>(), cells[3]);
  EXPECT_EQ(view->property("activeMarkPosition").toInt(), 1);

  view->setProperty("text", QStringLiteral("没有标记"));
  ASSERT_TRUE(screen->waitForFrame());
  EXPECT_EQ(view->property("activeMarkItem").value<QObject*>(), nullptr);
  EXPECT_EQ(view->property("activeMarkPosition").toInt(), -1);
}

TEST(MarkdownViewRenderTest, LinksGoToTheCallersHandler) {
  auto screen = RenderedScreen::loadQml(R"qml(
    import QtQuick
    import Dorvane
    Rectangle {
      color: "white"
      property string opened
      MarkdownView {
        objectName: "view"; x: 10; y: 10; width: 300
        text: "[打开](https://e.cn/a)"
        linkHandler: link => parent.opened = link
      }
    }
  )qml", {.size = {320, 80}});
  ASSERT_TRUE(screen->isReady());
  QQuickItem* text = screen->item("markdownText");
  ASSERT_NE(text, nullptr);
  QMetaObject::invokeMethod(text, "linkActivated", Q_ARG(QString, QStringLiteral("https://e.cn/a")));
  EXPECT_EQ(screen->root()->property("opened").toString(), QStringLiteral("https://e.cn/a"));
}

TEST(MarkdownViewRenderTest, AHoveredLinkTurnsDarker) {
  auto screen = renderMarkdown(QStringLiteral("见 [合同范本](https://e.cn/a?b=1&c=2) 与 [其他](https://e.cn/z)"), {720, 80});
  ASSERT_TRUE(screen->isReady());
  QQuickItem* text = screen->item("markdownText");
  ASSERT_NE(text, nullptr);
  EXPECT_FALSE(text->property("text").toString().contains(QStringLiteral("#1e5a9b")));
  // Over the first link's text.
  const QPointF inside = text->mapToScene(QPointF(40, 10));
  QTest::mouseMove(screen->window(), inside.toPoint());
  ASSERT_TRUE(testing::waitUntil([&] { return !text->property("hoveredLink").toString().isEmpty(); },
                                 std::chrono::seconds(5)));
  EXPECT_EQ(text->property("hoveredLink").toString(), QStringLiteral("https://e.cn/a?b=1&c=2"));
  const QString shown = text->property("text").toString();
  EXPECT_EQ(shown.count(QStringLiteral("#1e5a9b")), 1) << shown.toStdString();
  screen->save("markdown", "link_hovered");
  QTest::mouseMove(screen->window(), QPoint(700, 70));
  ASSERT_TRUE(testing::waitUntil([&] { return text->property("hoveredLink").toString().isEmpty(); },
                                 std::chrono::seconds(5)));
  EXPECT_FALSE(text->property("text").toString().contains(QStringLiteral("#1e5a9b")));
}

TEST(MarkdownViewRenderTest, NestingPastTheLimitIsDrawnAtTheLimit) {
  QString markdown = QStringLiteral("开头\n\n");
  for (int i = 0; i < 400; ++i) markdown += QStringLiteral("> ");
  markdown += QStringLiteral("最深处的引用，全文保留。\n\n");
  for (int depth = 0; depth < 60; ++depth) markdown += QString(depth * 2, u' ') + QStringLiteral("- 第 %1 层\n").arg(depth + 1);
  markdown += QStringLiteral("\n结尾");
  auto screen = renderMarkdown(markdown, {720, 1400});
  ASSERT_TRUE(screen->isReady());
  const QList<QObject*> texts = screen->findAll("markdownText");
  ASSERT_EQ(texts.size(), 63);
  EXPECT_EQ(texts[1]->property("text").toString().contains(QStringLiteral("最深处的引用，全文保留。")), true);
  // The deepest item sits at the limit: as far in as the 24th level, with its marker beside its text.
  auto* deepest = qobject_cast<QQuickItem*>(texts[61]);
  auto* atLimit = qobject_cast<QQuickItem*>(texts[2 + kMaxDrawnNesting - 1]);
  EXPECT_DOUBLE_EQ(deepest->mapToScene({0, 0}).x(), atLimit->mapToScene({0, 0}).x());
  EXPECT_LT(deepest->mapToScene({0, 0}).x(), 20 + kMaxDrawnNesting * MarkdownBlocksModel::kListIndent + 1);
  EXPECT_TRUE(screen->text("markdownText").contains(QStringLiteral("开头")));
  // Quote bars: one a drawn level.
  int bars = 0;
  for (QObject* o : screen->findAll("markdownQuoteBar")) bars += qobject_cast<QQuickItem*>(o)->isVisible() ? 1 : 0;
  EXPECT_EQ(bars, kMaxDrawnNesting);
  screen->save("markdown", "nesting_clipped");
}

// Inline code sits on a rounded, bordered box a little wider than its text, one box a line where it wraps.
TEST(MarkdownViewRenderTest, InlineCodeSitsOnARoundedBorderedBox) {
  const QString longCode = QStringLiteral("contract.clauses[8].penalty.rate = min(rate, 0.2) * base_amount_of_the_contract_in_yuan");
  auto screen = renderMarkdown(QStringLiteral("参见 `第 3.2 条` 或 `x`，然后 `") + longCode + QStringLiteral("` 再核对。"), {720, 200});
  ASSERT_TRUE(screen->isReady());
  const QList<QObject*> boxes = screen->findAll("markdownInlineCode");
  ASSERT_GE(boxes.size(), 4) << "two short runs and a wrapped one";
  for (QObject* o : boxes) {
    auto* box = qobject_cast<QQuickItem*>(o);
    EXPECT_GT(box->width(), 8);
    EXPECT_EQ(box->property("radius").toDouble(), 3);
    EXPECT_EQ(box->property("border").value<QObject*>()->property("width").toDouble(), 1);
    EXPECT_GE(box->mapToScene(QPointF(0, 0)).x(), 20) << "inside the column";
    EXPECT_LE(box->mapToScene(QPointF(box->width(), 0)).x(), 20 + 680);
  }
  // The short runs lie on the first line, the wrapped run's pieces on lines of their own.
  auto* first = qobject_cast<QQuickItem*>(boxes[0]);
  auto* last = qobject_cast<QQuickItem*>(boxes.last());
  EXPECT_GT(last->y(), first->y());
  screen->save("markdown", "inline_code");
}

// The code block's copy button tells what it does while the pointer rests on it.
TEST(MarkdownViewRenderTest, TheCopyButtonShowsItsTooltip) {
  auto screen = renderMarkdown(QStringLiteral("Run `make check` first:\n\n```sh\nmake check\n```\n"), {720, 240});
  ASSERT_TRUE(screen->isReady());
  const auto tooltipShown = [&] {
    QList<QQuickItem*> items{screen->window()->contentItem()};
    while (!items.isEmpty()) {
      QQuickItem* item = items.takeLast();
      if (item->isVisible() && item->property("text").toString() == QLatin1String("Copy code")) return true;
      items.append(item->childItems());
    }
    return false;
  };
  EXPECT_FALSE(tooltipShown());
  QQuickItem* copy = screen->item("markdownCodeCopy");
  ASSERT_NE(copy, nullptr);
  QTest::mouseMove(screen->window(), copy->mapToScene(QPointF(17, 17)).toPoint());
  for (int i = 0; i < 20 && !tooltipShown(); ++i) screen->waitForFrame();
  EXPECT_TRUE(tooltipShown());
  screen->save("markdown", "code_copy_tooltip");
}

TEST(MarkdownViewRenderTest, ALongCodeBlockInPiecesReadsAsOneBoxAndCopiesWhole) {
  QString code;
  for (int i = 0; i < 1010; ++i) {
    // A blank line at the end of a piece that another continues stays.
    code += i == kMaxCodePieceLines - 1 ? QStringLiteral("\n") : QStringLiteral("let clause_%1 = review(%1); // 第 %1 行\n").arg(i);
  }
  auto screen = renderScrolled(QStringLiteral("```js\n") + code + QStringLiteral("```\n\n完"), 0.5);
  ASSERT_TRUE(screen->isReady());
  const QList<QObject*> pieces = screen->findAll("markdownCodeBlock");
  ASSERT_EQ(pieces.size(), 6);
  EXPECT_EQ(screen->findAll("markdownCodeLabel").size(), 6);  // one a piece, shown on the first only
  int labelsShown = 0;
  for (QObject* label : screen->findAll("markdownCodeLabel")) labelsShown += qobject_cast<QQuickItem*>(label)->isVisible();
  EXPECT_EQ(labelsShown, 1);
  // The pieces follow each other without a gap: one line after the other.
  for (int i = 1; i < pieces.size(); ++i) {
    auto* above = qobject_cast<QQuickItem*>(pieces[i - 1]);
    auto* below = qobject_cast<QQuickItem*>(pieces[i]);
    EXPECT_DOUBLE_EQ(above->mapToScene({0, above->height()}).y(), below->mapToScene({0, 0}).y());
  }
  auto* document = qobject_cast<MarkdownDocument*>(screen->property("view", "document").value<QObject*>());
  EXPECT_EQ(document->codeOfBlock(3), code);
  EXPECT_EQ(document->codeOfBlock(0), code);
  screen->save("markdown", "code_in_pieces_middle");
}

TEST(MarkdownViewRenderTest, AOneMegabyteLineWrapsInsideTheColumnInPieces) {
  QString line;
  for (int i = 0; i < (1 << 20) / 8; ++i) line += QStringLiteral("合同条款ABCD");
  auto screen = renderScrolled(QStringLiteral("开头\n\n") + line + QStringLiteral("\n\n结尾"), 0.5);
  ASSERT_TRUE(screen->isReady());
  const QList<QObject*> texts = screen->findAll("markdownText");
  ASSERT_EQ(texts.size(), 2 + (line.size() + kMaxPieceLength - 1) / kMaxPieceLength);
  for (QObject* o : texts) {
    auto* text = qobject_cast<QQuickItem*>(o);
    EXPECT_LE(text->mapToScene(QPointF(text->property("contentWidth").toReal(), 0)).x(), 700.5);
  }
  screen->save("markdown", "one_megabyte_line_middle");
}

// A table as the tests draw it: `columns` columns, `rows` body rows, each cell saying where it is.
QString numberedTable(int columns, int rows) {
  QString text = QStringLiteral("|"), rule = QStringLiteral("|");
  for (int c = 1; c <= columns; ++c) {
    text += QStringLiteral(" 列%1 |").arg(c);
    rule += c % 3 == 2 ? QStringLiteral(" :-: |") : QStringLiteral(" --- |");
  }
  text += u'\n' + rule + u'\n';
  for (int r = 1; r <= rows; ++r) {
    text += u'|';
    for (int c = 1; c <= columns; ++c) text += QStringLiteral(" 第%1行**%2** |").arg(r).arg(c);
    text += u'\n';
  }
  return text;
}

// The items of the cells of the tables on screen, by their texts' shown text.
QStringList shownCellTexts(RenderedScreen& screen) {
  QStringList texts;
  for (QObject* cell : screen.findAll("markdownTableCell")) {
    auto* item = qobject_cast<QQuickItem*>(cell);
    const QRectF box = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    if (box.right() > 20 && box.left() < 700 && box.bottom() > 0 && box.top() < screen.window()->height()) {
      QString shown;
      QMetaObject::invokeMethod(item, "getText", Q_RETURN_ARG(QString, shown), Q_ARG(int, 0),
                                Q_ARG(int, item->property("length").toInt()));
      texts << shown.simplified();
    }
  }
  return texts;
}

TEST(MarkdownViewRenderTest, AnOrdinaryTableKeepsItsLook) {
  auto screen = renderMarkdown(QStringLiteral("| 条款 | 风险等级 | 建议 |\n|:--|:-:|--:|\n"
                                              "| 付款 | 高 | 明确期限 |\n| 违约金 | 中 | 调整至 20% |\n"
                                              "| 管辖 | 低 | 约定由 [合同签订地](https://e.cn/a) 人民法院管辖，"
                                              "并写明争议解决的具体程序与期限，以免日后各执一词 |"),
                               {720, 260});
  ASSERT_TRUE(screen->isReady());
  const QList<QObject*> cells = screen->findAll("markdownTableCell");
  ASSERT_EQ(cells.size(), 12);
  // Columns as wide as their widest text plus padding, at most 320: the long cell wraps inside its column.
  // A cell is its box, its text 12 pixels in from either side.
  auto* longCell = qobject_cast<QQuickItem*>(cells[11]);
  EXPECT_EQ(longCell->width(), 320);
  EXPECT_EQ(longCell->width() - longCell->property("leftPadding").toDouble() - longCell->property("rightPadding").toDouble(),
            320 - 24);
  EXPECT_GT(longCell->height(), 40);
  auto* shortCell = qobject_cast<QQuickItem*>(cells[3]);
  EXPECT_DOUBLE_EQ(shortCell->mapToScene({shortCell->property("leftPadding").toDouble(), 0}).x(), 20 + 12);
  // A row is as high as its highest cell: the cells of the last row share its top and bottom.
  for (int i : {9, 10}) EXPECT_DOUBLE_EQ(qobject_cast<QQuickItem*>(cells[i])->height(), longCell->height());
  screen->save("markdown", "table_ordinary");
}

TEST(MarkdownViewRenderTest, AWideTableBuildsTheCellsNearWhatIsShownOnly) {
  auto screen = renderMarkdown(QStringLiteral("表前\n\n") + numberedTable(3000, 2) + QStringLiteral("\n表后"), {720, 220});
  ASSERT_TRUE(screen->isReady());
  // Nothing like 9,000 cells: the columns in view and a little beyond.
  EXPECT_LT(screen->findAll("markdownTableCell").size(), 3 * 20);
  QObject* table = screen->find("markdownTable");
  const double middle = table->property("contentWidth").toDouble() / 2;
  table->setProperty("contentX", middle);
  ASSERT_TRUE(screen->waitForFrame());
  const QStringList shown = shownCellTexts(*screen);
  ASSERT_FALSE(shown.isEmpty());
  EXPECT_LT(screen->findAll("markdownTableCell").size(), 3 * 30);
  // The middle columns, in order, with the header above them.
  const int firstColumn = shown.first().mid(1).toInt();
  EXPECT_GT(firstColumn, 1300);
  EXPECT_LT(firstColumn, 1700);
  EXPECT_TRUE(shown.contains(QStringLiteral("列%1").arg(firstColumn + 1)));
  EXPECT_TRUE(shown.contains(QStringLiteral("第2行%1").arg(firstColumn + 1)));
  screen->save("markdown", "table_wide_middle");

  // Back to the start: the first columns again.
  table->setProperty("contentX", 0);
  ASSERT_TRUE(screen->waitForFrame());
  EXPECT_EQ(shownCellTexts(*screen).first(), QStringLiteral("列1"));
}

TEST(MarkdownViewRenderTest, AStreamedRowMakesTheCellsOfThatRowOnly) {
  const QString head = QStringLiteral("| 条款 | 建议 |\n| --- | --- |\n");
  auto screen = renderMarkdown(head + QStringLiteral("| 付款 | 明确期限 |\n| 违约金 | 调"), {720, 300});
  ASSERT_TRUE(screen->isReady());
  const QList<QObject*> before = screen->findAll("markdownTableCell");
  ASSERT_EQ(before.size(), 6);
  screen->root()->setProperty("markdown", head + QStringLiteral("| 付款 | 明确期限 |\n| 违约金 | 调整 |\n| 管辖 | 约"));
  ASSERT_TRUE(screen->waitForFrame());
  const QList<QObject*> after = screen->findAll("markdownTableCell");
  ASSERT_EQ(after.size(), 8);
  for (QObject* cell : before) EXPECT_TRUE(after.contains(cell));  // the rows before keep their items
  QStringList texts;
  for (QObject* cell : after) {
    if (!before.contains(cell)) texts << cell->property("text").toString();
  }
  ASSERT_EQ(texts.size(), 2);
  EXPECT_TRUE(texts.join(u' ').contains(QStringLiteral("管辖")));
}

TEST(MarkdownViewRenderTest, TheActiveMarkInAFarColumnOfAWideTableIsScrolledIntoView) {
  QString table = numberedTable(3000, 2);
  table.replace(QStringLiteral("| 第2行**2000** |"), QStringLiteral("| 第2行**\uE0002000\uE001** |"));
  auto screen = renderMarkdown(table, {720, 220});
  ASSERT_TRUE(screen->isReady());
  QObject* view = screen->find("view");
  view->setProperty("searchMarks", true);
  ASSERT_TRUE(screen->waitForFrame());
  auto* cell = qobject_cast<QQuickItem*>(view->property("activeMarkItem").value<QObject*>());
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(view->property("activeMarkPosition").toInt(), 3);
  // The cell is on screen, within the column the view has.
  const QRectF box = cell->mapRectToScene(QRectF(0, 0, cell->width(), cell->height()));
  EXPECT_GE(box.left(), 20);
  EXPECT_LE(box.right(), 700);
  EXPECT_TRUE(cell->property("text").toString().contains(QStringLiteral("2000")));
  screen->save("markdown", "table_wide_active_mark");
}

// The blocks of a text in a list that makes delegates only for the blocks in view, as the timeline's reply does.
std::unique_ptr<RenderedScreen> renderInList(const QString& markdown, QSize size) {
  return RenderedScreen::loadQml(R"qml(
    import QtQuick
    import Dorvane
    Rectangle {
      id: root
      color: "white"
      property alias markdown: document.text
      readonly property MarkdownDocument document: document
      function openLink(link) {}
      MarkdownDocument { id: document }
      ListView {
        objectName: "list"
        x: 20; width: 680; height: parent.height
        model: document.blocks
        cacheBuffer: 0
        delegate: MarkdownBlockDelegate {
          width: 680
          view: root
          style: MarkdownStyle {}
        }
      }
    }
  )qml", {.size = size, .properties = {{"markdown", markdown}}});
}

TEST(MarkdownViewRenderTest, ALongTableInPiecesReadsAsOneTableInItsMiddle) {
  auto screen = renderInList(QStringLiteral("表前\n\n") + numberedTable(4, 20000) + QStringLiteral("\n表后"), {720, 500});
  ASSERT_TRUE(screen->isReady());
  auto* document = qobject_cast<MarkdownDocument*>(screen->root()->property("document").value<QObject*>());
  const int pieces = (20000 + kMaxTablePieceRows - 1) / kMaxTablePieceRows;
  ASSERT_EQ(document->blocks()->rowCount(), pieces + 2);
  // The middle, where one piece ends and the next begins.
  QQuickItem* list = screen->item("list");
  QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, pieces / 2 + 1), Q_ARG(int, 0));
  list->setProperty("contentY", list->property("contentY").toDouble() - 200);
  ASSERT_TRUE(screen->waitForRest());
  // The pieces on screen, top to bottom.
  QList<QQuickItem*> tables;
  for (QObject* o : screen->findAll("markdownTable")) {
    auto* table = qobject_cast<QQuickItem*>(o);
    const double top = table->mapToScene({0, 0}).y();
    if (table->isVisible() && top < 500 && top + table->height() > 0) tables << table;
  }
  std::sort(tables.begin(), tables.end(),
            [](QQuickItem* a, QQuickItem* b) { return a->mapToScene({0, 0}).y() < b->mapToScene({0, 0}).y(); });
  ASSERT_GE(tables.size(), 2);
  EXPECT_LE(tables.size(), 4);
  EXPECT_LT(screen->findAll("markdownTableCell").size(), 4 * 4 * kMaxTablePieceRows + 1);
  // The pieces stand on each other, their columns at the same places.
  for (int i = 1; i < tables.size(); ++i) {
    QQuickItem* above = tables[i - 1];
    QQuickItem* below = tables[i];
    EXPECT_DOUBLE_EQ(above->mapToScene({0, above->height()}).y(), below->mapToScene({0, 0}).y());
    EXPECT_EQ(above->property("contentWidth"), below->property("contentWidth"));
  }
  const QStringList shown = shownCellTexts(*screen);
  const int middleRow = (pieces / 2) * kMaxTablePieceRows;
  EXPECT_TRUE(shown.contains(QStringLiteral("第%1行1").arg(middleRow))) << shown.join(u',').toStdString();
  EXPECT_TRUE(shown.contains(QStringLiteral("第%1行4").arg(middleRow + 1)));
  EXPECT_FALSE(shown.contains(QStringLiteral("列1")));  // the header only at the top
  screen->save("markdown", "table_long_middle");
}

// A long table in a reply that gives its window (as the timeline does), read from its end and then from its middle:
// only the pieces near what is shown are built. The window's top moved before its bottom stretched it for a moment
// from the middle to the end, and every piece between was built at once, tens of seconds for a long table.
TEST(MarkdownViewRenderTest, AJumpInAWindowedLongTableBuildsOnlyThePiecesShownThere) {
  auto screen = RenderedScreen::loadQml(kWindowedPage,
                                        {.size = {720, 500}, .properties = {{"markdown", numberedTable(4, 2000)}}});
  ASSERT_TRUE(screen->isReady());
  QObject* page = screen->root();
  const auto scrollTo = [&](double fraction) {
    page->setProperty("contentY", fraction * (page->property("contentHeight").toDouble() - 500));
    ASSERT_TRUE(screen->waitForRest());
  };
  scrollTo(1.0);
  auto* document = qobject_cast<MarkdownDocument*>(
      screen->item("view")->property("document").value<QObject*>());
  int built = 0;
  QObject::connect(document->blocks(), &QAbstractItemModel::rowsInserted,
                   [&](const QModelIndex&, int first, int last) { built += last - first + 1; });
  scrollTo(0.5);
  EXPECT_LE(built, 4) << "pieces built for the jump";
  const QStringList shown = shownCellTexts(*screen);
  EXPECT_FALSE(shown.isEmpty());
  EXPECT_FALSE(shown.contains(QStringLiteral("第2000行1"))) << "the middle of the table, not its end";
  screen->save("markdown", "table_long_windowed_middle");
}

// Where the window incubates objects between frames (as a window of the application does), the cells of the table
// pieces a window reaches are built a few at a time instead of all in the turn that reached them; each piece keeps
// its estimated height until it is built, and then the view's height is the pieces' drawn heights.
TEST(MarkdownViewRenderTest, TablePiecesAreBuiltBetweenFramesWhereTheWindowIncubates) {
  auto screen = renderMarkdown(QString());
  ASSERT_TRUE(screen->isReady());
  screen->engine()->setIncubationController(screen->window()->incubationController());
  QQuickItem* view = screen->item("view");
  constexpr int kRows = 3 * kMaxTablePieceRows;
  view->setProperty("text", QStringLiteral("表前\n\n") + numberedTable(4, kRows) + QStringLiteral("\n表后"));
  const qsizetype cells = 4 * (kRows + 1);
  EXPECT_LT(screen->findAll("markdownTableCell").size(), cells) << "built in the turn the text came";

  // The rest is incubated here rather than a slice a frame: at a frame's pace a loaded machine takes long.
  QQmlIncubationController* incubation = screen->engine()->incubationController();
  ASSERT_TRUE(testing::waitUntil([&] {
    incubation->incubateFor(50);
    return screen->findAll("markdownTableCell").size() == cells;
  }));
  ASSERT_TRUE(screen->waitForFrame());
  double bottom = 0;
  for (QObject* o : screen->findAll("markdownBlock")) {
    auto* block = qobject_cast<QQuickItem*>(o);
    bottom = std::max(bottom, block->y() + block->height());
  }
  EXPECT_DOUBLE_EQ(view->height(), bottom);
  EXPECT_TRUE(shownCellTexts(*screen).contains(QStringLiteral("第1行4")));
  screen->save("markdown", "table_pieces_incubated");
}

// In a view that gives its window (a reply in the timeline), where the window incubates objects between frames, the
// blocks the window reaches are built a few at a time instead of all in one turn, and each text is announced to the
// selection once it is built.
TEST(MarkdownViewRenderTest, TheBlocksOfAWindowedViewAreBuiltBetweenFramesAndAnnouncedOnceBuilt) {
  auto screen =
      RenderedScreen::loadQml(kWindowedPage, {.size = {720, 500}, .properties = {{"markdown", QString()}}});
  ASSERT_TRUE(screen->isReady());
  screen->engine()->setIncubationController(screen->window()->incubationController());
  QQuickItem* view = screen->item("view");
  QSignalSpy announced(view, SIGNAL(selectableItemChanged(QQuickItem*,int)));
  ASSERT_TRUE(announced.isValid());
  QString text;
  for (int i = 1; i <= 80; ++i) text += QStringLiteral("第 %1 段：违约金 $v_{%1} = r d$ 元，逾期按日计算。\n\n").arg(i);
  screen->root()->setProperty("markdown", text);
  auto* document = qobject_cast<MarkdownDocument*>(view->property("document").value<QObject*>());
  const int rows = document->blocks()->rowCount();
  ASSERT_GT(rows, 10);
  EXPECT_LT(screen->findAll("markdownText").size(), rows) << "built in the turn the text came";

  ASSERT_TRUE(testing::waitUntil([&] { return screen->findAll("markdownText").size() == document->blocks()->rowCount(); }))
      << screen->findAll("markdownText").size() << " built of " << document->blocks()->rowCount();
  EXPECT_GE(announced.size(), document->blocks()->rowCount());
  ASSERT_TRUE(screen->waitForFrame());
  EXPECT_DOUBLE_EQ(view->height(), document->blocks()->contentHeight());
  screen->save("markdown", "windowed_blocks_incubated");
}

// Rows the window leaves while their blocks are still being built (a jump, a list that settles at its end) are
// dropped with what was being built for them: nothing is left to finish for a row that is gone, and nothing is
// said about it.
TEST(MarkdownViewRenderTest, BlocksTheWindowLeavesWhileTheyAreBuiltAreDroppedQuietly) {
  QString paragraphs;
  for (int i = 1; i <= 400; ++i) paragraphs += QStringLiteral("第 %1 段：付款期限应当明确约定，逾期按日计算违约金。\n\n").arg(i);
  // Each table piece built row by row and cell by cell, some of its cells made when the window leaves it.
  QString table = QStringLiteral("| 序号 | 条款 | 建议 |\n| --- | --- | --- |\n");
  for (int i = 1; i <= 2000; ++i) table += QStringLiteral("| %1 | 第 %1 条 | 明确**期限** |\n").arg(i);
  const struct {
    const char* name;
    QString text;
    const char* built;  // the items a built block has
    QString last;       // what the end shows
  } cases[] = {
      {"paragraphs", paragraphs, "markdownText", QStringLiteral("第 400 段")},
      {"table", table, "markdownTable", QStringLiteral("第 2000 条")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto screen = RenderedScreen::loadQml(kWindowedPage, {.size = {720, 500}, .properties = {{"markdown", c.text}}});
    ASSERT_TRUE(screen->isReady());
    screen->engine()->setIncubationController(screen->window()->incubationController());
    QObject* page = screen->root();
    auto* document = qobject_cast<MarkdownDocument*>(screen->item("view")->property("document").value<QObject*>());
    QQmlIncubationController* incubation = screen->engine()->incubationController();
    testing::WarningCapture warnings({QtWarningMsg, QtInfoMsg});
    // Three jumps, each before the blocks of the one before are built, part of them made.
    for (const double fraction : {0.5, 0.25, 1.0}) {
      page->setProperty("contentY", fraction * (page->property("contentHeight").toDouble() - 500));
      QCoreApplication::processEvents();
      incubation->incubateFor(2);
    }
    ASSERT_TRUE(testing::waitUntil([&] {
      incubation->incubateFor(50);
      return screen->findAll(QString::fromLatin1(c.built)).size() == document->blocks()->rowCount();
    }));
    ASSERT_TRUE(screen->waitForFrame());
    EXPECT_EQ(warnings.lines, QStringList());
    const QStringList texts = [&] {
      QStringList out;
      for (const char* name : {"markdownText", "markdownTableCell"}) {
        for (QObject* item : screen->findAll(QString::fromLatin1(name))) out << item->property("text").toString();
      }
      return out;
    }();
    EXPECT_TRUE(texts.join(QString()).contains(c.last)) << "the end is what is built";
  }
}

// A block drawn shorter than it was estimated may no longer reach the window once it is built: it goes in the
// turn that measured it, and what it does when it is built finds nothing gone missing under it.
TEST(MarkdownViewRenderTest, ABlockThatLeavesTheWindowOnceMeasuredGoesWithoutAWord) {
  const QString clause = QStringLiteral("The lessee shall pay the rent in full on the first day of each month. ");
  QString text = clause.repeated(14) + QStringLiteral("\n\n");
  for (int i = 1; i <= 120; ++i) text += QStringLiteral("第 %1 段：逾期按日计算违约金。\n\n").arg(i);
  auto screen = RenderedScreen::loadQml(kWindowedPage, {.size = {720, 500}, .properties = {{"markdown", text}}});
  ASSERT_TRUE(screen->isReady());
  screen->engine()->setIncubationController(screen->window()->incubationController());
  QObject* page = screen->root();
  QQuickItem* view = screen->item("view");
  auto* blocks = qobject_cast<MarkdownDocument*>(view->property("document").value<QObject*>())->blocks();
  // Each step waits until every block the window reaches is built and measured, and nothing moves any more.
  ASSERT_TRUE(screen->waitForRest());
  ASSERT_TRUE(blocks->measured(0));
  const double drawn = blocks->heightOf(0);
  // Away from the first block, then narrower: the first block, without a row, is estimated again, and Latin text
  // is estimated wider than it is drawn.
  page->setProperty("contentY", page->property("contentHeight").toDouble() - 500);
  ASSERT_TRUE(screen->waitForRest());
  ASSERT_LT(blocks->rowOfItem(0), 0);
  view->setWidth(560);
  ASSERT_TRUE(screen->waitForRest());
  const double estimated = blocks->heightOf(0);
  ASSERT_GT(estimated, drawn + 20) << "drawn " << drawn << ", estimated " << estimated;
  // Back where the window's top falls inside the first block's estimate, below where it will be drawn to.
  page->setProperty("contentY", 16 + 500 + (drawn + estimated) / 2);
  ASSERT_TRUE(screen->waitForRest());
  EXPECT_TRUE(blocks->measured(0));
  EXPECT_LT(blocks->rowOfItem(0), 0) << "measured, it no longer reaches the window";
  EXPECT_EQ(screen->qmlWarnings().size(), 0) << screen->qmlWarnings().value(0).toString().toStdString();
}

// A local web server that counts the requests it gets and answers each with a small picture.
class CountingImageServer {
 public:
  CountingImageServer() {
    QImage image(40, 24, QImage::Format_RGB32);
    image.fill(QColor(0x2E, 0x6D, 0xB4));
    QBuffer buffer(&png_);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    server_.listen(QHostAddress::LocalHost);
    QObject::connect(&server_, &QTcpServer::newConnection, [this] {
      while (QTcpSocket* socket = server_.nextPendingConnection()) {
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
          if (!socket->readAll().contains("\r\n\r\n")) return;
          ++requests_;
          socket->write("HTTP/1.0 200 OK\r\nContent-Type: image/png\r\nContent-Length: " +
                        QByteArray::number(png_.size()) + "\r\nConnection: close\r\n\r\n" + png_);
          socket->disconnectFromHost();
        });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
      }
    });
  }
  QString address(const QString& path) const {
    return QStringLiteral("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path);
  }
  int requests() const { return requests_; }

 private:
  QTcpServer server_;
  QByteArray png_;
  int requests_ = 0;
};

// The pixels of the test picture's blue inside `item`'s box on the grabbed window.
int countPicturePixels(const QImage& shot, const QQuickItem* item) {
  if (item == nullptr) return 0;
  const QRectF box = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
  const qreal scale = qreal(shot.width()) / item->window()->width();
  int count = 0;
  for (int y = int(box.top() * scale); y < int(box.bottom() * scale) && y < shot.height(); ++y) {
    for (int x = int(box.left() * scale); x < int(box.right() * scale) && x < shot.width(); ++x) {
      if (QColor(shot.pixel(x, y)) == QColor(0x2E, 0x6D, 0xB4)) ++count;
    }
  }
  return count;
}

TEST(MarkdownViewRenderTest, AWebPictureIsFetchedOnlyWhenTheUserTapsIt) {
  CountingImageServer server;
  const QString address = server.address(QStringLiteral("/p.png?d=对话内容"));
  auto screen = renderMarkdown(QStringLiteral("![示意图](%1)\n\n其后的文字").arg(address), {720, 160});
  ASSERT_TRUE(screen->isReady());
  QQuickItem* text = screen->item("markdownText");
  ASSERT_NE(text, nullptr);
  const QString shown = text->property("text").toString();
  EXPECT_FALSE(shown.contains(QStringLiteral("<img"))) << shown.toStdString();
  ASSERT_TRUE(screen->waitForRest());
  testing::processEvents();
  EXPECT_EQ(server.requests(), 0);
  screen->save("markdown", "web_picture_placeholder");

  // A tap on the placeholder, as the user does it: the picture is fetched once and drawn in its place.
  QTest::mouseClick(screen->window(), Qt::LeftButton, {}, text->mapToScene(QPointF(30, 10)).toPoint());
  ASSERT_TRUE(testing::waitUntil([&] { return server.requests() >= 1; }, std::chrono::seconds(10)));
  ASSERT_TRUE(testing::waitUntil([&] { return text->property("text").toString().contains(QStringLiteral("<img")); },
                                 std::chrono::seconds(10)));
  EXPECT_FALSE(text->property("text").toString().contains(address.toHtmlEscaped()));  // never fetched by the text
  ASSERT_TRUE(screen->waitForRest());
  testing::processEvents();
  EXPECT_EQ(server.requests(), 1);
  EXPECT_GE(countPicturePixels(screen->grab(), text), 40 * 24 * 9 / 10);
  screen->save("markdown", "web_picture_loaded");

  // Another text showing the same address shows the picture it already has, and asks for nothing.
  auto again = renderMarkdown(QStringLiteral("![示意图](%1)").arg(address), {720, 80});
  ASSERT_TRUE(again->isReady());
  ASSERT_TRUE(again->waitForFrame());
  testing::processEvents();
  EXPECT_GE(countPicturePixels(again->grab(), again->item("markdownText")), 40 * 24 * 9 / 10);
  EXPECT_EQ(server.requests(), 1);
}

// A selection reads a reply's shown text (markdownShownText) at the offsets its text items register
// (selectableItems): once a picture has arrived in place of its placeholder, both hold it as one character.
TEST(MarkdownViewRenderTest, AnArrivedWebPictureKeepsTheTextItemsAndTheShownTextInStep) {
  CountingImageServer server;
  const QString address = server.address(QStringLiteral("/step.png"));
  const QString markdown = QStringLiteral("开头一段\n\n见 ![示意图](%1) 其后的文字\n\n末尾一段").arg(address);
  auto screen = renderMarkdown(markdown, {720, 240});
  ASSERT_TRUE(screen->isReady());
  QObject* view = screen->find("view");
  auto* document = qobject_cast<MarkdownDocument*>(view->property("document").value<QObject*>());
  ASSERT_NE(document, nullptr);
  QSignalSpy shownChanged(document, &MarkdownDocument::shownTextChanged);
  ASSERT_TRUE(document->loadImageOf(markdownImagePlaceholderLink(address)));
  ASSERT_TRUE(testing::waitUntil([&] { return shownChanged.count() > 0; }, std::chrono::seconds(10)));
  ASSERT_TRUE(screen->waitForFrame());

  const QString shown = markdownShownText(markdown);
  EXPECT_EQ(shown, QStringLiteral("开头一段\n见 \uFFFC 其后的文字\n末尾一段"));
  QVariant result;
  ASSERT_TRUE(QMetaObject::invokeMethod(view, "selectableItems", Q_RETURN_ARG(QVariant, result)));
  const QJSValue items = result.value<QJSValue>();
  ASSERT_EQ(items.property("length").toInt(), 3);
  for (int i = 0; i < 3; ++i) {
    QObject* item = items.property(i).property("item").toQObject();
    const int start = items.property(i).property("start").toInt();
    ASSERT_NE(item, nullptr);
    QString itemText;
    ASSERT_TRUE(QMetaObject::invokeMethod(item, "getText", Q_RETURN_ARG(QString, itemText), Q_ARG(int, 0),
                                          Q_ARG(int, item->property("length").toInt())));
    EXPECT_EQ(itemText, shown.mid(start, itemText.size())) << i;
  }
  EXPECT_EQ(server.requests(), 1);
}

// The lines a text item lays its text out in, as the texts they hold.
QStringList linesOf(QQuickItem* edit) {
  const auto rectangleAt = [edit](int position) {
    QRectF rectangle;
    QMetaObject::invokeMethod(edit, "positionToRectangle", Q_RETURN_ARG(QRectF, rectangle), Q_ARG(int, position));
    return rectangle;
  };
  const auto textOf = [edit](int from, int to) {
    QString text;
    QMetaObject::invokeMethod(edit, "getText", Q_RETURN_ARG(QString, text), Q_ARG(int, from), Q_ARG(int, to));
    return text;
  };
  QStringList lines;
  const int length = edit->property("length").toInt();
  int start = 0;
  qreal top = rectangleAt(0).y();
  for (int position = 1; position <= length; ++position) {
    const qreal y = rectangleAt(position).y();
    if (y <= top + 1) continue;
    lines << textOf(start, position);
    start = position;
    top = y;
  }
  lines << textOf(start, length);
  return lines;
}

// A paragraph too long for one text item is drawn in pieces whose lines are the lines one item would draw it in:
// each piece starts where a line of the whole paragraph starts, so no line ends before its text does, whatever the
// paragraph holds where two pieces meet (words, a line without a space, line breaks, markup, Chinese).
TEST(MarkdownViewRenderTest, ALongParagraphInPiecesHasTheLinesOfOneText) {
  const auto repeated = [](const QString& unit, qsizetype length) { return unit.repeated(length / unit.size() + 1).left(length); };
  QString lines;
  // Lines of a few hundred characters each, so that a piece's end falls a few words into one of them.
  for (int i = 0; lines.size() < 9000; ++i) {
    lines += QStringLiteral("Clause %1: the lessee shall pay the rent in full on the first day of each month, and the lessor "
                            "shall keep the premises in repair at its own cost throughout the term")
                 .arg(i, 5, 10, QLatin1Char('0')) + QStringLiteral("\n");
  }
  const struct {
    const char* name;
    QString markdown;
  } cases[] = {
      {"words", repeated(QStringLiteral("The lessee shall pay the agreed rent on time and in full; "), 9000)},
      {"one_word", repeated(QStringLiteral("abcdefghijklmnopqrstuvwxyz0123456789"), 9000)},
      {"lines", lines.trimmed()},
      {"markup", repeated(QStringLiteral("The **lessee** shall pay `rent` on time, see [the clause](https://law.example/7). "), 16000)},
      {"chinese", repeated(QStringLiteral("承租人应当按照合同约定的期限和方式足额支付租金逾期支付的出租人有权要求其支付违约金并解除合同"), 9000)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto screen = RenderedScreen::loadQml(R"qml(
      import QtQuick
      import Dorvane
      Flickable {
        objectName: "page"
        property alias markdown: view.text
        property alias reference: reference.text
        contentHeight: view.height + 32
        Rectangle { width: 720; height: view.height + 32; color: "white" }
        MarkdownView { id: view; objectName: "view"; x: 20; y: 16; width: 680 }
        // The whole paragraph in one text item, as a piece's text item draws it.
        TextEdit {
          id: reference
          objectName: "reference"
          visible: false
          width: 680
          readOnly: true
          textFormat: TextEdit.RichText
          wrapMode: TextEdit.Wrap
          font.family: "Noto Sans CJK SC"
          font.pixelSize: 14
        }
      }
    )qml", {.size = {720, 700}, .properties = {{"markdown", c.markdown}}});
    ASSERT_TRUE(screen->isReady());
    auto* document = qobject_cast<MarkdownDocument*>(screen->property("view", "document").value<QObject*>());
    MarkdownBlocksModel* blocks = document->blocks();
    ASSERT_GE(blocks->blockCount(), 3);
    // The rich text of the whole paragraph, as the pieces' items get theirs.
    InlineContent whole;
    for (const MarkdownBlock& block : blocks->blocks()) whole = joinInline(whole, block.content);
    const QString first = blocks->data(blocks->index(0), MarkdownBlocksModel::TextRole).toString();
    const QString wrapper = first.left(first.indexOf(u'>') + 1);
    screen->root()->setProperty("reference", wrapper + blocks->richText(whole, 14) + QStringLiteral("</div>"));
    ASSERT_TRUE(screen->waitForRest());
    // A line's text as drawn: a line break ending it is drawn by where the next line starts.
    const auto drawn = [](QStringList lines) {
      for (QString& line : lines) {
        while (!line.isEmpty() && line.back().isSpace()) line.chop(1);
      }
      return lines;
    };
    QStringList pieceLines;
    QString shown;
    for (int row = 0; row < blocks->rowCount(); ++row) {
      shown += blocks->data(blocks->index(row), MarkdownBlocksModel::PlainTextRole).toString();
    }
    for (QObject* text : screen->findAll("markdownText")) pieceLines << drawn(linesOf(qobject_cast<QQuickItem*>(text)));
    EXPECT_EQ(shown, markdownShownText(c.markdown)) << "the pieces hold the text received";
    const QStringList referenceLines = drawn(linesOf(screen->item("reference")));
    ASSERT_EQ(pieceLines.size(), referenceLines.size());
    for (qsizetype i = 0; i < pieceLines.size(); ++i) EXPECT_EQ(pieceLines[i], referenceLines[i]) << "line " << i;
    screen->root()->setProperty("contentY", blocks->topOf(1) - 200);
    ASSERT_TRUE(screen->waitForFrame());
    screen->save("markdown", QStringLiteral("long_paragraph_pieces_meet_%1").arg(QLatin1String(c.name)));
  }
}

// A long paragraph of words is cut into pieces where a line may end: no word is split over two text items.
TEST(MarkdownViewRenderTest, ALongParagraphOfWordsIsCutBetweenWords) {
  QString paragraph;
  for (int i = 0; paragraph.size() < 2 * kMaxPieceLength; ++i) {
    paragraph += QStringLiteral("The lessee shall pay the agreed rent number %1 on time and in full. ").arg(i);
  }
  paragraph = paragraph.trimmed();
  auto screen = renderScrolled(paragraph, 0.5);
  ASSERT_TRUE(screen->isReady());
  const QList<QObject*> texts = screen->findAll("markdownText");
  ASSERT_EQ(texts.size(), 3);
  auto* document = qobject_cast<MarkdownDocument*>(screen->property("view", "document").value<QObject*>());
  const MarkdownBlockList& pieces = document->blocks()->blocks();
  QString joined;
  for (size_t i = 0; i < pieces.size(); ++i) {
    const QString& plain = pieces[i].content.plain;
    EXPECT_LE(plain.size(), kMaxPieceLength);
    if (i + 1 < pieces.size()) {
      // It ends a sentence, so the next piece's new line reads as the paragraph going on.
      EXPECT_TRUE(plain.endsWith(QStringLiteral(". "))) << plain.right(20).toStdString();
    }
    if (i > 0) {
      EXPECT_TRUE(plain.at(0).isLetterOrNumber()) << plain.left(20).toStdString();
    }
    joined += plain;
  }
  EXPECT_EQ(joined, paragraph);
  screen->save("markdown", "long_paragraph_cut_middle");
}

// A long Chinese paragraph's pieces end where its sentences end, not in the middle of one.
TEST(MarkdownViewRenderTest, ALongChineseParagraphIsCutWhereASentenceEnds) {
  QString paragraph;
  for (int i = 0; paragraph.size() < 2 * kMaxPieceLength; ++i) {
    paragraph += QStringLiteral("承租人应当按照合同第%1条约定的期限和方式足额支付租金，逾期支付的，出租人有权要求其支付违约金并解除合同。").arg(i);
  }
  auto screen = renderScrolled(paragraph, 0.5);
  ASSERT_TRUE(screen->isReady());
  auto* document = qobject_cast<MarkdownDocument*>(screen->property("view", "document").value<QObject*>());
  const MarkdownBlockList& pieces = document->blocks()->blocks();
  ASSERT_EQ(pieces.size(), 3u);
  for (size_t i = 0; i + 1 < pieces.size(); ++i) {
    EXPECT_TRUE(pieces[i].content.plain.endsWith(u'。')) << pieces[i].content.plain.right(20).toStdString();
    EXPECT_TRUE(pieces[i + 1].content.plain.startsWith(QStringLiteral("承租人"))) << i;
  }
  screen->save("markdown", "long_chinese_paragraph_cut_middle");
}

}  // namespace
}  // namespace dorvane
