// The selected card's detail panel over the stand-in backend: its body, and so the body's requests, is made once
// for each card.
#include <QCoreApplication>

#include <gtest/gtest.h>

#include "cards/detail/result_card_detail_api.h"
#include "cards/result_card_data.h"
#include "testing/card_test_services.h"
#include "testing/detail_standin.h"
#include "testing/rendered_screen.h"
#include "testing/task_runner.h"

namespace dorvane {
namespace {

using namespace std::chrono_literals;

constexpr char kDetailPanelPage[] = R"(
import QtQuick
import Dorvane
ResultCardDetailPanel {
    services: cardServices
    card: cardServices.sidebar.selectedCard
}
)";

ResultCardDataPtr caseSearchCard(const QString& id, const QString& fetchId) {
  return std::make_shared<const ResultCardData>(ResultCardData{.id = id,
                                                               .cardType = QStringLiteral("case_search"),
                                                               .title = QStringLiteral("类案 ") + fetchId,
                                                               .summary = QString(),
                                                               .detail = QVariantMap{{QStringLiteral("fetch_id"), fetchId}},
                                                               .toolCallId = std::nullopt});
}

// When each case-search task was asked for, in the clock's time, oldest first.
QMap<QString, QList<qint64>> askedTimes(const testing::DetailStandin& standin) {
  QMap<QString, QList<qint64>> times;
  for (const Json& request : standin.requests(ResultCardDetailApi::kCaseSearchPath)) {
    times[QString::fromStdString(request["body"].value("fetch_id", std::string()))]
        << request["receivedAtMs"].get<qint64>() - testing::DetailStandin::kEpochMs;
  }
  return times;
}

TEST(ResultCardDetailPanelTest, ACardsBodyIsMadeOnceAndAsksOnceAtATime) {
  testing::DetailStandin standin;
  for (const char* id : {"t1", "t2"}) standin.script({{"kind", "caseSearch"}, {"id", id}, {"statuses", {"RUNNING"}}});
  testing::CardTestServices card(standin.clock(), &standin.request());
  card.sidebar.setSessionCards({caseSearchCard(QStringLiteral("c1"), QStringLiteral("t1")),
                                caseSearchCard(QStringLiteral("c2"), QStringLiteral("t2"))});
  ASSERT_TRUE(card.sidebar.openCardInSidebar(QStringLiteral("c1")));
  auto panel = testing::RenderedScreen::loadQml(
      kDetailPanelPage, {.size = {450, 700}, .contextObjects = {{QStringLiteral("cardServices"), &card.services}}});
  ASSERT_TRUE(panel->isReady());
  const auto asked = [&](const char* task) { return askedTimes(standin).value(QString::fromLatin1(task)); };
  // The task is still running: its page is asked for again a second after each answer.
  const auto pollUntil = [&](const char* task, int count) {
    return testing::waitUntil([&] {
      if (asked(task).size() >= count) return true;
      standin.clock().advance(100ms);
      return false;
    });
  };

  ASSERT_TRUE(pollUntil("t1", 2));
  QList<qint64> t1 = asked("t1");
  ASSERT_EQ(t1.size(), 2);
  EXPECT_GE(t1[1] - t1[0], 1000) << "one body, one request at a time";
  EXPECT_EQ(panel->findAll("caseSearchDetailPanel").size(), 1);

  // Another card: a body of its own, and the first card's polling ends.
  ASSERT_TRUE(card.sidebar.openCardInSidebar(QStringLiteral("c2")));
  ASSERT_TRUE(pollUntil("t2", 2));
  const QList<qint64> t2 = asked("t2");
  EXPECT_GE(t2[1] - t2[0], 1000);
  EXPECT_LE(asked("t1").size(), 3) << "at most the poll that was under way";
  EXPECT_EQ(panel->findAll("caseSearchDetailPanel").size(), 1);
}

}  // namespace
}  // namespace dorvane
