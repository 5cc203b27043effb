/*
 * Works on text as bytes: it folds ASCII case, trims, replaces, and cuts, checks and repairs
 * UTF-8. IsValidUtf8, PrintablePeerText and ToValidUtf8 walk the text with ValidSequenceLength,
 * which accepts a whole character or reports how many bytes are ill-formed, so the three agree on
 * what well-formed means. Utf8SafeSubstring looks at lead and continuation bytes alone and does
 * not validate. No state is kept between calls.
 */
#include "base/string_util.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <string>

namespace borvik {
namespace {

bool IsContinuationByte(unsigned char byte) { return byte >= 0x80 && byte <= 0xBF; }

// Length of the well-formed UTF-8 sequence at `pos`, or 0 when it is ill-formed; `*bad_length` then gets the
// length of its maximal ill-formed subpart (at least 1), which is replaced as one unit.
std::size_t ValidSequenceLength(std::string_view text, std::size_t pos, std::size_t* bad_length) {
  // The cast makes bytes above 0x7F compare as 128 to 255 even where char is signed.
  const auto at = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = at(pos);
  *bad_length = 1;
  if (lead < 0x80) return 1;
  std::size_t length;
  unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
  // C0 and C1 could begin nothing but overlong forms, so they end in the ill-formed branch, as do
  // stray continuation bytes and F5 to FF.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // overlong
    if (lead == 0xED) high = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // overlong
    if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
  } else {
    return 0;
  }
  // The bytes before i were accepted, so i is the length of the ill-formed part. E2 82 78 fails at
  // i = 2 and reports 2; ED A0 fails at i = 1 and reports 1, which leaves A0 to be judged on its
  // own.
  for (std::size_t i = 1; i < length; ++i) {
    if (pos + i >= text.size()) {
      *bad_length = i;
      return 0;
    }
    const unsigned char byte = at(pos + i);
    const bool ok = i == 1 ? (byte >= low && byte <= high) : IsContinuationByte(byte);
    if (!ok) {
      *bad_length = i;
      return 0;
    }
  }
  return length;
}

}  // namespace

std::string AsciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::string Utf8SafeSubstring(std::string_view text, std::size_t pos, std::size_t count) {
  if (pos >= text.size()) return {};
  while (pos < text.size() && IsContinuationByte(static_cast<unsigned char>(text[pos]))) ++pos;
  // If the skip above ran to the end, rest is 0 and the next line returns an empty string.
  const std::size_t rest = text.size() - pos;
  if (count >= rest) return std::string(text.substr(pos));
  if (count == 0) return {};

  // count is between 1 and rest - 1 here, so the sum cannot overflow and end - 1 is not before
  // pos.
  std::size_t end = pos + count;
  std::size_t lead = end - 1;
  while (lead > pos && IsContinuationByte(static_cast<unsigned char>(text[lead]))) --lead;
  const auto lead_byte = static_cast<unsigned char>(text[lead]);
  // k is how many bytes of the last character lie before the cut. For 61 C3 A9 with pos 0 and
  // count 2, end is 2, lead is 1 and k is 1; C3 needs 2 bytes, so end moves back to 1 and "a"
  // remains.
  const std::size_t k = end - lead;
  if (lead_byte >= 0x80) {
    const bool partial = (lead_byte >= 0xC0 && lead_byte <= 0xDF && k < 2) ||
                         (lead_byte >= 0xE0 && lead_byte <= 0xEF && k < 3) ||
                         (lead_byte >= 0xF0 && lead_byte <= 0xF7 && k < 4) || lead_byte >= 0xF8;
    if (partial) end = lead;
  }
  return std::string(text.substr(pos, end - pos));
}

std::string Trim(std::string_view text) {
  // isspace is defined for unsigned char values and EOF, so a negative char must be converted
  // first.
  const auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  return std::string(text);
}

bool IsValidUtf8(std::string_view text) {
  std::size_t bad = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t length = ValidSequenceLength(text, pos, &bad);
    if (length == 0) return false;
    pos += length;
  }
  return true;
}

