/*
 * Checks popover placement, badge colours and the reading of a chip's attributes with tables of
 * cases, and the card's texts with two plain tests. A table row is a struct that its TEST_P reads
 * through GetParam(), so a new case needs a new row and no new test body. Placement and reference
 * rows carry a name that becomes part of the test's name.
 */
#include "cards/panels/fact_code_popover.h"

#include <gtest/gtest.h>

#include "cards/panels/fact_code_reference.h"
#include "testing/qt_printers.h"

namespace dorvane {
namespace {

// Chips are given as left, top, width and height: {100, 50, 60, 20} ends at 70, so a popover below
// it starts 8 lower, at 78.
struct PlacementCase {
  // GoogleTest needs these names to be unique within the table and made of letters, digits and
  // underscores.
  const char* name;
  QRectF chip;
  // The width limits x to width - 360 - 16. That is 624 for a 1000-wide window, less than the
  // chip's 900, and -76 for a 300-wide one, where the minimum of 8 takes over.
  QSizeF window;
  FactPopoverPlacement expected;
};

class FactPopoverPlacementTest : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(FactPopoverPlacementTest, PlacesThePopover) {
  const PlacementCase& c = GetParam();
  // The height counts only when the popover opens up: a chip with its top at 513 gives 513 - 8 -
  // 200 = 305.
  const FactPopoverPlacement p = placeFactPopover(c.chip, c.window, 200);
  EXPECT_DOUBLE_EQ(p.x, c.expected.x);
  EXPECT_DOUBLE_EQ(p.y, c.expected.y);
  EXPECT_EQ(p.opensUp, c.expected.opensUp);
}

// The popover is 200 high in every case.
INSTANTIATE_TEST_SUITE_P(
    FactCodePopover, FactPopoverPlacementTest,
    ::testing::Values(
        PlacementCase{"BelowAtTheChipsLeftEdge", {100, 50, 60, 20}, {1000, 800}, {100, 78, false}},
        PlacementCase{"NearTheRightEdgeOfA1000WideWindow", {900, 50, 60, 20}, {1000, 800}, {624, 78, false}},
        PlacementCase{"NarrowWindowKeepsTheLeftMargin", {100, 50, 60, 20}, {300, 800}, {8, 78, false}},
        PlacementCase{"ChipLeftOfTheMargin", {2, 50, 60, 20}, {1000, 800}, {8, 78, false}},
        PlacementCase{"Exactly268BelowOpensDown", {100, 512, 60, 20}, {1000, 800}, {100, 540, false}},
        PlacementCase{"LessThan268BelowOpensUp", {100, 513, 60, 20}, {1000, 800}, {100, 513 - 8 - 200, true}},
        PlacementCase{"AtTheBottomOpensUp", {100, 770, 60, 20}, {1000, 800}, {100, 770 - 8 - 200, true}}),
    [](const auto& info) { return std::string(info.param.name); });

struct BadgeCase {
  const char* state;
  QColor text;
  QColor background;
};

class FactStateBadgeTest : public ::testing::TestWithParam<BadgeCase> {};

TEST_P(FactStateBadgeTest, ColoursTheState) {
  // The state is kept as a narrow literal and decoded as UTF-8, so the file must be compiled with
  // that encoding for the Chinese states to match.
  const FactStateBadgeColors colors = factStateBadgeColors(QString::fromUtf8(GetParam().state));
  EXPECT_EQ(colors.text, GetParam().text);
  EXPECT_EQ(colors.background, GetParam().background);
}

// There is no name function here, so GoogleTest names the cases by their position. The last two
// rows, an unlisted state and an empty one, both expect the fallback colours.
INSTANTIATE_TEST_SUITE_P(FactCodePopover, FactStateBadgeTest,
                         ::testing::Values(BadgeCase{"现行有效", QColor("#00B87A"), QColor("#DFF7EB")},
                                           BadgeCase{"有效", QColor("#00B87A"), QColor("#DFF7EB")},
                                           BadgeCase{"已废止", QColor("#FF3325"), QColor("#FFF3F0")},
                                           BadgeCase{"已有修订", QColor("#3F59FF"), QColor("#F0F4FF")},
                                           BadgeCase{"已修改", QColor("#3F59FF"), QColor("#F0F4FF")},
                                           BadgeCase{"尚未生效", QColor("#FF9100"), QColor("#FFF8E6")},
                                           BadgeCase{"", QColor("#FF9100"), QColor("#FFF8E6")}));

TEST(FactCodePopover, CardTextsKeepWhatIsGiven) {
  // Blanks surround the name and the content to show trimming, and the department is nothing but
  // blanks, so it must count as not given.
  const QVariantMap full{{QStringLiteral("factName"), QStringLiteral(" 中华人民共和国民法典 ")},
                         {QStringLiteral("factCnOrder"), QStringLiteral("第一条")},
                         {QStringLiteral("content"), QStringLiteral(" 为了保护民事主体的合法权益。 ")},
                         {QStringLiteral("factLevel"), QStringLiteral("法律")},
                         {QStringLiteral("publishDepartment"), QStringLiteral("  ")},
                         {QStringLiteral("publishDate"), QStringLiteral("2020-05-28")},
                         {QStringLiteral("implementDate"), QStringLiteral("2021-01-01")}};
  EXPECT_EQ(factPopoverTitle(full), QStringLiteral("中华人民共和国民法典"));
  // Two items and not three: the blank department is left out and leaves no empty entry between
  // its neighbours.
  EXPECT_EQ(factPopoverMetaItems(full), (QStringList{QStringLiteral("法律"), QStringLiteral("2020-05-28 发布")}));
  EXPECT_EQ(factPopoverImplementLine(full), QStringLiteral("2021-01-01 实施"));
  EXPECT_EQ(factPopoverArticleText(full), QStringLiteral("第一条：为了保护民事主体的合法权益。"));
}

TEST(FactCodePopover, CardTextsOfAnEmptySummary) {
  // Covers both ways for a value to be absent: these three keys are there but empty or blank, the
  // others are not in the map.
  const QVariantMap empty{{QStringLiteral("factName"), QString()},
                          {QStringLiteral("factCnOrder"), QStringLiteral(" ")},
                          {QStringLiteral("content"), QString()}};
  EXPECT_EQ(factPopoverTitle(empty), QStringLiteral("未命名法规"));
  EXPECT_TRUE(factPopoverMetaItems(empty).isEmpty());
  EXPECT_TRUE(factPopoverImplementLine(empty).isEmpty());
  EXPECT_EQ(factPopoverArticleText(empty), QStringLiteral("暂无条文内容"));
  // With a single part there is nothing to join, so no "：" stands before the content.
  EXPECT_EQ(factPopoverArticleText({{QStringLiteral("content"), QStringLiteral("只有内容")}}),
            QStringLiteral("只有内容"));
  EXPECT_EQ(factPopoverMissingText(true), QStringLiteral("法条信息获取失败"));
  EXPECT_EQ(factPopoverMissingText(false), QStringLiteral("暂无法条信息"));
}

// One reading of a code element's attributes. In the row EmptyNameIsNotLookedPast the plain
// factname is present but empty, so the data-factname beside it is not used and the reference
// stays without a name.
struct ReferenceCase {
  const char* name;
  QMap<QString, QString> attributes;
  FactCodeReference expected;
  // Written out in the row and not taken from expected.isValid(), so that isValid() is itself
  // under test.
  bool valid;
};

class FactCodeReferenceTest : public ::testing::TestWithParam<ReferenceCase> {};

TEST_P(FactCodeReferenceTest, ReadsTheReference) {
  const FactCodeReference reference = extractFactCodeReference(GetParam().attributes);
  // The fields are compared one by one, so a failure shows which part was read wrongly.
  EXPECT_EQ(reference.factName, GetParam().expected.factName);
  EXPECT_EQ(reference.factCnOrder, GetParam().expected.factCnOrder);
  EXPECT_EQ(reference.isValid(), GetParam().valid);
}

INSTANTIATE_TEST_SUITE_P(
    FactCodePopover, FactCodeReferenceTest,
    ::testing::Values(
        ReferenceCase{"Plain", {{"factname", " 民法典 "}, {"factcnorder", "第一条"}}, {"民法典", "第一条"}, true},
        ReferenceCase{"DataAttributes", {{"data-factname", "民法典"}, {"data-factcnorder", "第二条"}},
                      {"民法典", "第二条"}, true},
        ReferenceCase{"EmptyNameIsNotLookedPast", {{"factname", ""}, {"data-factname", "民法典"}, {"factcnorder", "一"}},
                      {"", "一"}, false},
        ReferenceCase{"BlankValues", {{"factname", "  "}, {"factcnorder", " "}}, {"", ""}, false},
        ReferenceCase{"NoNumber", {{"factname", "民法典"}}, {"民法典", ""}, false},
        ReferenceCase{"NoAttributes", {}, {"", ""}, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace dorvane
