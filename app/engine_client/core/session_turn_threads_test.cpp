/*
 * Drives SessionTurnThreads with real threads and checks which key holds which thread, in what
 * order turns answer and what ending a key does. A Gate holds a turn inside its run so that a test
 * can act while the turn is known to be running, and Answers records what each Done callback
 * received and on which thread. The tests follow one pattern: enqueue, wait until the held turn
 * has entered, act, open the gate, then wait for a number of answers before reading them. The
 * waits have time limits, so a turn that never arrives fails the test instead of hanging it.
 */
#include "engine_client/core/session_turn_threads.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace dorvane::engine {
namespace {

using json = nlohmann::json;
using std::chrono::milliseconds;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A gate a turn waits at until the test opens it.
class Gate {
 public:
  // The flag is never reset, so a turn that reaches pass() after this call goes straight through,
  // and the order of open() and pass() does not matter.
  void open() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  // Reports the arrival before it blocks, so once waitEntered() returns true the turn is running
  // on its thread and no longer queued.
  void pass() {
    std::unique_lock<std::mutex> lock(mutex_);
    entered_ = true;
    changed_.notify_all();
    // The predicate is needed because this condition variable also signals arrivals, and because
    // open() may have come before the wait.
    changed_.wait(lock, [&] { return open_; });
  }
  bool waitEntered(milliseconds limit = milliseconds(5000)) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return entered_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
  bool entered_ = false;
};

// What the turns reported, in the order they reported it.
class Answers {
 public:
  struct Answer {
    std::string name;
    TurnOutcome outcome;
    std::string idleKey;
    // The thread that called Done. For a turn that ran this is the key's thread, so equal ids in
    // two answers show that the thread was reused.
    std::thread::id thread;
  };

  // The callback points back to this Answers, which therefore has to outlive the turns it is
  // handed to.
  SessionTurnThreads::Done recorder(std::string name) {
    return [this, name](TurnOutcome outcome, const std::string& idleKey) {
      std::lock_guard<std::mutex> lock(mutex_);
      // Appending under the lock makes the index in answers_ the order in which the callbacks ran,
      // across all threads.
      answers_.push_back({name, std::move(outcome), idleKey, std::this_thread::get_id()});
      changed_.notify_all();
    };
  }
  // The count is the total since the start, not the number of new answers: after waitFor(1), the
  // next turn is awaited with waitFor(2).
  bool waitFor(size_t count, milliseconds limit = milliseconds(5000)) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return answers_.size() >= count; });
  }
  // Returns a copy taken under the lock, so a test can index it while other turns still report.
  std::vector<Answer> all() {
    std::lock_guard<std::mutex> lock(mutex_);
    return answers_;
  }
  std::vector<std::string> names() {
    std::vector<std::string> names;
    for (const Answer& answer : all()) names.push_back(answer.name);
    return names;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Answer> answers_;
};

// Makes a turn that succeeds with the given session id, which decides the key its thread is filed
// under afterwards. With a gate the turn blocks there first; without one it returns at once.
SessionTurnThreads::Run answering(std::string sessionId, Gate* gate = nullptr) {
  return [sessionId, gate] {
    if (gate != nullptr) gate->pass();
    return TurnOutcome::succeeded(json{{"sessionId", sessionId}, {"content", "ok"}});
  };
}

TEST(SessionTurnThreads, TurnsOfOneKeyRunInOrderOnOneThread) {
  SessionTurnThreads threads;
  Answers answers;
  Gate first;
  // Holding the first turn guarantees that "b" and "c" are already queued when it finishes, so its
  // idleKey must be empty. Only "c", the last one, can report "s1" as idle.
  threads.enqueue("s1", true, answering("s1", &first), answers.recorder("a"));
  threads.enqueue("s1", true, answering("s1"), answers.recorder("b"));
  threads.enqueue("s1", true, answering("s1"), answers.recorder("c"));
  ASSERT_TRUE(first.waitEntered());
  EXPECT_EQ(threads.threadCount(), 1u);
  first.open();
  ASSERT_TRUE(answers.waitFor(3));
  const auto all = answers.all();
  EXPECT_THAT(answers.names(), ElementsAre("a", "b", "c"));
  EXPECT_EQ(all[0].thread, all[1].thread);
  EXPECT_EQ(all[1].thread, all[2].thread);
  EXPECT_EQ(all[0].idleKey, "") << "more turns were queued";
  EXPECT_EQ(all[2].idleKey, "s1");
  EXPECT_THAT(threads.keys(), ElementsAre("s1"));
}

