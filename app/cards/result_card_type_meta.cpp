/*
 * Looks a card type up in one fixed table, from which the label, the glyph and the answer whether
 * a detail view exists are all drawn, so one new row serves them together. Input is trimmed and
 * lower-cased before it is compared, and the accent colour is the same for known and unknown
 * types.
 */
#include "cards/result_card_type_meta.h"

#include <array>

namespace dorvane {
namespace {

struct KnownResultCardType {
  // Must be lower-case and without outer spaces, or the normalised input could not equal it.
  const char16_t* key;
  const char16_t* label;
  int icon;
};

constexpr std::array<KnownResultCardType, 5> kKnownResultCardTypes{{
    {u"written_records", u"文书已生成", 0xE6A8},
    {u"legal_consult", u"法律咨询已生成", 0xE6BE},
    {u"case_search", u"类案检索", 0xE6BF},
    {u"contract_review", u"合同智审结果", 0xE6C2},
    {u"fact_search", u"法条检索完成", 0xE6C1},
}};

// The result points into the static table, so it stays valid and is not to be freed; null means an
// unknown type.
const KnownResultCardType* findKnownResultCardType(const QString& cardType) {
  const QString key = cardType.trimmed().toLower();
  for (const KnownResultCardType& known : kKnownResultCardTypes) {
    if (key == QStringView(known.key)) return &known;
  }
  return nullptr;
}

}  // namespace

ResultCardTypeMeta resolveResultCardTypeMeta(const QString& cardType) {
  if (const KnownResultCardType* known = findKnownResultCardType(cardType)) {
    return {known->icon, QString::fromUtf16(known->label), QColor::fromRgba(kResultCardAccent)};
  }
  return {0xE6C4, QStringLiteral("技能结果"), QColor::fromRgba(kResultCardAccent)};
}

bool isSupportedResultCardDetailType(const QString& cardType) { return findKnownResultCardType(cardType) != nullptr; }

bool isWrittenRecordsCardType(const QString& cardType) {
  return cardType.trimmed().toLower() == QStringLiteral("written_records");
}

bool isResultCardToolName(const QString& toolName) {
  return toolName.trimmed().toLower() == QStringLiteral("showcard");
}

}  // namespace dorvane
