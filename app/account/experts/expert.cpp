/*
 * Reads the backend's loosely typed expert records into Expert values. Only a missing object or id
 * refuses a record; other fields fall back to empty text, an empty list or 0. Scalars pass through
 * one trimming rule, while lists and counts have tolerant parsers that accept several spellings.
 */
#include "account/experts/expert.h"

#include <cmath>
#include <limits>

#include <QRegularExpression>

#include "backend/json_text.h"

namespace dorvane {
namespace {

// Missing and null give "", texts stay as they are, numbers and flags in their written form; trimmed.
QString textRule(const Json& value) { return textOf(value).trimmed(); }

// Keeps order and duplicates but drops elements whose text is blank.
QStringList fromArray(const Json& array) {
  QStringList texts;
  for (const Json& element : array) {
    const QString text = textRule(element);
    if (!text.isEmpty()) texts.append(text);
  }
  return texts;
}

}  // namespace

std::optional<Expert> Expert::tryParse(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  Expert expert;
  expert.id = textRule(member(value, "expertId"));
  if (expert.id.isEmpty()) return std::nullopt;
  expert.title = textRule(member(value, "expertTitle"));
  expert.name = textRule(member(value, "expertName"));
  if (expert.name.isEmpty()) expert.name = expert.id;
  expert.avatarUrl = textRule(member(value, "avatarUrl"));
  expert.description = textRule(member(value, "expertDesc"));
  expert.tags = parseStringList(member(value, "tags"));
  expert.expertise = parseStringList(member(value, "expertise"));
  expert.recommendQuestions = parseStringList(member(value, "recommendQuestions"));
  expert.roleFileUrl = textRule(member(value, "roleFileUrl"));
  expert.version = textRule(member(value, "version"));
  expert.usedCount = parseInt(member(value, "usedCount"));
  return expert;
}

// Tries the forms from strictest to loosest: a real array, a text holding a JSON array, then
// separated text. "合同, ，劳动" gives two pieces, as the blank one is dropped.
QStringList Expert::parseStringList(const Json& value) {
  if (value.is_null()) return {};
  if (value.is_array()) return fromArray(value);
  const QString text = textRule(value);
  if (text.isEmpty()) return {};
  // With exceptions off, malformed text gives a discarded value that is not an array, so it falls
  // through to the split. So does "42", which is valid JSON but no list.
  const Json decoded = Json::parse(text.toStdString(), nullptr, /*allow_exceptions=*/false);
  if (decoded.is_array()) return fromArray(decoded);
  static const QRegularExpression separators(QStringLiteral("[，,]"));
  QStringList pieces;
  for (const QString& piece : text.split(separators)) {
    const QString trimmed = piece.trimmed();
    if (!trimmed.isEmpty()) pieces.append(trimmed);
  }
  return pieces;
}

qint64 Expert::parseInt(const Json& value) {
  if (value.is_number_integer()) {
    // Unsigned values are read as such first, because one above the signed maximum would wrap; it
    // is held at the maximum instead.
    if (value.is_number_unsigned()) {
      const auto number = value.get<std::uint64_t>();
      return number > std::uint64_t(std::numeric_limits<qint64>::max()) ? std::numeric_limits<qint64>::max()
                                                                        : qint64(number);
    }
    return value.get<qint64>();
  }
  if (value.is_number_float()) {
    const double number = std::trunc(value.get<double>());
    if (!std::isfinite(number)) return 0;
    // The limits lie just inside the 64-bit range of about ±9.22e18, since converting an
    // out-of-range double is undefined. NaN and infinities have already become 0.
    if (number >= 9.2e18) return std::numeric_limits<qint64>::max();
    if (number <= -9.2e18) return std::numeric_limits<qint64>::min();
    return qint64(number);
  }
  bool ok = false;
  // Text must be a whole integer within range: "12" gives 12, while "12.5" and an overflowing
  // number give 0.
  const qint64 parsed = textRule(value).toLongLong(&ok);
  return ok ? parsed : 0;
}

}  // namespace dorvane
