#pragma once

// A stable colour for an item, picked from a page's own table by a hash of a text: the same text gives the same
// entry on every run and every machine.
#include <QString>

namespace dorvane {

// h starts at 0 and for each Unicode code point c of `text` becomes (h × 31 + c) AND 0x7FFFFFFF (32-bit
// wrap-around); the answer is h mod `tableSize`. 0 for an empty text or a table size below 1.
int textColorIndex(const QString& text, int tableSize);

}  // namespace dorvane
