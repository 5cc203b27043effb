/*
 * Finds which article of a law a citation means, first by its text and then by its number.
 * findArticleIndex normalises the cited order and compares it with the list; only if no text
 * matches does it reduce both sides to numbers through extractArticleNumber, which passes a core
 * that is not ASCII digits on to chineseNumeralToInt. The functions keep no state, so their order
 * of calls does not matter.
 */
#include "cards/provisions/law_article_order.h"

namespace dorvane {

namespace {

const QChar kLawArticlePrefix(u'第');
const QChar kLawArticleSuffix(u'条');

// Empty text is no number, so a lone 第 or 条 does not get completed. Full-width digits such as ３
// fail too.
bool lawOrderIsAsciiDigits(QStringView text) {
  if (text.isEmpty()) return false;
  for (QChar c : text) {
    if (c < u'0' || c > u'9') return false;
  }
  return true;
}

std::optional<int> lawChineseDigitValue(char32_t c) {
  switch (c) {
    case U'零':
    case U'〇':
    case U'○':
      return 0;
    case U'一':
      return 1;
    case U'二':
    case U'两':
      return 2;
    case U'三':
      return 3;
    case U'四':
      return 4;
    case U'五':
      return 5;
    case U'六':
      return 6;
    case U'七':
      return 7;
    case U'八':
      return 8;
    case U'九':
      return 9;
    default:
      return std::nullopt;
  }
}

std::optional<qint64> lawChineseUnitValue(char32_t c) {
  switch (c) {
    case U'十':
      return 10;
    case U'百':
      return 100;
    case U'千':
      return 1000;
    case U'万':
      return 10000;
    default:
      return std::nullopt;
  }
}

}  // namespace

QString normalizeArticleOrder(const QString& text) {
  const QString trimmed = text.trimmed();
  if (lawOrderIsAsciiDigits(trimmed)) return kLawArticlePrefix + trimmed + kLawArticleSuffix;
  if (trimmed.startsWith(kLawArticlePrefix) && lawOrderIsAsciiDigits(QStringView(trimmed).mid(1))) {
    return trimmed + kLawArticleSuffix;
  }
  if (trimmed.endsWith(kLawArticleSuffix) && lawOrderIsAsciiDigits(QStringView(trimmed).chopped(1))) {
    return kLawArticlePrefix + trimmed;
  }
  return trimmed;
}

std::optional<qint64> extractArticleNumber(const QString& text) {
  QString core = text.trimmed();
  if (core.isEmpty()) return std::nullopt;
  if (core.startsWith(kLawArticlePrefix)) core.remove(0, 1);
  if (core.endsWith(kLawArticleSuffix)) core.chop(1);
  // The second trim lets " 第 12 条 " give 12, although normalizeArticleOrder keeps its inner
  // spaces.
  core = core.trimmed();
  if (core.isEmpty()) return std::nullopt;
  if (lawOrderIsAsciiDigits(core)) {
    bool ok = false;
    const qint64 value = core.toLongLong(&ok);
    if (!ok) return std::nullopt;  // more digits than a number holds
    return value;
  }
  return chineseNumeralToInt(core);
}

std::optional<qint64> chineseNumeralToInt(const QString& text) {
  if (text.isEmpty()) return std::nullopt;
  qint64 section = 0;
  qint64 total = 0;
  qint64 digit = 0;
  for (char32_t c : text.toUcs4()) {
    if (const auto value = lawChineseDigitValue(c)) {
      digit = *value;
      continue;
    }
    const auto unit = lawChineseUnitValue(c);
    if (!unit) return std::nullopt;
    if (*unit == 10000) {
      // 万 scales everything gathered since the last 万: 十万零一 has section 10, giving total 100000,
      // then digit 1 makes 100001.
      total += (section + digit) * 10000;
      section = 0;
    } else {
      // A unit without a digit counts once, so 十二 is 10 + 2; 二十 is 2 * 10.
      section += (digit == 0 ? 1 : digit) * *unit;
    }
    digit = 0;
  }
  return total + section + digit;
}

int findArticleIndex(const QStringList& articleOrders, const QString& order) {
  const QString normalized = normalizeArticleOrder(order);
  for (int i = 0; i < articleOrders.size(); ++i) {
    if (articleOrders[i] == normalized || articleOrders[i] == order) return i;
  }
  const auto wanted = extractArticleNumber(order);
  // Without this return, an order with no number would equal the first listed order that has none
  // either, as two empty optionals compare equal.
  if (!wanted) return -1;
  for (int i = 0; i < articleOrders.size(); ++i) {
    if (extractArticleNumber(articleOrders[i]) == wanted) return i;
  }
  return -1;
}

}  // namespace dorvane
