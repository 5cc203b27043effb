#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace borvik {

struct TextBlock {
  std::string text;
  friend bool operator==(const TextBlock&, const TextBlock&) = default;
};

// The model's reasoning text.
struct ThinkingBlock {
  std::string thinking;
  friend bool operator==(const ThinkingBlock&, const ThinkingBlock&) = default;
};

// A tool call as it stands in a conversation.
struct ToolUseBlock {
  std::string id;
  std::string name;
  nlohmann::json input;
  friend bool operator==(const ToolUseBlock&, const ToolUseBlock&) = default;
};

// A reference to an image file; `mime` and `original_filename` may be empty.
struct ImageBlock {
  std::string blob_path;
  std::string mime;
  std::string original_filename;
  friend bool operator==(const ImageBlock&, const ImageBlock&) = default;
};

// One part of a tool result: text (index 0) or an image (index 1).
using ToolResultContentBlock = std::variant<TextBlock, ImageBlock>;
// The ordered parts of a tool result.
using ToolResultContent = std::vector<ToolResultContentBlock>;

struct ToolResultBlock {
  std::string tool_use_id;
  ToolResultContent content;
  bool is_error = false;
  friend bool operator==(const ToolResultBlock&, const ToolResultBlock&) = default;
};

// An attached file.
struct FileBlock {
  std::string file_path;
  friend bool operator==(const FileBlock&, const FileBlock&) = default;
};

// The variant index is relied upon: keep this order.
using ContentBlock = std::variant<TextBlock, ThinkingBlock, ToolUseBlock, ToolResultBlock, ImageBlock, FileBlock>;

// One tool call requested by a model, independent of the provider's wire format.
struct ToolCall {
  std::string id;
  std::string name;
  nlohmann::json arguments;
  // Set when the argument text could not be parsed; `arguments` then holds {"_error": parse_error}.
  bool parse_failed = false;
  std::string parse_error;
};

nlohmann::json ToJson(const ContentBlock& block);
nlohmann::json ToJson(const ToolResultContentBlock& part);

// Reads a block object; unknown or missing types fall back to text. Throws nlohmann::json::type_error
// when `json` is not an object or a member has the wrong JSON type.
ContentBlock ContentBlockFromJson(const nlohmann::json& json);

// A single text part as a JSON string, a single image part as its object, anything else as an array.
nlohmann::json ToolResultContentToJson(const ToolResultContent& parts);
ToolResultContent ToolResultContentFromJson(const nlohmann::json& json);
ToolResultContentBlock ToolResultContentBlockFromJson(const nlohmann::json& json);

// A tool result holding one text part.
ContentBlock MakeToolResult(std::string tool_use_id, std::string text, bool is_error = false);

// The text parts of a tool result joined without separator; image parts are skipped.
std::string tool_result_text(const ToolResultBlock& block);

// The byte size of what tool_result_text returns, without building it.
uint64_t tool_result_text_size(const ToolResultBlock& block);

// True when the result has content and every part of it is text.
bool tool_result_all_text(const ToolResultBlock& block);

// The block's plain text (text, thinking, or a tool result made of exactly one text part), else null.
// The pointer refers into `block`.
const std::string* text_payload(const ContentBlock& block);

bool is_tool_result(const ContentBlock& block);

}  // namespace borvik
