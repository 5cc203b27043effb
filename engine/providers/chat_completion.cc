/*
 * Turns a ChatCompletionRequest into the JSON body of an OpenAI-style chat completion, as a JSON
 * value or straight as text. Both ways start with PayloadWithoutMessages, which throws when an
 * image is bad or the model lacks an input format. Both then turn messages into array elements
 * through AppendMessageElements, which picks a layout by the kinds of block a message holds; the
 * text way reaches it through ElementsText, which can reuse text kept with a message. Stray bytes
 * are replaced on the way out, since the JSON library throws on invalid UTF-8 by default.
 */
#include "providers/chat_completion.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>

#include "base/image_file.h"
#include "base/json_text.h"
#include "base/string_util.h"
#include "providers/provider_config.h"
#include "providers/request_encryption.h"

namespace borvik {
namespace {

using nlohmann::json;

// Text from conversations and configuration may hold stray bytes; they must not fail the request.
std::string ValidWireText(const std::string& text) { return IsValidUtf8(text) ? text : ToValidUtf8(text); }

json TextPart(const std::string& text) { return json{{"type", "text"}, {"text", ValidWireText(text)}}; }

json RoleContent(const std::string& role, json content) {
  return json{{"role", ValidWireText(role)}, {"content", std::move(content)}};
}

template <typename Kind>
bool HasBlock(const std::vector<ContentBlock>& blocks) {
  return std::any_of(blocks.begin(), blocks.end(),
                     [](const ContentBlock& b) { return std::holds_alternative<Kind>(b); });
}

// Gives the image as a data URL with its bytes in Base64, or nothing when the path is empty, the
// check fails or the file cannot be read; the callers then go on without it. The file is read on
// each call, so the outcome follows the file as it is now.
std::optional<json> SerializeImageBlock(const ImageBlock& image) {
  if (image.blob_path.empty()) return std::nullopt;
  const std::optional<std::string> type = ValidateImageFile(image.blob_path, image.mime);
  if (!type) {
    spdlog::warn("Invalid image blob or MIME mismatch: {}", image.blob_path);
    return std::nullopt;
  }
  std::ifstream in(image.blob_path, std::ios::binary);
  if (!in) {
    spdlog::warn("Failed to read image blob: {}", image.blob_path);
    return std::nullopt;
  }
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) {
    spdlog::warn("Failed to read image blob: {}", image.blob_path);
    return std::nullopt;
  }
  CryptoBytes base64;
  Base64Cryptography::Encode(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), base64);
  // The type that the check returned goes into the URL, not the block's own mime.
  std::string url = "data:" + *type + ";base64,";
  url.append(base64.begin(), base64.end());
  return json{{"type", "image_url"}, {"image_url", {{"url", std::move(url)}}}};
}

// Blocks other than text and images, and images that cannot be loaded, leave no part, so the array
// can come out empty.
json SerializeContentBlocks(const std::vector<ContentBlock>& blocks) {
  json parts = json::array();
  for (const ContentBlock& block : blocks) {
    if (const auto* text = std::get_if<TextBlock>(&block)) {
      parts.push_back(TextPart(text->text));
    } else if (const auto* image = std::get_if<ImageBlock>(&block)) {
      if (auto part = SerializeImageBlock(*image)) parts.push_back(std::move(*part));
    }
  }
  return parts;
}

// One image makes the content an array of parts. Otherwise the texts are joined into one string
// with nothing between them, so "a" and "b" give "ab", and an empty outcome adds no message.
void AppendOrdinaryContentMessage(json& out, const std::string& role, const std::vector<ContentBlock>& blocks) {
  if (blocks.empty()) return;
  if (HasBlock<ImageBlock>(blocks)) {
    out.push_back(RoleContent(role, SerializeContentBlocks(blocks)));
    return;
  }
  std::string joined;
  for (const ContentBlock& block : blocks) {
    if (const std::string* text = text_payload(block)) joined += *text;
  }
  if (!joined.empty()) out.push_back(RoleContent(role, ValidWireText(joined)));
}

