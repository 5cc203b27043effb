#pragma once

// What the member page shows of the user, and how it is made: first from the copy in the preferences (the cached
// phase), then from a fresh user-information answer merged over what the cached phase read (the fresh phase).
#include <QString>

#include "backend/json_text.h"

namespace dorvane {

class Preferences;

inline constexpr char16_t kFreePlanText[] = u"免费版";
inline constexpr char16_t kFreeMemberLevel[] = u"FREE";

struct MemberSummary {
  QString userName;
  QString account;
  QString planName = QString::fromUtf16(kFreePlanText);
  QString endTime = QStringLiteral("-");
  qint64 availablePoints = 0;
  bool isMember = false;
  QString memberLevel = QString::fromUtf16(kFreeMemberLevel);
  bool hasPurchasedPackage = false;

  // The plan card: the plan name for a member, else "免费版".
  QString planText() const;
  // "永久" for a non-member; else the trimmed end time, or "-" when that is empty or "-".
  QString displayExpireTime() const;
};

// What the cached phase reads from the preferences, kept for the fresh phase.
struct CachedUserInfo {
  bool storedMember = false;       // "user_member"
  QString storedLevel;             // "user_member_level"
  qint64 storedPoints = 0;         // "user_points"
  QString storedEndTime = QStringLiteral("-");  // "user_end_time"
  Json data = Json::object();      // "data" of the stored "user_info" answer; empty when it has none
};

CachedUserInfo readCachedUserInfo(const Preferences& preferences);
void applyCachedUserInfo(MemberSummary& summary, const CachedUserInfo& cached);
// `fresh`: the "data" map of a user-information answer.
void applyFreshUserInfo(MemberSummary& summary, const Json& fresh, const CachedUserInfo& cached);

// The first non-empty of "memberLevel", "member_level", "memberlevel", "level", trimmed and upper-cased; empty when
// none.
QString readMemberLevel(const Json& map);
// A flag is itself; a number is true unless zero; a text is true when it is "true" or "1" (trimmed, any case).
bool parseHasPurchasedPackage(const Json& value);

}  // namespace dorvane
