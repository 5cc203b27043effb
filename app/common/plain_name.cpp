#include "common/plain_name.h"

namespace dorvane {

std::optional<QString> plainName(const QString& text) {
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty() || trimmed == QLatin1String(".") || trimmed == QLatin1String("..")) return std::nullopt;
  if (trimmed.contains(QLatin1Char('/')) || trimmed.contains(QLatin1Char('\\'))) return std::nullopt;
  return trimmed;
}

}  // namespace dorvane