TEST(SessionTurnThreads, TurnsOfTwoKeysOverlap) {
  SessionTurnThreads threads;
  Answers answers;
  Gate one;
  Gate two;
  threads.enqueue("s1", true, answering("s1", &one), answers.recorder("one"));
  threads.enqueue("s2", true, answering("s2", &two), answers.recorder("two"));
  // Neither gate is opened before both waits have succeeded, so both turns must be inside their
  // run at the same moment. One shared thread would time out on the second wait.
  ASSERT_TRUE(one.waitEntered());
  ASSERT_TRUE(two.waitEntered()) << "the second key's turn started while the first one's was still running";
  // Opened in the reverse order of queueing, with a wait in between, which fixes the answer order
  // as "two", "one".
  two.open();
  ASSERT_TRUE(answers.waitFor(1));
  one.open();
  ASSERT_TRUE(answers.waitFor(2));
  EXPECT_THAT(answers.names(), ElementsAre("two", "one"));
  EXPECT_NE(answers.all()[0].thread, answers.all()[1].thread);
}

TEST(SessionTurnThreads, EphemeralKeysCountFromOne) {
  SessionTurnThreads threads;
  EXPECT_EQ(threads.allocateEphemeralKey(), "__borvik_ephemeral_session_1");
  EXPECT_EQ(threads.allocateEphemeralKey(), "__borvik_ephemeral_session_2");
}

TEST(SessionTurnThreads, ATurnWithoutSessionMovesToTheSessionItCreated) {
  SessionTurnThreads threads;
  Answers answers;
  const std::string key = threads.allocateEphemeralKey();
  // The turn starts under the ephemeral key but its result names "new-session", so the thread is
  // refiled under that id.
  threads.enqueue(key, false, answering("new-session"), answers.recorder("first"));
  ASSERT_TRUE(answers.waitFor(1));
  EXPECT_EQ(answers.all()[0].idleKey, "new-session");
  // Read right after the answer with no further wait, so the move to the new key has to be
  // complete before Done is called.
  EXPECT_THAT(threads.keys(), ElementsAre("new-session"));
  threads.enqueue("new-session", true, answering("new-session"), answers.recorder("second"));
  ASSERT_TRUE(answers.waitFor(2));
  EXPECT_EQ(answers.all()[0].thread, answers.all()[1].thread) << "the session's next turn reuses the thread";
}

TEST(SessionTurnThreads, ThreadsThatCannotStayEnd) {
  struct Case {
    const char* name;
    bool hasSessionId;
    TurnOutcome outcome;
    std::vector<std::string> keysAfter;
  };
  // With a session id the key keeps its thread even when the turn fails or returns no id. Without
  // one, an empty id or a failure leaves no key to file the thread under, so it ends.
  const Case cases[] = {
      {"no session, none returned", false, TurnOutcome::succeeded(json{{"sessionId", ""}}), {}},
      {"no session, failed", false, TurnOutcome::failed("Agent processing failed"), {}},
      {"session, failed", true, TurnOutcome::failed("boom"), {"key"}},
      {"session, none returned", true, TurnOutcome::succeeded(json::object()), {"key"}},
  };
  for (const Case& c : cases) {
    SessionTurnThreads threads;
    Answers answers;
    threads.enqueue("key", c.hasSessionId, [outcome = c.outcome] { return outcome; }, answers.recorder(c.name));
    ASSERT_TRUE(answers.waitFor(1)) << c.name;
    // As the answer is the only thing waited for, an ended key must be gone from keys() before
    // Done runs.
    EXPECT_EQ(threads.keys(), c.keysAfter) << c.name;
    EXPECT_EQ(answers.all()[0].idleKey, c.keysAfter.empty() ? "" : "key") << c.name;
    EXPECT_EQ(answers.all()[0].outcome.success, c.outcome.success) << c.name;
  }
}

TEST(SessionTurnThreads, AdoptingOntoAKeyWithAThreadEndsTheAdoptedOne) {
  SessionTurnThreads threads;
  Answers answers;
  threads.enqueue("s1", true, answering("s1"), answers.recorder("owner"));
  ASSERT_TRUE(answers.waitFor(1));
  // "s1" is idle here but still holds its thread. The stray turn returns "s1" as its session,
  // finds that key taken, and its own thread ends instead of replacing the owner.
  threads.enqueue("other", false, answering("s1"), answers.recorder("stray"));
  ASSERT_TRUE(answers.waitFor(2));
  EXPECT_EQ(answers.all()[1].idleKey, "");
  EXPECT_THAT(threads.keys(), ElementsAre("s1"));
}