// A tool message always gets at least one part. When nothing could be written, a fixed text says
// whether an image was lost or the tool gave nothing; lost_image counts only in that case.
json ToolMessage(const ToolResultBlock& result) {
  json parts = json::array();
  bool lost_image = false;
  for (const ToolResultContentBlock& part : result.content) {
    if (const auto* text = std::get_if<TextBlock>(&part)) {
      parts.push_back(TextPart(text->text));
    } else if (auto image = SerializeImageBlock(std::get<ImageBlock>(part))) {
      parts.push_back(std::move(*image));
    } else {
      lost_image = true;
    }
  }
  if (parts.empty()) {
    parts.push_back(
        TextPart(lost_image ? "Tool returned image content that could not be loaded." : "Tool returned no content."));
  }
  return json{{"role", "tool"}, {"tool_call_id", ValidWireText(result.tool_use_id)}, {"content", std::move(parts)}};
}

json ToolCallTurn(const Message& message, const std::vector<ContentBlock>& blocks) {
  json turn{{"role", "assistant"}};
  // The content key is left out, not set to an empty string, when the turn has no text.
  if (std::string text = message.text(); !text.empty()) turn["content"] = ValidWireText(text);
  json calls = json::array();
  for (const ContentBlock& block : blocks) {
    const auto* use = std::get_if<ToolUseBlock>(&block);
    if (use == nullptr) continue;
    // The arguments go out as a string that holds JSON, not as a nested object, so the input is
    // dumped here and escaped again with the whole body. The default error handling of dump would
    // throw on invalid UTF-8.
    calls.push_back({{"id", ValidWireText(use->id)},
                     {"type", "function"},
                     {"function",
                      {{"name", ValidWireText(use->name)},
                       {"arguments", use->input.dump(-1, ' ', false, json::error_handler_t::replace)}}}});
  }
  turn["tool_calls"] = std::move(calls);
  return turn;
}

// Keeps the order of the blocks while giving each tool result a message of its own. Other blocks
// collect in pending and are written before the next result: text a, result c1, text b become a
// under the message's role, a tool message for c1, then b.
void AppendToolResultCarrier(json& out, const Message& message, const std::vector<ContentBlock>& blocks) {
  std::vector<ContentBlock> pending;
  for (const ContentBlock& block : blocks) {
    const auto* result = std::get_if<ToolResultBlock>(&block);
    if (result == nullptr) {
      pending.push_back(block);
      continue;
    }
    AppendOrdinaryContentMessage(out, message.role(), pending);
    pending.clear();
    out.push_back(ToolMessage(*result));
  }
  // Writes the blocks after the last result, which no later result would flush.
  AppendOrdinaryContentMessage(out, message.role(), pending);
}

// Fails the build on the first image that is missing or invalid; gives the formats the conversation needs.
std::vector<std::string> RequiredInputFormats(const std::vector<std::shared_ptr<Message>>& messages) {
  // Text is required even when there are no messages; "image" is added once, at the first image
  // found.
  std::vector<std::string> required{"text"};
  auto check = [&required](const ImageBlock& image, const char* what) {
    if (image.blob_path.empty()) throw std::runtime_error(std::string(what) + " content is missing blob_path");
    if (!ValidateImageFile(image.blob_path, image.mime)) {
      throw std::runtime_error(std::string(what) +
                               " content is invalid or its MIME type does not match the file data: " + image.blob_path);
    }
    if (std::find(required.begin(), required.end(), "image") == required.end()) required.emplace_back("image");
  };
  for (const auto& message : messages) {
    if (!message) continue;
    const std::vector<ContentBlock>* blocks = message->content_ptr();
    if (blocks == nullptr) continue;
    for (const ContentBlock& block : *blocks) {
      if (const auto* result = std::get_if<ToolResultBlock>(&block)) {
        for (const ToolResultContentBlock& part : result->content) {
          if (const auto* image = std::get_if<ImageBlock>(&part)) check(*image, "Tool result image");
        }
      } else if (const auto* image = std::get_if<ImageBlock>(&block)) {
        check(*image, "Image input");
      }
    }
  }
  return required;
}

// Case and surrounding spaces do not count, so " Off " and an empty level both mean no thinking,
// while any other text turns it on.
bool ThinkingEnabled(const std::string& level) {
  const std::string trimmed = Trim(AsciiLower(level));
  return !trimmed.empty() && trimmed != "off";
}

