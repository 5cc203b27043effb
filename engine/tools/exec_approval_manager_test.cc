/*
 * Tests the approval wait with real threads and short real delays. A request blocks the thread
 * that makes it, so answers come from inside the announce callback, from a second thread, or from
 * the test thread while the request runs in std::async. Where a test must know that a request is
 * pending, it waits for the announcement, which follows registration, or retries until an answer
 * is taken. Upper time bounds far below the 120 s default timeout tell a prompt wake-up from a
 * wait that merely ran out.
 */
#include "tools/exec_approval_manager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

#include "testing/log_capture.h"

namespace borvik {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// Gives the tests a manager that requires approval and writes to a captured log, whose lines show
// which path ended a wait.
class ExecApprovalManagerTest : public ::testing::Test {
 protected:
  ExecApprovalManager MakeManager(milliseconds timeout = std::chrono::seconds(120),
                                  ApprovalDecision timeout_decision = ApprovalDecision::Denied) {
    // Returned as a temporary, so the manager is built directly in the caller's variable and need
    // not be copyable or movable.
    return ExecApprovalManager(log_.logger(), 1, timeout, timeout_decision);
  }

  testing::LogCapture log_;
};

// Answers `id` as soon as it is pending.
void AnswerWhenPending(ExecApprovalManager& manager, const std::string& id, ApprovalDecision decision) {
  while (!manager.SetApprovalResponse(id, decision)) std::this_thread::sleep_for(milliseconds(1));
}

TEST_F(ExecApprovalManagerTest, DisabledApprovesAtOnceWithoutAnnouncing) {
  // Built directly because MakeManager always requires approval.
  ExecApprovalManager manager(log_.logger(), 0);
  bool announced = false;
  EXPECT_EQ(manager.RequestApproval("call-1", "rm -r x", "s1", [&] { announced = true; }, nullptr),
            ApprovalDecision::Approved);
  EXPECT_FALSE(announced);
  EXPECT_TRUE(log_.Lines().empty());
  // Nothing was registered, so there is no request left that could be answered.
  EXPECT_FALSE(manager.SetApprovalResponse("call-1", ApprovalDecision::Denied));
}

TEST_F(ExecApprovalManagerTest, ReturnsTheAnswerFromAnotherThreadWithoutWaitingForTheSlice) {
  struct Case {
    ApprovalDecision answer;
    ApprovalDecision expected;
    const char* word;
  };
  // The last two rows are not valid answers. Both must come back as Denied and be logged that way.
  const Case cases[] = {
      {ApprovalDecision::Approved, ApprovalDecision::Approved, "approved"},
      {ApprovalDecision::Denied, ApprovalDecision::Denied, "denied"},
      {ApprovalDecision::Timeout, ApprovalDecision::Timeout, "timeout"},
      {ApprovalDecision::Pending, ApprovalDecision::Denied, "denied"},  // never lets a call run
      {static_cast<ApprovalDecision>(7), ApprovalDecision::Denied, "denied"},
  };
  for (const Case& c : cases) {
    // The log is shared by all the cases, so lines from an earlier one could otherwise satisfy the
    // checks below.
    log_.Clear();
    ExecApprovalManager manager = MakeManager(std::chrono::seconds(5));
    // Declared outside the callback so that it outlives the announcement and can be joined once
    // the request has returned.
    std::thread answerer;
    Clock::time_point answered_at;
    const ApprovalDecision decision = manager.RequestApproval(
        "call-1", "rm -r x", "s1",
        [&] {
          answerer = std::thread([&] {
            std::this_thread::sleep_for(milliseconds(20));  // let the waiter go to sleep first
            // Taken just before the answer is handed over, so the difference below measures only
            // the hand-over and the wake-up, not the 20 ms sleep.
            answered_at = Clock::now();
            ASSERT_TRUE(manager.SetApprovalResponse("call-1", c.answer));
          });
        },
        [] { return false; });
    const auto woke_after = Clock::now() - answered_at;
    // Must happen in each round: destroying a thread that is still joinable ends the program, and
    // this one refers to locals of the round.
    answerer.join();
    EXPECT_EQ(decision, c.expected);
    EXPECT_LT(woke_after, milliseconds(150)) << "the answer must wake the waiter, not the next slice";
    EXPECT_TRUE(log_.Contains("Approval requested for command: rm -r x (session=s1, tool_call_id=call-1)"));
    EXPECT_TRUE(log_.Contains(std::string("Approval response received for tool_call_id call-1: ") + c.word));
    EXPECT_TRUE(log_.Contains(std::string("Approval resolved for tool_call_id call-1 (session s1): ") + c.word +
                              " by user"));
    // The request is gone: a late answer finds nothing.
    EXPECT_FALSE(manager.SetApprovalResponse("call-1", ApprovalDecision::Approved));
  }
}

TEST_F(ExecApprovalManagerTest, AnswersGivenWhileAnnouncingAreTakenAndTheFirstDecides) {
  ExecApprovalManager manager = MakeManager();
  const auto started = Clock::now();
  const ApprovalDecision decision = manager.RequestApproval(
      "call-1", "rm -r x", "s1",
      [&] {
        // Both answers come on the requesting thread itself, before it starts to wait. The first
        // is stored but not yet taken, so the second is refused and the Denied stands.
        EXPECT_TRUE(manager.SetApprovalResponse("call-1", ApprovalDecision::Denied));
        EXPECT_FALSE(manager.SetApprovalResponse("call-1", ApprovalDecision::Approved));
      },
      nullptr);
  EXPECT_EQ(decision, ApprovalDecision::Denied);
  EXPECT_TRUE(log_.Contains("SetApprovalResponse: tool_call_id call-1 is already answered"));
  // The answer was there before the wait began, so the request should return almost at once.
  EXPECT_LT(Clock::now() - started, milliseconds(150));
}

TEST_F(ExecApprovalManagerTest, TimesOutWithTheConfiguredDecision) {
  // Two different fallbacks show that the result comes from the configuration and is not a fixed
  // Denied.
  for (ApprovalDecision fallback : {ApprovalDecision::Denied, ApprovalDecision::Timeout}) {
    log_.Clear();
    ExecApprovalManager manager = MakeManager(milliseconds(50), fallback);
    const auto started = Clock::now();
    EXPECT_EQ(manager.RequestApproval("call-1", "rm -r x", "s1", nullptr, nullptr), fallback);
    const auto elapsed = Clock::now() - started;
    // The lower bound shows that the wait does not end early; the upper one leaves room for a slow
    // machine.
    EXPECT_GE(elapsed, milliseconds(50));
    EXPECT_LT(elapsed, milliseconds(1000));
    const std::string word = ApprovalDecisionLogWord(fallback);
    EXPECT_TRUE(log_.Contains("Approval timed out for tool_call_id call-1, falling back to: " + word));
    EXPECT_TRUE(log_.Contains("Approval resolved for tool_call_id call-1 (session s1): " + word + " by user"));
    // A request that timed out is removed, so a late approval has nothing to attach to.
    EXPECT_FALSE(manager.SetApprovalResponse("call-1", ApprovalDecision::Approved));
  }
}

TEST_F(ExecApprovalManagerTest, StopEndsTheWaitAsDenied) {
  ExecApprovalManager manager = MakeManager();
  std::atomic<bool> stop{false};
  std::thread stopper([&] {
    std::this_thread::sleep_for(milliseconds(30));
    stop = true;  // nobody notifies: the slice must notice it
  });
  const auto started = Clock::now();
  // There is no answer and the timeout is 120 s, so only the stop flag can end this within the
  // second allowed below.
  EXPECT_EQ(manager.RequestApproval("call-1", "rm -r x", "s1", nullptr, [&] { return stop.load(); }),
            ApprovalDecision::Denied);
  EXPECT_LT(Clock::now() - started, milliseconds(1000));
  stopper.join();
  EXPECT_TRUE(log_.Contains("Approval wait cancelled for tool_call_id call-1"));
  EXPECT_TRUE(log_.Contains("Approval resolved for tool_call_id call-1 (session s1): denied by user"));
  // The log must show the cancellation alone; Denied by itself would not tell a stop from an
  // answer or a time-out.
  EXPECT_FALSE(log_.Contains("Approval response received"));
  EXPECT_FALSE(log_.Contains("Approval timed out"));
}

TEST_F(ExecApprovalManagerTest, DuplicateIdIsRejectedWhileTheFirstGoesOn) {
  ExecApprovalManager manager = MakeManager();
  std::promise<void> announced;
  auto first = std::async(std::launch::async, [&] {
    return manager.RequestApproval("call-1", "rm -r x", "s1", [&] { announced.set_value(); }, nullptr);
  });
  // The announcement runs after registration, so from here on call-1 is known to be pending and
  // the duplicate below cannot arrive first.
  announced.get_future().wait();
  try {
    // A different command and session do not help, since requests are told apart by id alone.
    manager.RequestApproval("call-1", "rm -r y", "s2", nullptr, nullptr);
    ADD_FAILURE() << "a duplicate id must be rejected";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "Approval wait rejected: duplicate tool_call_id call-1");
  }
  EXPECT_TRUE(log_.Contains("RequestApproval rejected: duplicate tool_call_id call-1"));
  // The rejected duplicate must not have removed or answered the first request, which still takes
  // its own approval.
  EXPECT_TRUE(manager.SetApprovalResponse("call-1", ApprovalDecision::Approved));
  EXPECT_EQ(first.get(), ApprovalDecision::Approved);
}

