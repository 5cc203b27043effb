/*
 * Reads single fields from client JSON, where a missing or mistyped field gives an empty result
 * instead of an exception, and prepares client text for log lines.
 */
#include "body_fields.h"

#include <charconv>

namespace dorvane::standin {

std::string TextField(const nlohmann::json& body, std::string_view key) {
  if (!body.is_object()) return "";
  auto it = body.find(key);
  if (it == body.end()) return "";
  if (it->is_string()) return it->get<std::string>();
  // The number 42 reads as "42", while 1.5 and true fall through to the empty text.
  if (it->is_number_integer()) return it->dump();
  return "";
}

std::optional<int64_t> IntegerField(const nlohmann::json& body, std::string_view key) {
  if (!body.is_object()) return std::nullopt;
  auto it = body.find(key);
  if (it == body.end()) return std::nullopt;
  if (it->is_number_integer()) return it->get<int64_t>();
  if (!it->is_string()) return std::nullopt;
  const std::string& text = it->get_ref<const std::string&>();
  int64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Parsing stops at the first non-digit, so "12a" is caught by the end check; a value beyond 64
  // bits sets the error.
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

}  // namespace dorvane::standin

namespace dorvane::standin {

std::string LogSafe(std::string_view text, size_t max_bytes) {
  if (text.size() > max_bytes) {
    // text[end] is the first byte to be dropped. While it is a continuation byte the cut moves
    // back, so with 3-byte characters a limit of 64 cuts at 63.
    size_t end = max_bytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    text = text.substr(0, end);
  }
  std::string safe(text);
  for (char& c : safe) {
    // Without the unsigned cast, UTF-8 bytes could count as negative and be replaced too.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  }
  return safe;
}

}  // namespace dorvane::standin
