/*
 * Maps a text to a table index; clearing the top bit at each step keeps the hash within a
 * non-negative int.
 */
#include "common/text_color_index.h"

#include <cstdint>

#include <QStringView>

namespace dorvane {

int textColorIndex(const QString& text, int tableSize) {
  if (tableSize < 1) return 0;
  std::uint32_t h = 0;
  // "ab" gives 97, then 3105; with 18 entries the index is 9.
  for (const char32_t c : QStringView(text).toUcs4()) h = (h * 31u + static_cast<std::uint32_t>(c)) & 0x7FFFFFFFu;
  return static_cast<int>(h % static_cast<std::uint32_t>(tableSize));
}

}  // namespace dorvane
