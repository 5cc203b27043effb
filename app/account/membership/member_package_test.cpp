/*
 * Checks the rules that turn a package record into a card, mostly through tables of small records
 * given to buildPackageCard. Benefits and plan ids are also tested through their own functions,
 * because the card cuts the first and does not carry the second. Each record holds only the fields
 * its case needs, so the fallbacks for absent fields are exercised along the way.
 */
#include "account/membership/member_package.h"

#include <gtest/gtest.h>

#include "testing/qt_printers.h"

namespace dorvane {
namespace {

// Suffix and badge are tested together because the badge depends on the suffix: "  year " is
// trimmed and upper-cased, gives "/年", and that replaces the tag "热门".
TEST(MemberPackageTest, PeriodSuffixAndBadge) {
  const struct {
    const char* name;
    Json package;
    const char* suffix;
    const char* badge;
  } cases[] = {
      {"month", {{"giftName", "月度会员"}, {"memberType", "MONTH"}, {"tag", "热门"}}, "/月", "热门"},
      {"year in lower case with spaces wins over the tag",
       {{"giftName", "会员"}, {"memberType", "  year "}, {"tag", "热门"}}, "/年", "限时特惠"},
      {"a yearly name", {{"giftName", "年度专享"}, {"memberType", "MONTH"}, {"tag", "热门"}}, "/月", "限时特惠"},
      {"forever has no slash", {{"giftName", "终身"}, {"memberType", "FOREVER"}}, "永久", ""},
      {"anything else", {{"giftName", "季卡"}, {"memberType", "QUARTER"}, {"tag", ""}}, "/永久", ""},
      {"missing type", {{"giftName", "季卡"}}, "/永久", ""},
  };
  // The user's level is the same in all cases, since it affects the action label alone.
  for (const auto& c : cases) {
    const MemberPackageCard card = buildPackageCard(c.package, QStringLiteral("FREE"));
    EXPECT_EQ(card.periodSuffix, QString::fromUtf8(c.suffix)) << c.name;
    EXPECT_EQ(card.badge, QString::fromUtf8(c.badge)) << c.name;
  }
}

// Covers each of the four words that mark a pro package, in mixed case for the Latin ones, then an
// ordinary and an empty name.
TEST(MemberPackageTest, ProPackagesAndAccent) {
  const struct {
    const char* name;
    bool pro;
  } cases[] = {{"Dorvane PRO", true}, {"年度会员", true}, {"Vip 月卡", true}, {"专属顾问", true}, {"月度会员", false},
               {"", false}};
  for (const auto& c : cases) {
    const MemberPackageCard card = buildPackageCard(Json{{"giftName", c.name}}, QStringLiteral("FREE"));
    EXPECT_EQ(card.isPro, c.pro) << c.name;
    // The colours are written out because the constants are local to the source file; a change
    // there has to be repeated here.
    EXPECT_EQ(card.accent, c.pro ? QColor(0x7B, 0x61, 0xFF) : QColor(0x3F, 0x5B, 0xF6)) << c.name;
  }
}

// A free package can be bought by nobody: it is the current plan of a free user and not for sale to anyone
// else; every other package is for sale, also the one the user holds. The level comes from the first non-empty
// of the level keys.
TEST(MemberPackageTest, ActionLabels) {
  // userLevel matters only where freePlan is true; the other cases expect the same label whatever
  // the user holds.
  const struct {
    const char* name;
    Json package;
    const char* userLevel;
    bool freePlan;
    const char* label;
  } cases[] = {
      {"free plan, free user", {{"memberLevel", "FREE"}}, "FREE", true, "当前计划"},
      {"free plan, member", {{"memberLevel", "free "}}, "PRO", true, "不可购买"},
      {"free plan by a later key", {{"memberLevel", " "}, {"member_level", ""}, {"level", "Free"}}, "PRO", true,
       "不可购买"},
      {"paid plan", {{"memberLevel", "PRO"}}, "PRO", false, "立即订阅"},
      {"paid plan for a free user", {{"memberlevel", "PRO"}}, "FREE", false, "立即订阅"},
      {"no level", Json::object(), "FREE", false, "立即订阅"},
  };
  // The flag and the label are checked apart, so a failure tells a misread level from a wrong
  // choice of text.
  for (const auto& c : cases) {
    const MemberPackageCard card = buildPackageCard(c.package, QString::fromUtf8(c.userLevel));
    EXPECT_EQ(card.isFreePlan, c.freePlan) << c.name;
    EXPECT_EQ(card.actionLabel, QString::fromUtf8(c.label)) << c.name;
  }
}

TEST(MemberPackageTest, Benefits) {
  // The description is a Json value and not a string, so that a number and a missing field fit in
  // the same table.
  const struct {
    const char* name;
    Json description;
    QStringList benefits;
  } cases[] = {
      {"a JSON list, blanks dropped", R"(["a", "  ", " b "])", {"a", "b"}},
      {"a JSON list with escaped quotes", R"([\"a\",\"b\"])", {"a", "b"}},
      {"plain text split at commas, line breaks and 、", "a,b\nc、d", {"a", "b", "c", "d"}},
      {"quotes removed from plain text", "\"a\",'b'", {"a", "b"}},
      {"JSON that is not a list", R"({"a": 1})", {"{a: 1}"}},
      {"empty", "", {}},
      {"missing", nullptr, {}},
      {"a number", 7, {"7"}},
  };
  for (const auto& c : cases) {
    Json record = Json::object();
    // A null stands for a record without the key, which is a different input from the empty text
    // of the case before it.
    if (!c.description.is_null()) record["giftDesc"] = c.description;
    EXPECT_EQ(buildBenefits(record), c.benefits) << c.name;
  }
  // The card shows the first six.
  const Json nine = Json{{"giftDesc", "1,2,3,4,5,6,7,8,9"}};
  // buildBenefits returns all nine; only the card stops at kMaxShownBenefits.
  EXPECT_EQ(buildBenefits(nine).size(), 9);
  EXPECT_EQ(buildPackageCard(nine, QStringLiteral("FREE")).benefits,
            (QStringList{"1", "2", "3", "4", "5", "6"}));
}

// Values come as texts or numbers and are shown in their text form; a missing price reads "0".
TEST(MemberPackageTest, PricesAndPoints) {
  // The same fields come once as texts and once as numbers: "99.00" keeps its zeros, while 39.5 is
  // shown as "39.5".
  const struct {
    const char* name;
    Json package;
    const char* price;
    const char* original;
    const char* points;
  } cases[] = {
      {"texts", {{"giftPrice", "99.00"}, {"originalPrice", "129.00"}, {"oncePoints", "3000"}}, "99.00", "129.00",
       "3000"},
      {"numbers", {{"giftPrice", 30}, {"originalPrice", 39.5}, {"oncePoints", 3000}}, "30", "39.5", "3000"},
      {"missing", Json::object(), "0", "", ""},
  };
  // Only the price has a fallback; the original price and the points stay empty, which tells the
  // card not to show them.
  for (const auto& c : cases) {
    const MemberPackageCard card = buildPackageCard(c.package, QStringLiteral("FREE"));
    EXPECT_EQ(card.price, QString::fromUtf8(c.price)) << c.name;
    EXPECT_EQ(card.originalPrice, QString::fromUtf8(c.original)) << c.name;
    EXPECT_EQ(card.oncePoints, QString::fromUtf8(c.points)) << c.name;
  }
}

TEST(MemberPackageTest, PlanId) {
  // The name alone makes the plan yearly, even against a monthly type.
  EXPECT_EQ(planIdFromPackage(Json{{"giftName", "年度会员"}, {"memberType", "MONTH"}}), u"年度");
  // The type alone is enough as well, after trimming and upper-casing " year".
  EXPECT_EQ(planIdFromPackage(Json{{"giftName", "会员"}, {"memberType", " year"}}), u"年度");
  // There are only two ids, so whatever is not yearly, a lifetime package or an empty record
  // included, falls to "月度".
  EXPECT_EQ(planIdFromPackage(Json{{"giftName", "会员"}, {"memberType", "FOREVER"}}), u"月度");
  EXPECT_EQ(planIdFromPackage(Json::object()), u"月度");
}

}  // namespace
}  // namespace dorvane