// The elements of the "messages" array that `message` becomes: none, one or several.
void AppendMessageElements(json& out, const Message& message) {
  // No block list and an empty one differ: without a list, a message whose role or text is empty
  // gives nothing, while an empty list still gives an element with whatever text() returns.
  const std::vector<ContentBlock>* blocks = message.content_ptr();
  if (blocks == nullptr) {
    std::string text = message.text();
    if (!message.role().empty() && !text.empty()) out.push_back(RoleContent(message.role(), ValidWireText(text)));
    return;
  }
  if (blocks->empty()) {
    out.push_back(RoleContent(message.role(), ValidWireText(message.text())));
    return;
  }
  // The order of these tests decides for mixed messages. Calls come first, and results come before
  // images because the carrier layout also handles images between results.
  if (HasBlock<ToolUseBlock>(*blocks)) {
    out.push_back(ToolCallTurn(message, *blocks));
  } else if (HasBlock<ToolResultBlock>(*blocks)) {
    AppendToolResultCarrier(out, message, *blocks);
  } else if (HasBlock<ImageBlock>(*blocks)) {
    out.push_back(RoleContent(message.role(), SerializeContentBlocks(*blocks)));
  } else {
    out.push_back(RoleContent(message.role(), ValidWireText(message.text())));
  }
}

json SystemElement(const std::string& system_prompt) { return RoleContent("system", ValidWireText(system_prompt)); }

// Invalid UTF-8 (in tool arguments and definitions, copied as they are) becomes U+FFFD rather than failing the
// request.
std::string DumpText(const json& value) { return JsonText(value, json::error_handler_t::replace); }

// The message's elements as JSON text, joined by commas; empty when it gives none.
std::string MessageElementsText(const Message& message) {
  json elements = json::array();
  AppendMessageElements(elements, message);
  if (elements.size() == 1) return DumpText(elements.front());
  std::vector<std::string> texts;
  // Counts one comma for each text, one more than is written, so the space reserved below is
  // always enough.
  std::size_t size = 0;
  for (const json& element : elements) {
    texts.push_back(DumpText(element));
    size += texts.back().size() + 1;
  }
  std::string text;
  text.reserve(size);
  for (const std::string& element : texts) {
    if (!text.empty()) text += ',';
    text += element;
  }
  return text;
}

// Looks inside tool results too, unlike HasBlock<ImageBlock>, which sees only the top level; an
// image in a result is read from its file just the same.
bool HasImage(const std::vector<ContentBlock>& blocks) {
  return std::any_of(blocks.begin(), blocks.end(), [](const ContentBlock& block) {
    if (const auto* result = std::get_if<ToolResultBlock>(&block)) {
      return std::any_of(result->content.begin(), result->content.end(), [](const ToolResultContentBlock& part) {
        return std::holds_alternative<ImageBlock>(part);
      });
    }
    return std::holds_alternative<ImageBlock>(block);
  });
}

// The text of a model message is made once and kept with it while it stays the same; an image is read from its
// file each time, so a message holding one is made afresh.
std::shared_ptr<const std::string> ElementsText(const Message& message) {
  const auto* model = dynamic_cast<const ModelMessage*>(&message);
  if (model == nullptr || HasImage(model->content)) {
    return std::make_shared<const std::string>(MessageElementsText(message));
  }
  return model->request_text().Get(model->role(), model->content, [&message] { return MessageElementsText(message); });
}

// The body without its "messages"; throws as build_openai_payload does.
json PayloadWithoutMessages(const ChatCompletionRequest& request, bool stream) {
  // This checks every image file again on each request, before any part of the body is made.
  const std::vector<std::string> required = RequiredInputFormats(request.messages);
  const std::vector<std::string> supported = NormalizeInputFormats(request.input_formats);
  std::vector<std::string> missing;
  for (const std::string& format : required) {
    if (std::find(supported.begin(), supported.end(), format) == supported.end()) missing.push_back(format);
  }
  if (!missing.empty()) {
    throw std::runtime_error("Model '" + request.model + "' does not support input format(s): " + Join(missing, ", ") +
                             " (supported: " + Join(supported, ", ") + ")");
  }

  json body = json::object();
  body["model"] = ValidWireText(request.model);
  body["temperature"] = request.temperature;
  body["max_tokens"] = request.max_tokens;
  if (stream) {
    body["stream"] = true;
    body["stream_options"] = {{"include_usage", true}};
  }
  const bool thinking = ThinkingEnabled(request.thinking_level);
  // Both names carry the same flag and are sent when thinking is off too; reasoning_effort goes
  // along only when it is on.
  body["chat_template_kwargs"] = {{"enable_thinking", thinking}, {"thinking", thinking}};
  if (thinking) body["reasoning_effort"] = ValidWireText(request.thinking_level);
  // An empty tool list leaves out both keys, so tool_choice is never sent without tools.
  if (!request.tools.empty()) {
    body["tools"] = request.tools;
    if (request.tool_choice_auto) body["tool_choice"] = "auto";
  }
  return body;
}

