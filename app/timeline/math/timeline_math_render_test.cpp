#include <algorithm>

#include <QQuickItem>
#include <gtest/gtest.h>

#include "common/fake_clipboard.h"
#include "common/frame_scheduler.h"
#include "timeline/chat_timeline_controllers.h"
#include "timeline/chat_timeline_model.h"
#include "timeline/flickable_scroll_port.h"
#include "testing/qt_printers.h"
#include "testing/rendered_screen.h"
#include "testing/task_runner.h"
#include "testing/virtual_clock.h"
#include "timeline/timeline_test_entries.h"

namespace dorvane {
namespace {

using testing::RenderedScreen;
using namespace timeline_testing;
using namespace std::chrono_literals;

constexpr std::chrono::seconds kTypesetBound{90};


// A reply with inline and display formulas, typeset by MathJax, and one formula TeX rejects, which keeps its
// source in the inline-code style.
TEST(TimelineMathRenderTest, RepliesWithTypesetAndRejectedFormulas) {
  ChatTimelineModel model;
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
      ChatTimelineView { anchors.fill: parent; timelineModel: entriesModel }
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

// A conversation opened from the history goes to its end before its formulas are typeset; each one typeset makes
// its block taller than it was estimated, after the list's tries to reach the end are over. The list rests at the
// end, with the last formula in view.
TEST(TimelineMathRenderTest, AReplyOpenedAtItsEndStaysThereWhileItsFormulasAreTypeset) {
  QString text;
  for (int i = 1; i <= 40; ++i) {
    text += QStringLiteral("第 %1 项：\n\n$$\\sum_{k=1}^{%1} \\frac{k^2}{%1 + k} = \\frac{S_{%1}}{\\sqrt{%1}}$$\n\n").arg(i);
  }
  ChatTimelineModel model;
  const ChatEntryList entries(std::vector<ChatEntryPtr>{user("u1", QStringLiteral("逐项计算")), reply("r1", text)});
  auto screen = RenderedScreen::loadQml(R"qml(
    import QtQuick
    import Dorvane
    ChatTimelineView { timelineModel: entriesModel }
  )qml", {.size = {720, 520}, .contextObjects = {{"entriesModel", &model}}});
  ASSERT_TRUE(screen->isReady());
  WindowFrameScheduler frames(screen->window());
  testing::VirtualClock clock;
  FakeClipboard clipboard;
  ChatTimelineControllers controllers(
      {.isShown = [] { return true; }, .isActive = [] { return true; }, .redraw = {}, .selectableTexts = {}}, frames,
      clock, clipboard);
  screen->root()->setProperty("controllers", QVariant::fromValue<QObject*>(&controllers));
  model.setEntries(entries);
  ChatSessionState state;
  state.entries = entries;
  controllers.sync(state);
  // The follower's tries, in the first frames; then the formulas come in their own time.
  for (int i = 0; i < 8; ++i) {
    ASSERT_TRUE(screen->waitForFrame());
    clock.advance(100ms);
  }
  const auto typeset = [&] {
    const QList<QObject*> formulas = screen->findAll("markdownMathFormula");
    return !formulas.isEmpty() && std::all_of(formulas.begin(), formulas.end(), [](QObject* formula) {
      return formula->property("status").toString() == u"typeset";
    });
  };
  ASSERT_TRUE(testing::waitUntil([&] { return screen->waitForFrame() && typeset(); }, kTypesetBound));
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(screen->waitForFrame());
  FlickableScrollPort& port = controllers.scrollPort();
  EXPECT_NEAR(port.offset(), port.maxExtent(), 1);
  const QList<QObject*> texts = screen->findAll("markdownText");
  ASSERT_FALSE(texts.isEmpty());
  EXPECT_TRUE(texts.last()->property("text").toString().contains(QStringLiteral("第 40 项")));
  screen->save("timeline", "reply_math_opened_at_end");
  screen.reset();  // before the controllers its views hold
}

}  // namespace
}  // namespace dorvane
