/*
 * Turns both version texts into lists of numbers and compares them from the left, the first
 * difference deciding. Text order is used when either one does not parse.
 */
#include "backend/version_compare.h"

#include <algorithm>

#include <QStringList>

namespace dorvane {

std::optional<std::vector<qint64>> tryParseSemver(const QString& version) {
  // "1.2.3-beta+7" becomes "1.2.3-beta" and then "1.2.3".
  QString core = version.section(u'+', 0, 0).section(u'-', 0, 0).trimmed();
  std::vector<qint64> numbers;
  for (const QString& part : core.split(u'.')) {
    const QString digits = part.trimmed();
    // toLongLong would accept a sign; a release number has none.
    if (digits.isEmpty() || !std::all_of(digits.begin(), digits.end(), [](QChar c) { return c.isDigit() && c.unicode() < 128; })) {
      return std::nullopt;
    }
    bool ok = false;
    const qint64 number = digits.toLongLong(&ok);
    // A part made of digits alone can still be too large for qint64.
    if (!ok) return std::nullopt;
    numbers.push_back(number);
  }
  while (numbers.size() < 3) numbers.push_back(0);
  return numbers;
}

bool isNewerVersion(const QString& current, const QString& latest) {
  const auto currentNumbers = tryParseSemver(current);
  const auto latestNumbers = tryParseSemver(latest);
  if (!currentNumbers || !latestNumbers) return QString::compare(latest, current, Qt::CaseSensitive) > 0;
  const std::vector<qint64>& a = *currentNumbers;
  const std::vector<qint64>& b = *latestNumbers;
  // Indexes 0 to 2 exist in both lists because the parser pads to three.
  for (size_t i = 0; i < 3; ++i) {
    if (a[i] != b[i]) return b[i] > a[i];
  }
  if (b.size() > 3 && a.size() <= 3) return true;
  if (a.size() > 3 && b.size() <= 3) return false;
  // Here both have extra numbers or neither has; with neither, shared is 3 and the loop does not
  // run.
  const size_t shared = std::min(a.size(), b.size());
  for (size_t i = 3; i < shared; ++i) {
    if (a[i] != b[i]) return b[i] > a[i];
  }
  return false;
}

}  // namespace dorvane