// The texts of the "messages" array's elements in their order, those of messages that give none left out.
std::vector<std::shared_ptr<const std::string>> MessagesElementTexts(const ChatCompletionRequest& request) {
  std::vector<std::shared_ptr<const std::string>> texts;
  if (!request.system_prompt.empty()) {
    texts.push_back(std::make_shared<const std::string>(DumpText(SystemElement(request.system_prompt))));
  }
  for (const auto& message : request.messages) {
    if (!message) continue;
    std::shared_ptr<const std::string> text = ElementsText(*message);
    // An empty text would leave a stray comma once the array is joined.
    if (!text->empty()) texts.push_back(std::move(text));
  }
  return texts;
}

}  // namespace

// Does not run the format check itself: called on its own, it leaves out an image that cannot be
// loaded instead of throwing.
json serialize_messages_to_openai(const std::vector<std::shared_ptr<Message>>& messages,
                                  const std::string& system_prompt) {
  json out = json::array();
  if (!system_prompt.empty()) out.push_back(SystemElement(system_prompt));
  for (const auto& message : messages) {
    if (message) AppendMessageElements(out, *message);
  }
  return out;
}

json build_openai_payload(const ChatCompletionRequest& request, bool stream) {
  // Has to run first, so that a bad image throws here rather than dropping out of the messages
  // below.
  json body = PayloadWithoutMessages(request, stream);
  body["messages"] = serialize_messages_to_openai(request.messages, request.system_prompt);
  return body;
}

std::string build_openai_body(const ChatCompletionRequest& request, bool stream) {
  const json body = PayloadWithoutMessages(request, stream);
  // The members in the order the JSON library keeps an object's keys (sorted), with the messages' kept texts
  // spliced in at their place: the same bytes as dumping build_openai_payload's value. The body is measured
  // before it is written, so that it is made in one block of its size rather than grown by doubling.
  const std::vector<std::shared_ptr<const std::string>> elements = MessagesElementTexts(request);
  std::string messages_member = "\"messages\":";
  // The 2 is for the brackets. One comma is counted per element, one more than is written when
  // there are any.
  std::size_t messages_size = messages_member.size() + 2 + elements.size();
  for (const auto& element : elements) messages_size += element->size();
  std::vector<std::string> members;
  // Index of the member that the messages go before; body.size() means none has been found yet.
  std::size_t messages_at = body.size();
  // The 2 is for the braces. One comma per member of body is exact, because the messages make one
  // member more.
  std::size_t size = 2 + messages_size + body.size();
  for (auto it = body.begin(); it != body.end(); ++it) {
    // Only the first key that sorts after "messages" counts. chat_template_kwargs and max_tokens
    // sort before it and model after it, so messages_at becomes 2.
    if (messages_at == body.size() && it.key() > "messages") messages_at = members.size();
    members.push_back(DumpText(it.key()) + ':' + DumpText(it.value()));
    size += members.back().size();
  }
  std::string out;
  out.reserve(size);
  out += '{';
  auto write_messages = [&] {
    if (out.size() > 1) out += ',';
    out += messages_member;
    out += '[';
    for (std::size_t i = 0; i < elements.size(); ++i) {
      if (i > 0) out += ',';
      out += *elements[i];
    }
    out += ']';
  };
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (i == messages_at) write_messages();
    if (out.size() > 1) out += ',';
    out += members[i];
  }
  // When no key sorts after "messages", the loop never meets messages_at and the array goes last.
  if (messages_at == members.size()) write_messages();
  out += '}';
  return out;
}

}  // namespace borvik
