/*
 * Feeds ChatScreenReactions hand-built session states and checks what comes out: port calls,
 * signals, the sidebar's cards, and the countdown and question objects it keeps. The fixture sends
 * the ports and signals under test to one string log, so a test can check how often something
 * happened and in what order. Each feed() builds a fresh state, so whatever has to be remembered
 * between two feeds lives in the reactions object or the sidebar. Time passes only when a test
 * advances the virtual clock, which lets a 30-second countdown run without waiting.
 */
#include "chat/screen/chat_screen_reactions.h"

#include <gtest/gtest.h>

#include <QSignalBlocker>

#include "cards/right_sidebar_state.h"
#include "testing/chat_entry_builders.h"
#include "testing/qt_printers.h"
#include "testing/virtual_clock.h"
#include "timeline/chat_conversation_search_controller.h"

namespace dorvane {
namespace {

using namespace std::chrono_literals;

// A free function rather than a lambda coroutine: its parameters are kept in the coroutine frame,
// while a lambda's captures would go with the lambda object. QCoro tasks start at once, so the
// decision is logged before the call returns.
QCoro::Task<bool> reached(QStringList* log, BorvikApprovalDecisionValue d) {
  *log << "decision " + toString(d);
  co_return true;
}

// The reactions object is declared last and so destroyed first, while the clock, search and
// sidebar it refers to still exist. The ports capture this, so the fixture has to stay where it
// was built.
struct ReactionsFixture {
  testing::VirtualClock clock;
  ChatConversationSearchController search;
  RightSidebarState sidebar;
  bool member = false;
  int summaries = 0;
  bool readPublishes = false;  // marking read publishes a newer state (handled through its own change)
  QStringList log;
  std::unique_ptr<ChatScreenReactions> reactions;