std::string PrintablePeerText(std::string_view text, std::size_t limit) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(std::min(text.size(), limit) + 24);
  // Writes the prefix and then the value as a fixed number of hex digits, highest first: 0x85 with
  // 4 digits is shifted by 12, 8, 4 and 0 and gives 0085.
  const auto escape = [&](const char* prefix, unsigned value, int digits) {
    out.append(prefix);
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out.push_back(kHex[(value >> shift) & 0xF]);
  };
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t bad = 0;
    const std::size_t length = ValidSequenceLength(text, pos, &bad);
    // Each byte of an ill-formed sequence is escaped on its own.
    const std::size_t step = length > 0 ? length : 1;
    // The limit counts input bytes, not the longer escaped output. With limit 8, seven letters and
    // a three-byte character make 7 + 3 > 8, so the character is left out whole.
    if (text.size() > limit && pos + step > limit) break;
    const auto byte = static_cast<unsigned char>(text[pos]);
    const auto second = step > 1 ? static_cast<unsigned char>(text[pos + 1]) : 0;
    if (length == 0) {
      escape("\\x", byte, 2);
    } else if (length == 1 && (byte < 0x20 || byte == 0x7F)) {
      if (byte == '\n') {
        out.append("\\n");
      } else if (byte == '\r') {
        out.append("\\r");
      } else if (byte == '\t') {
        out.append("\\t");
      } else {
        escape("\\x", byte, 2);
      }
    } else if (length == 2 && byte == 0xC2 && second <= 0x9F) {
      // After lead byte C2 the code point equals the second byte: C2 85 is U+0085.
      escape("\\u", second, 4);  // U+0080..U+009F
    } else if (length == 3 && byte == 0xE2 && second == 0x80 &&
               (text[pos + 2] == '\xA8' || text[pos + 2] == '\xA9')) {
      escape("\\u", text[pos + 2] == '\xA8' ? 0x2028 : 0x2029, 4);
    } else {
      out.append(text.substr(pos, step));
    }
    pos += step;
  }
  // The loop stops before the end only through the break, so the suffix marks a text that was cut.
  if (pos < text.size()) out.append("... (").append(std::to_string(text.size())).append(" bytes)");
  return out;
}

std::string ToValidUtf8(std::string_view text) {
  if (IsValidUtf8(text)) return std::string(text);
  std::string out;
  out.reserve(text.size() + 8);
  std::size_t bad = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t length = ValidSequenceLength(text, pos, &bad);
    if (length > 0) {
      out.append(text.substr(pos, length));
      pos += length;
    } else {
      out.append("\xEF\xBF\xBD");
      // bad is at least 1, so the loop moves on whatever the input.
      pos += bad;
    }
  }
  return out;
}

std::string ReplaceAll(std::string_view text, std::string_view pattern, std::string_view replacement) {
  // An empty pattern would be found at start again and again without moving it, and the loop below
  // would not end.
  if (pattern.empty()) return std::string(text);
  std::size_t at = text.find(pattern);
  if (at == std::string_view::npos) return std::string(text);
  // Built afresh rather than replaced in place: each in-place replacement would move the whole rest.
  std::string out;
  out.reserve(text.size());
  std::size_t start = 0;
  for (; at != std::string_view::npos; at = text.find(pattern, start)) {
    // Searching resumes in the source, not in the output: in "x&amp;amp;y" the match at 1 sets
    // start to 6, and the remaining "amp;y" is copied as it is.
    out.append(text.substr(start, at - start)).append(replacement);
    start = at + pattern.size();
  }
  out.append(text.substr(start));
  return out;
}

std::string TooLongMessage(std::string_view what, std::size_t size, std::size_t limit) {
  return std::string(what) + " is too long: " + std::to_string(size) + " bytes (at most " + std::to_string(limit) + ")";
}

void RequireAtMostBytes(std::string_view what, std::string_view text, std::size_t limit) {
  if (text.size() > limit) throw std::invalid_argument(TooLongMessage(what, text.size(), limit));
}

}  // namespace borvik
