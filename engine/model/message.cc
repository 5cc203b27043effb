/*
 * Turns conversation messages into JSON and back, in two shapes: a body, and a transcript line
 * that joins the body to an envelope. Each ToTranscriptJsonl starts from TranscriptEnvelopeJson,
 * which calls a virtual hook so that a kind can add envelope members of its own. Model messages
 * nest their body under "message", while the other kinds merge theirs into the top level of the
 * line. Reading is split as well: FromJsonl takes a body and LoadTranscriptEnvelopeFields the
 * kind's flags, and neither sets the shared envelope fields such as uuid.
 */
#include "model/message.h"

#include "base/json_number.h"

namespace borvik {
namespace {

using nlohmann::json;

// The role functions return references, so the strings behind them must outlive the call.
const std::string kEmpty;
const std::string kSystemRole = "system";

json ContentArray(const std::vector<ContentBlock>& content) {
  json out = json::array();
  for (const auto& block : content) out.push_back(ToJson(block));
  return out;
}

// Merges `patch` into `target` as JSON merge patch does (RFC 7396): null members are left out at every depth.
void MergeInto(json& target, const json& patch) { target.merge_patch(patch); }

}  // namespace

// --- TokenUsage ---

json TokenUsage::ToJson() const {
  return json{{"input_tokens", input_tokens},
              {"output_tokens", output_tokens},
              {"total_tokens", total_tokens},
              {"input_tokens_details", {{"cached_tokens", cached_tokens}}}};
}

TokenUsage TokenUsage::FromJson(const json& value) {
  TokenUsage usage;
  usage.input_tokens = JsonUint32Member(value, "input_tokens");
  usage.output_tokens = JsonUint32Member(value, "output_tokens");
  usage.total_tokens = JsonUint32Member(value, "total_tokens");
  // An empty object stands in for missing details, so the cached count is then read as missing
  // too.
  usage.cached_tokens = JsonUint32Member(value.value("input_tokens_details", json::object()), "cached_tokens");
  return usage;
}

// --- Message ---

const std::string& Message::role() const { return kEmpty; }

std::string Message::text() const { return {}; }

json Message::TranscriptEnvelopeJson() const {
  json line = json::object();
  line["type"] = type;
  // An empty parent is written as null, not left out, so the key is there on every line; promptId
  // below is left out instead.
  line["parentUuid"] = parent_uuid.empty() ? json(nullptr) : json(parent_uuid);
  line["uuid"] = uuid;
  line["timestamp"] = timestamp;
  if (!prompt_id.empty()) line["promptId"] = prompt_id;
  // Called last, so a kind's member would replace a shared one of the same name.
  ApplyTranscriptEnvelopeFields(line);
  return line;
}

// --- ModelMessage ---

ModelMessage::ModelMessage(std::string type, std::string role, std::string text)
    : Message(std::move(type)), content{TextBlock{std::move(text)}}, role_(std::move(role)) {}

ModelMessage::ModelMessage(std::string type, std::string role, std::vector<ContentBlock> content)
    : Message(std::move(type)), content(std::move(content)), role_(std::move(role)) {}

std::string ModelMessage::text() const {
  std::string out;
  for (const auto& block : content) {
    // Blocks of other kinds are skipped without a trace: text "a", a tool use and text "b" give
    // "ab".
    if (const auto* text = std::get_if<TextBlock>(&block)) out += text->text;
  }
  return out;
}

bool ModelMessage::has_tool_result() const {
  for (const auto& block : content) {
    if (std::holds_alternative<ToolResultBlock>(block)) return true;
  }
  return false;
}

// The pointers lead into `content`, so they hold only while this message lives and its blocks are
// not added, removed or replaced.
std::vector<const ToolResultBlock*> ModelMessage::FindToolResultBlocks() const {
  std::vector<const ToolResultBlock*> out;
  if (type != "user") return out;
  for (const auto& block : content) {
    if (const auto* result = std::get_if<ToolResultBlock>(&block)) out.push_back(result);
  }
  return out;
}

bool ModelMessage::has_tool_call() const {
  for (const auto& block : content) {
    if (std::holds_alternative<ToolUseBlock>(block)) return true;
  }
  return false;
}

json ModelMessage::ToJsonl() const { return json{{"role", role_}, {"content", ContentArray(content)}}; }

// Throws before changing anything when the value is not an object or its role is not a string. A
// bad block throws later, when the role is already replaced and the content partly filled.
void ModelMessage::FromJsonl(const json& value) {
  role_ = value.value("role", std::string());
  content.clear();
  const auto it = value.find("content");
  if (it == value.end()) return;
  if (it->is_array()) {
    content.reserve(it->size());
    for (const auto& element : *it) content.push_back(ContentBlockFromJson(element));
  } else if (it->is_string()) {
    content.push_back(TextBlock{it->get<std::string>()});
  }
}

json ModelMessage::ToTranscriptJsonl() const {
  json line = TranscriptEnvelopeJson();
  // The type string decides here, not the class. ToJsonl is virtual, so an AssistantMessage brings
  // its model, stop reason and usage into the body.
  if (type == "assistant") {
    json body = ToJsonl();
    body["type"] = "message";
    // A plain ModelMessage may also have the type "assistant" but has no id member, hence the
    // cast. Without an id one is made from the uuid: "u1" gives "msg_u1".
    const auto* assistant = dynamic_cast<const AssistantMessage*>(this);
    body["id"] = assistant != nullptr && assistant->id ? *assistant->id : "msg_" + uuid;
    line["message"] = std::move(body);
  } else {
    line["message"] = json{{"role", role_}, {"content", ContentArray(content)}};
  }
  return line;
}

// --- UserMessage ---

UserMessage::UserMessage() : ModelMessage("user", "user", std::vector<ContentBlock>{}) {}

UserMessage::UserMessage(std::string text) : ModelMessage("user", "user", std::move(text)) {}

UserMessage::UserMessage(std::vector<ContentBlock> content) : ModelMessage("user", "user", std::move(content)) {}

UserMessage::UserMessage(std::string tool_use_id, ToolResultContent parts, bool is_error)
    : ModelMessage("user", "user",
                   std::vector<ContentBlock>{ToolResultBlock{std::move(tool_use_id), std::move(parts), is_error}}) {}

UserMessage::UserMessage(std::string tool_use_id, std::string text, bool is_error)
    : ModelMessage("user", "user",
                   std::vector<ContentBlock>{MakeToolResult(std::move(tool_use_id), std::move(text), is_error)}) {}

json UserMessage::ToJsonl() const { return ModelMessage::ToJsonl(); }

void UserMessage::FromJsonl(const json& value) {
  ModelMessage::FromJsonl(value);
  // Only an empty role is replaced; a different one in the body is kept as read.
  if (role_.empty()) role_ = "user";
}

void UserMessage::ApplyTranscriptEnvelopeFields(json& line) const {
  // Flags are written only when true, and reading takes a missing one as false, so both values
  // survive a round trip.
  if (is_compact_summary) line["isCompactSummary"] = true;
  if (is_visible_in_transcript_only) line["isVisibleInTranscriptOnly"] = true;
}

void UserMessage::LoadTranscriptEnvelopeFields(const json& line) {
  is_compact_summary = line.value("isCompactSummary", false);
  is_visible_in_transcript_only = line.value("isVisibleInTranscriptOnly", false);
}

// --- AssistantMessage ---

AssistantMessage::AssistantMessage() : ModelMessage("assistant", "assistant", std::vector<ContentBlock>{}) {}

AssistantMessage::AssistantMessage(std::string text) : ModelMessage("assistant", "assistant", std::move(text)) {}

AssistantMessage::AssistantMessage(std::vector<ContentBlock> content)
    : ModelMessage("assistant", "assistant", std::move(content)) {}

json AssistantMessage::ToJsonl() const {
  json out = ModelMessage::ToJsonl();
  if (id) out["id"] = *id;
  if (is_api_error) out["is_api_error"] = true;
  if (!model.empty()) out["model"] = model;
  if (!stop_reason.empty()) {
    out["stop_reason"] = stop_reason;
  } else {
    // The stop reason is written even when none was set, derived from the content. Reading such a
    // body back stores the derived value, so the field is no longer empty.
    out["stop_reason"] = has_tool_call() ? "tool_use" : "end_turn";
  }
  if (stop_sequence) out["stop_sequence"] = *stop_sequence;
  if (usage) out["usage"] = usage->ToJson();
  return out;
}

void AssistantMessage::FromJsonl(const json& value) {
  ModelMessage::FromJsonl(value);
  if (role_.empty()) role_ = "assistant";
  is_api_error = value.value("is_api_error", false);
  model = value.value("model", std::string());
  stop_reason = value.value("stop_reason", std::string());
  // The library's value() throws when a member is null; this reads null as missing, while other
  // types that are not strings still throw.
  const auto optional_string = [&](const char* key) -> std::optional<std::string> {
    const auto it = value.find(key);
    if (it == value.end() || it->is_null()) return std::nullopt;
    return it->get<std::string>();
  };
  stop_sequence = optional_string("stop_sequence");
  id = optional_string("id");
  const auto it = value.find("usage");
  if (it != value.end() && it->is_object()) {
    usage = TokenUsage::FromJson(*it);
  } else {
    // Clears usage left from an earlier read, so a refilled message does not report old counts.
    usage.reset();
  }
}

// --- SystemMessage ---

const std::string& SystemMessage::role() const { return kSystemRole; }

// The text in `content` is not part of this body; ToTranscriptJsonl adds it to the line itself.
json SystemMessage::ToJsonl() const {
  json out = json::object();
  if (!subtype.empty()) out["subtype"] = subtype;
  if (!level.empty()) out["level"] = level;
  if (!metadata.is_null() && !metadata.empty()) out["metadata"] = metadata;
  return out;
}

void SystemMessage::FromJsonl(const json& value) {
  subtype = value.value("subtype", std::string());
  // ToJsonl leaves out an empty level, so a message written with one comes back with "info".
  level = value.value("level", std::string("info"));
  content = value.value("content", std::string());
  const auto it = value.find("metadata");
  if (it != value.end() && it->is_object()) metadata = *it;
}

json SystemMessage::ToTranscriptJsonl() const {
  json line = TranscriptEnvelopeJson();
  // Only nulls in the patch are dropped, so a null parentUuid already in the line stays. Body
  // members win over envelope members of the same name.
  MergeInto(line, ToJsonl());
  line["content"] = content;
  return line;
}

// --- AttachmentMessage ---

json AttachmentMessage::ToJsonl() const {
  return json{{"attachment", {{"type", attachment_type}, {"data", data}}}};
}

void AttachmentMessage::FromJsonl(const json& value) {
  // A value of the wrong shape leaves the message as it was and raises no error, but a "type"
  // member that is not a string throws.
  if (!value.is_object()) return;
  const auto attachment = value.find("attachment");
  if (attachment == value.end() || !attachment->is_object()) return;
  attachment_type = attachment->value("type", std::string());
  const auto it = attachment->find("data");
  if (it != attachment->end() && it->is_object()) data = *it;
}

json AttachmentMessage::ToTranscriptJsonl() const {
  json line = TranscriptEnvelopeJson();
  // The merge drops nulls inside the data as well: {"a":null,"b":1} reaches the line as {"b":1},
  // though ToJsonl alone keeps both.
  MergeInto(line, ToJsonl());
  return line;
}

// --- TombstoneMessage ---

json TombstoneMessage::ToJsonl() const {
  json out = json::object();
  if (!target_uuid.empty()) out["targetUuid"] = target_uuid;
  return out;
}

void TombstoneMessage::FromJsonl(const json& value) {
  // Either spelling is read, but "targetUuid" wins whenever it is present, even when empty.
  if (value.contains("targetUuid")) {
    target_uuid = value.value("targetUuid", std::string());
  } else {
    target_uuid = value.value("target_uuid", std::string());
  }
}

json TombstoneMessage::ToTranscriptJsonl() const {
  json line = TranscriptEnvelopeJson();
  MergeInto(line, ToJsonl());
  return line;
}

std::string TranscriptJsonStringValue(const json& value, std::string_view key, std::string fallback) {
  if (!value.is_object()) return fallback;
  const auto it = value.find(key);
  // Unlike the library's value(), a member of another type, null included, gives the fallback and
  // does not throw. An empty string counts as found.
  if (it == value.end() || !it->is_string()) return fallback;
  return it->get<std::string>();
}

}  // namespace borvik
