// The skill detail dialog over a window: heading, description, chips and a body with a table and a copyable code
// block.
#include <QClipboard>
#include <QGuiApplication>
#include <QQuickItem>

#include <gtest/gtest.h>

#include "testing/rendered_screen.h"

namespace dorvane {
namespace {

using namespace Qt::StringLiterals;
using testing::RenderedScreen;

// A minimal host page: openDialog() passes the data property to show(), and closedCount lets the
// test see the closed signal from C++.
constexpr char kDialogPage[] = R"(
import QtQuick
import Dorvane
Rectangle {
    color: "#F5F6F8"
    property var data
    property int closedCount: 0
    SkillDetailDialog {
        id: skillDialog
        onClosed: closedCount += 1
    }
    function openDialog() { skillDialog.show(data) }
}
)";

// The two blank lines before the closing code fence are needed by the clipboard check, and the
// front matter supplies the values the caller leaves empty.
const QString kMarkdown = uR"(---
name: 合同审查
description: 审查合同条款并给出修改建议
source: marketplace
version: 1.2.0
---

## 使用方法

按下表选择审查范围：

| 范围 | 说明 |
| --- | --- |
| 全文 | 逐条审查全部条款 |
| 重点 | 只看付款与违约条款 |

```python
def review(text):
    return text.strip()


```

> 审查结果仅供参考。
)"_s;

TEST(SkillDetailDialogRenderTest, ShowsFallbacksTableAndCopiesCodeWithoutTrailingBlankLines) {
  // Name and description are empty and source is blank, so these three must come from the front
  // matter. The version is given as 2.0.0 and must win over the markdown's 1.2.0.
  const QVariantMap data{{u"key"_s, u"contract-review"_s}, {u"name"_s, u""_s},         {u"description"_s, u""_s},
                         {u"markdown"_s, kMarkdown},       {u"source"_s, u"  "_s}, {u"version"_s, u"2.0.0"_s}};
  auto screen = RenderedScreen::loadQml(kDialogPage, {.size = {900, 820}, .properties = {{u"data"_s, data}}});
  ASSERT_TRUE(screen->isReady());
  QMetaObject::invokeMethod(screen->root(), "openDialog");
  screen->waitForFrame();
  screen->waitForMarkdown();
  screen->waitForFrame();
  EXPECT_EQ(screen->text(u"skillDetailDialogTitle"_s), u"合同审查 Skill"_s);
  EXPECT_EQ(screen->text(u"skillDetailDialogDescription"_s), u"审查合同条款并给出修改建议"_s);
  EXPECT_EQ(screen->property(u"skillDetailDialogSource"_s, "text").toString(), u"marketplace"_s);
  EXPECT_EQ(screen->property(u"skillDetailDialogVersion"_s, "text").toString(), u"2.0.0"_s) << "the given version";
  EXPECT_EQ(screen->text(u"markdownCodeLabel"_s), u"code"_s) << "the caption ignores the language";
  EXPECT_EQ(screen->text(u"markdownCodeCopyLabel"_s), u"复制"_s);
  QQuickItem* dialogBody = screen->item(u"skillDetailDialogBody"_s);
  ASSERT_NE(dialogBody, nullptr);
  // The window is 900 wide, so this shows that the body is limited and does not simply fill it.
  EXPECT_LE(dialogBody->width(), 740);
  screen->save(u"skills"_s, u"skill_detail_dialog"_s);

  screen->click(u"markdownCodeCopy"_s);
  // The trailing blank lines are gone, while the indentation inside the code is kept.
  EXPECT_EQ(QGuiApplication::clipboard()->text(), u"def review(text):\n    return text.strip()"_s);

  screen->click(u"skillDetailDialogClose"_s);
  screen->waitForFrame();
  EXPECT_EQ(screen->root()->property("closedCount").toInt(), 1);
}

TEST(SkillDetailDialogRenderTest, WithoutNameOrBodyShowsKeyAndPlaceholder) {
  // The keys left out read as empty texts, and the markdown holds nothing but white space. The
  // title therefore falls through to the key, the description is hidden, and the body becomes the
  // placeholder.
  const QVariantMap data{{u"key"_s, u"plain-skill"_s}, {u"markdown"_s, u"   \n"_s}};
  auto screen = RenderedScreen::loadQml(kDialogPage, {.size = {900, 600}, .properties = {{u"data"_s, data}}});
  ASSERT_TRUE(screen->isReady());
  QMetaObject::invokeMethod(screen->root(), "openDialog");
  screen->waitForFrame();
  screen->waitForMarkdown();
  screen->waitForFrame();
  EXPECT_EQ(screen->text(u"skillDetailDialogTitle"_s), u"plain-skill Skill"_s);
  EXPECT_FALSE(screen->property(u"skillDetailDialogDescription"_s, "visible").toBool());
  EXPECT_EQ(screen->property(u"skillDetailDialogMarkdown"_s, "text").toString(), u"暂无技能详情。"_s);
  screen->save(u"skills"_s, u"skill_detail_dialog_empty"_s);
}

}  // namespace
}  // namespace dorvane
