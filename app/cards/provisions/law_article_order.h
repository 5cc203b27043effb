#pragma once

// Finding the article of a law that a provision names: "3", "第3", "3条", "第3条", "三", "第十二条" all name an
// article by its number; anything else (a paragraph, "第三条第二款") only names the article written exactly so.
#include <optional>

#include <QString>
#include <QStringList>

namespace dorvane {

// The article number as the law writes it: trimmed; ASCII digits alone become 第<digits>条, 第<digits> gets 条,
// <digits>条 gets 第; anything else is only trimmed.
QString normalizeArticleOrder(const QString& text);

// The number an article order names: one leading 第 and one trailing 条 removed, then ASCII digits or a Chinese
// numeral; none for anything else.
std::optional<qint64> extractArticleNumber(const QString& text);

// A Chinese numeral (零〇○一二两三…九 and the units 十百千万) as a number; none for an empty text or any other
// character. A second digit in a row replaces the first.
std::optional<qint64> chineseNumeralToInt(const QString& text);

// The index of the first article whose order is the normalised `order` or `order` itself, else of the first whose
// number is the number `order` names; -1 when none is.
int findArticleIndex(const QStringList& articleOrders, const QString& order);

}  // namespace dorvane
