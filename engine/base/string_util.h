#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace borvik {

// The bytes of `text` from `pos` on, at most `count` of them, never starting or ending inside a UTF-8
// character: a start on a continuation byte moves forward, a character cut by the end is dropped.
std::string Utf8SafeSubstring(std::string_view text, std::size_t pos, std::size_t count);

// `text` with the ASCII letters A to Z in lower case and every other byte as it is, whatever the C locale.
std::string AsciiLower(std::string_view text);

// `text` without leading and trailing white space (as the C library's isspace classifies each byte).
std::string Trim(std::string_view text);

// The items joined with `separator` between each two; no items give an empty string.
template <typename Container>
std::string Join(const Container& items, std::string_view separator) {
  std::string out;
  bool first = true;
  for (const auto& item : items) {
    if (!first) out.append(separator);
    first = false;
    out.append(item);
  }
  return out;
}

// True when `text` is well-formed UTF-8 (no overlong forms, surrogates or values above U+10FFFF).
bool IsValidUtf8(std::string_view text);

// `text` with every ill-formed UTF-8 sequence replaced by U+FFFD (EF BF BD), one replacement per maximal
// ill-formed subpart. Used where text crosses into JSON, so bad bytes never fail a write.
std::string ToValidUtf8(std::string_view text);

}  // namespace borvik
