#include <QQuickItem>
#include <gtest/gtest.h>

#include "conversation/chat_entries_model.h"
#include "testing/qt_printers.h"
#include "testing/rendered_screen.h"
#include "testing/task_runner.h"
#include "timeline/timeline_test_entries.h"

namespace dorvane {
namespace {

using testing::RenderedScreen;
using namespace timeline_testing;

constexpr std::chrono::seconds kTypesetBound{90};


// A reply with inline and display formulas, typeset by MathJax, and one formula TeX rejects, which keeps its
// source in the inline-code style.
TEST(TimelineMathRenderTest, RepliesWithTypesetAndRejectedFormulas) {
  ChatEntriesModel model;
  model.setEntries(ChatEntryList(std::vector<ChatEntryPtr>{
      user("u1", QStringLiteral("违约金怎么算？")),
      reply("r1", QStringLiteral("设损失为 $L$，约定违约金为 $P = \\frac{3}{10} \\cdot L^2$，上限是 $\\alpha$ 倍：\n\n"
                                 "$$\\sum_{i=1}^{n} \\frac{P_i}{(1+r)^i} \\le 1.3 L$$\n\n"
                                 "无法排版的公式 $\\frac{a$ 显示原文。"),
            false, {.conversationId = QStringLiteral("conv-1")}),
  }));
  auto screen = RenderedScreen::loadQml(R"qml(
    import QtQuick
    import Dorvane
    Rectangle {
      color: "white"
      ChatTimelineView { anchors.fill: parent; entries: entriesModel }
    }
  )qml", {.size = {720, 520}, .contextObjects = {{"entriesModel", &model}}});
  ASSERT_TRUE(screen->isReady());
  ASSERT_TRUE(testing::waitUntil(
      [&] {
        const QList<QObject*> formulas = screen->findAll("markdownMathFormula");
        if (formulas.size() != 1 || formulas[0]->property("status").toString() != u"typeset") return false;
        return screen->text("markdownText").count(QStringLiteral("<img")) == 3;
      },
      kTypesetBound));
  // The rejected formula keeps its source in the inline-code style; the others became pictures.
  const QList<QObject*> texts = screen->findAll("markdownText");
  ASSERT_EQ(texts.size(), 2);
  EXPECT_TRUE(texts.last()->property("text").toString().contains(QStringLiteral("$\\frac{a$")));
  EXPECT_FALSE(texts.last()->property("text").toString().contains(QStringLiteral("<img")));
  ASSERT_TRUE(screen->waitForFrame());
  screen->save("timeline", "reply_math");
}

}  // namespace
}  // namespace dorvane
