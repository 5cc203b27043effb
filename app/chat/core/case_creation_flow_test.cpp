// Creating a case from the form: the holders written in their order, the events tracked in theirs, a closed
// form, failures and their reasons, and the untracked variant that leaves the rest to its caller.
#include "chat/core/case_creation_flow.h"

#include <stdexcept>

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

// Each test drives the flow by hand: the form and the store stay pending until `form` and `store`
// are answered, so it can look at the state between two steps. The ports refer to these members
// and the lambdas capture `this`, so a Flow must stay where it was built and outlive the running
// task. The tests get this by declaring it before the task.
struct Flow {
  CaseHolders cases;
  NavigationState navigation;
  ChatHolders chat;
  testing::FakeEventTracker tracker;
  testing::VirtualClock clock;
  // The scripted form and store: each waits until the test answers.
  int formsShown = 0;
  Completion<std::optional<CaseDraft>> form;
  // One entry per store call, in the argument order name, tags, folder.
  QList<std::tuple<QString, QStringList, QString>> created;
  Completion<CaseInfo> store;
  // One word per change signal, in the order the signals arrive. This turns the order of the
  // writes into a list that can be compared.
  QStringList writes;

  // The starting values are set before the signals are connected, so they leave no entry in
  // `writes`. The open session key differs from the draft key, and an already expanded case shows
  // whether a later selection adds to the set or replaces it.
  Flow() {
    chat.setSessionKey(u"s_open"_s);
    cases.setExpandedCaseIds({u"case_old"_s});
    QObject::connect(&cases, &CaseHolders::selectedCaseIdChanged, [this] { writes << u"selected"_s; });
    QObject::connect(&navigation, &NavigationState::currentNavigationChanged, [this] { writes << u"navigation"_s; });
    QObject::connect(&chat, &ChatHolders::sessionKeyChanged, [this] { writes << u"sessionKey"_s; });
    QObject::connect(&cases, &CaseHolders::expandedCaseIdsChanged, [this] { writes << u"expanded"_s; });
  }
  // The holders go in by reference, so what the flow writes can be read back from this object
  // afterwards.
  CaseCreationPorts ports() {
    return {.cases = cases,
            .navigation = navigation,
            .chat = chat,
            .tracker = tracker,
            .clock = clock,
            .showCreateDialog = [this]() -> QCoro::Task<std::optional<CaseDraft>> {
              ++formsShown;
              // The completion is copied into the coroutine's own frame before it waits. The
              // captured `this` lives in the closure, not in the frame, so nothing is read through
              // it after the suspension. The copy shares its outcome with the member, which is why
              // answering `form` resumes the flow.
              Completion<std::optional<CaseDraft>> answer = form;
              co_return co_await answer;
            },
            .createCase = [this](QString name, QStringList tags, QString folder) -> QCoro::Task<CaseInfo> {
              // Recorded before the wait, so a test can check the arguments while the store is
              // still pending.
              created.append({name, tags, folder});
              Completion<CaseInfo> answer = store;
              co_return co_await answer;
            }};
  }
  // Two tags, so that the tracked text shows how they are joined: "合同纠纷,采购".
  static CaseDraft draft() {
    return {.name = u"甲公司 vs 乙公司"_s, .folder = u"/w/甲"_s, .tags = {u"合同纠纷"_s, u"采购"_s}};
  }
};