// Two answers racing for one request: exactly one is taken, and it is the one the request returns.
TEST_F(ExecApprovalManagerTest, ConcurrentAnswersForOneRequestAreTakenExactlyOnce) {
  // Which thread wins depends on scheduling, so the race is repeated with a fresh manager each
  // time.
  for (int round = 0; round < 50; ++round) {
    ExecApprovalManager manager = MakeManager();
    std::promise<void> announced;
    auto request = std::async(std::launch::async, [&] {
      return manager.RequestApproval("call-1", "rm -r x", "s1", [&] { announced.set_value(); }, nullptr);
    });
    announced.get_future().wait();
    // Holds both threads in a spin until they have been started, so that their calls come as close
    // together as possible.
    std::atomic<bool> go{false};
    // Each thread writes only its own element, and the test reads them after both joins, so no
    // lock is needed.
    bool taken[2] = {false, false};
    const ApprovalDecision answers[2] = {ApprovalDecision::Approved, ApprovalDecision::Denied};
    std::thread answerers[2];
    for (int i = 0; i < 2; ++i) {
      // The index is captured by value, because the loop variable changes while the threads run.
      answerers[i] = std::thread([&, i] {
        while (!go.load()) std::this_thread::yield();
        taken[i] = manager.SetApprovalResponse("call-1", answers[i]);
      });
    }
    go = true;
    for (std::thread& answerer : answerers) answerer.join();
    const ApprovalDecision decision = request.get();
    // Different values mean exactly one true. The loser is refused whether the winning answer is
    // still stored or the request has already gone.
    ASSERT_NE(taken[0], taken[1]) << "round " << round;
    // If taken[0] is true the request must return Approved, otherwise Denied.
    EXPECT_EQ(decision, taken[0] ? answers[0] : answers[1]) << "round " << round;
  }
}

