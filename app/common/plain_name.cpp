/*
 * Accepts or refuses a name whole: only surrounding whitespace is removed, so " .. " becomes ".."
 * and is refused.
 */
#include "common/plain_name.h"

namespace dorvane {

bool isPlainName(const QString& name) {
  return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
         !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'));
}

std::optional<QString> plainName(const QString& text) {
  QString trimmed = text.trimmed();
  if (!isPlainName(trimmed)) return std::nullopt;
  return trimmed;
}

}  // namespace dorvane