TEST(SessionTurnThreads, EndingAKeyFailsQueuedTurnsAndAnswersTheRunningOne) {
  SessionTurnThreads threads;
  Answers answers;
  Gate running;
  threads.enqueue("s1", true, answering("s1", &running), answers.recorder("running"));
  threads.enqueue("s1", true, answering("s1"), answers.recorder("queued"));
  ASSERT_TRUE(running.waitEntered());
  // The running turn is still at its gate, so the queued one cannot have begun. Its failure is
  // delivered during end() on this thread, which is why the turn queued second is answered first.
  threads.end("s1");
  ASSERT_TRUE(answers.waitFor(1));
  EXPECT_EQ(answers.all()[0].name, "queued");
  EXPECT_EQ(answers.all()[0].outcome.error, "Session worker ended before the turn ran");
  // The key disappears at once, while threadCount() still includes the thread until it has been
  // joined.
  EXPECT_THAT(threads.keys(), IsEmpty());
  EXPECT_EQ(threads.threadCount(), 1u) << "the running turn's thread is not abandoned";

  running.open();
  ASSERT_TRUE(answers.waitFor(2));
  EXPECT_TRUE(answers.all()[1].outcome.success);
  EXPECT_EQ(answers.all()[1].idleKey, "") << "an ended thread is nobody's idle thread";
  // Also joins threads whose key was ended earlier, which brings the count from 1 to 0.
  EXPECT_TRUE(threads.endAll(milliseconds(5000)));
  EXPECT_EQ(threads.threadCount(), 0u);
}

TEST(SessionTurnThreads, IdleReapNeverEndsAThreadWithATurn) {
  SessionTurnThreads threads;
  Answers answers;
  Gate running;
  threads.enqueue("s1", true, answering("s1", &running), answers.recorder("a"));
  ASSERT_TRUE(running.waitEntered());
  EXPECT_FALSE(threads.endIfIdle("s1"));
  running.open();
  ASSERT_TRUE(answers.waitFor(1));
  // Called directly after the answer, so the turn must stop counting as running before its Done is
  // called; otherwise this would return false now and then.
  EXPECT_TRUE(threads.endIfIdle("s1"));
  EXPECT_EQ(threads.threadCount(), 0u) << "joined at once";
  EXPECT_FALSE(threads.endIfIdle("s1"));
  EXPECT_FALSE(threads.endIfIdle("never"));
}

TEST(SessionTurnThreads, EndAllWaitsForRunningTurnsWithinItsLimit) {
  SessionTurnThreads threads;
  Answers answers;
  Gate stuck;
  threads.enqueue("s1", true, answering("s1", &stuck), answers.recorder("stuck"));
  threads.enqueue("s2", true, answering("s2"), answers.recorder("quick"));
  ASSERT_TRUE(stuck.waitEntered());
  // The single answer can only be "quick", as "stuck" is held, so from here on only the thread of
  // "s1" can keep endAll() waiting.
  ASSERT_TRUE(answers.waitFor(1));
  // The gate stays shut for the whole 50 ms, so the call gives up. The thread of "s2" is joined,
  // the one of "s1" is kept for the next call.
  EXPECT_FALSE(threads.endAll(milliseconds(50)));
  EXPECT_EQ(threads.threadCount(), 1u);

  // endAll() blocks this thread, so the gate has to be opened from another one. Either may come
  // first, because an opened gate stays open.
  std::thread opener([&] { stuck.open(); });
  EXPECT_TRUE(threads.endAll(milliseconds(5000)));
  opener.join();
  EXPECT_EQ(threads.threadCount(), 0u);
  // Index 1 is the stuck turn. Its real result arrives although its key was ended while it ran.
  EXPECT_TRUE(answers.all()[1].outcome.success);
}

TEST(SessionTurnThreads, ATurnThatThrowsIsAnsweredWithItsError) {
  SessionTurnThreads threads;
  Answers answers;
  // The lambda spells out its return type because a body that only throws would deduce void and
  // not convert to Run.
  threads.enqueue(
      "s1", true, []() -> TurnOutcome { throw std::runtime_error("engine exploded"); }, answers.recorder("a"));
  ASSERT_TRUE(answers.waitFor(1));
  EXPECT_FALSE(answers.all()[0].outcome.success);
  EXPECT_EQ(answers.all()[0].outcome.error, "engine exploded");
}

}  // namespace
}  // namespace dorvane::engine