TEST_F(ExecApprovalManagerTest, AnswerForUnknownIdIsDroppedAndNeverSatisfiesALaterRequest) {
  // The short timeout lets the unanswered request below end quickly.
  ExecApprovalManager manager = MakeManager(milliseconds(30));
  EXPECT_FALSE(manager.SetApprovalResponse("call-1", ApprovalDecision::Approved));
  EXPECT_TRUE(log_.Contains("SetApprovalResponse: No pending approval request for tool_call_id call-1"));
  // Had the early approval been kept, this would return Approved; Denied shows that the request
  // really waited for its own answer.
  EXPECT_EQ(manager.RequestApproval("call-1", "rm -r x", "s1", nullptr, nullptr), ApprovalDecision::Denied);
  EXPECT_TRUE(log_.Contains("Approval timed out for tool_call_id call-1"));
}

TEST_F(ExecApprovalManagerTest, SeveralRequestsWaitEachForItsOwnAnswer) {
  ExecApprovalManager manager = MakeManager();
  auto a = std::async(std::launch::async, [&] { return manager.RequestApproval("a", "x", "s", nullptr, nullptr); });
  auto b = std::async(std::launch::async, [&] { return manager.RequestApproval("b", "y", "s", nullptr, nullptr); });
  // Answered with b first, so a mix-up of ids or a first-come order would swap the two results.
  // The helper retries because neither request announces when it is pending.
  AnswerWhenPending(manager, "b", ApprovalDecision::Denied);
  AnswerWhenPending(manager, "a", ApprovalDecision::Approved);
  EXPECT_EQ(a.get(), ApprovalDecision::Approved);
  EXPECT_EQ(b.get(), ApprovalDecision::Denied);
}

TEST_F(ExecApprovalManagerTest, FailingAnnounceLeavesNothingPending) {
  ExecApprovalManager manager = MakeManager();
  // The exception from the callback must reach the caller of RequestApproval.
  EXPECT_THROW(manager.RequestApproval("call-1", "x", "s", [] { throw std::runtime_error("ui gone"); }, nullptr),
               std::runtime_error);
  // The entry was registered before the callback threw, so false here shows that it was cleaned
  // up.
  EXPECT_FALSE(manager.SetApprovalResponse("call-1", ApprovalDecision::Approved));
  // The same id can be used again, which a leftover entry would have turned into a duplicate
  // error.
  EXPECT_EQ(manager.RequestApproval(
                "call-1", "x", "s", [&] { manager.SetApprovalResponse("call-1", ApprovalDecision::Approved); },
                nullptr),
            ApprovalDecision::Approved);
}

}  // namespace
}  // namespace borvik
