/*
 * Shortens long strings in a message's tool-call inputs and records the size of what was cut, so
 * that a view can show a start and still state the full extent. CutLongToolInputs edits the
 * message in place and gives one entry per content block; AddInputCuts then matches those entries
 * to a serialized line by index alone, so blocks must not be reordered or dropped in between.
 * ToolInputsOf is a separate lookup of inputs by call id.
 */
#include "model/tool_input_preview.h"

#include <string>
#include <variant>

namespace borvik {
namespace {

using nlohmann::json;

bool IsContinuationByte(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

bool IsWhiteSpace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The code point of the well-formed character of `length` bytes at `at`; U+FFFD for anything else.
char32_t CodePointAt(std::string_view text, std::size_t at, std::size_t length) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
  switch (length) {
    case 1: return byte(0) < 0x80 ? byte(0) : 0xFFFD;
    // For example, C2 A0 gives (0x02 << 6) | 0x20 = 0xA0, the no-break space.
    case 2: return (byte(0) & 0xE0u) == 0xC0 ? ((byte(0) & 0x1Fu) << 6) | (byte(1) & 0x3Fu) : 0xFFFD;
    case 3:
      return (byte(0) & 0xF0u) == 0xE0 ? ((byte(0) & 0x0Fu) << 12) | ((byte(1) & 0x3Fu) << 6) | (byte(2) & 0x3Fu)
                                       : 0xFFFD;
    // Four-byte characters need no decoding, since no white space lies above U+FFFF.
    default: return 0xFFFD;
  }
}

// The length of the character starting at `at` (its continuation bytes counted as they come).
std::size_t CharacterLength(std::string_view text, std::size_t at) {
  // Counts at least one byte even for a stray continuation byte, so Trimmed always advances; `at`
  // must be inside the text.
  std::size_t end = at + 1;
  while (end < text.size() && end - at < 4 && IsContinuationByte(text[end])) ++end;
  return end - at;
}

// `text` without the white space at its two ends.
std::string_view Trimmed(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const std::size_t length = CharacterLength(text, begin);
    if (!IsWhiteSpace(CodePointAt(text, begin, length))) break;
    begin += length;
  }
  std::size_t end = text.size();
  while (end > begin) {
    std::size_t start = end - 1;
    while (start > begin && IsContinuationByte(text[start]) && end - start < 4) --start;
    if (!IsWhiteSpace(CodePointAt(text, start, end - start))) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

// What the cut members of `input` held; null when none was cut.
json CutInput(json& input, std::size_t max_bytes) {
  if (!input.is_object()) return nullptr;
  json cuts = nullptr;
  for (auto& [key, value] : input.items()) {
    // Only direct string members are cut; strings nested in arrays or objects stay whole.
    if (!value.is_string()) continue;
    std::string& text = value.get_ref<std::string&>();
    if (text.size() <= max_bytes) continue;
    // Measured before the resize below, while the text is still whole. The first assignment turns
    // the null `cuts` into an object.
    cuts[key] = json{{"bytes", text.size()}, {"lines", CountTrimmedLines(text)}};
    // Backs up while the first dropped byte continues a character: with a limit of 4, "abcé" (5
    // bytes) is cut to "abc". The size check above keeps text[end] in range.
    std::size_t end = max_bytes;
    while (end > 0 && IsContinuationByte(text[end])) --end;
    text.resize(end);
    text.shrink_to_fit();
  }
  return cuts;
}

}  // namespace

std::size_t CountTrimmedLines(std::string_view text) {
  const std::string_view rest = Trimmed(text);
  if (rest.empty()) return 0;
  std::size_t lines = 1;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    // A "\r" before "\n" is passed over so that the pair counts once: "a\r\nb" has 2 lines.
    if (rest[i] == '\n' || (rest[i] == '\r' && (i + 1 == rest.size() || rest[i + 1] != '\n'))) ++lines;
  }
  return lines;
}

std::vector<json> CutLongToolInputs(Message& message, std::size_t max_bytes) {
  std::vector<ContentBlock>* content = message.mutable_content_ptr();
  if (content == nullptr) return {};
  // Entries start as null, which keeps the indexes aligned for blocks that are not tool calls.
  std::vector<json> cuts(content->size());
  bool any = false;
  for (std::size_t i = 0; i < content->size(); ++i) {
    auto* call = std::get_if<ToolUseBlock>(&(*content)[i]);
    if (call == nullptr) continue;
    cuts[i] = CutInput(call->input, max_bytes);
    any = any || !cuts[i].is_null();
  }
  return any ? cuts : std::vector<json>();
}

void AddInputCuts(json& line, const std::vector<json>& cuts) {
  const auto message = line.find("message");
  if (cuts.empty() || message == line.end() || !message->is_object()) return;
  const auto content = message->find("content");
  if (content == message->end() || !content->is_array()) return;
  // Stops at the shorter of the two lists, so a line with fewer blocks is not read past its end.
  for (std::size_t i = 0; i < cuts.size() && i < content->size(); ++i) {
    if (!cuts[i].is_null() && (*content)[i].is_object()) (*content)[i]["inputCut"] = cuts[i];
  }
}

json ToolInputsOf(const std::vector<std::shared_ptr<Message>>& history, std::string_view tool_call_id) {
  json inputs = json::array();
  for (const auto& message : history) {
    const std::vector<ContentBlock>* content = message ? message->content_ptr() : nullptr;
    if (content == nullptr || message->type != "assistant") continue;
    for (const ContentBlock& block : *content) {
      const auto* call = std::get_if<ToolUseBlock>(&block);
      if (call != nullptr && call->id == tool_call_id) inputs.push_back(call->input);
    }
  }
  return inputs;
}

}  // namespace borvik