TEST(CaseCreationFlowTest, ACreatedCaseIsSelectedInOrderAndTrackedAsASuccess) {
  Flow f;
  testing::RunningTask<std::optional<QString>> flow(createCaseWithDialog(f.ports()));
  // The flow has already run up to the unanswered form, so the click is tracked whatever the user
  // does next.
  ASSERT_EQ(f.tracker.events.size(), 1u);
  EXPECT_EQ(f.tracker.events[0].id, u"vellomir_case_add_click"_s);
  EXPECT_TRUE(f.tracker.events[0].pageName.isEmpty());
  EXPECT_TRUE(f.tracker.events[0].properties.empty());
  f.form.resolve(Flow::draft());
  ASSERT_EQ(f.created.size(), 1);
  EXPECT_EQ(f.created[0], std::make_tuple(u"甲公司 vs 乙公司"_s, QStringList{u"合同纠纷"_s, u"采购"_s}, u"/w/甲"_s));
  // The clock moves only between the form's answer and the store's, so the 1234 ms tracked below
  // is the wait for the store.
  f.clock.advance(std::chrono::milliseconds(1234));
  f.store.resolve(CaseInfo{.id = u"case_1"_s, .name = u"甲公司 vs 乙公司"_s});
  ASSERT_TRUE(flow.finished());
  EXPECT_EQ(flow.outcome().result->value_or(QString()), u"case_1"_s);

  // Exactly one change per holder, in this order. An extra write or a swapped pair fails here even
  // when the final values checked below are right.
  EXPECT_EQ(f.writes, (QStringList{u"selected"_s, u"navigation"_s, u"sessionKey"_s, u"expanded"_s}));
  EXPECT_EQ(f.cases.selectedCaseId(), std::optional<QString>(u"case_1"_s));
  EXPECT_EQ(f.navigation.currentNavigation(), NavigationItem::caseChat);
  EXPECT_EQ(f.chat.sessionKey(), u"__draft__"_s);
  // The new case joins the set, and the case expanded before stays expanded.
  EXPECT_EQ(f.cases.expandedCaseIds(), (QSet<QString>{u"case_old"_s, u"case_1"_s}));

  ASSERT_EQ(f.tracker.events.size(), 2u);
  EXPECT_EQ(f.tracker.events[1].id, u"vellomir_case_create_result"_s);
  EXPECT_EQ(f.tracker.events[1].pageName, u"vellomir_case_task"_s);
  // Comparing the dumped text of an ordered object checks the order of the keys and the JSON types
  // as well as the values.
  EXPECT_EQ(f.tracker.events[1].properties.dump(),
            nlohmann::ordered_json({{"vellomir_work_dir", "/w/甲"},
                                    {"vellomir_case_name", "甲公司 vs 乙公司"},
                                    {"vellomir_case_tags", "合同纠纷,采购"},
                                    {"vellomir_is_success", true},
                                    {"vellomir_duration_ms", 1234}})
                .dump());
  EXPECT_TRUE(f.tracker.exceptions.empty());
}

// The form answers with an empty optional instead of a draft, which ends the flow before the store
// is called, so `created` stays empty.
TEST(CaseCreationFlowTest, AClosedFormTracksOnlyTheClickAndWritesNothing) {
  Flow f;
  testing::RunningTask<std::optional<QString>> flow(createCaseWithDialog(f.ports()));
  f.form.resolve(std::optional<CaseDraft>());
  ASSERT_TRUE(flow.finished());
  EXPECT_FALSE(flow.outcome().result->has_value());
  EXPECT_TRUE(f.created.isEmpty());
  EXPECT_TRUE(f.writes.isEmpty());
  ASSERT_EQ(f.tracker.events.size(), 1u);
  EXPECT_EQ(f.tracker.events[0].id, u"vellomir_case_add_click"_s);
  EXPECT_TRUE(f.tracker.exceptions.empty());
}

