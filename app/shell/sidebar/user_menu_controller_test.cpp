// The user menu: the footer's values from the preferences, the sign state, the daily sign-in and the logout.
#include <gtest/gtest.h>

#include "testing/main_screen_harness.h"
#include "testing/task_runner.h"

namespace dorvane {
namespace {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;
using testing::MainScreenHarness;

// ---- _parseBool -----------------------------------------------------------------------------------------------

TEST(ParseBool, AcceptsBooleansNumbersAndTexts) {
  // Numbers and texts follow different rules: 2.5 and -1 are true because they are not zero, while
  // a text has to match one of two words, so "yes" is false. The " true\n" case shows that
  // trimming covers line breaks as well as spaces.
  const struct {
    Json value;
    bool expected;
  } cases[] = {
      {true, true},       {false, false},     {1, true},           {0, false},       {2.5, true},
      {0.0, false},       {-1, true},         {"TRUE", true},      {" 1 ", true},    {" true\n", true},
      {"yes", false},     {"0", false},       {"", false},         {nullptr, false}, {Json::object(), false},
      {Json::array({1}), false},
  };
  for (const auto& c : cases) EXPECT_EQ(UserMenuController::parseBool(c.value), c.expected) << c.value.dump();
}

// ---- footer values --------------------------------------------------------------------------------------------

struct LoadCase {
  // Becomes part of the test's name, so it has to be unique in the suite and made of letters,
  // digits or underscores.
  const char* name;
  QString userInfo;  // null: not stored
  bool loggedIn;
  QString token;
  QString expectedName;
  // 40 where the separately stored points should win, another number where user_info supplies
  // them.
  int expectedPoints;
  bool expectedLoggedIn;
};

class LoadUserInfoTest : public ::testing::TestWithParam<LoadCase> {};

// Stores one user, loads it and compares the four values. Membership and the fallback of 40 points
// are the same throughout, so differences come from user_info, the login flag and the token.
TEST_P(LoadUserInfoTest, FromThePreferences) {
  const LoadCase& c = GetParam();
  MainScreenHarness h;
  // Stored before loadUserInfo(), which reads the preferences once per call and does not follow
  // later changes.
  h.storeUser(c.userInfo, true, 40, c.loggedIn, c.token);
  h.make();
  h.menu().loadUserInfo();
  EXPECT_EQ(h.menu().userName(), c.expectedName);
  EXPECT_EQ(h.menu().userPoints(), c.expectedPoints);
  EXPECT_EQ(h.menu().loggedIn(), c.expectedLoggedIn);
  // Membership has a preference of its own, so it holds even when user_info is empty or
  // unreadable.
  EXPECT_TRUE(h.menu().member());
}

// The first cases vary the JSON with a complete login, and the last three each take away one of
// the parts a login needs. BadJson and NotAnObject still expect a logged-in user, because the text
// has to be present, not valid. NumericName shows a number turned into text, and NullName keeps
// the default name yet takes the 3 points beside it.
INSTANTIATE_TEST_SUITE_P(
    Cases, LoadUserInfoTest,
    ::testing::Values(
        LoadCase{"NameAndTruncatedPoints", uR"({"data":{"userName":"张律师","userPoints":12.7}})"_s, true, u"tok"_s,
                 u"张律师"_s, 12, true},
        LoadCase{"PointsMissing", uR"({"data":{"userName":"张律师"}})"_s, true, u"tok"_s, u"张律师"_s, 40, true},
        LoadCase{"PointsNotANumber", uR"({"data":{"userName":"李","userPoints":"9"}})"_s, true, u"tok"_s, u"李"_s, 40,
                 true},
        LoadCase{"NumericName", uR"({"data":{"userName":1380}})"_s, true, u"tok"_s, u"1380"_s, 40, true},
        LoadCase{"NullName", uR"({"data":{"userName":null,"userPoints":3}})"_s, true, u"tok"_s, u"用户"_s, 3, true},
        LoadCase{"BadJson", u"{not json"_s, true, u"tok"_s, u"用户"_s, 40, true},
        LoadCase{"NotAnObject", u"[1,2]"_s, true, u"tok"_s, u"用户"_s, 40, true},
        LoadCase{"EmptyUserInfoShowsTheLoginButton", u""_s, true, u"tok"_s, u"用户"_s, 40, false},
        LoadCase{"NoToken", uR"({"data":{}})"_s, true, u""_s, u"用户"_s, 40, false},
        LoadCase{"NotLoggedIn", uR"({"data":{}})"_s, false, u"tok"_s, u"用户"_s, 40, false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- sign state -----------------------------------------------------------------------------------------------

TEST(SignState, IsSignReadThroughParseBool) {
  // These pairs check that the reply's member goes through parseBool(), so the texts " TRUE " and
  // " 1 " count as signed. The empty object stands for a reply without isSign.
  const struct {
    Json data;
    bool signedToday;
  } cases[] = {
      {{{"isSign", true}}, true}, {{{"isSign", 1}}, true}, {{{"isSign", " TRUE "}}, true}, {{{"isSign", " 1 "}}, true},
      {{{"isSign", 0}}, false},   {{{"isSign", "yes"}}, false}, {Json::object(), false},
  };
  for (const auto& c : cases) {
    // A fresh harness per case starts with signedToday false, so a true from the case before
    // cannot carry over.
    MainScreenHarness h;
    h.backend.answerData(u"post:/pointsTask/today/signInfo"_s, c.data);
    h.make();
    ASSERT_TRUE(testing::runTask(h.menu().refreshSignState()).finished);
    EXPECT_EQ(h.menu().signedToday(), c.signedToday) << c.data.dump();
  }
}

// ---- sign-in --------------------------------------------------------------------------------------------------

struct SignInCase {
  const char* name;
  std::function<Json()> reply;  // may throw
  bool success;
  bool signedToday;
  // The amount to float above the balance, which stays 0 when the sign-in succeeds without points.
  int bonus;
  int pointsAdded;
  // Empty when no message is expected, as after a success.
  QString toast;
  // Empty for a success. It may differ from the toast: a refusal without a message shows the
  // longer retry text but is tracked with the short reason.
  QString failReason;
};

class SignInTest : public ::testing::TestWithParam<SignInCase> {};

// Drives one sign-in to the point where its values show, checks them, then lets it finish and
// checks the tracking. The two stages are needed because a success waits for the user refresh
// before it tracks anything.
TEST_P(SignInTest, ReplyDecidesTheOutcome) {
  const SignInCase& c = GetParam();
  MainScreenHarness h;
  // The user starts with 20 points in both places, so the expected balance is 20 plus the case's
  // points whichever source is read.
  h.storeUser(uR"({"data":{"userName":"张律师","userPoints":20}})"_s, false, 20);
  h.backend.on(u"post:/vellomir/digitalUser/signIn"_s, [&c](const Json&) { return c.reply(); });
  h.backend.hold(u"getUserInfo"_s);  // the refresh after a success waits, so its values can be seen
  h.make();
  h.menu().loadUserInfo();
  testing::RunningTask<void> signIn(h.menu().signIn());
  h.clock.advance(250ms);
  // A failed sign-in finishes without a refresh, while a successful one stops at the held
  // getUserInfo, so either state ends the wait.
  testing::waitUntil([&] { return signIn.finished() || h.backend.waiting(u"getUserInfo"_s) > 0; });
  EXPECT_EQ(h.menu().signedToday(), c.signedToday);
  EXPECT_EQ(h.menu().pointsBonus(), c.bonus);
  // Read before the refresh is released, since loading the stored user would put the balance back
  // to 20. FivePoints expects 25 here.
  EXPECT_EQ(h.menu().userPoints(), 20 + c.pointsAdded);
  EXPECT_EQ(h.messageBar.text(), c.toast);
  h.backend.release(u"getUserInfo"_s);
  ASSERT_TRUE(signIn.wait().finished);
  EXPECT_FALSE(h.menu().signInRunning());
  // The event is tracked after the refresh, so it can be looked up only once the task has
  // finished.
  const auto events = h.tracker.eventsNamed(u"vellomir_points_checkin"_s);
  ASSERT_EQ(events.size(), 1u);
  const Json& properties = events[0].properties;
  EXPECT_EQ(properties["vellomir_is_success"], c.success);
  EXPECT_TRUE(properties.contains("vellomir_duration_ms"));
  // The key goes with success and not with the amount: ZeroPointsNoBonus still expects it, with no
  // bonus shown.
  EXPECT_EQ(properties.contains("vellomir_points_earned"), c.success);
  if (c.failReason.isEmpty()) {
    EXPECT_FALSE(properties.contains("vellomir_fail_reason"));
    EXPECT_TRUE(h.tracker.exceptions.empty());
  } else {
    EXPECT_EQ(QString::fromStdString(properties["vellomir_fail_reason"].get<std::string>()), c.failReason);
    ASSERT_EQ(h.tracker.exceptions.size(), 1u);
    EXPECT_EQ(h.tracker.exceptions[0].type, u"签到失败");
    // The exception carries the same reason as the event, not the text of the toast.
    EXPECT_EQ(h.tracker.exceptions[0].message, c.failReason);
  }
}

// AlreadySignedByStatus depends on the numeric 50005 alone, because its message lacks the exact
// words the controller looks for; AlreadySignedByMessage has those words and no status.
// NoSuccessMemberIsASuccess also covers truncation, from 2.9 to 2. The last two cases throw
// instead of replying, and differ in whether the failure's own message reaches the user.
INSTANTIATE_TEST_SUITE_P(
    Cases, SignInTest,
    ::testing::Values(
        SignInCase{"FivePoints", [] { return Json{{"code", "10000"}, {"success", true}, {"data", {{"addPointeNum", 5}}}}; },
                   true, true, 5, 5, u""_s, u""_s},
        SignInCase{"NoSuccessMemberIsASuccess", [] { return Json{{"code", "10000"}, {"data", {{"addPointeNum", 2.9}}}}; },
                   true, true, 2, 2, u""_s, u""_s},
        SignInCase{"ZeroPointsNoBonus", [] { return Json{{"success", true}}; }, true, true, 0, 0, u""_s, u""_s},
        SignInCase{"AlreadySignedByStatus",
                   [] { return Json{{"success", false}, {"status", 50005}, {"msg", "今日已签到"}}; }, false, true, 0, 0,
                   u"今日已签到"_s, u"今日已签到"_s},
        SignInCase{"AlreadySignedByMessage", [] { return Json{{"success", false}, {"msg", " 您今天已经签到了 "}}; }, false,
                   true, 0, 0, u"您今天已经签到了"_s, u"您今天已经签到了"_s},
        SignInCase{"RefusedWithoutMessage", [] { return Json{{"success", false}}; }, false, false, 0, 0,
                   u"签到失败，请稍后重试"_s, u"签到失败"_s},
        SignInCase{"BusinessErrorAlreadySigned",
                   []() -> Json { throw testing::FakeBusinessError("已经签到"); }, false, true, 0, 0, u"已经签到"_s,
                   u"已经签到"_s},
        SignInCase{"TransportError", []() -> Json { throw testing::FakeTransportError("timeout"); }, false, false, 0,
                   0, u"签到失败，请稍后重试"_s, u"网络异常"_s}),
    [](const auto& info) { return std::string(info.param.name); });

// Calls signIn() three times and expects one request. The second call is stopped by the running
// flag, the third by the signed state.
TEST(SignIn, ASecondTapWhileRunningDoesNothing) {
  MainScreenHarness h;
  h.make();
  h.backend.hold(u"post:/vellomir/digitalUser/signIn"_s);
  testing::RunningTask<void> first(h.menu().signIn());
  EXPECT_TRUE(h.menu().signInRunning());
  // Finishes at once although the first call is still held, because the guard returns before any
  // wait.
  ASSERT_TRUE(testing::runTask(h.menu().signIn()).finished);
  EXPECT_EQ(h.backend.count(u"post:/vellomir/digitalUser/signIn"_s), 1);
  h.backend.release(u"post:/vellomir/digitalUser/signIn"_s);
  ASSERT_TRUE(first.wait().finished);
  // The running flag is clear again by now, so this call tests the signedToday guard on its own.
  ASSERT_TRUE(testing::runTask(h.menu().signIn()).finished);
  EXPECT_EQ(h.backend.count(u"post:/vellomir/digitalUser/signIn"_s), 1) << "signed today: nothing more";
}

TEST(SignIn, ClosingTheMenuDropsTheBonus) {
  MainScreenHarness h;
  h.backend.answerData(u"post:/vellomir/digitalUser/signIn"_s, {{"addPointeNum", 5}});
  // Holds the sign-in between setting the bonus and reloading the user, so the menu can be closed
  // in the middle of it.
  h.backend.hold(u"getUserInfo"_s);
  h.make();
  h.menu().openMenu();
  testing::RunningTask<void> signIn(h.menu().signIn());
  testing::waitUntil([&] { return h.menu().pointsBonus() == 5; });
  h.menu().closeMenu();
  EXPECT_EQ(h.menu().pointsBonus(), 0);
  // Lets the sign-in run to its end before the harness it uses is destroyed.
  h.backend.release(u"getUserInfo"_s);
  signIn.wait();
}

// ---- logout ---------------------------------------------------------------------------------------------------

TEST(Logout, TwiceInQuickSuccessionRunsOnce) {
  MainScreenHarness h;
  h.make();
  h.menu().openMenu();
  h.menu().requestLogout();
  // Comes while the first logout is still at its flush or pause, so logoutRunning is what turns it
  // away.
  h.menu().requestLogout();
  EXPECT_TRUE(h.menu().logoutRunning());
  EXPECT_FALSE(h.menu().menuOpen());
  // The pause starts after the flush. Advancing the clock earlier would leave the full 60 ms still
  // to wait.
  testing::waitUntil([&] { return h.tracker.flushes > 0; });
  EXPECT_EQ(h.backend.count(u"post:/digitalUser/logOut"_s), 0) << "60 ms after the menu closed";
  h.clock.advance(60ms);
  ASSERT_TRUE(testing::waitUntil([&] { return h.logouts > 0; }));
  EXPECT_EQ(h.backend.count(u"post:/digitalUser/logOut"_s), 1);
  EXPECT_EQ(h.logouts, 1);
  // The repeated request returns before tracking, so it leaves no second event.
  EXPECT_EQ(h.tracker.eventsNamed(u"vellomir_auth_logout"_s).size(), 1u);
}

TEST(Logout, ABackendFailureStillLogsOutLocally) {
  MainScreenHarness h;
  h.backend.on(u"post:/digitalUser/logOut"_s, [](const Json&) -> Json { throw testing::FakeTransportError("down"); });
  h.make();
  // Calls logout() directly, as requestLogout() returns no task whose end could be awaited.
  testing::RunningTask<void> logout(h.menu().logout());
  testing::waitUntil([&] { return h.tracker.flushes > 0; });
  h.clock.advance(60ms);
  ASSERT_TRUE(logout.wait().finished);
  // The thrown transport error is swallowed, so the completion still runs, and runs once.
  EXPECT_EQ(h.logouts, 1);
}

// ---- menu entries ---------------------------------------------------------------------------------------------

TEST(UserMenu, AgreementThatCannotOpenShowsAMessage) {
  MainScreenHarness h;
  // Makes the opener report failure, which is the one result that leads to a message.
  h.opener.answer = false;
  h.make();
  ASSERT_TRUE(testing::runTask(h.menu().openUserAgreement()).finished);
  ASSERT_EQ(h.opener.openedUrls.size(), 1);
  EXPECT_EQ(h.opener.openedUrls[0].toString(), h.backend.agreementUrl);
  EXPECT_EQ(h.messageBar.text(), u"无法打开用户协议");
  EXPECT_EQ(h.tracker.eventsNamed(u"vellomir_agreement_view"_s).size(), 1u);
}

TEST(UserMenu, OpeningRefreshesAndEntriesCloseIt) {
  MainScreenHarness h;
  h.make();
  h.menu().toggleMenu();
  EXPECT_TRUE(h.menu().menuOpen());
  testing::waitUntil([&] { return h.backend.count(u"post:/pointsTask/today/signInfo"_s) == 1; });
  // Needs no wait of its own: openMenu() starts the user refresh before the sign state's.
  EXPECT_EQ(h.backend.count(u"getUserInfo"_s), 1);
  h.menu().openMemberCenter();
  EXPECT_FALSE(h.menu().menuOpen());
  const auto events = h.tracker.eventsNamed(u"vellomir_vip_entry_click"_s);
  ASSERT_EQ(events.size(), 1u);
  // Comparing the whole dump also fails on an extra property, not just on a wrong value.
  EXPECT_EQ(events[0].properties.dump(), R"({"vellomir_entry_pos":"用户菜单"})");
  // Opened again because the member centre entry closed it; otherwise the closed check below would
  // prove nothing.
  h.menu().openMenu();
  // Goes through the screen, since the controller's own entry emits a signal and does not close
  // the menu.
  h.screen().checkForUpdates();
  EXPECT_FALSE(h.menu().menuOpen());
  EXPECT_NE(h.screen().updateViews()->checkOverlay(), nullptr);
}

// The spaces around 1.4.2 are trimmed before the prefix is added. An unknown version gives an
// empty text rather than the bare prefix.
TEST(UserMenu, VersionText) {
  MainScreenHarness known(u" 1.4.2 "_s);
  known.make();
  EXPECT_EQ(known.menu().versionText(), u"当前版本：v1.4.2");
  MainScreenHarness unknown(u""_s);
  unknown.make();
  EXPECT_EQ(unknown.menu().versionText(), u"");
}

}  // namespace
}  // namespace dorvane
