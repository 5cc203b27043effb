#include "cards/panels/fact_code_hover.h"

#include <gtest/gtest.h>

#include "cards/detail/result_card_detail_api.h"
#include "cards/panels/panels_test_services.h"
#include "markdown/markdown_card_tags.h"
#include "testing/detail_standin.h"
#include "testing/qt_printers.h"
#include "testing/task_runner.h"

namespace dorvane {
namespace {

using namespace std::chrono_literals;

// A chip's hover asking the stand-in backend for the article it cites.
class FactCodeHoverStandinTest : public ::testing::Test {
 protected:
  FactCodeHoverStandinTest() {
    hover.setServices(&s.services);
    hover.setLink(markdownCodeElementLink(0, {{QStringLiteral("factname"), QStringLiteral("中华人民共和国民法典")},
                                              {QStringLiteral("data-factcnorder"), QStringLiteral("第五百七十七条")}}));
  }

  // The script is keyed to the article that the fixture's link cites. The answers describe special
  // replies, such as an HTTP error; an empty list leaves just the data.
  void scriptHover(const Json& data, const Json& answers = Json::array()) {
    standin.script({{"kind", "factHover"},
                    {"factName", "中华人民共和国民法典"},
                    {"factCnOrder", "第五百七十七条"},
                    {"data", data},
                    {"answers", answers}});
  }
  void restOnChip() {
    hover.chipEntered();
    s.clock.advance(FactCodeHover::kOpenDelay);
  }
  bool replied() {
    // Closing the popover clears loading too, so this shows that a reply came only while the
    // popover stays open.
    return testing::waitUntil([this] { return !hover.loading(); });
  }
  Json sentBodies() const { return standin.requestBodies(QString::fromLatin1(ResultCardDetailApi::kFactHoverPath)); }

  testing::DetailStandin standin;
  testing::PanelsTestServices s{&standin.request()};
  FactCodeHover hover;
};

TEST_F(FactCodeHoverStandinTest, OnlyRestingOnTheChipAsksTheBackend) {
  hover.chipEntered();
  // One millisecond short of the 500 ms delay. Leaving stops the open timer, so the second that
  // follows must not send anything.
  s.clock.advance(499ms);
  hover.chipExited();
  s.clock.advance(1s);
  testing::processEvents();
  EXPECT_EQ(sentBodies().size(), 0u);

  restOnChip();
  ASSERT_TRUE(hover.isOpen());
  ASSERT_TRUE(replied());
  EXPECT_EQ(sentBodies().dump(), R"([{"factName":"中华人民共和国民法典","factCnOrder":"第五百七十七条"}])");
  ASSERT_TRUE(hover.hasInfo());
  EXPECT_EQ(hover.title(), QStringLiteral("中华人民共和国民法典"));
  EXPECT_TRUE(hover.articleText().startsWith(QStringLiteral("第五百七十七条：")));
}

struct HoverFailureCase {
  const char* name;
  Json data;
  Json answers;
  const char* shown;
};

class FactCodeHoverStandinFailureTest : public FactCodeHoverStandinTest,
                                        public ::testing::WithParamInterface<HoverFailureCase> {};

// The popover stays open in each case and shows a text in place of the summary.
TEST_P(FactCodeHoverStandinFailureTest, SaysWhyThereIsNoSummary) {
  scriptHover(GetParam().data, GetParam().answers);
  restOnChip();
  ASSERT_TRUE(replied());
  EXPECT_TRUE(hover.isOpen());
  EXPECT_FALSE(hover.hasInfo());
  EXPECT_EQ(hover.missingText(), QString::fromUtf8(GetParam().shown));
}

// In the first two cases the request succeeds but carries no usable summary; in the last two it
// fails, by its envelope or by its HTTP status. The two groups must show different texts.
INSTANTIATE_TEST_SUITE_P(
    CardPanels, FactCodeHoverStandinFailureTest,
    ::testing::Values(
        HoverFailureCase{"DataNull", nullptr, Json::array(), "暂无法条信息"},
        HoverFailureCase{"DataNotAnObject", Json::array({1}), Json::array(), "暂无法条信息"},
        HoverFailureCase{"BusinessFailure", Json::object(),
                         Json::array({{{"envelope", {{"code", "10000"}, {"success", false}, {"msg", "检索失败"}}}}}),
                         "法条信息获取失败"},
        HoverFailureCase{"LoginExpired", Json::object(), Json::array({{{"httpStatus", 403}}}), "法条信息获取失败"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FactCodeHoverStandinTest, AReplyAfterThePopoverClosedChangesNothing) {
  // (Which of two overlapping requests the stand-in answers first is up to its threads; the order of replies is
  // covered with a scripted backend in fact_code_hover_test.cpp.)
  restOnChip();
  ASSERT_TRUE(hover.loading());
  hover.chipExited();
  s.clock.advance(FactCodeHover::kCloseDelay);
  ASSERT_FALSE(hover.isOpen());
  // Closing does not cancel the request, it only makes its reply stale, so the body still reaches
  // the backend. Waiting on loading() would not do here, as closing has already cleared it.
  ASSERT_TRUE(testing::waitUntil([this] { return sentBodies().size() == 1u; }));
  testing::processEvents();
  EXPECT_FALSE(hover.isOpen());
  EXPECT_FALSE(hover.hasInfo());
  EXPECT_FALSE(hover.loading());
  // Resting on the chip again asks again and shows the reply.
  restOnChip();
  ASSERT_TRUE(replied());
  EXPECT_TRUE(hover.hasInfo());
  // The dropped reply is not kept for later: the second rest sends a request of its own.
  EXPECT_EQ(sentBodies().size(), 2u);
}

}  // namespace
}  // namespace dorvane
