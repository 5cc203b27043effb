#include <QImage>
#include <QQuickItem>
#include <QScopeGuard>
#include <QQuickWindow>
#include <QTest>
#include <gtest/gtest.h>

#include "markdown/markdown_blocks_model.h"
#include "markdown/markdown_document.h"
#include "markdown/math_typesetter.h"
#include "testing/qt_printers.h"
#include "testing/rendered_screen.h"
#include "testing/task_runner.h"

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
  screen->save("markdown", "search_marks");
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

}  // namespace
}  // namespace dorvane