  ReactionsFixture() {
    ChatScreenReactions::Ports ports;
    ports.markRead = [this] {
      log << "markRead";
      return readPublishes;
    };
    ports.syncSummary = [this](const ChatSessionState&) { ++summaries; };
    ports.rightSidebar = &sidebar;
    ports.isMember = [this] { return member; };
    ports.trackRunResult = [this](nlohmann::ordered_json) { log << "runResult"; };
    ports.resolveApproval = [this](BorvikApprovalDecisionValue d) { return reached(&log, d); };
    reactions = std::make_unique<ChatScreenReactions>(ports, search, clock);
    reactions->setActive(true);
    // Only a change to visible is logged; hiding the sidebar leaves no entry.
    QObject::connect(&sidebar, &RightSidebarState::visibleChanged, [this] {
      if (sidebar.visible()) log << "openCatalog";
    });
    QObject::connect(reactions.get(), &ChatScreenReactions::loginExpired, [this] { log << "logout"; });
    // The parameter hides the fixture's field of the same name, so the logged text shows what the
    // signal carried.
    QObject::connect(reactions.get(), &ChatScreenReactions::pointsRanOut, [this](bool member) {
      log << (member ? "points member" : "points nonMember");
    });
    QObject::connect(reactions.get(), &ChatScreenReactions::questionStarted, [this] { log << "clearPrefill"; });
  }
  // The user shows or hides the sidebar.
  void showSidebar(bool shown) {
    // Without the blocker, showing the sidebar by hand would log "openCatalog" and be counted as
    // an opening by the reactions.
    const QSignalBlocker quiet(sidebar);
    sidebar.setVisible(shown);
  }
  qsizetype cards() const { return sidebar.sessionCards().size(); }
  void feed(RunStatus status, std::optional<QString> error = std::nullopt, PendingInteractionPtr pending = nullptr,
            ChatEntryList entries = {}) {
    ChatSessionState state;
    state.sessionId = "s";
    state.runState.status = status;
    state.runState.error = error;
    state.pendingInteraction = pending;
    state.entries = entries;
    reactions->onStateChanged(state);
  }
};

TEST(ChatScreenReactionsTest, FailureSignalsOncePerText) {
  ReactionsFixture f;
  f.feed(RunStatus::failed, QString("HTTP 401 Unauthorized"));
  f.feed(RunStatus::failed, QString("HTTP 401 Unauthorized"));
  EXPECT_EQ(f.log.count("logout"), 1);
  // The idle state between the two failures is what makes the same text count as new.
  f.feed(RunStatus::idle);
  f.feed(RunStatus::failed, QString("HTTP 401 Unauthorized"));
  EXPECT_EQ(f.log.count("logout"), 2) << "a new failure after a run is handled again";
  f.log.clear();
  // A different text needs no idle state in between. The log also shows that a failed run is
  // marked read, before its signal goes out.
  f.feed(RunStatus::failed, QString("积分不足"));
  EXPECT_EQ(f.log, QStringList({"markRead", "points nonMember"}));
  f.member = true;
  f.feed(RunStatus::failed, QString("insufficient_points"));
  EXPECT_EQ(f.log.last(), "points member");
  // An engaged optional holding a null string, which is not the same as the nullopt of a state
  // without an error.
  f.feed(RunStatus::failed, QString());
  EXPECT_EQ(f.log.count("points member"), 1) << "an empty failure text signals nothing";
}

TEST(ChatScreenReactionsTest, MarkReadOnlyWhenActiveAndIdle) {
  ReactionsFixture f;
  f.feed(RunStatus::streaming);
  f.reactions->setActive(false);
  f.feed(RunStatus::idle);
  EXPECT_FALSE(f.log.contains("markRead"));
  // setActive() only stores the flag, so marking has to wait for the next state.
  f.reactions->setActive(true);
  f.feed(RunStatus::idle);
  EXPECT_TRUE(f.log.contains("markRead"));
  // The read state that marking published has been handled already; this older one is not summarised after it.
  f.readPublishes = true;
  // Compared with a snapshot, since the earlier feeds may have raised the count already.
  const int summaries = f.summaries;
  f.feed(RunStatus::idle);
  EXPECT_EQ(f.summaries, summaries);
}

TEST(ChatScreenReactionsTest, ResultCardsOpenTheCatalogOnce) {
  ReactionsFixture f;
  using testing::cardEntry;
  const ChatEntryList one(std::vector<ChatEntryPtr>{cardEntry("c1", "T", "S", "contract_review")});
  f.feed(RunStatus::idle, std::nullopt, nullptr, one);
  EXPECT_EQ(f.cards(), 1);
  EXPECT_EQ(f.log.count("openCatalog"), 1);
  f.showSidebar(false);
  // The user has hidden the sidebar, and the known card c1 must not bring it back.
  f.feed(RunStatus::idle, std::nullopt, nullptr, one);
  EXPECT_EQ(f.log.count("openCatalog"), 1) << "not new";
  f.showSidebar(true);
  f.feed(RunStatus::idle, std::nullopt, nullptr,
         one.appended(cardEntry("c2", "T2", "S2", " Legal_Consult ")));
  EXPECT_EQ(f.cards(), 2) << "an open sidebar's catalogue only grows";
  EXPECT_EQ(f.log.count("openCatalog"), 1);
  f.showSidebar(false);
  f.feed(RunStatus::idle, std::nullopt, nullptr, one.appended(cardEntry("c3", "T3", "S3", "chart")));
  EXPECT_EQ(f.log.count("openCatalog"), 1) << "no detail panel";
  f.reactions->setActive(false);
  f.feed(RunStatus::idle, std::nullopt, nullptr, {});
  EXPECT_EQ(f.cards(), 2) << "only the active screen writes the cards";
}

// The call id is the same for every approval made here, so only the id can tell two of them apart.
PendingInteractionPtr approval(const QString& id) {
  auto pending = std::make_shared<PendingInteraction>();
  pending->kind = PendingInteraction::Kind::approval;
  pending->id = id;
  pending->callId = "call-1";
  return pending;
}

PendingInteractionPtr question(const QString& id) {
  auto pending = std::make_shared<PendingInteraction>();
  pending->kind = PendingInteraction::Kind::question;
  pending->id = id;
  pending->arguments = QVariantMap{{"questions", QVariantList{QVariantMap{{"question", "Q"}}}}};
  return pending;
}

TEST(ChatScreenReactionsTest, ApprovalCountdownKeptPerApproval) {
  ReactionsFixture f;
  f.feed(RunStatus::awaitingApproval, std::nullopt, approval("approval-1"));
  ApprovalCountdown* first = f.reactions->approvalCountdown();
  ASSERT_NE(first, nullptr);
  f.clock.advance(10s);
  f.feed(RunStatus::awaitingApproval, std::nullopt, approval("approval-1"));  // a new state, the same approval
  EXPECT_EQ(f.reactions->approvalCountdown(), first);
  // 30 s at the start less the 10 s advanced; a countdown made anew for the second state would
  // read 30.
  EXPECT_EQ(first->remainingSeconds(), 20) << "not restarted";
  f.feed(RunStatus::awaitingApproval, std::nullopt, approval("approval-2"));
  // Read through the accessor again, because the object behind first was replaced with the new
  // approval id.
  EXPECT_EQ(f.reactions->approvalCountdown()->remainingSeconds(), 30);
  f.feed(RunStatus::streaming);
  EXPECT_EQ(f.reactions->approvalCountdown(), nullptr);
  // 60 s is well past the 30 s approval-2 had left, so a countdown still alive would have run out
  // here.
  f.clock.advance(60s);
  EXPECT_FALSE(f.log.join(",").contains("decision")) << "a cleared approval sends nothing";
}

TEST(ChatScreenReactionsTest, PendingQuestionClearsThePrefillOnce) {
  ReactionsFixture f;
  f.feed(RunStatus::awaitingUserResponse, std::nullopt, question("question-1"));
  f.feed(RunStatus::awaitingUserResponse, std::nullopt, question("question-1"));
  EXPECT_EQ(f.log.count("clearPrefill"), 1);
  ASSERT_NE(f.reactions->questionState(), nullptr);
  EXPECT_EQ(f.reactions->questionState()->questionCount(), 1);
  // A state without a pending interaction drops the overlay's state, and question-2 then starts as
  // a new question with its own signal.
  f.feed(RunStatus::streaming);
  EXPECT_EQ(f.reactions->questionState(), nullptr);
  f.feed(RunStatus::awaitingUserResponse, std::nullopt, question("question-2"));
  EXPECT_EQ(f.log.count("clearPrefill"), 2);
}

}  // namespace
}  // namespace dorvane
