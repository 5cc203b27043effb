/*
 * Feeds hand-built JSON and CachedUserInfo values to the summary rules and compares the resulting
 * fields, so reading the preferences is no part of these tests. storedInfo() supplies fallbacks
 * that differ from the defaults and from the answers, which lets each expected value tell which
 * source won. The two phases are tested apart, each on a new MemberSummary whose fields are preset
 * where a test must tell "left alone" from "written".
 */
#include "account/membership/member_summary.h"

#include <gtest/gtest.h>

#include "testing/qt_printers.h"

namespace dorvane {
namespace {

// The non-member row carries a plan and an end date on purpose: both must be ignored, since
// isMember alone decides. The member rows cover the trimming of the end time and the two ways to
// reach "-".
TEST(MemberSummaryTest, PlanAndExpiryShown) {
  const struct {
    const char* name;
    bool member;
    const char* plan;
    const char* end;
    const char* planShown;
    const char* endShown;
  } cases[] = {
      {"a non-member sees the free plan forever", false, "PRO", "2027-01-01", "免费版", "永久"},
      {"a member sees the plan and the end", true, "PRO", " 2027-01-01 12:00:00 ", "PRO", "2027-01-01 12:00:00"},
      {"a member without an end", true, "PRO", "", "PRO", "-"},
      {"a member with the dash", true, "PRO", " - ", "PRO", "-"},
  };
  for (const auto& c : cases) {
    MemberSummary summary;
    summary.isMember = c.member;
    summary.planName = QString::fromUtf8(c.plan);
    summary.endTime = QString::fromUtf8(c.end);
    EXPECT_EQ(summary.planText(), QString::fromUtf8(c.planShown)) << c.name;
    EXPECT_EQ(summary.displayExpireTime(), QString::fromUtf8(c.endShown)) << c.name;
  }
}

// Covers each JSON type the parser tells apart. 2.5 shows that a non-zero fraction counts as true,
// "yes" that only "true" and "1" are accepted as texts, and null and an object that other types
// give false.
TEST(MemberSummaryTest, HasPurchasedPackage) {
  const struct {
    Json value;
    bool purchased;
  } cases[] = {{true, true},     {false, false}, {1, true},       {0, false},      {2.5, true},
               {"1", true},      {" TRUE ", true}, {"tRuE", true}, {"yes", false},  {"0", false},
               {nullptr, false}, {Json::object(), false}};
  // The rows have no names, so the dumped value identifies a failing one.
  for (const auto& c : cases) EXPECT_EQ(parseHasPurchasedPackage(c.value), c.purchased) << c.value.dump();
}

TEST(MemberSummaryTest, MemberLevelTakesTheFirstNonEmptyKey) {
  // The earlier key wins even though "level" is filled too.
  EXPECT_EQ(readMemberLevel(Json{{"memberLevel", " pro "}, {"level", "FREE"}}), u"PRO");
  // Blanks alone count as empty, so the search moves on to "member_level".
  EXPECT_EQ(readMemberLevel(Json{{"memberLevel", "  "}, {"member_level", "vip"}}), u"VIP");
  EXPECT_EQ(readMemberLevel(Json{{"memberlevel", "x"}, {"level", "y"}}), u"X");
  // A number is taken by its text.
  EXPECT_EQ(readMemberLevel(Json{{"level", 3}}), u"3");
  EXPECT_EQ(readMemberLevel(Json::object()), u"");
  // A value that is not a map must give an empty level, not an exception; applyFreshUserInfo
  // passes on maps, but the function accepts any JSON.
  EXPECT_EQ(readMemberLevel(Json::array()), u"");
}

// Each value is unlike the defaults of MemberSummary (7 against 0, true against false), so a
// fallback that was not applied shows up. The level is in lower case, which also reveals whether a
// path changed its case: as a plan it must come out as "stored", not "STORED".
CachedUserInfo storedInfo() {
  CachedUserInfo cached;
  cached.storedMember = true;
  cached.storedLevel = QStringLiteral("stored");
  cached.storedPoints = 7;
  cached.storedEndTime = QStringLiteral("2026-09-01");
  return cached;
}

// The cached phase: the stored answer's values first, the single keys where it lacks them; name and account only
// when the stored answer has them.
TEST(MemberSummaryTest, CachedPhase) {
  // One `level` column serves both planName and memberLevel, because this phase gives them the
  // same value. In the winning row 88.9 points become 88, and the text "1" counts as a purchased
  // package.
  const struct {
    const char* name;
    Json data;
    const char* userName;
    const char* level;
    qint64 points;
    const char* end;
    bool purchased;
  } cases[] = {
      {"no stored answer", Json::object(), "before", "stored", 7, "2026-09-01", false},
      {"the stored answer wins",
       {{"userName", "张三"},
        {"hasPurchasedPackage", "1"},
        {"userMember", {{"memberLevel", "PRO"}, {"endTime", "2027-01-01"}}},
        {"userPointsAccount", {{"availablePoints", 88.9}}}},
       "张三", "PRO", 88, "2027-01-01", true},
      {"empty values fall back",
       {{"userMember", {{"memberLevel", ""}, {"endTime", ""}}}, {"userPointsAccount", {{"availablePoints", "x"}}}},
       "before", "stored", 7, "2026-09-01", false},
      {"maps of the wrong type", {{"userMember", "PRO"}, {"userPointsAccount", 3}}, "before", "stored", 7,
       "2026-09-01", false},
  };
  for (const auto& c : cases) {
    CachedUserInfo cached = storedInfo();
    cached.data = c.data;
    MemberSummary summary;
    // A preset name separates "kept" from "overwritten with nothing": the rows without "userName"
    // expect "before".
    summary.userName = QStringLiteral("before");
    applyCachedUserInfo(summary, cached);
    EXPECT_EQ(summary.userName, QString::fromUtf8(c.userName)) << c.name;
    EXPECT_EQ(summary.planName, QString::fromUtf8(c.level)) << c.name;
    EXPECT_EQ(summary.memberLevel, QString::fromUtf8(c.level)) << c.name;
    EXPECT_EQ(summary.availablePoints, c.points) << c.name;
    EXPECT_EQ(summary.endTime, QString::fromUtf8(c.end)) << c.name;
    // True in every row, since the flag comes from storedMember and none of the answers can change
    // it.
    EXPECT_TRUE(summary.isMember) << c.name;
    EXPECT_EQ(summary.hasPurchasedPackage, c.purchased) << c.name;
  }
}

// With no level and no end time in either source, the phase must not write empty texts over the
// summary's initial values.
TEST(MemberSummaryTest, CachedPhaseWithoutAnyLevelKeepsTheDefaults) {
  CachedUserInfo cached;
  // CachedUserInfo starts with "-" here. Clearing it makes the "-" expected below come from the
  // summary's own default instead.
  cached.storedEndTime = QString();
  MemberSummary summary;
  applyCachedUserInfo(summary, cached);
  EXPECT_EQ(summary.planName, u"免费版");
  EXPECT_EQ(summary.memberLevel, u"FREE");
  EXPECT_EQ(summary.endTime, u"-");
  EXPECT_FALSE(summary.isMember);
}

// The fresh phase merges the answer over what the cached phase read from the preferences.
TEST(MemberSummaryTest, FreshPhase) {
  // Plan and level have separate columns because their fallbacks differ. In the second row the
  // top-level "gold" becomes the level "GOLD", while the plan stays the stored one; in the third
  // the cached answer supplies "SILVER" in the same way. Where no answer has a level, memberLevel
  // ends as "FREE" even though a stored level exists, as that one feeds the plan only.
  const struct {
    const char* name;
    Json fresh;
    Json cachedData;
    const char* plan;
    const char* level;
    bool member;
    qint64 points;
    const char* end;
  } cases[] = {
      {"a full answer",
       {{"member", false},
        {"userMember", {{"memberLevel", " vip "}, {"endTime", "2027-02-02"}}},
        {"userPointsAccount", {{"availablePoints", 12.7}}}},
       Json::object(), "VIP", "VIP", false, 12, "2027-02-02"},
      {"no user member: the stored level is the plan, the top-level key the level",
       {{"member", true}, {"level", "gold"}}, Json::object(), "stored", "GOLD", true, 7, "2026-09-01"},
      {"no level anywhere but the cached answer", {{"member", true}}, {{"memberLevel", "silver"}}, "stored",
       "SILVER", true, 7, "2026-09-01"},
      {"member flag of the wrong type keeps the stored one", {{"member", "false"}}, Json::object(), "stored", "FREE",
       true, 7, "2026-09-01"},
      {"points beyond any count keep the stored ones", {{"userPointsAccount", {{"availablePoints", 1e300}}}},
       Json::object(), "stored", "FREE", true, 7, "2026-09-01"},
  };
  for (const auto& c : cases) {
    CachedUserInfo cached = storedInfo();
    cached.data = c.cachedData;
    MemberSummary summary;
    // The opposite of the cached phase: none of the answers has a name, and the preset one must be
    // gone afterwards.
    summary.userName = QStringLiteral("before");
    // None of the rows has the key, so a true that survives shows the field was not touched.
    summary.hasPurchasedPackage = true;
    applyFreshUserInfo(summary, c.fresh, cached);
    EXPECT_EQ(summary.userName, u"") << c.name;  // absent in the answer: empty
    EXPECT_EQ(summary.planName, QString::fromUtf8(c.plan)) << c.name;
    EXPECT_EQ(summary.memberLevel, QString::fromUtf8(c.level)) << c.name;
    EXPECT_EQ(summary.isMember, c.member) << c.name;
    EXPECT_EQ(summary.availablePoints, c.points) << c.name;
    EXPECT_EQ(summary.endTime, QString::fromUtf8(c.end)) << c.name;
    EXPECT_TRUE(summary.hasPurchasedPackage) << c.name << ": a missing key keeps the cached value";
  }
}

TEST(MemberSummaryTest, FreshPhaseWithNothingStored) {
  CachedUserInfo cached;
  // An empty stored end time forces the last fallback, the literal "-" that applyFreshUserInfo
  // supplies.
  cached.storedEndTime = QString();
  MemberSummary summary;
  // Preset to true so that the explicit 0 in the answer has something to turn off.
  summary.hasPurchasedPackage = true;
  // The account is sent as a number beyond the 32-bit range; its text must keep all eleven digits,
  // with no exponent or fraction.
  applyFreshUserInfo(summary, Json{{"userName", "李四"}, {"account", 13800000000}, {"hasPurchasedPackage", 0}},
                     cached);
  EXPECT_EQ(summary.userName, u"李四");
  EXPECT_EQ(summary.account, u"13800000000");
  EXPECT_EQ(summary.planName, u"免费版");
  EXPECT_EQ(summary.memberLevel, u"FREE");
  EXPECT_EQ(summary.endTime, u"-");
  EXPECT_FALSE(summary.hasPurchasedPackage);
}

}  // namespace
}  // namespace dorvane
