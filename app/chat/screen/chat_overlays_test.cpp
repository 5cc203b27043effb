// The approval countdown, the question overlay's state, the suggestion chips and the replay host.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "conversation/approval_countdown.h"
#include "chat/core/chat_history_replay_controller.h"
#include "chat/core/chat_replay_host.h"
#include "chat/composer/draft_suggestions.h"
#include "chat/screen/question_overlay_state.h"
#include "testing/chat_entry_builders.h"
#include "testing/qt_printers.h"
#include "testing/task_gate.h"
#include "testing/task_runner.h"
#include "testing/virtual_clock.h"

namespace dorvane {
namespace {

using namespace std::chrono_literals;
using Decision = BorvikApprovalDecisionValue;

// A card on a virtual clock with a scripted engine behind it. The action given to the card
// captures this fixture, so the fixture must outlive the cards it makes; the tests declare it
// first for that.
struct ApprovalFixture {
  testing::VirtualClock clock;
  testing::TaskGate gate;
  QList<Decision> decisions;
  QList<bool> answers;  // what the engine answers, in order; true when exhausted
  bool throwNext = false;

  std::unique_ptr<ApprovalCountdown> make(QString id = "approval-1") {
    return std::make_unique<ApprovalCountdown>(
        id, "call-1",
        [this](Decision d) -> QCoro::Task<bool> {
          // Noted before the gate, so a test can see that a decision was sent while its answer is
          // still held back.
          decisions << d;
          co_await gate.pass();
          // Read after the gate and reset before the throw, so one call fails and the next is
          // answered as usual.
          if (throwNext) {
            throwNext = false;
            throw std::runtime_error("engine gone");
          }
          co_return answers.isEmpty() ? true : answers.takeFirst();
        },
        clock);
  }
};

// After 29 s one second is left and nothing has been sent; the 30th second sends the timeout. The
// fixture accepts it, since its list of answers is empty, and an accepted card stays quiet for the
// next 60 s.
TEST(ApprovalCountdownTest, TimesOutOnceAfterThirtySeconds) {
  ApprovalFixture f;
  auto card = f.make();
  EXPECT_EQ(card->remainingSeconds(), 30);
  f.clock.advance(29s);
  EXPECT_EQ(card->remainingSeconds(), 1);
  EXPECT_TRUE(f.decisions.isEmpty());
  f.clock.advance(1s);
  EXPECT_EQ(card->remainingSeconds(), 0);
  EXPECT_EQ(f.decisions, QList<Decision>({Decision::timeout}));
  f.clock.advance(60s);
  EXPECT_EQ(f.decisions.size(), 1);
}

// The steps run in order on one card, each from where the last one left it. The decisions of a
// step are therefore the whole list so far: the last row holds the approve of the second step and
// its own timeout.
TEST(ApprovalCountdownTest, StateTable) {
  struct Step {
    const char* name;
    std::function<void(ApprovalFixture&, ApprovalCountdown&)> act;
    int remaining;
    bool failed;
    QList<Decision> decisions;
  };
  ApprovalFixture f;
  auto card = f.make();
  const Step steps[] = {
      {"counting", [](auto& fx, auto&) { fx.clock.advance(25s); }, 5, false, {}},
      {"allow with 5 s left, engine slow: buttons wait",
       [](auto& fx, auto& c) {
         // The gate must be shut before the first press, so that the request hangs and the later
         // presses meet a card that is sending. The false is used up two steps later, when the
         // gate opens.
         fx.gate.close();
         fx.answers = {false};
         c.approve();
         c.approve();  // pressed again while sending: nothing more is sent
         c.deny();
       },
       5, false, {Decision::approve}},
      {"no ticks while sending", [](auto& fx, auto&) { fx.clock.advance(10s); }, 5, false, {Decision::approve}},
      {"failed: red line, back to 30", [](auto& fx, auto&) { fx.gate.open(); QCoreApplication::processEvents(); },
       30, true, {Decision::approve}},
      {"second countdown sends timeout again", [](auto& fx, auto&) { fx.clock.advance(30s); }, 0, true,
       {Decision::approve, Decision::timeout}},
  };
  for (const Step& step : steps) {
    step.act(f, *card);
    EXPECT_EQ(card->remainingSeconds(), step.remaining) << step.name;
    EXPECT_EQ(card->failed(), step.failed) << step.name;
    EXPECT_EQ(f.decisions, step.decisions) << step.name;
  }
}

TEST(ApprovalCountdownTest, ThrowingActionAndCancel) {
  ApprovalFixture f;
  auto card = f.make();
  // An action that throws must end like one that answers false: failed, back to 30 s and no longer
  // sending.
  f.throwNext = true;
  card->deny();
  QCoreApplication::processEvents();
  EXPECT_TRUE(card->failed());
  EXPECT_EQ(card->remainingSeconds(), 30);
  EXPECT_FALSE(card->sending());

  auto other = f.make("approval-2");
  other->cancel();
  // The first card began a new countdown after its failure and times out 30 s into these 120 s.
  // The cancelled card would have added a second timeout.
  f.clock.advance(120s);
  EXPECT_EQ(f.decisions, QList<Decision>({Decision::deny, Decision::timeout}));  // only the first card's timeout
}

// Three pages: a single choice with a header, a multiple choice, and a single choice with one
// option. No question has an id, so the answer text names them q-0, q-1 and q-2 by position.
QVariant questions() {
  return QVariantMap{{"questions", QVariantList{
      QVariantMap{{"question", "Q1"}, {"header", "H"}, {"options", QVariantList{QVariantMap{{"label", "a"}}, QVariantMap{{"label", "b"}}}}},
      QVariantMap{{"question", "Q2"}, {"multiSelect", true}, {"options", QVariantList{QVariantMap{{"label", "x"}}, QVariantMap{{"label", "y"}}}}},
      QVariantMap{{"question", "Q3"}, {"options", QVariantList{QVariantMap{{"label", "p"}}}}},
  }}};
}

TEST(QuestionOverlayStateTest, AutoAdvanceAndAnswerText) {
  testing::VirtualClock clock;
  QStringList submitted;
  QuestionOverlayState state(questions(), [&](QString text) -> QCoro::Task<void> {
    submitted << text;
    co_return;
  }, clock);
  ASSERT_EQ(state.questionCount(), 3);
  EXPECT_EQ(state.title(), "H · Q1");
  EXPECT_EQ(state.hint(), "请选择一项");
  state.toggleOption(0);
  clock.advance(100ms);
  state.toggleOption(1);  // replaces the choice: the first tap's move is dropped, the second's happens once
  // Now 140 ms after the first tap and 40 ms after the second, the page still stands. It has moved
  // 100 ms later, so the move waits more than 40 ms and at most 140 ms from the second tap.
  clock.advance(40ms);
  EXPECT_EQ(state.pageIndex(), 0);
  clock.advance(100ms);
  EXPECT_EQ(state.pageIndex(), 1);
  // A move left over from the first tap would show here as page 2.
  clock.advance(200ms);
  EXPECT_EQ(state.pageIndex(), 1);

  state.toggleOption(0);
  state.toggleOption(1);
  // Options 0 and 1 were chosen and 0 is taken back, which leaves the one option that the hint
  // counts.
  state.toggleOption(0);  // twice: unselected
  EXPECT_EQ(state.hint(), "可多选 · 已选 1 项");
  state.openFreeText();
  state.setFreeText("  more  ");
  EXPECT_TRUE(state.isSelected(1)) << "multi-select keeps options with free text";
  state.goTo(0);
  EXPECT_FALSE(state.freeTextOpen());
  state.goTo(1);
  EXPECT_TRUE(state.freeTextOpen()) << "a page with free text opens with its field";
  state.goTo(2);
  EXPECT_FALSE(state.currentAnswered());
  state.toggleOption(0);  // last page: no move
  clock.advance(1s);
  EXPECT_EQ(state.pageIndex(), 2);
  EXPECT_EQ(state.answeredCount(), 3);
  // One line for each question. Page 0 holds b, because the second tap replaced a; page 1 joins
  // the option y and the free text, trimmed from "  more  " to "more".
  EXPECT_EQ(state.buildSubmissionText(), QString::fromUtf8("· q-0 → b\n· q-1 → y, more\n· q-2 → p"));
  state.finish();
  QCoreApplication::processEvents();
  EXPECT_EQ(submitted.size(), 1);
}

TEST(QuestionOverlayStateTest, FreeTextExcludesSingleChoiceAndSkip) {
  testing::VirtualClock clock;
  QStringList submitted;
  QuestionOverlayState state(questions(), [&](QString text) -> QCoro::Task<void> {
    submitted << text;
    co_return;
  }, clock);
  // With three pages the indexes run from 0 to 2; -1 and 3 are ignored rather than moved to the
  // nearest page.
  state.goTo(-1);
  state.goTo(3);
  EXPECT_EQ(state.pageIndex(), 0);
  state.openFreeText();
  state.setFreeText("mine");
  state.toggleOption(0);  // an option clears the free text
  EXPECT_EQ(state.freeText(), "");
  EXPECT_FALSE(state.freeTextOpen());
  state.openFreeText();  // free text clears the option
  EXPECT_FALSE(state.isSelected(0));
  // An open field without text is no answer. The text "mine" went when the option was chosen, and
  // the option went when the field opened again, so the first page is unanswered too.
  EXPECT_EQ(state.buildSubmissionText(), QString::fromUtf8("· q-0 → (未作答)\n· q-1 → (未作答)\n· q-2 → (未作答)"));
  clock.advance(1s);
  EXPECT_EQ(state.pageIndex(), 0) << "the cleared option does not advance";
  // An option is chosen first to show that skipping submits an empty text whatever has been
  // picked.
  state.toggleOptionOf(0, 1);
  state.skip();
  QCoreApplication::processEvents();
  EXPECT_EQ(submitted, QStringList({""}));

  // Input that is not JSON gives one page with an error title and no options instead of an empty
  // overlay. The submit action may be null here because this state is not submitted.
  QuestionOverlayState broken(QVariant(QStringLiteral("{not json")), nullptr, clock);
  EXPECT_EQ(broken.questionCount(), 1);
  EXPECT_TRUE(broken.title().startsWith("解析错误 · "));
  EXPECT_TRUE(broken.options().isEmpty());
}

// The backend's answers; a plain coroutine function, so a view destroyed mid-request leaves no dangling lambda.
struct SuggestionSource {
  testing::TaskGate gate;
  int requests = 0;
  bool fail = false;
  QStringList answer = {"q1", "q2", "q3", "q4", "q5"};
};

// Holds nothing but the pointer, so the source must outlive a request whose view has gone. The
// failure flag is read after the gate, the request counted before it.
QCoro::Task<QStringList> fetchSuggestions(SuggestionSource* source) {
  ++source->requests;
  co_await source->gate.pass();
  if (source->fail) throw std::runtime_error("offline");
  co_return QStringList(source->answer);  // a copy: QCoro 0.8 moves from a co_returned lvalue
}

TEST(DraftSuggestionsTest, CacheAndRefresh) {
  DraftSuggestionCache cache;
  SuggestionSource source;
  testing::TaskGate& gate = source.gate;
  int& requests = source.requests;
  bool& fail = source.fail;
  QStringList& answer = source.answer;
  auto fetch = [&source] { return fetchSuggestions(&source); };
  {
    // A first load that fails leaves the cache empty.
    fail = true;
    DraftSuggestions view(cache, fetch);
    // A view counts as loading before start() is called, so there is no moment at which it looks
    // loaded and empty.
    EXPECT_TRUE(view.loading());
    view.start();
    QCoreApplication::processEvents();
    EXPECT_FALSE(view.loading());
    EXPECT_TRUE(view.questions().isEmpty());
    EXPECT_FALSE(cache.value());
  }
  {
    // A view removed while loading drops the reply.
    fail = false;
    gate.close();
    auto view = std::make_unique<DraftSuggestions>(cache, fetch);
    view->start();
    // The request is waiting at the gate when its view goes. Once the gate opens, the reply must
    // not reach the cache either.
    view.reset();
    gate.open();
    QCoreApplication::processEvents();
    EXPECT_FALSE(cache.value());
  }
  DraftSuggestions view(cache, fetch);
  view.start();
  QCoreApplication::processEvents();
  EXPECT_EQ(view.questions().size(), 5) << "not cut to four";
  // Markers repeat: the fifth question, index 4, has the first marker again.
  EXPECT_EQ(view.markerIndex(4), 0);
  DraftSuggestions second(cache, fetch);
  second.start();
  // No events are processed between start() and this check, so the list must come from the cache
  // at once.
  EXPECT_EQ(second.questions().size(), 5);
  EXPECT_FALSE(second.loading());
  // One request failed, one was dropped with its view and one filled the cache; the second view
  // added none.
  EXPECT_EQ(requests, 3) << "a second page in one run asks nothing";

  gate.close();
  answer = {"new"};
  // The gate is shut, so the second refresh finds the first still under way and asks nothing: the
  // count goes from 3 to 4, not 5.
  second.refresh();
  second.refresh();
  EXPECT_TRUE(second.refreshing());
  gate.open();
  QCoreApplication::processEvents();
  EXPECT_EQ(requests, 4);
  EXPECT_EQ(second.questions(), QStringList({"new"}));
  fail = true;
  second.refresh();
  QCoreApplication::processEvents();
  EXPECT_EQ(second.questions(), QStringList({"new"})) << "a failed refresh keeps the list";
}

TEST(ChatReplayHostTest, KeepOrStopAndCaches) {
  testing::VirtualClock clock;
  ChatHistoryReplayController controller(clock);
  testing::TaskGate confirmGate;
  int confirmations = 0;
  bool confirmAnswer = true;
  QStringList calls;
  ChatReplayHost host(controller, [&]() -> QCoro::Task<bool> {
    ++confirmations;
    co_await confirmGate.pass();
    co_return confirmAnswer;
  }, [&] { calls << "closeSearch"; });
  const ChatEntryList entries(std::vector<ChatEntryPtr>{testing::userEntry("u", "q"), testing::replyEntry("r", "a long answer")});
  // The inputs are the session id, its entries, whether a run is busy and whether the screen is
  // active, in the order ChatScreen::syncReplay fills them.
  host.setInputs({"s", entries, false, false});
  EXPECT_FALSE(host.canReplay()) << "not the shown screen";
  host.toggle();
  EXPECT_EQ(confirmations, 0);
  host.setInputs({"s", entries, false, true});
  EXPECT_TRUE(host.canReplay());
  // Keeps the confirmation open, so that the second toggle comes while the first is still waiting
  // for its answer.
  confirmGate.close();
  host.toggle();
  host.toggle();  // twice quickly: one confirmation
  EXPECT_EQ(confirmations, 1);
  confirmGate.open();
  QCoreApplication::processEvents();
  EXPECT_EQ(calls, QStringList({"closeSearch"}));
  EXPECT_TRUE(host.isReplaying());
  EXPECT_EQ(host.actionTooltip(), "停止重放（Esc）");
  host.setInputs({"s", entries, false, true});  // the same list: kept
  EXPECT_TRUE(host.isReplaying());
  host.setInputs({"s", entries, true, true});  // a run started
  EXPECT_FALSE(host.isReplaying());

  host.setInputs({"s", entries, false, true});
  confirmAnswer = false;
  host.toggle();
  QCoreApplication::processEvents();
  EXPECT_FALSE(host.isReplaying()) << "cancelled";
  confirmAnswer = true;
  host.toggle();
  QCoreApplication::processEvents();
  ASSERT_TRUE(host.isReplaying());
  host.setInputs({"s", ChatEntryList(entries.toVector()), false, true});  // equal content, another list
  EXPECT_FALSE(host.isReplaying());
  host.toggle();
  QCoreApplication::processEvents();
  host.setInputs({"other", entries, false, true});
  EXPECT_FALSE(host.isReplaying());
  controller.dispose();

  // A key toggled twice is out of the set again, which leaves call-1 alone.
  ChatExpandedState expanded;
  expanded.toggle("thinking:r");
  expanded.toggle("call-1");
  expanded.toggle("thinking:r");
  EXPECT_EQ(expanded.keys(), QSet<QString>({"call-1"}));
  EXPECT_EQ(chatEntryById(entries, "r")->id, "r");
  EXPECT_EQ(chatEntryById(entries, "none"), nullptr);
}

}  // namespace
}  // namespace dorvane
