#include "chat/screen/chat_screen_reactions.h"

#include <gtest/gtest.h>

#include "testing/chat_entry_builders.h"
#include "testing/qt_printers.h"
#include "testing/virtual_clock.h"
#include "timeline/chat_conversation_search_controller.h"

namespace dorvane {
namespace {

using namespace std::chrono_literals;

QCoro::Task<bool> reached(QStringList* log, BorvikApprovalDecisionValue d) {
  *log << "decision " + toString(d);
  co_return true;
}

struct ReactionsFixture {
  testing::VirtualClock clock;
  ChatConversationSearchController search;
  bool active = true;
  bool sidebar = false;
  bool member = false;
  QList<ResultCardDataPtr> cards;
  int summaries = 0;
  bool readPublishes = false;  // marking read publishes a newer state (handled through its own change)
  QStringList log;
  std::unique_ptr<ChatScreenReactions> reactions;

  ReactionsFixture() {
    ChatScreenReactions::Ports ports;
    ports.isShown = [] { return true; };
    ports.isActive = [this] { return active; };
    ports.markRead = [this] {
      log << "markRead";
      return readPublishes;
    };
    ports.syncSummary = [this](const ChatSessionState&) { ++summaries; };
    ports.sessionCards = [this] { return cards; };
    ports.setSessionCards = [this](QList<ResultCardDataPtr> next) { cards = next; };
    ports.rightSidebarVisible = [this] { return sidebar; };
    ports.openOutputResultsCatalog = [this] {
      log << "openCatalog";
      sidebar = true;
    };
    ports.triggerUnauthorized = [this] { log << "logout"; };
    ports.requestStop = [this] { log << "stop"; };
    ports.isMember = [this] { return member; };
    ports.showPointsTip = [this](ChatScreenReactions::PointsTip tip) {
      log << (tip == ChatScreenReactions::PointsTip::member ? "tip member" : "tip nonMember");
    };
    ports.clearPrefill = [this] { log << "clearPrefill"; };
    ports.trackRunResult = [this](nlohmann::ordered_json) { log << "runResult"; };
    ports.resolveApproval = [this](BorvikApprovalDecisionValue d) { return reached(&log, d); };
    reactions = std::make_unique<ChatScreenReactions>(ports, search, clock);
  }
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
  f.feed(RunStatus::idle);
  f.feed(RunStatus::failed, QString("HTTP 401 Unauthorized"));
  EXPECT_EQ(f.log.count("logout"), 2) << "a new failure after a run is handled again";
  f.log.clear();
  f.feed(RunStatus::failed, QString("积分不足"));
  EXPECT_EQ(f.log, QStringList({"markRead", "stop", "tip nonMember"}));
  f.member = true;
  f.feed(RunStatus::failed, QString("insufficient_points"));
  EXPECT_EQ(f.log.last(), "tip member");
  f.feed(RunStatus::failed, QString());
  EXPECT_EQ(f.log.count("tip member"), 1) << "an empty failure text signals nothing";
}

TEST(ChatScreenReactionsTest, MarkReadOnlyWhenActiveAndIdle) {
  ReactionsFixture f;
  f.feed(RunStatus::streaming);
  f.active = false;
  f.feed(RunStatus::idle);
  EXPECT_FALSE(f.log.contains("markRead"));
  f.active = true;
  f.feed(RunStatus::idle);
  EXPECT_TRUE(f.log.contains("markRead"));
  // The read state that marking published has been handled already; this older one is not summarised after it.
  f.readPublishes = true;
  const int summaries = f.summaries;
  f.feed(RunStatus::idle);
  EXPECT_EQ(f.summaries, summaries);
}

TEST(ChatScreenReactionsTest, ResultCardsOpenTheCatalogOnce) {
  ReactionsFixture f;
  using testing::cardEntry;
  const ChatEntryList one(std::vector<ChatEntryPtr>{cardEntry("c1", "T", "S", "contract_review")});
  f.feed(RunStatus::idle, std::nullopt, nullptr, one);
  EXPECT_EQ(f.cards.size(), 1);
  EXPECT_EQ(f.log.count("openCatalog"), 1);
  f.sidebar = false;
  f.feed(RunStatus::idle, std::nullopt, nullptr, one);
  EXPECT_EQ(f.log.count("openCatalog"), 1) << "not new";
  f.sidebar = true;
  f.feed(RunStatus::idle, std::nullopt, nullptr,
         one.appended(cardEntry("c2", "T2", "S2", " Legal_Consult ")));
  EXPECT_EQ(f.cards.size(), 2) << "an open sidebar's catalogue only grows";
  EXPECT_EQ(f.log.count("openCatalog"), 1);
  f.sidebar = false;
  f.feed(RunStatus::idle, std::nullopt, nullptr, one.appended(cardEntry("c3", "T3", "S3", "chart")));
  EXPECT_EQ(f.log.count("openCatalog"), 1) << "no detail panel";
  f.active = false;
  f.feed(RunStatus::idle, std::nullopt, nullptr, {});
  EXPECT_EQ(f.cards.size(), 2) << "only the active screen writes the cards";
}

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
  EXPECT_EQ(first->remainingSeconds(), 20) << "not restarted";
  f.feed(RunStatus::awaitingApproval, std::nullopt, approval("approval-2"));
  EXPECT_EQ(f.reactions->approvalCountdown()->remainingSeconds(), 30);
  f.feed(RunStatus::streaming);
  EXPECT_EQ(f.reactions->approvalCountdown(), nullptr);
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
  f.feed(RunStatus::streaming);
  EXPECT_EQ(f.reactions->questionState(), nullptr);
  f.feed(RunStatus::awaitingUserResponse, std::nullopt, question("question-2"));
  EXPECT_EQ(f.log.count("clearPrefill"), 2);
}

}  // namespace
}  // namespace dorvane
