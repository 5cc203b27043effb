/*
 * Runs ToolUserResponseManager from both of its sides: a wait blocks on a thread started by the
 * fixture while the test thread answers it, stops it or drops its record. StartWait returns only
 * after the question was announced, which happens after registration, so a SetToolResponse that
 * follows it finds the wait pending. The manager writes to the fixture's log capture, which lets
 * tests check the log lines along with return values and error texts.
 */
#include "tools/tool_user_response_manager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

#include "testing/log_capture.h"

namespace borvik {

struct ToolUserResponseManagerTestPeer {
  // Takes the record away from under a running wait, which the public interface offers no way to
  // do. The wait's decide step then gets a null record and throws.
  static void ForgetPending(ToolUserResponseManager& manager, const std::string& id) { manager.rendezvous_.Erase(id); }
};

namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

class ToolUserResponseManagerTest : public ::testing::Test {
 protected:
  // Runs a wait on its own thread and returns once the question has been announced.
  std::future<std::string> StartWait(const std::string& id, std::function<bool()> should_abort = nullptr) {
    // Shared between both threads because the worker may still be inside set_value when StartWait
    // returns; a promise on this stack frame could be destroyed under it.
    auto announced = std::make_shared<std::promise<void>>();
    // The async policy is required: a deferred task would start only at get(), and the wait for
    // the announcement below would never end.
    auto wait = std::async(std::launch::async, [this, id, should_abort, announced] {
      return manager_.WaitForResponse(id, "AskUserQuestion", "s1", should_abort, [announced] {
        announced->set_value();
      });
    });
    // An id that is already pending must not come through here. Its wait would throw before
    // announcing, and this line would block for good.
    announced->get_future().wait();
    return wait;
  }

  // Uses up the future: get() rethrows what the wait threw on its thread. A wait that returned
  // normally yields a fixed text, so the comparison in the test fails readably.
  static std::string ErrorOf(std::future<std::string>& wait) {
    try {
      wait.get();
    } catch (const std::runtime_error& error) {
      return error.what();
    }
    return "(no error)";
  }

  // Declared before the manager because the manager's initializer takes its logger from here.
  testing::LogCapture log_;
  ToolUserResponseManager manager_{log_.logger()};
};

TEST_F(ToolUserResponseManagerTest, ReturnsTheAnswerAsSoonAsItArrives) {
  for (const std::string answer : {"Use the 2023 draft", ""}) {  // an empty answer is an answer
    // Without this, the second round's log checks would be met by lines from the first round.
    log_.Clear();
    auto wait = StartWait("call-1");
    std::this_thread::sleep_for(milliseconds(20));  // let the waiter go to sleep first
    const auto answered_at = Clock::now();
    EXPECT_TRUE(manager_.SetToolResponse("call-1", answer));
    EXPECT_EQ(wait.get(), answer);
    EXPECT_LT(Clock::now() - answered_at, milliseconds(150)) << "the answer must wake the waiter";
    EXPECT_TRUE(log_.Contains("Tool AskUserQuestion waiting for user response in session s1 (tool_call_id call-1)"));
    EXPECT_TRUE(log_.Contains("Tool response set for tool_call_id call-1 (session s1)"));
    // The wait has ended: a repeated answer finds nothing.
    EXPECT_FALSE(manager_.SetToolResponse("call-1", "again"));
    EXPECT_TRUE(log_.Contains("SetToolResponse failed: no pending user response for tool_call_id call-1"));
  }
}

TEST_F(ToolUserResponseManagerTest, AnswersGivenWhileAnnouncingAreTakenAndTheLastWins) {
  const auto started = Clock::now();
  // Both answers arrive before the wait itself begins, so the second replaces the first while
  // nobody has taken it. The calls would deadlock if the announcement ran under the lock that
  // SetToolResponse needs.
  const std::string answer = manager_.WaitForResponse("call-1", "AskUserQuestion", "s1", nullptr, [&] {
    EXPECT_TRUE(manager_.SetToolResponse("call-1", "first"));
    EXPECT_TRUE(manager_.SetToolResponse("call-1", "second"));
  });
  EXPECT_EQ(answer, "second");
  EXPECT_LT(Clock::now() - started, milliseconds(150));
}

TEST_F(ToolUserResponseManagerTest, StopEndsTheWaitAndForgetsIt) {
  // Declared before the future, since the waiting thread reads it by reference. A future from
  // std::async joins its thread when destroyed, so the flag outlives the reader even if the test
  // ends early.
  std::atomic<bool> stop{false};
  auto wait = StartWait("call-1", [&] { return stop.load(); });
  stop = true;  // nobody notifies: the slice must notice it
  const auto started = Clock::now();
  EXPECT_EQ(ErrorOf(wait), "Tool response wait cancelled");
  EXPECT_LT(Clock::now() - started, milliseconds(1000));
  EXPECT_FALSE(manager_.SetToolResponse("call-1", "late"));
}

TEST_F(ToolUserResponseManagerTest, WaitWhoseRecordWentAwayFails) {
  auto wait = StartWait("call-1");
  ToolUserResponseManagerTestPeer::ForgetPending(manager_, "call-1");
  EXPECT_EQ(ErrorOf(wait), "Tool response request is no longer pending: call-1");
}

TEST_F(ToolUserResponseManagerTest, DuplicateIdIsRejectedWhileTheFirstGoesOn) {
  auto first = StartWait("call-1");
  try {
    // Called directly on the test thread, and with no announcement, because the duplicate is
    // refused before announcing.
    manager_.WaitForResponse("call-1", "AskUserQuestion", "s2", nullptr, nullptr);
    ADD_FAILURE() << "a duplicate id must be rejected";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "Tool response wait rejected: duplicate tool_call_id call-1");
  }
  EXPECT_TRUE(log_.Contains("WaitForResponse rejected: pending request already exists for tool_call_id call-1"));
  EXPECT_TRUE(manager_.SetToolResponse("call-1", "yes"));
  EXPECT_EQ(first.get(), "yes");
}

TEST_F(ToolUserResponseManagerTest, AnswerForUnknownIdNeverSatisfiesALaterWait) {
  // A refused answer must not be stored; otherwise the later wait for the same id would return
  // "stale" at once.
  EXPECT_FALSE(manager_.SetToolResponse("call-1", "stale"));
  auto wait = StartWait("call-1");
  EXPECT_TRUE(manager_.SetToolResponse("call-1", "fresh"));
  EXPECT_EQ(wait.get(), "fresh");
}

TEST_F(ToolUserResponseManagerTest, SeveralWaitsEachGetTheirOwnAnswer) {
  auto a = StartWait("a");
  auto b = StartWait("b");
  // Answered in the opposite order to the waits, so matching by arrival instead of by id would
  // swap the texts.
  EXPECT_TRUE(manager_.SetToolResponse("b", "for b"));
  EXPECT_TRUE(manager_.SetToolResponse("a", "for a"));
  EXPECT_EQ(a.get(), "for a");
  EXPECT_EQ(b.get(), "for b");
}

TEST_F(ToolUserResponseManagerTest, FailingAnnounceLeavesNothingPending) {
  EXPECT_THROW(manager_.WaitForResponse("call-1", "AskUserQuestion", "s1", nullptr,
                                        [] { throw std::runtime_error("ui gone"); }),
               std::runtime_error);
  // The announcement's exception must also remove the registration. A leftover record would accept
  // this answer.
  EXPECT_FALSE(manager_.SetToolResponse("call-1", "late"));
}

}  // namespace
}  // namespace borvik
