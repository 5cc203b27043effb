/*
 * Turns conversation blocks into JSON and back, and answers questions about their text. Writing
 * visits the variant and uses one spelling for each kind; reading picks the kind by `type` and
 * accepts further spellings of types and keys. The parts of a tool result go through their own
 * pair of functions, which share the image helpers with the outer level. An unknown kind becomes
 * text, while a member of the wrong JSON type throws.
 */
#include "model/content_block.h"

#include <algorithm>
#include <initializer_list>
#include <type_traits>

namespace borvik {
namespace {

using nlohmann::json;

// Joins the call operators of several lambdas into one visitor. std::visit needs an overload for
// each kind, so a kind added to the variant without one does not compile.
template <class... Fs>
struct Overloaded : Fs... {
  using Fs::operator()...;
};
template <class... Fs>
Overloaded(Fs...) -> Overloaded<Fs...>;

// The string under the first of `keys` that the object has, else `fallback`. A member of another type
// throws the JSON library's type error, as does a value that is not an object.
std::string StringFrom(const json& object, std::initializer_list<const char*> keys, const char* fallback = "") {
  for (const char* key : keys) {
    // Presence decides, not content: an empty string under an earlier key wins over a later key,
    // and a null there throws instead of being passed over.
    if (object.contains(key)) return object.value(key, std::string());
  }
  // Also reached by a value that is not an object, since contains() is false for it; value() then
  // throws, where returning the fallback directly would hide the error.
  return object.value(*keys.begin(), std::string(fallback));
}

json TextJson(const TextBlock& block) { return json{{"type", "text"}, {"text", block.text}}; }

json ImageJson(const ImageBlock& block) {
  json out{{"type", "image_blob_ref"}, {"blob_path", block.blob_path}};
  if (!block.mime.empty()) out["mime"] = block.mime;
  if (!block.original_filename.empty()) out["original_filename"] = block.original_filename;
  return out;
}

ImageBlock ImageFromJson(const json& object) {
  return ImageBlock{StringFrom(object, {"blob_path", "blobPath"}), StringFrom(object, {"mime", "mime_type", "mimeType"}),
                    StringFrom(object, {"original_filename", "originalFilename"})};
}

}  // namespace

json ToJson(const ContentBlock& block) {
  return std::visit(
      Overloaded{
          [](const TextBlock& b) { return TextJson(b); },
          [](const ThinkingBlock& b) { return json{{"type", "thinking"}, {"thinking", b.thinking}}; },
          [](const ToolUseBlock& b) {
            return json{{"type", "tool_use"}, {"id", b.id}, {"name", b.name}, {"input", b.input}};
          },
          [](const ToolResultBlock& b) {
            json out{{"type", "tool_result"}, {"tool_use_id", b.tool_use_id},
                     {"content", ToolResultContentToJson(b.content)}};
            if (b.is_error) out["is_error"] = true;
            return out;
          },
          [](const ImageBlock& b) { return ImageJson(b); },
          [](const FileBlock& b) { return json{{"type", "input_file"}, {"file_path", b.file_path}}; },
      },
      block);
}

json ToJson(const ToolResultContentBlock& part) {
  return std::visit(Overloaded{[](const TextBlock& b) { return TextJson(b); },
                               [](const ImageBlock& b) { return ImageJson(b); }},
                    part);
}

ContentBlock ContentBlockFromJson(const json& object) {
  const std::string type = object.value("type", std::string("text"));
  if (type == "text" || type == "input_text") return TextBlock{object.value("text", std::string())};
  if (type == "thinking") return ThinkingBlock{StringFrom(object, {"thinking", "text"})};
  if (type == "tool_use" || type == "tool_call") {
    // `input` wins over `arguments`, and either is kept as it stands: arguments given as a JSON
    // string stay a string and are not parsed. With neither, the input is an empty object, not
    // null.
    json input = json::object();
    if (object.contains("input")) {
      input = object["input"];
    } else if (object.contains("arguments")) {
      input = object["arguments"];
    }
    return ToolUseBlock{object.value("id", std::string()), object.value("name", std::string()), std::move(input)};
  }
  if (type == "tool_result") {
    ToolResultBlock block;
    // This text stands just when `content` is missing. A present `content` replaces it even if it
    // is null, which gives one empty text part, or [], which gives no parts.
    block.content = {TextBlock{object.value("text", std::string())}};
    if (object.contains("content")) block.content = ToolResultContentFromJson(object["content"]);
    block.tool_use_id = StringFrom(object, {"tool_use_id", "tool_call_id"});
    block.is_error = object.value("is_error", false);
    return block;
  }
  if (type == "image_blob_ref") return ImageFromJson(object);
  if (type == "input_file" || type == "file_ref" || type == "file_blob_ref") {
    return FileBlock{StringFrom(object, {"file_path", "blob_path", "path"})};
  }
  // The text of an unknown kind is dropped: {"type":"video","text":"ignored"} gives an empty text
  // block.
  return TextBlock{};
}

json ToolResultContentToJson(const ToolResultContent& parts) {
  if (parts.size() == 1) {
    if (const auto* text = std::get_if<TextBlock>(&parts.front())) return text->text;
    return ToJson(parts.front());
  }
  // An empty list also comes here and becomes [], which reads back as no parts; an empty string
  // would read back as one empty text part.
  json out = json::array();
  for (const auto& part : parts) out.push_back(ToJson(part));
  return out;
}

ToolResultContent ToolResultContentFromJson(const json& value) {
  ToolResultContent parts;
  if (value.is_array()) {
    parts.reserve(value.size());
    for (const auto& element : value) parts.push_back(ToolResultContentBlockFromJson(element));
  } else {
    parts.push_back(ToolResultContentBlockFromJson(value));
  }
  return parts;
}

ToolResultContentBlock ToolResultContentBlockFromJson(const json& value) {
  if (value.is_object()) {
    const std::string type = value.value("type", std::string("text"));
    // The type is tested before the blob keys, and a missing type counts as text, so
    // {"blob_path":"/c"} gives an empty text part while {"type":"image","blob_path":"/b"} gives an
    // image.
    if (type == "text" || type == "input_text") return TextBlock{value.value("text", std::string())};
    if (type == "image_blob_ref" || value.contains("blob_path") || value.contains("blobPath")) {
      return ImageFromJson(value);
    }
    return TextBlock{value.value("text", std::string())};
  }
  if (value.is_string()) return TextBlock{value.get<std::string>()};
  return TextBlock{};
}

ContentBlock MakeToolResult(std::string tool_use_id, std::string text, bool is_error) {
  return ToolResultBlock{std::move(tool_use_id), {TextBlock{std::move(text)}}, is_error};
}

uint64_t tool_result_text_size(const ToolResultBlock& block) {
  uint64_t size = 0;
  for (const auto& part : block.content) {
    if (const auto* text = std::get_if<TextBlock>(&part)) size += text->text.size();
  }
  return size;
}

bool tool_result_all_text(const ToolResultBlock& block) {
  // all_of is true for an empty range, so without this line a result with no parts would count as
  // text.
  if (block.content.empty()) return false;
  return std::all_of(block.content.begin(), block.content.end(),
                     [](const ToolResultContentBlock& part) { return std::holds_alternative<TextBlock>(part); });
}

std::string tool_result_text(const ToolResultBlock& block) {
  std::string out;
  out.reserve(tool_result_text_size(block));
  for (const auto& part : block.content) {
    if (const auto* text = std::get_if<TextBlock>(&part)) out += text->text;
  }
  return out;
}

const std::string* text_payload(const ContentBlock& block) {
  if (const auto* text = std::get_if<TextBlock>(&block)) return &text->text;
  if (const auto* thinking = std::get_if<ThinkingBlock>(&block)) return &thinking->thinking;
  if (const auto* result = std::get_if<ToolResultBlock>(&block)) {
    // Several text parts have no single string to point at, so they give null; tool_result_text
    // joins them into a new string.
    if (result->content.size() == 1) {
      if (const auto* text = std::get_if<TextBlock>(&result->content.front())) return &text->text;
    }
  }
  return nullptr;
}

// 3 is the place of ToolResultBlock in the ContentBlock variant, counted from 0, so reordering the
// variant would break this without a compile error.
bool is_tool_result(const ContentBlock& block) { return block.index() == 3; }

}  // namespace borvik
