/*
 * Builds the member page's values in two passes over one MemberSummary. readCachedUserInfo gathers
 * the preferences into a CachedUserInfo; applyCachedUserInfo fills the summary from it, and
 * applyFreshUserInfo then writes a new answer over the same summary, using the same CachedUserInfo
 * wherever the answer lacks a value. The passes differ in what an absent value does: the cached
 * pass leaves an absent name or account alone, while the fresh pass empties it. Malformed JSON is
 * read as absent data, so neither pass has to check its input first.
 */
#include "account/membership/member_summary.h"

#include "account/orders/record_numbers.h"
#include "backend/preferences.h"

namespace dorvane {
namespace {

// The fallback is static so that the returned reference outlives the call. For an object the
// reference is to the caller's own value, which must therefore stay alive while it is used. A
// "userMember" holding the text "PRO" counts as an empty map.
const Json& summaryMapOr(const Json& value) {
  static const Json kEmpty = Json::object();
  return value.is_object() ? value : kEmpty;
}

QString summaryTextOf(const Json& map, const char* key) { return textOf(member(map, key)); }

// None for a value that is no count (not a number, or beyond any count, such as 1e300).
std::optional<qint64> summaryPoints(const Json& pointsAccount) {
  // A fraction is cut, not rounded: 88.9 gives 88.
  return truncatedInteger(member(pointsAccount, "availablePoints"));
}

}  // namespace

QString MemberSummary::planText() const { return isMember ? planName : QString::fromUtf16(kFreePlanText); }

QString MemberSummary::displayExpireTime() const {
  if (!isMember) return QStringLiteral("永久");
  const QString end = endTime.trimmed();
  return end.isEmpty() || end == u"-" ? QStringLiteral("-") : end;
}

CachedUserInfo readCachedUserInfo(const Preferences& preferences) {
  CachedUserInfo cached;
  cached.storedMember = preferences.getBool(QStringLiteral("user_member")).value_or(false);
  cached.storedLevel = preferences.getString(QStringLiteral("user_member_level")).value_or(QString());
  cached.storedPoints = preferences.getInt(QStringLiteral("user_points")).value_or(0);
  cached.storedEndTime = preferences.getString(QStringLiteral("user_end_time")).value_or(QStringLiteral("-"));
  const QString info = preferences.getString(QStringLiteral("user_info")).value_or(QString());
  if (!info.isEmpty()) {
    try {
      const Json envelope = parseJsonText(info.toUtf8(), KeepSource::no);
      const Json& data = member(envelope, "data");
      // An envelope that parses but has no object under "data" leaves the default empty object, so
      // later lookups find nothing and the single keys take over.
      if (data.is_object()) cached.data = data;
    } catch (const std::exception&) {
      // Not JSON: no cached data.
    }
  }
  return cached;
}

void applyCachedUserInfo(MemberSummary& summary, const CachedUserInfo& cached) {
  const Json& data = cached.data;
  const Json& userMember = summaryMapOr(member(data, "userMember"));
  const Json& pointsAccount = summaryMapOr(member(data, "userPointsAccount"));
  QString level = summaryTextOf(userMember, "memberLevel");
  // The level stays as textOf gives it in this pass; the trimming and upper-casing of
  // readMemberLevel apply only to the fresh pass.
  if (level.isEmpty()) level = cached.storedLevel;
  QString end = summaryTextOf(userMember, "endTime");
  if (end.isEmpty()) end = cached.storedEndTime;

  // The test is for null, not for empty: a stored "" overwrites the name, while an absent one
  // keeps what the summary had.
  if (!member(data, "userName").is_null()) summary.userName = textOf(member(data, "userName"));
  if (!member(data, "account").is_null()) summary.account = textOf(member(data, "account"));
  if (!level.isEmpty()) {
    summary.planName = level;
    summary.memberLevel = level;
  }
  if (!end.isEmpty()) summary.endTime = end;
  summary.availablePoints = summaryPoints(pointsAccount).value_or(cached.storedPoints);
  // Membership comes from the single key alone in this pass; a "member" flag inside the stored
  // answer is not consulted.
  summary.isMember = cached.storedMember;
  summary.hasPurchasedPackage = parseHasPurchasedPackage(member(data, "hasPurchasedPackage"));
}

void applyFreshUserInfo(MemberSummary& summary, const Json& fresh, const CachedUserInfo& cached) {
  const Json& data = summaryMapOr(fresh);
  const Json& userMember = summaryMapOr(member(data, "userMember"));
  const Json& pointsAccount = summaryMapOr(member(data, "userPointsAccount"));

  // Plan and level share their first source and then part. The level looks on in the answer's top
  // map and in the cached answer, the plan goes to the stored level first. With {"level": "gold"},
  // no "userMember" and "stored" in the preferences, the level is "GOLD" and the plan "stored".
  const QString levelOfUserMember = readMemberLevel(userMember);
  QString level = levelOfUserMember;
  if (level.isEmpty()) level = readMemberLevel(data);
  if (level.isEmpty()) level = readMemberLevel(cached.data);
  QString plan = levelOfUserMember;
  if (plan.isEmpty()) plan = cached.storedLevel;
  if (plan.isEmpty()) plan = level;
  const Json& memberFlag = member(data, "member");
  // Only a JSON boolean overrides the stored flag; the text "false" does not.
  const bool isMember = memberFlag.is_boolean() ? memberFlag.get<bool>() : cached.storedMember;
  QString end = summaryTextOf(userMember, "endTime");
  if (end.isEmpty()) end = cached.storedEndTime;
  // Needed because the stored end time can itself be an empty text, which value_or in
  // readCachedUserInfo lets through.
  if (end.isEmpty()) end = QStringLiteral("-");

  summary.userName = summaryTextOf(data, "userName");
  summary.account = summaryTextOf(data, "account");
  summary.planName = plan.isEmpty() ? QString::fromUtf16(kFreePlanText) : plan;
  summary.endTime = end;
  summary.availablePoints = summaryPoints(pointsAccount).value_or(cached.storedPoints);
  summary.isMember = isMember;
  summary.memberLevel = level.isEmpty() ? QString::fromUtf16(kFreeMemberLevel) : level;
  // Presence is tested, not null: a missing key keeps the value of the cached pass, while an
  // explicit null is parsed and gives false.
  if (data.contains("hasPurchasedPackage")) {
    summary.hasPurchasedPackage = parseHasPurchasedPackage(data["hasPurchasedPackage"]);
  }
}

QString readMemberLevel(const Json& map) {
  for (const char* key : {"memberLevel", "member_level", "memberlevel", "level"}) {
    // Trimming comes before the emptiness test, so a value of blanks passes the turn to the next
    // key.
    const QString level = textOf(member(map, key)).trimmed().toUpper();
    if (!level.isEmpty()) return level;
  }
  return QString();
}

bool parseHasPurchasedPackage(const Json& value) {
  if (value.is_boolean()) return value.get<bool>();
  if (value.is_number()) return value.get<double>() != 0;
  if (value.is_string()) {
    const QString text = fromUtf8(value.get<std::string>()).trimmed().toLower();
    return text == u"true" || text == u"1";
  }
  return false;
}

}  // namespace dorvane
