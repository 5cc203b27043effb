/*
 * Drives a FactCodeHover through chip and popover enter and exit calls on a virtual clock, and
 * checks when it opens, asks for a summary, shows a reply and closes. The fixture gives the hover
 * its services, a valid link and a scripted fetch. Each fetch is recorded and passes a gate of its
 * own, so a test can let replies through at once or hold them and release them in another order.
 * Time moves when a test advances services.clock, which is why limits such as 499 ms against 500
 * ms can be checked exactly.
 */
#include "cards/panels/fact_code_hover.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <vector>

#include <QCoreApplication>
#include <QSignalSpy>

#include "cards/panels/panels_test_services.h"
#include "markdown/markdown_card_tags.h"
#include "testing/qt_printers.h"
#include "testing/task_gate.h"

namespace dorvane {
namespace {

using namespace std::chrono_literals;
using testing::TaskGate;

// Builds the link with the markdown code's own function, so the tests do not repeat its format.
QString chipLink(const QMap<QString, QString>& attributes) { return markdownCodeElementLink(0, attributes); }

const QString kValidLink =
    chipLink({{QStringLiteral("factname"), QStringLiteral("民法典")}, {QStringLiteral("factcnorder"), QStringLiteral("第一条")}});

// The backend's answers, each held until the test lets it go.
struct ScriptedFactSummaries {
  // The gate sits behind a pointer because calls may reallocate while an earlier coroutine still
  // waits: the Call moves, the TaskGate stays where it is.
  struct Call {
    QString factName;
    QString factCnOrder;
    std::unique_ptr<TaskGate> gate = std::make_unique<TaskGate>();
  };
  std::vector<Call> calls;
  // Read when a call starts, so setting it later does not hold calls already made.
  bool holdReplies = false;
  // fail and none are read after the gate is passed, so a held call answers by their values at its
  // release. With both set, fail wins.
  bool fail = false;
  bool none = false;

  FactCodeHover::Fetch fetch() {
    // The captured pointer lives in the lambda and not in the coroutine's frame, so the stored
    // Fetch and this struct must both outlive a waiting call.
    return [this](QString name, QString order) -> QCoro::Task<std::optional<QVariantMap>> {
      calls.push_back({name, order});
      // Taken before the wait, since later calls make the vector longer. It counts from 1 while
      // release() counts from 0: release(1) lets "回复2" through.
      const size_t index = calls.size();
      TaskGate* gate = calls.back().gate.get();
      if (holdReplies) gate->close();
      co_await gate->pass();
      if (fail) throw std::runtime_error("失败");
      if (none) co_return std::nullopt;
      co_return QVariantMap{{QStringLiteral("factName"), QStringLiteral("回复%1").arg(index)},
                            {QStringLiteral("factCnOrder"), order}};
    };
  }
  // Events are processed after the gate opens so that work queued by the resumed call is done
  // before the test looks at the hover. An index with no call throws.
  void release(size_t index) {
    calls.at(index).gate->open();
    QCoreApplication::processEvents();
  }
};

class FactCodeHoverTest : public ::testing::Test {
 protected:
  FactCodeHoverTest() {
    hover.setServices(&services.services);
    hover.setLink(kValidLink);
    hover.setFetch(summaries.fetch());
  }

  // Works with held replies too, as the popover opens before its reply is there. A failed ASSERT
  // here ends this helper but not the test that called it.
  void openPopover() {
    hover.chipEntered();
    services.clock.advance(FactCodeHover::kOpenDelay);
    ASSERT_TRUE(hover.isOpen());
  }