// Each row runs the whole flow with a new Flow, so events and exceptions are counted from zero.
// "connection timeout" holds words of two reasons and must give "超时", so the timeout words have to
// win over the network ones. "the request Timed Out" shows that case does not matter, and
// "database is locked" matches neither group and falls to "服务端错误".
TEST(CaseCreationFlowTest, AFailedCreationIsTrackedWithItsReasonAndSelectsNothing) {
  struct Case {
    const char* error;
    QString reason;
  };
  const Case cases[] = {
      {"SocketException: Connection refused", u"网络异常"_s},
      {"TimeoutException after 0:00:30", u"超时"_s},
      {"the request Timed Out", u"超时"_s},
      {"Failed host lookup: 'api'", u"网络异常"_s},
      {"Network is unreachable", u"网络异常"_s},
      {"database is locked", u"服务端错误"_s},
      {"connection timeout", u"超时"_s},
  };
  for (const Case& c : cases) {
    Flow f;
    testing::RunningTask<std::optional<QString>> flow(createCaseWithDialog(f.ports()));
    f.form.resolve(Flow::draft());
    f.store.fail(std::make_exception_ptr(std::runtime_error(c.error)));
    ASSERT_TRUE(flow.finished());
    // The error ends inside the flow: the task finishes normally with an empty optional, and only
    // the tracker learns of the failure.
    EXPECT_FALSE(flow.outcome().failed()) << c.error;
    EXPECT_FALSE(flow.outcome().result->has_value());
    EXPECT_TRUE(f.writes.isEmpty());
    ASSERT_EQ(f.tracker.events.size(), 2u);
    const auto& result = f.tracker.events[1].properties;
    EXPECT_EQ(result.at("vellomir_is_success"), false);
    EXPECT_EQ(QString::fromStdString(result.at("vellomir_fail_reason").get<std::string>()), c.reason) << c.error;
    // Zero because the virtual clock is never advanced in this test; a failed attempt still
    // carries its duration.
    EXPECT_EQ(result.at("vellomir_duration_ms"), 0);
    ASSERT_EQ(f.tracker.exceptions.size(), 1u);
    const auto& exception = f.tracker.exceptions[0];
    EXPECT_EQ(exception.level, u"错误"_s);
    EXPECT_EQ(exception.message, c.reason);
    EXPECT_EQ(exception.type, u"新建案件失败"_s);
    EXPECT_EQ(exception.pageName, u"vellomir_case_task"_s);
    EXPECT_TRUE(exception.hasCause);
  }
}

// `shown` is still true when the flow starts and turns false only while the store is pending. A
// flow that asked `selectWhile` at the start, or before storing, would select the case and fail on
// `writes`.
TEST(CaseCreationFlowTest, ACallerThatWentAwayGetsTheCaseStoredButNotSelected) {
  Flow f;
  bool shown = true;
  testing::RunningTask<std::optional<QString>> flow(createCaseWithDialog(f.ports(), [&shown] { return shown; }));
  f.form.resolve(Flow::draft());
  shown = false;
  f.store.resolve(CaseInfo{.id = u"case_1"_s, .name = u"甲"_s});
  ASSERT_TRUE(flow.finished());
  EXPECT_TRUE(f.writes.isEmpty());
  // Skipping the selection does not make the attempt a failure.
  EXPECT_EQ(f.tracker.events.back().properties.at("vellomir_is_success"), true);
}

// Both halves answer the form with the same draft and differ only in the store's answer: first a
// new case, then an error.
TEST(CaseCreationFlowTest, TheUntrackedVariantCreatesAndThrowsWithoutTrackingOrSelecting) {
  {
    Flow f;
    testing::RunningTask<std::optional<QString>> flow(createCaseFromDialog(f.ports()));
    f.form.resolve(Flow::draft());
    f.store.resolve(CaseInfo{.id = u"case_9"_s, .name = u"甲"_s});
    ASSERT_TRUE(flow.finished());
    EXPECT_EQ(flow.outcome().result->value_or(QString()), u"case_9"_s);
    EXPECT_TRUE(f.writes.isEmpty());
    EXPECT_TRUE(f.tracker.events.empty());
  }
  {
    Flow f;
    testing::RunningTask<std::optional<QString>> flow(createCaseFromDialog(f.ports()));
    f.form.resolve(Flow::draft());
    f.store.fail(std::make_exception_ptr(std::runtime_error("disk full")));
    ASSERT_TRUE(flow.finished());
    // The store's error reaches the awaiting caller with its text unchanged, where the tracked
    // flow would have turned it into an empty result.
    EXPECT_EQ(flow.outcome().errorText(), "disk full");
    EXPECT_TRUE(f.tracker.events.empty());
    EXPECT_TRUE(f.tracker.exceptions.empty());
  }
}

}  // namespace
}  // namespace dorvane
