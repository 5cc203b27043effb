#pragma once

#include <QString>

namespace dorvane {

// The first `maxUnits` UTF-16 units of the text, one fewer when the cut would split a surrogate pair.
inline QString cutUtf16Units(const QString& text, qsizetype maxUnits) {
  if (maxUnits <= 0) return {};
  if (text.size() <= maxUnits) return text;
  const bool splitsPair = text.at(maxUnits - 1).isHighSurrogate() && text.at(maxUnits).isLowSurrogate();
  return text.left(splitsPair ? maxUnits - 1 : maxUnits);
}

}  // namespace dorvane