  // The hover is declared last and so destroyed first, while the services and the script it uses
  // still exist.
  testing::PanelsTestServices services;
  ScriptedFactSummaries summaries;
  FactCodeHover hover;
};

TEST_F(FactCodeHoverTest, PassingOverInLessThanHalfASecondSendsNothing) {
  hover.chipEntered();
  services.clock.advance(499ms);
  hover.chipExited();
  // Long enough for the opening delay to run out if leaving the chip had not cancelled it.
  services.clock.advance(2s);
  EXPECT_TRUE(summaries.calls.empty());
  EXPECT_FALSE(hover.isOpen());
}

TEST_F(FactCodeHoverTest, RestingHalfASecondOpensAndAsksForTheCitedArticle) {
  summaries.holdReplies = true;
  hover.chipEntered();
  services.clock.advance(499ms);
  EXPECT_TRUE(summaries.calls.empty());
  services.clock.advance(1ms);
  ASSERT_EQ(summaries.calls.size(), 1u);
  EXPECT_EQ(summaries.calls[0].factName, QStringLiteral("民法典"));
  EXPECT_EQ(summaries.calls[0].factCnOrder, QStringLiteral("第一条"));
  EXPECT_TRUE(hover.isOpen());
  EXPECT_TRUE(hover.loading());
  summaries.release(0);
  EXPECT_FALSE(hover.loading());
  EXPECT_FALSE(hover.failed());
  EXPECT_EQ(hover.title(), QStringLiteral("回复1"));
}

TEST_F(FactCodeHoverTest, MovingOntoThePopoverWithin150msKeepsItOpen) {
  openPopover();
  hover.chipExited();
  services.clock.advance(149ms);
  hover.popoverEntered();
  services.clock.advance(5s);
  EXPECT_TRUE(hover.isOpen());
  // Leaving the popover closes it 150 ms later.
  hover.popoverExited();
  services.clock.advance(149ms);
  EXPECT_TRUE(hover.isOpen());
  services.clock.advance(1ms);
  EXPECT_FALSE(hover.isOpen());
  EXPECT_FALSE(hover.hasInfo());
}

TEST_F(FactCodeHoverTest, ComingBackToTheChipKeepsItOpenAndAsksAgain) {
  openPopover();
  hover.popoverEntered();
  hover.popoverExited();
  // Inside the 150 ms before closing, so the chip is entered while the close is still pending; the
  // 5 s that follow would let it happen.
  services.clock.advance(100ms);
  hover.chipEntered();
  services.clock.advance(5s);
  EXPECT_TRUE(hover.isOpen());
  EXPECT_EQ(summaries.calls.size(), 2u);  // entering the chip again fetches the summary once more
}

TEST_F(FactCodeHoverTest, LeavingTheChipWithoutReachingThePopoverCloses) {
  openPopover();
  hover.chipExited();
  services.clock.advance(150ms);
  EXPECT_FALSE(hover.isOpen());
  EXPECT_EQ(services.clock.activeTimerCount(), 0);
}

TEST_F(FactCodeHoverTest, AReplyAfterClosingIsDropped) {
  summaries.holdReplies = true;
  openPopover();
  hover.chipExited();
  services.clock.advance(150ms);
  ASSERT_FALSE(hover.isOpen());
  // Set up after the popover has closed, so it counts just the changes caused by the late reply.
  QSignalSpy changes(&hover, &FactCodeHover::stateChanged);
  summaries.release(0);
  EXPECT_EQ(changes.count(), 0);
  EXPECT_FALSE(hover.hasInfo());
  EXPECT_FALSE(hover.loading());
}

TEST_F(FactCodeHoverTest, OnlyTheNewestRequestsReplyIsShown) {
  summaries.holdReplies = true;
  openPopover();
  // Leaving and coming back with no time between keeps the popover open, and the 500 ms rest then
  // sends the second request while the first is still held.
  hover.chipExited();
  hover.chipEntered();
  services.clock.advance(500ms);
  ASSERT_EQ(summaries.calls.size(), 2u);
  summaries.release(1);
  EXPECT_EQ(hover.title(), QStringLiteral("回复2"));
  summaries.release(0);  // the older reply arrives last
  EXPECT_EQ(hover.title(), QStringLiteral("回复2"));
}

TEST_F(FactCodeHoverTest, AReplyAfterTheChipWentIsDropped) {
  summaries.holdReplies = true;
  openPopover();
  hover.chipGone();
  EXPECT_FALSE(hover.isOpen());
  summaries.release(0);
  EXPECT_FALSE(hover.hasInfo());
  // Entering again without a new link asks for nothing, although 1 s is well past the opening
  // delay.
  hover.chipEntered();
  services.clock.advance(1s);
  EXPECT_EQ(summaries.calls.size(), 1u);
}

TEST_F(FactCodeHoverTest, FailedAndEmptyRepliesSayWhy) {
  summaries.fail = true;
  openPopover();
  EXPECT_TRUE(hover.failed());
  EXPECT_FALSE(hover.hasInfo());
  EXPECT_EQ(hover.missingText(), QStringLiteral("法条信息获取失败"));
  // Closes the popover first, so that the second openPopover() starts from a closed hover and
  // sends a new request.
  hover.chipExited();
  services.clock.advance(150ms);
  summaries.fail = false;
  summaries.none = true;
  openPopover();
  EXPECT_FALSE(hover.failed());
  EXPECT_FALSE(hover.hasInfo());
  EXPECT_EQ(hover.missingText(), QStringLiteral("暂无法条信息"));
}

TEST_F(FactCodeHoverTest, ChipsCitingNothingNeverOpen) {
  // In turn: no article number, both parts blank, no attributes at all, and a web address whose
  // query merely looks like a citation.
  for (const QString& link :
       {chipLink({{QStringLiteral("factname"), QStringLiteral("民法典")}}),
        chipLink({{QStringLiteral("factname"), QStringLiteral(" ")}, {QStringLiteral("factcnorder"), QStringLiteral(" ")}}),
        chipLink({}), QStringLiteral("https://a.example/?factname=x&factcnorder=y")}) {
    hover.setLink(link);
    EXPECT_FALSE(hover.valid()) << link.toStdString();
    hover.chipEntered();
    services.clock.advance(2s);
    EXPECT_FALSE(hover.isOpen()) << link.toStdString();
    hover.chipExited();
  }
  EXPECT_TRUE(summaries.calls.empty());
}

}  // namespace
}  // namespace dorvane
