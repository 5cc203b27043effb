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

// True when `a` and `b` are equal once their ASCII letters are in one case (AsciiLower(a) == AsciiLower(b)).
bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b);

// `text` with every occurrence of `pattern` replaced, left to right, going on after each inserted text (so a
// replacement that holds the pattern is not replaced again). One pass over `text`: linear in its length however
// many occurrences it holds. An empty pattern replaces nothing.
std::string ReplaceAll(std::string_view text, std::string_view pattern, std::string_view replacement);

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

// How many bytes of a peer's text a log line or an echoed error shows by default (see PrintablePeerText): ids,
// names, single values.
inline constexpr std::size_t kShownPeerTextBytes = 128;
// How many bytes of a longer text that may carry a peer's words (an error message, a command) a log line shows.
inline constexpr std::size_t kShownPeerMessageBytes = 4096;

// A text from a peer of the engine (the host through the C interface, a model service, an MCP server, a web
// page) made fit to go into a log line, or into an error message that echoes it:
//   * C0 control characters, DEL, C1 control characters, U+2028 and U+2029 become escapes ("\n", "\r", "\t",
//     "\x1b", "\u0085", "\u2028"), and so does each byte that is not part of well-formed UTF-8 ("\xff"):
//     nothing of the result can end a log line, forge another one or drive a terminal;
//   * a text longer than `limit` bytes is cut after at most `limit` of its bytes, never inside a character, and
//     followed by "... (N bytes)", N being its whole length, so a huge text costs a short line.
// Backslashes stay as they are, so a result that is within the limit passes a second time unchanged.
std::string PrintablePeerText(std::string_view text, std::size_t limit = kShownPeerTextBytes);

// "<what> is too long: N bytes (at most LIMIT)": the refusal of a value whose length alone shows it cannot be what
// it claims to be. Only the length is given, never the value.
std::string TooLongMessage(std::string_view what, std::size_t size, std::size_t limit);

// Throws std::invalid_argument with TooLongMessage(what, text.size(), limit) when `text` is longer than `limit` bytes.
void RequireAtMostBytes(std::string_view what, std::string_view text, std::size_t limit);

// `text` with every ill-formed UTF-8 sequence replaced by U+FFFD (EF BF BD), one replacement per maximal
// ill-formed subpart. Used where text crosses into JSON, so bad bytes never fail a write.
std::string ToValidUtf8(std::string_view text);

}  // namespace borvik
