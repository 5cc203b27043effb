#pragma once

// Errors of the engine worker and how they travel as text: a plain error reads "Exception: " + its message, a
// state error "Bad state: " + its message; replies carry the text compacted by compactError.
#include <cstdint>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace dorvane::engine {

class EngineError : public std::runtime_error {
 public:
  enum class Kind { plain, state };

  static EngineError plain(std::string message) { return EngineError(Kind::plain, std::move(message)); }
  static EngineError state(std::string message) { return EngineError(Kind::state, std::move(message)); }

  Kind kind() const { return kind_; }
  std::string textForm() const;

 private:
  EngineError(Kind kind, std::string message) : std::runtime_error(std::move(message)), kind_(kind) {}
  Kind kind_;
};

// The text form of any error: EngineError's own, the message of every other error.
std::string errorTextForm(const std::exception& error);

// The engine status code's English text: 0 "success", -1 "generic error", -2 "invalid parameter",
// -3 "not initialized", -4 "agent error", -5 "timeout", -6 "configuration error", else "unknown error".
std::string statusText(int32_t status);

// `prefix` + ": " + statusText(status) + " (code: " + status + ")".
std::string statusFailure(std::string_view prefix, int32_t status);

// The text of an error as sent in replies: trimmed, with leading "Exception: " and
// "Message processing failed: " removed again and again, then `context` + ": " put in front unless the text
// already starts with it.
std::string compactError(std::string_view text, std::optional<std::string_view> context = std::nullopt);

// `text` without Unicode white space (and U+FEFF) at either end; counts code points of UTF-8.
std::string_view trimUnicodeSpace(std::string_view text);
std::string_view trimUnicodeSpaceStart(std::string_view text);

}  // namespace dorvane::engine
