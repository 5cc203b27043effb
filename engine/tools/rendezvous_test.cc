/*
 * Exercises the cycle of registering, handing over, waiting and erasing with string requests and
 * int answers. Apart from the last test, everything runs on one thread, so each wait there is set
 * up to be decided on its first look. A wait and a throwing announcement both erase the record, so
 * a later Register of the same id that succeeds is the proof that nothing was left behind.
 */
#include "tools/rendezvous.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>

namespace borvik {
namespace {

using Answers = Rendezvous<std::string, int>;

// The answer once there is one.
std::optional<int> TakeAnswer(const std::string*, int* answer) {
  // Ignores the request, so with no deadline a wait using this goes on forever if the request is
  // erased unanswered.
  if (answer) return *answer;
  return std::nullopt;
}

TEST(RendezvousTest, AnIdIsPendingOnceAndFreeAgainAfterItsWait) {
  Answers answers;
  ASSERT_TRUE(answers.Register("c1", "first"));
  EXPECT_FALSE(answers.Register("c1", "again"));
  EXPECT_EQ(answers.Hand("c1", 7, Answers::Keep::kFirst), Answers::Handed::kTaken);
  // The 7 is already kept, so Wait returns without sleeping and erases request and answer; the
  // next Hand therefore finds nothing pending.
  EXPECT_EQ(answers.Wait("c1", TakeAnswer), 7);
  EXPECT_EQ(answers.Hand("c1", 8, Answers::Keep::kFirst), Answers::Handed::kNotPending);
  EXPECT_TRUE(answers.Register("c1", "after"));
}

TEST(RendezvousTest, KeepSaysWhichOfTwoAnswersCounts) {
  for (const auto& [keep, second, expected] : {std::tuple{Answers::Keep::kFirst, Answers::Handed::kAlreadyAnswered, 1},
                                               std::tuple{Answers::Keep::kLast, Answers::Handed::kTaken, 2}}) {
    Answers answers;
    ASSERT_TRUE(answers.Register("c1", "r"));
    EXPECT_EQ(answers.Hand("c1", 1, keep), Answers::Handed::kTaken);
    // With kLast the 2 replaces the kept 1 and counts as taken; with kFirst the 1 stays.
    EXPECT_EQ(answers.Hand("c1", 2, keep), second);
    EXPECT_EQ(answers.Wait("c1", TakeAnswer), expected);
  }
}

TEST(RendezvousTest, AnAnswerBeforeRegistrationIsNeverTaken) {
  Answers answers;
  EXPECT_EQ(answers.Hand("c1", 1, Answers::Keep::kLast), Answers::Handed::kNotPending);
  ASSERT_TRUE(answers.Register("c1", "r"));
  // Turns a missing answer into -1 instead of an empty optional, so the wait ends at once and
  // shows that the early 1 was not kept.
  const auto none_yet = [](const std::string*, int* answer) -> std::optional<int> { return answer ? *answer : -1; };
  EXPECT_EQ(answers.Wait("c1", none_yet), -1);
}

TEST(RendezvousTest, AFailingAnnouncementOrDecisionLeavesNothingBehind) {
  Answers answers;
  ASSERT_TRUE(answers.Register("c1", "r"));
  EXPECT_THROW(answers.Announce("c1", [] { throw std::runtime_error("not shown"); }), std::runtime_error);
  EXPECT_TRUE(answers.Register("c1", "r"));
  const auto refuse = [](const std::string*, int*) -> std::optional<int> { throw std::runtime_error("stopped"); };
  EXPECT_THROW(answers.Wait("c1", refuse), std::runtime_error);
  EXPECT_TRUE(answers.Register("c1", "r"));
}

TEST(RendezvousTest, AWaitWakesForAnAnswerFromAnotherThreadAndSeesARemovedRequest) {
  Answers answers;
  ASSERT_TRUE(answers.Register("c1", "r"));
  auto waiting = std::async(std::launch::async, [&] { return answers.Wait("c1", TakeAnswer); });
  // May run before or after the other thread enters Wait; the answer stays in the map, so neither
  // order loses it.
  EXPECT_EQ(answers.Hand("c1", 5, Answers::Keep::kFirst), Answers::Handed::kTaken);
  EXPECT_EQ(waiting.get(), 5);

  ASSERT_TRUE(answers.Register("c2", "r"));
  const auto until_removed = [](const std::string* request, int*) -> std::optional<int> {
    if (!request) return 0;
    return std::nullopt;
  };
  auto removed = std::async(std::launch::async, [&] { return answers.Wait("c2", until_removed); });
  // If this comes before the wait starts, the first look already gets a null request and returns
  // 0.
  answers.Erase("c2");
  EXPECT_EQ(removed.get(), 0);
}

}  // namespace
}  // namespace borvik
