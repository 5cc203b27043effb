#pragma once

// A membership package as the member page shows it: the card's texts and flags worked out from the backend's
// package record ("giftName", "giftPrice", "originalPrice", "oncePoints", "tag", "memberType", "giftDesc", the level
// keys). Values may come as texts or numbers and are read through their text form.
#include <QColor>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include "backend/json_text.h"

namespace dorvane {

inline constexpr int kMaxShownBenefits = 6;

struct MemberPackageCard {
  QString name;
  QString price;           // "0" when absent
  QString periodSuffix;    // "/月", "/年", "永久" or "/永久"
  QString originalPrice;   // struck through; empty: not shown
  QString oncePoints;      // the points chip; empty: not shown
  QString badge;           // empty: no badge
  QStringList benefits;    // at most kMaxShownBenefits
  bool isPro = false;
  bool isFreePlan = false;
  QString actionLabel;
  QColor accent;

  // The map the package card QML reads (the names of the fields above; "accent" as a colour).
  QVariantMap toVariant() const;
};

// `userMemberLevel`: the page's member level, compared with "FREE".
MemberPackageCard buildPackageCard(const Json& package, const QString& userMemberLevel);

// The text form of a package value; a missing one is empty.
QString packageText(const Json& package, const char* key);
// "MONTH" → "/月", "YEAR" → "/年", "FOREVER" → "永久", anything else "/永久" (trimmed, upper-cased first).
QString periodSuffix(const QString& memberType);
// The name in lower case contains "pro", "年度", "vip" or "专属".
bool isProPackage(const QString& name);
// "限时特惠" when the name contains "年度" or the suffix "年"; else the tag.
QString packageBadge(const QString& name, const QString& suffix, const QString& tag);
// Every benefit of "giftDesc": a JSON list's texts, else the text split at "、", "," and line breaks.
QStringList buildBenefits(const Json& package);
// "年度" when the name contains "年度" or the trimmed, upper-cased "memberType" is "YEAR"; else "月度".
QString planIdFromPackage(const Json& package);

}  // namespace dorvane
