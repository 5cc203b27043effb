/*
 * Turns engine errors and status codes into text and shortens that text for replies. The trimming
 * functions walk UTF-8 by code point, from the front with decodeAt and from the back with
 * previousStart, and treat broken bytes as non-space so that they are kept. compactError builds on
 * them: it trims, strips known prefixes until none is left, and only then adds the context.
 */
#include "engine_client/core/worker_error.h"

#include <array>
#include <cstddef>

namespace dorvane::engine {
namespace {

// U+200B lies just past the range ending at 0x200A, so a zero-width space is not trimmed.
bool isSpace(char32_t c) {
  if ((c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680) return true;
  if (c >= 0x2000 && c <= 0x200A) return true;
  return c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000 || c == 0xFEFF;
}

// The code point starting at `at` and its length in bytes; a malformed sequence counts as one non-space byte.
std::pair<char32_t, size_t> decodeAt(std::string_view text, size_t at) {
  // Plain char may be signed; without the cast, bytes from 0x80 up would be negative and fail the
  // comparisons below.
  const auto lead = static_cast<unsigned char>(text[at]);
  // The high bits of the lead byte give the length: 0xC2 >> 5 is 0x6, so 2 bytes; 0xE3 >> 4 is
  // 0xE, so 3. A continuation byte or 0xFF gives 0.
  size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
  if (length == 0 || at + length > text.size()) return {0xFFFD, 1};
  // Keeps the payload bits of the lead: 0x7F >> 2 is 0x1F for two bytes, 0x0F for three, 0x07 for
  // four. For C2 A0 that is 0x02, then (0x02 << 6) | 0x20 = 0xA0.
  char32_t c = length == 1 ? lead : lead & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[at + i]);
    if ((next & 0xC0) != 0x80) return {0xFFFD, 1};
    c = (c << 6) | (next & 0x3F);
  }
  return {c, length};
}

// The start of the code point that ends at `end` (exclusive).
size_t previousStart(std::string_view text, size_t end) {
  // `end` must be above 0. The loop steps back over continuation bytes, to four bytes before `end`
  // at most.
  size_t start = end - 1;
  while (start > 0 && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  return start;
}

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

}  // namespace

std::string EngineError::textForm() const {
  return std::string(kind_ == Kind::plain ? "Exception: " : "Bad state: ") + what();
}

std::string errorTextForm(const std::exception& error) {
  // The pointer form of dynamic_cast yields null for other error types instead of throwing.
  if (const auto* engine = dynamic_cast<const EngineError*>(&error)) return engine->textForm();
  return error.what();
}

std::string statusText(int32_t status) {
  switch (status) {
    case 0: return "success";
    case -1: return "generic error";
    case -2: return "invalid parameter";
    case -3: return "not initialized";
    case -4: return "agent error";
    case -5: return "timeout";
    case -6: return "configuration error";
    default: return "unknown error";
  }
}

std::string statusFailure(std::string_view prefix, int32_t status) {
  return std::string(prefix) + ": " + statusText(status) + " (code: " + std::to_string(status) + ")";
}

std::string_view trimUnicodeSpaceStart(std::string_view text) {
  size_t start = 0;
  while (start < text.size()) {
    const auto [c, length] = decodeAt(text, start);
    if (!isSpace(c)) break;
    start += length;
  }
  return text.substr(start);
}

std::string_view trimUnicodeSpace(std::string_view text) {
  text = trimUnicodeSpaceStart(text);
  size_t end = text.size();
  while (end > 0) {
    const size_t start = previousStart(text, end);
    const auto [c, length] = decodeAt(text, start);
    // The code point must end exactly at `end`. In the bytes 20 80 the step back lands on the
    // space, whose length 1 does not reach `end` at 2, so the stray byte stays.
    if (start + length != end || !isSpace(c)) break;
    end = start;
  }
  return text.substr(0, end);
}

std::string compactError(std::string_view text, std::optional<std::string_view> context) {
  static constexpr std::array<std::string_view, 2> kPrefixes = {"Exception: ", "Message processing failed: "};
  std::string_view rest = trimUnicodeSpace(text);
  // Repeats until a pass removes nothing, as stripping one prefix can expose the other: "Message
  // processing failed: Exception: inner" becomes "Exception: inner" in the first pass and "inner"
  // in the second.
  for (bool changed = true; changed;) {
    changed = false;
    for (std::string_view prefix : kPrefixes) {
      if (startsWith(rest, prefix)) {
        rest = trimUnicodeSpaceStart(rest.substr(prefix.size()));
        changed = true;
      }
    }
  }
  std::string result(rest);
  // Runs after the stripping, so a context that is itself a strippable prefix is first removed and
  // then added back once.
  if (context && !startsWith(result, std::string(*context) + ": ")) result = std::string(*context) + ": " + result;
  return result;
}

}  // namespace dorvane::engine
