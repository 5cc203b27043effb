// The main screen's rules: the width rule, the recycling of automation conversations, the destination shown,
// the minimum-version check at start and the onboarding guide.
#include <gtest/gtest.h>

#include "account/membership/member_page_host.h"
#include "testing/main_screen_harness.h"
#include "testing/task_runner.h"

namespace dorvane {
namespace {

using namespace Qt::StringLiterals;
using testing::MainScreenHarness;

// ---- width rule ---------------------------------------------------------------------------------------------

struct WidthStep {
  // `value` is the window width in a `width` step; the other two kinds leave it at 0 and unread.
  enum Kind { width, userCollapse, userExpand } kind;
  double value = 0;
};

// The expected state after the last step. Both flags are needed because a sidebar hidden by the
// user and one hidden by the width rule are equally invisible; `collapsedBySystem` tells them
// apart and decides whether widening brings it back.
struct WidthCase {
  const char* name;
  std::vector<WidthStep> steps;
  bool visible;
  bool collapsedBySystem;
};

class WidthRuleTest : public ::testing::TestWithParam<WidthCase> {};

TEST_P(WidthRuleTest, SidebarFollowsTheWindowWidth) {
  MainScreenHarness h;
  h.make();
  for (const WidthStep& step : GetParam().steps) {
    switch (step.kind) {
      case WidthStep::width: h.screen().applyWindowWidth(step.value); break;
      case WidthStep::userCollapse: h.screen().collapseSidebarByUser(); break;
      // This is the same call TitleBarController::expandSidebar makes, so the step needs no title
      // bar.
      case WidthStep::userExpand: h.navigation.setSidebar(false, true); break;  // the title bar's expand button
    }
    // A width takes effect only at the next frame, so each step gets its own. Without it the
    // following step would act on a state the width had not reached yet.
    h.frames.presentFrame();
  }
  EXPECT_EQ(h.navigation.sidebarVisible(), GetParam().visible);
  EXPECT_EQ(h.navigation.sidebarCollapsedBySystem(), GetParam().collapsedBySystem);
}

// The limit is 920 and belongs to the wide side, while 919.5 is already narrow. In
// HiddenByTheUserStaysHidden the user's collapse leaves `collapsedBySystem` false, so going to 800
// and back to 1200 restores nothing. In ShownByTheUserWhileNarrowStaysWhileNarrow both 800 and 850
// are narrow; the second width crosses no limit and does not undo the user's expansion.
INSTANTIATE_TEST_SUITE_P(
    Cases, WidthRuleTest,
    ::testing::Values(
        WidthCase{"WideStartKeepsTheSidebar", {{WidthStep::width, 1440}}, true, false},
        WidthCase{"NarrowStartHidesIt", {{WidthStep::width, 800}}, false, true},
        WidthCase{"WideningBringsItBack", {{WidthStep::width, 800}, {WidthStep::width, 1000}}, true, false},
        WidthCase{"ExactlyTheLimitIsWide", {{WidthStep::width, 920}}, true, false},
        WidthCase{"JustBelowTheLimitIsNarrow", {{WidthStep::width, 919.5}}, false, true},
        WidthCase{"HiddenByTheUserStaysHidden",
                  {{WidthStep::width, 1200}, {WidthStep::userCollapse}, {WidthStep::width, 800}, {WidthStep::width, 1200}},
                  false, false},
        WidthCase{"ShownByTheUserWhileNarrowStaysWhileNarrow",
                  {{WidthStep::width, 800}, {WidthStep::userExpand}, {WidthStep::width, 850}}, true, false},
        WidthCase{"NarrowingAgainAfterWideningHidesAgain",
                  {{WidthStep::width, 800}, {WidthStep::width, 1000}, {WidthStep::width, 700}}, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WidthRule, WaitsForTheFrameAndStopsWithTheScreen) {
  MainScreenHarness h;
  h.make();
  h.screen().applyWindowWidth(800);
  EXPECT_TRUE(h.navigation.sidebarVisible()) << "nothing changes before the frame";
  // The width change is still waiting for its frame here. Removing the screen has to drop it, so
  // the frame presented afterwards leaves the sidebar as it was.
  h.removeScreen();
  h.frames.presentFrame();
  EXPECT_TRUE(h.navigation.sidebarVisible());
}

// The reason flag is written first, so a listener woken by the visibility signal already reads the
// matching `collapsedBySystem`. The log holds both signals in one list because two separate lists
// could not show their order.
TEST(WidthRule, WritesCollapsedBySystemBeforeVisibility) {
  MainScreenHarness h;
  h.make();
  QStringList writes;
  QObject::connect(&h.navigation, &NavigationState::sidebarCollapsedBySystemChanged,
                   [&](bool value) { writes << u"collapsed="_s + (value ? u"true"_s : u"false"_s); });
  QObject::connect(&h.navigation, &NavigationState::sidebarVisibleChanged,
                   [&](bool value) { writes << u"visible="_s + (value ? u"true"_s : u"false"_s); });
  // Narrowing to 800 gives the first two entries and widening to 1000 the last two; the flag leads
  // in both directions.
  h.screen().applyWindowWidth(800);
  h.frames.presentFrame();
  h.screen().applyWindowWidth(1000);
  h.frames.presentFrame();
  EXPECT_EQ(writes, (QStringList{u"collapsed=true"_s, u"visible=false"_s, u"collapsed=false"_s, u"visible=true"_s}));
}

// ---- recycling of automation conversations -------------------------------------------------------------------

struct RecycleCase {
  const char* name;
  NavigationItem from;
  NavigationItem to;
  QString key;
  bool ephemeral;  // the key is in the ephemeral set
  bool recycled;
};

class RecycleTest : public ::testing::TestWithParam<RecycleCase> {};

// Recycling takes three conditions: the old destination is a chat, the new one is not, and the key
// is in the ephemeral set. It then puts the draft key in place, removes the key from the set,
// emits one signal and reloads the history list once.
TEST_P(RecycleTest, LeavingTheChatClosesAnAutomationConversation) {
  const RecycleCase& c = GetParam();
  MainScreenHarness h;
  // Set before the screen exists, so the controller starts from this destination and the later
  // switch to `to` is the only move it sees.
  h.navigation.setCurrentNavigation(c.from);
  h.make();
  h.chat.setSessionKey(c.key);
  if (c.ephemeral) h.chat.setEphemeralTaskSessions({c.key, u"other"_s});
  // Counted before the move, so that list requests made during set-up do not enter the comparison
  // below.
  const int listed = h.engine.callsOf(u"sessionList"_s).size();
  int recycles = 0;
  QObject::connect(&h.chat, &ChatHolders::taskSessionsRecycled, [&recycles] { ++recycles; });
  h.navigation.setCurrentNavigation(c.to);
  EXPECT_EQ(h.chat.sessionKey(), c.key) << "nothing before the frame";
  h.frames.presentFrame();
  // The reload finishes asynchronously. For a case without recycling nothing is loading, and the
  // wait ends without a new request.
  testing::waitUntil([&] { return !h.history.chatHistorySessions().isLoading(); });
  EXPECT_EQ(h.chat.sessionKey(), c.recycled ? u"__draft__"_s : c.key);
  EXPECT_EQ(recycles, c.recycled ? 1 : 0);
  EXPECT_EQ(h.chat.ephemeralTaskSessions().contains(c.key), c.ephemeral && !c.recycled);
  EXPECT_EQ(h.engine.callsOf(u"sessionList"_s).size() - listed, c.recycled ? 1 : 0);
}

// ChatToCaseChatKeepsIt stays within the chat destinations, so its automation conversation
// survives. BetweenFeatureScreens has an ephemeral key too, but the move does not start from a
// chat. The last two cases leave the chat with a key outside the ephemeral set.
INSTANTIATE_TEST_SUITE_P(
    Cases, RecycleTest,
    ::testing::Values(
        RecycleCase{"ChatToSkills", NavigationItem::chat, NavigationItem::skillStore, u"run-1"_s, true, true},
        RecycleCase{"CaseChatToWeb", NavigationItem::caseChat, NavigationItem::legalSearch, u"run-1"_s, true, true},
        RecycleCase{"ChatToCaseChatKeepsIt", NavigationItem::chat, NavigationItem::caseChat, u"run-1"_s, true, false},
        RecycleCase{"BetweenFeatureScreens", NavigationItem::expert, NavigationItem::skillStore, u"run-1"_s, true,
                    false},
        RecycleCase{"OrdinaryConversation", NavigationItem::chat, NavigationItem::skillStore, u"s-1"_s, false, false},
        RecycleCase{"Draft", NavigationItem::chat, NavigationItem::skillStore, u"__draft__"_s, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- destinations ---------------------------------------------------------------------------------------------

TEST(Destinations, KeptIndexAndWebPages) {
  MainScreenHarness h;
  h.make();
  // Web destinations share index 0 with the chat workspace, so the index alone cannot tell them
  // apart; `webDestination` does. Feature screens count from 1: `tasks` is at position 5 among
  // them and gives 1 + 5 = 6.
  const struct {
    NavigationItem item;
    int kept;
    QString url;
  } cases[] = {
      {NavigationItem::chat, 0, {}},
      {NavigationItem::caseChat, 0, {}},
      {NavigationItem::legalConsultation, 0, u"https://web.example/ai-law"_s},
      {NavigationItem::similarCaseSearch, 0, u"https://web.example/ai-case"_s},
      {NavigationItem::legalSearch, 0, u"https://web.example/legal-home"_s},
      {NavigationItem::contractReview, 0, u"https://web.example/contract-review"_s},
      {NavigationItem::intelligentDocument, 0, u"https://web.example/intelligent-document"_s},
      {NavigationItem::expert, 1, {}},
      {NavigationItem::skillStore, 2, {}},
      {NavigationItem::pluginStore, 3, {}},
      {NavigationItem::appStore, 4, {}},
      {NavigationItem::workflow, 5, {}},
      {NavigationItem::tasks, 6, {}},
  };
  for (const auto& c : cases) {
    // No frame is presented, because these getters have to answer for the new destination as soon
    // as it is set.
    h.navigation.setCurrentNavigation(c.item);
    SCOPED_TRACE(static_cast<int>(c.item));
    EXPECT_EQ(h.screen().keptIndex(), c.kept);
    EXPECT_EQ(h.screen().webDestination(), !c.url.isEmpty());
    EXPECT_EQ(h.screen().webUrl(), c.url);
  }
}

// ---- minimum version at start -----------------------------------------------------------------------------------

struct MinimumCase {
  const char* name;
  const char* running;
  nlohmann::ordered_json data;
  bool forcedCheck;
};

class MinimumVersionTest : public ::testing::TestWithParam<MinimumCase> {};

TEST_P(MinimumVersionTest, ForcedCheckOnlyBelowTheMinimum) {
  const MinimumCase& c = GetParam();
  MainScreenHarness h(QString::fromUtf8(c.running));
  // The answer has to be in place before shown(), which starts the fetch that carries the minimum
  // version.
  h.backend.answerData(u"getUserInfo"_s, c.data);
  h.make();
  h.screen().shown();
  // Persisting the user info shows that the answer arrived; the notifier must be idle as well, so
  // that a check in progress is not counted halfway.
  testing::waitUntil([&] { return h.backend.count(u"persistUserInfoResponse"_s) == 1 && !h.notifier.isChecking(); });
  // The result is ignored on purpose. An expected check ends this wait early, while a case without
  // one uses up the 200 ms, which gives a wrongly started check time to appear before the count.
  testing::waitUntil([&] { return !h.updateService.checkedVersions.isEmpty(); }, std::chrono::milliseconds(200));
  EXPECT_EQ(h.updateService.checkedVersions.size(), c.forcedCheck ? 1 : 0);
  EXPECT_TRUE(h.tracker.exceptions.empty());
}

// The minimum is trimmed before it is compared, so " 1.2.0 " works and two spaces count as no
// minimum, like a missing or null member. A number is compared as a version: 2 is above 1.1.9 and
// forces the check, 1.2 is below 1.3.0 and does not.
INSTANTIATE_TEST_SUITE_P(
    Cases, MinimumVersionTest,
    ::testing::Values(
        MinimumCase{"OlderRunningVersion", "1.1.9", {{"vellomirMinClientVersion", "1.2.0"}}, true},
        MinimumCase{"SameVersion", "1.2.0", {{"vellomirMinClientVersion", "1.2.0"}}, false},
        MinimumCase{"NewerRunningVersion", "1.3.0", {{"vellomirMinClientVersion", " 1.2.0 "}}, false},
        MinimumCase{"MissingMember", "1.1.9", nlohmann::ordered_json::object(), false},
        MinimumCase{"EmptyMember", "1.1.9", {{"vellomirMinClientVersion", "  "}}, false},
        MinimumCase{"NumericMember", "1.1.9", {{"vellomirMinClientVersion", 2}}, true},
        MinimumCase{"NumericMemberBelowTheRunningVersion", "1.3.0", {{"vellomirMinClientVersion", 1.2}}, false},
        MinimumCase{"NullMember", "1.1.9", {{"vellomirMinClientVersion", nullptr}}, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MinimumVersion, AFailedFetchIsLoggedAndTracked) {
  MainScreenHarness h;
  h.backend.on(u"getUserInfo"_s, [](const auto&) -> nlohmann::ordered_json {
    throw testing::FakeTransportError("connection refused");
  });
  h.make();
  h.screen().shown();
  // ASSERT rather than EXPECT, since the next line reads element 0 and must not run on an empty
  // list.
  ASSERT_TRUE(testing::waitUntil([&] { return !h.tracker.exceptions.empty(); }));
  EXPECT_EQ(h.tracker.exceptions[0].type, u"强制更新检查失败");
  // A failed fetch gives no minimum to compare with, so it must not force a check.
  EXPECT_TRUE(h.updateService.checkedVersions.isEmpty());
}

// ---- knowledge index --------------------------------------------------------------------------------------------

TEST(KnowledgeIndex, FollowsTheSelectedCaseAfterTheFrame) {
  MainScreenHarness h;
  h.cases.setCases({CaseInfo{u"case_1"_s, u"张三诉李四"_s, u"/cases/zhang"_s, {}}});
  h.cases.setSelectedCaseId(u"case_1"_s);
  h.make();
  h.screen().shown();
  EXPECT_TRUE(h.workspaceSwitches.isEmpty()) << "after the first frame";
  h.frames.presentFrame();
  // No selection, an unknown id and an empty id all lead to no folder. The three follow one
  // another, so the list also shows that a changed selection switches again even when the folder
  // stays the same.
  const struct {
    std::optional<QString> selected;
    QString folder;
  } changes[] = {
      {std::nullopt, u"<none>"_s},
      {u"case_unknown"_s, u"<none>"_s},
      {u""_s, u"<none>"_s},
      {u"case_1"_s, u"/cases/zhang"_s},
  };
  // The first entry comes from the case already selected when the first frame was presented.
  QStringList expected{u"/cases/zhang"_s};
  for (const auto& change : changes) {
    h.cases.setSelectedCaseId(change.selected);
    // One frame for each selection, so that every change makes its own switch.
    h.frames.presentFrame();
    expected << change.folder;
  }
  EXPECT_EQ(h.workspaceSwitches, expected);
}

// ---- onboarding guide -----------------------------------------------------------------------------------------

TEST(NewbieGuide, AskedOnceShownAfterTheFirstFrameAndDismissed) {
  MainScreenHarness h;
  h.guide.answer = true;
  h.make();
  h.screen().shown();
  h.frames.presentFrame();
  // The guide appears only once the service has answered, which may be after the frame itself.
  testing::waitUntil([&] { return h.screen().newbieGuideShown(); });
  EXPECT_TRUE(h.screen().newbieGuideShown());
  h.screen().dismissNewbieGuide();
  EXPECT_FALSE(h.screen().newbieGuideShown());
  EXPECT_EQ(h.guide.seen, 1);
  EXPECT_EQ(h.guide.asked, 1);
}

TEST(NewbieGuide, WaitsForADismissedReminder) {
  MainScreenHarness h;
  h.guide.answer = true;
  h.updateService.checkResult = testing::updateTo("1.2.0");
  // The check runs before the screen is made, so the reminder is already up when shown() is
  // called.
  ASSERT_TRUE(testing::runTask(h.notifier.checkForUpdate()).finished);
  ASSERT_TRUE(h.notifier.showReminder());
  h.make();
  h.screen().shown();
  h.frames.presentFrame();
  EXPECT_FALSE(h.screen().newbieGuideShown());
  // The service is not even asked while the reminder shows; the question is put off, not only the
  // display.
  EXPECT_EQ(h.guide.asked, 0);
  // Dismissing the reminder is enough to bring up the guide: no further frame is presented before
  // the checks below.
  h.notifier.dismissReminder();
  EXPECT_TRUE(h.screen().newbieGuideShown());
  EXPECT_EQ(h.guide.asked, 1);
}

TEST(NewbieGuide, TryingItNowOpensTheCaseTasks) {
  MainScreenHarness h;
  h.guide.answer = true;
  h.make();
  h.screen().shown();
  h.frames.presentFrame();
  // Trying it now counts as seen just as dismissing does, and also moves to the case chat.
  h.screen().experienceNewbieGuide();
  EXPECT_FALSE(h.screen().newbieGuideShown());
  EXPECT_EQ(h.navigation.currentNavigation(), NavigationItem::caseChat);
  EXPECT_EQ(h.guide.seen, 1);
}

}  // namespace
}  // namespace dorvane

namespace dorvane {
namespace {

// The user menu's "会员中心" and the chat's points notice each open a member page.
TEST(MemberPages, UserMenuAndPointsNoticeOpenPages) {
  MainScreenHarness h;
  h.make();
  auto* host = qobject_cast<MemberPageHost*>(h.screen().memberPages());
  ASSERT_NE(host, nullptr);
  QList<MemberPurchaseController*> pages;
  // Connected before either page is opened, because the signal is the only way the test gets hold
  // of the pages.
  QObject::connect(host, &MemberPageHost::pageRequested,
                   [&](MemberPurchaseController* page) { pages.append(page); });

  h.menu().openMemberCenter();
  h.dialogs().openMemberPurchasePage();
  ASSERT_EQ(pages.size(), 2);
  // Two pages were opened but there is a single event, so only one of the two entry points records
  // the click.
  EXPECT_EQ(h.tracker.eventsNamed(u"vellomir_vip_entry_click"_s).size(), 1u);

  // A closed page goes once its view has had its turn.
  QPointer<MemberPurchaseController> first(pages[0]);
  // The page is destroyed later, not inside close(), so the test waits for the QPointer to turn
  // null. The raw pointer left in `pages` must not be used after that.
  pages[0]->close();
  EXPECT_TRUE(testing::waitUntil([&] { return first.isNull(); }));
}

}  // namespace
}  // namespace dorvane
