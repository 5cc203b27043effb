// The empty-case guide's rules: its texts follow whether cases exist, its button runs one creation at a time,
// and its busy flag is cleared only by a run of the guide still shown.
#include "chat/workspace/empty_case_guide.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include "chat/core/chat_holders.h"
#include "common/completion.h"
#include "navigation/navigation_state.h"
#include "testing/fake_event_tracker.h"
#include "testing/task_runner.h"
#include "testing/virtual_clock.h"

namespace dorvane {
namespace {

using namespace Qt::StringLiterals;

struct Guide {
  CaseHolders cases;
  NavigationState navigation;
  ChatHolders chat;
  testing::FakeEventTracker tracker;
  testing::VirtualClock clock;
  int formsShown = 0;
  Completion<std::optional<CaseDraft>> form;
  std::unique_ptr<EmptyCaseGuideController> guide;

  Guide() {
    navigation.setCurrentNavigation(NavigationItem::caseChat);
    guide = std::make_unique<EmptyCaseGuideController>(CaseCreationPorts{
        .cases = cases,
        .navigation = navigation,
        .chat = chat,
        .tracker = tracker,
        .clock = clock,
        .showCreateDialog = [this]() -> QCoro::Task<std::optional<CaseDraft>> {
          ++formsShown;
          // The copy is taken when the form opens. A test that assigns a new Completion to form
          // afterwards gives the next run its own answer, while the earlier run keeps waiting on
          // the old one.
          Completion<std::optional<CaseDraft>> answer = form;
          co_return co_await answer;
        },
        .createCase = [this](QString name, QStringList, QString folder) -> QCoro::Task<CaseInfo> {
          CaseInfo created{.id = u"case_7"_s, .name = name, .workspaceDir = folder};
          // The new case is published before it is returned, so the list already holds it when the
          // creation flow goes on to select it. This also refreshes the guide's texts in the
          // middle of the run.
          cases.setCases({created});
          co_return created;
        }});
  }
};

TEST(EmptyCaseGuideTest, TheTextsFollowWhetherCasesExist) {
  Guide g;
  QSignalSpy changes(g.guide.get(), &EmptyCaseGuideController::hasCasesChanged);
  struct Step {
    QList<CaseInfo> cases;
    QString explanation;
    QString button;
  };
  const Step steps[] = {
      {{}, u"案件用于绑定本地工作目录，案件下的所有对话与产出会自动归档到工作目录中。"_s, u"新建第一个案件"_s},
      {{CaseInfo{.id = u"case_1"_s, .name = u"甲"_s}},
       u"请从左侧案件列表中选择一个案件开始对话，或新建一个新案件。"_s, u"新建案件"_s},
      {{}, u"案件用于绑定本地工作目录，案件下的所有对话与产出会自动归档到工作目录中。"_s, u"新建第一个案件"_s},
  };
  for (const Step& step : steps) {
    g.cases.setCases(step.cases);
    EXPECT_EQ(g.guide->explanation(), step.explanation);
    EXPECT_EQ(g.guide->buttonLabel(), step.button);
  }
  // Three steps give two signals: the first sets an empty list over an empty one, so
  // refreshHasCases returns early, and only the switches to one case and back to none emit.
  EXPECT_EQ(changes.count(), 2);
}

TEST(EmptyCaseGuideTest, AClosedFormTracksOnlyTheClickAndFreesTheButton) {
  Guide g;
  // The detached task runs at once up to its first real wait, the open form, which is why busy can
  // be checked on the next line without an event loop.
  g.guide->createCase();
  EXPECT_TRUE(g.guide->busy());
  g.guide->createCase();
  EXPECT_EQ(g.formsShown, 1) << "busy: a second press opens no second form";
  g.form.resolve(std::optional<CaseDraft>());
  EXPECT_FALSE(g.guide->busy());
  // The press itself is recorded, but closing the form adds no result event.
  ASSERT_EQ(g.tracker.events.size(), 1u);
  EXPECT_EQ(g.tracker.events[0].id, u"vellomir_case_add_click"_s);
}

TEST(EmptyCaseGuideTest, ACreatedCaseIsSelectedAndTheHiddenGuideIsFreshWhenShownAgain) {
  Guide g;
  g.guide->createCase();
  // Selecting the case hides the guide (the chat host reports it) before the run ends.
  QObject::connect(&g.cases, &CaseHolders::selectedCaseIdChanged, g.guide.get(), [&g] { g.guide->setShown(false); });
  // Resolving resumes the run inside this call: the case is created and selected, the connection
  // above hides the guide, and hiding clears the busy flag. The run's own check then finds the
  // guide hidden and does nothing.
  g.form.resolve(CaseDraft{.name = u"甲"_s, .folder = u"/w/甲"_s});
  EXPECT_EQ(g.cases.selectedCaseId(), std::optional<QString>(u"case_7"_s));
  EXPECT_EQ(g.navigation.currentNavigation(), NavigationItem::caseChat);
  EXPECT_EQ(g.chat.sessionKey(), u"__draft__"_s);
  EXPECT_TRUE(g.cases.expandedCaseIds().contains(u"case_7"_s));
  EXPECT_FALSE(g.guide->busy());
  const auto results = g.tracker.eventsNamed(u"vellomir_case_create_result"_s);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].properties.at("vellomir_is_success"), true);
  EXPECT_FALSE(results[0].properties.contains("vellomir_fail_reason"));
  g.guide->setShown(true);
  EXPECT_FALSE(g.guide->busy());
}

TEST(EmptyCaseGuideTest, ARunOfAHiddenGuideDoesNotFreeTheNextGuidesButton) {
  Guide g;
  g.guide->createCase();
  // Keeps a handle on the first run's answer, because g.form is replaced below.
  const Completion<std::optional<CaseDraft>> firstForm = g.form;
  g.guide->setShown(false);
  EXPECT_FALSE(g.guide->busy());
  // Hiding has already cleared the busy flag, so it is the shown check alone that turns this press
  // away.
  g.guide->createCase();
  EXPECT_EQ(g.formsShown, 1) << "a hidden guide has no button";
  g.guide->setShown(true);
  // Without a new Completion the second run would wait on the same answer as the first, and one
  // resolve would end both.
  g.form = Completion<std::optional<CaseDraft>>();
  g.guide->createCase();
  EXPECT_EQ(g.formsShown, 2);
  // The first run started with life 0 and the guide is now at 1, so its end leaves the flag to the
  // second run, which started at 1. The temporary copy is needed because firstForm is const; it
  // still reaches the same waiting run.
  Completion<std::optional<CaseDraft>>(firstForm).resolve(std::optional<CaseDraft>());
  EXPECT_TRUE(g.guide->busy()) << "the old run ends, the new one is still open";
  g.form.resolve(std::optional<CaseDraft>());
  EXPECT_FALSE(g.guide->busy());
}

}  // namespace
}  // namespace dorvane
