/*
 * Turns a backend package record into the texts, flags and colour of a card on the member page.
 * buildPackageCard reads the fields through packageText, passes them to the small rule functions
 * and hands the result to QML as a map. The rules work on names and types as text, so a record
 * with missing fields still gives a complete card with fallbacks.
 */
#include "account/membership/member_package.h"

#include <QRegularExpression>

#include "account/membership/member_summary.h"

namespace dorvane {
namespace {

const QColor kPackageProAccent(0x7B, 0x61, 0xFF);
const QColor kPackageBlueAccent(0x3F, 0x5B, 0xF6);

}  // namespace

QString packageText(const Json& package, const char* key) { return textOf(member(package, key)); }

QString periodSuffix(const QString& memberType) {
  const QString type = memberType.trimmed().toUpper();
  if (type == u"MONTH") return QStringLiteral("/月");
  if (type == u"YEAR") return QStringLiteral("/年");
  if (type == u"FOREVER") return QStringLiteral("永久");
  return QStringLiteral("/永久");
}

bool isProPackage(const QString& name) {
  const QString lower = name.toLower();
  return lower.contains(u"pro") || lower.contains(u"年度") || lower.contains(u"vip") || lower.contains(u"专属");
}

QString packageBadge(const QString& name, const QString& suffix, const QString& tag) {
  // The suffix catches yearly packages whose name does not say so: type "YEAR" gives "/年". Either
  // sign takes precedence over the backend's tag.
  if (name.contains(u"年度") || suffix.contains(u"年")) return QStringLiteral("限时特惠");
  return tag;
}

QStringList buildBenefits(const Json& package) {
  const QString description = packageText(package, "giftDesc");
  if (description.isEmpty()) return {};
  // Prepared for the plain text path only; the JSON attempt needs the quotes and works on its own
  // copy.
  QString cleaned = description;
  cleaned.remove(QStringLiteral("\\\"")).remove(u'"').remove(u'\'');
  cleaned = cleaned.trimmed();

  QString asJson = description;
  // The list may arrive with its quotes escaped: [\"a\",\"b\"] becomes ["a","b"] and can then be
  // parsed.
  asJson.replace(QStringLiteral("\\\""), QStringLiteral("\""));
  try {
    const Json decoded = parseJsonText(asJson.toUtf8(), KeepSource::no);
    // Valid JSON that is no list falls through to the split: 7 gives "7", and {"a": 1} gives "{a:
    // 1}" once its quotes are gone.
    if (decoded.is_array()) {
      QStringList benefits;
      for (const Json& element : decoded) {
        const QString text = textOf(element).trimmed();
        if (!text.isEmpty()) benefits.append(text);
      }
      // Returned even when all elements were blank, so such a list never reaches the split as raw
      // text.
      return benefits;
    }
  } catch (const std::exception&) {
    // Plain text: split below.
  }
  static const QRegularExpression kSeparators(QStringLiteral("\r\n|[,\r\n]"));
  // All separators become "、" first, so one split handles mixed text: "a,b\nc、d" gives four
  // benefits.
  cleaned.replace(kSeparators, QStringLiteral("、"));
  QStringList benefits;
  for (const QString& piece : cleaned.split(u'、')) {
    const QString text = piece.trimmed();
    if (!text.isEmpty()) benefits.append(text);
  }
  return benefits;
}

QString planIdFromPackage(const Json& package) {
  const bool yearly = packageText(package, "giftName").contains(u"年度") ||
                      packageText(package, "memberType").trimmed().toUpper() == u"YEAR";
  return yearly ? QStringLiteral("年度") : QStringLiteral("月度");
}

MemberPackageCard buildPackageCard(const Json& package, const QString& userMemberLevel) {
  MemberPackageCard card;
  card.name = packageText(package, "giftName");
  card.price = packageText(package, "giftPrice");
  if (card.price.isEmpty()) card.price = QStringLiteral("0");
  card.periodSuffix = periodSuffix(packageText(package, "memberType"));
  card.originalPrice = packageText(package, "originalPrice");
  card.oncePoints = packageText(package, "oncePoints");
  // Reads the name and the suffix from the card, so both must be set before this line.
  card.badge = packageBadge(card.name, card.periodSuffix, packageText(package, "tag"));
  // The cut is made here and not in buildBenefits, whose callers get the full list.
  card.benefits = buildBenefits(package).mid(0, kMaxShownBenefits);
  card.isPro = isProPackage(card.name);
  // A record without a level does not count as free and stays for sale.
  card.isFreePlan = readMemberLevel(package) == QStringView(kFreeMemberLevel);
  if (card.isFreePlan) {
    card.actionLabel = userMemberLevel == QStringView(kFreeMemberLevel) ? QStringLiteral("当前计划")
                                                                        : QStringLiteral("不可购买");
  } else {
    card.actionLabel = QStringLiteral("立即订阅");
  }
  card.accent = card.isPro ? kPackageProAccent : kPackageBlueAccent;
  return card;
}

QVariantMap MemberPackageCard::toVariant() const {
  // QML looks these keys up by name, so a renamed key shows up as an undefined value there and not
  // as a build error.
  return {{QStringLiteral("name"), name},
          {QStringLiteral("price"), price},
          {QStringLiteral("periodSuffix"), periodSuffix},
          {QStringLiteral("originalPrice"), originalPrice},
          {QStringLiteral("oncePoints"), oncePoints},
          {QStringLiteral("badge"), badge},
          {QStringLiteral("benefits"), benefits},
          {QStringLiteral("isPro"), isPro},
          {QStringLiteral("isFreePlan"), isFreePlan},
          {QStringLiteral("actionLabel"), actionLabel},
          {QStringLiteral("accent"), accent}};
}

}  // namespace dorvane
