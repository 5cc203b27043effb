#pragma once

#include "model/content_block.h"
#include "model/content_memo.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace borvik {

// Token counts of one model call.
struct TokenUsage {
  uint32_t input_tokens = 0;
  uint32_t output_tokens = 0;
  uint32_t total_tokens = 0;
  uint32_t cached_tokens = 0;

  // {"input_tokens","output_tokens","total_tokens","input_tokens_details":{"cached_tokens"}}
  nlohmann::json ToJson() const;
  // Missing counts are 0. Throws nlohmann::json::type_error on members of the wrong type.
  static TokenUsage FromJson(const nlohmann::json& json);

  friend bool operator==(const TokenUsage&, const TokenUsage&) = default;
};

// One entry of a conversation. Its envelope fields are what every transcript line carries; the transcript
// store fills `uuid`, `parent_uuid` and `timestamp` when it appends the message.
class Message {
 public:
  explicit Message(std::string type) : type(std::move(type)) {}
  Message(const Message&) = default;
  Message& operator=(const Message&) = default;
  virtual ~Message() = default;

  virtual const std::string& role() const;
  // The plain text of the message (for model messages: the text blocks joined without separator).
  virtual std::string text() const;
  virtual const std::vector<ContentBlock>* content_ptr() const { return nullptr; }
  virtual std::vector<ContentBlock>* mutable_content_ptr() { return nullptr; }
  virtual bool has_tool_result() const { return false; }
  virtual std::vector<const ToolResultBlock*> FindToolResultBlocks() const { return {}; }
  virtual bool has_tool_call() const { return false; }

  // The message body: the payload of "message" events and the body of a transcript line.
  virtual nlohmann::json ToJsonl() const = 0;
  // Fills this message from a body. Throws nlohmann::json::type_error on malformed input.
  virtual void FromJsonl(const nlohmann::json& json) {}
  // The whole transcript line: envelope plus body (without the session id, which the store adds).
  virtual nlohmann::json ToTranscriptJsonl() const = 0;
  // Adds the kind's own envelope members to a transcript line, and reads them back.
  virtual void ApplyTranscriptEnvelopeFields(nlohmann::json& line) const {}
  virtual void LoadTranscriptEnvelopeFields(const nlohmann::json& line) {}

  // {"type","parentUuid" (null when empty),"uuid","timestamp","promptId" (when not empty)} plus the kind's
  // envelope members.
  nlohmann::json TranscriptEnvelopeJson() const;

  std::string type;  // "user", "assistant", "system", "attachment" or "tombstone"
  std::string uuid;
  std::string parent_uuid;
  std::string prompt_id;
  std::string timestamp;
};

// A model turn: a role and content blocks.
class ModelMessage : public Message {
 public:
  // Content is exactly one text block holding `text` (also when it is empty).
  ModelMessage(std::string type, std::string role, std::string text);
  ModelMessage(std::string type, std::string role, std::vector<ContentBlock> content);

  const std::string& role() const override { return role_; }
  void set_role(std::string role) { role_ = std::move(role); }
  std::string text() const override;
  const std::vector<ContentBlock>* content_ptr() const override { return &content; }
  std::vector<ContentBlock>* mutable_content_ptr() override { return &content; }
  bool has_tool_result() const override;
  // The tool results of a "user" message; other types give none.
  std::vector<const ToolResultBlock*> FindToolResultBlocks() const override;
  bool has_tool_call() const override;

  nlohmann::json ToJsonl() const override;
  void FromJsonl(const nlohmann::json& json) override;
  nlohmann::json ToTranscriptJsonl() const override;

  // The message as a model request carries it, kept by the request builder; copies share it.
  ContentMemo& request_text() const { return *request_text_; }

  std::vector<ContentBlock> content;

 protected:
  std::string role_;

 private:
  std::shared_ptr<ContentMemo> request_text_ = std::make_shared<ContentMemo>();
};

class UserMessage : public ModelMessage {
 public:
  // No content; for readers that fill the message with FromJsonl.
  UserMessage();
  explicit UserMessage(std::string text);
  explicit UserMessage(std::vector<ContentBlock> content);
  // A tool result with the given parts.
  UserMessage(std::string tool_use_id, ToolResultContent parts, bool is_error);
  // A tool result holding one text part.
  UserMessage(std::string tool_use_id, std::string text, bool is_error);

  nlohmann::json ToJsonl() const override;
  // As ModelMessage; an empty role becomes "user".
  void FromJsonl(const nlohmann::json& json) override;
  void ApplyTranscriptEnvelopeFields(nlohmann::json& line) const override;
  void LoadTranscriptEnvelopeFields(const nlohmann::json& line) override;

  // Transcript-only flags, set on the user message that carries a compaction summary.
  bool is_compact_summary = false;           // "isCompactSummary"
  bool is_visible_in_transcript_only = false;  // "isVisibleInTranscriptOnly"
};

class AssistantMessage : public ModelMessage {
 public:
  // No content; for readers that fill the message with FromJsonl.
  AssistantMessage();
  explicit AssistantMessage(std::string text);
  explicit AssistantMessage(std::vector<ContentBlock> content);

  nlohmann::json ToJsonl() const override;
  // As ModelMessage; an empty role becomes "assistant".
  void FromJsonl(const nlohmann::json& json) override;

  bool is_api_error = false;  // the text reports a failed model call, not a model answer
  std::string model;
  std::string stop_reason;
  std::optional<std::string> stop_sequence;
  std::optional<std::string> id;  // the provider's message id
  std::optional<TokenUsage> usage;
};

// A notice inside the conversation (for example a compaction boundary).
class SystemMessage : public Message {
 public:
  SystemMessage() : Message("system") {}

  const std::string& role() const override;
  std::string text() const override { return content; }

  nlohmann::json ToJsonl() const override;
  void FromJsonl(const nlohmann::json& json) override;
  nlohmann::json ToTranscriptJsonl() const override;

  std::string subtype;
  std::string level;
  nlohmann::json metadata = nlohmann::json::object();
  std::string content;
};

// A typed JSON attachment.
class AttachmentMessage : public Message {
 public:
  AttachmentMessage() : Message("attachment") {}

  nlohmann::json ToJsonl() const override;
  void FromJsonl(const nlohmann::json& json) override;
  nlohmann::json ToTranscriptJsonl() const override;

  std::string attachment_type;
  nlohmann::json data = nlohmann::json::object();
};

// Hides an earlier message.
class TombstoneMessage : public Message {
 public:
  TombstoneMessage() : Message("tombstone") {}

  nlohmann::json ToJsonl() const override;
  void FromJsonl(const nlohmann::json& json) override;
  nlohmann::json ToTranscriptJsonl() const override;

  std::string target_uuid;
};

// The string held by member `key` when `json` is an object whose member `key` is a string, else `fallback`.
std::string TranscriptJsonStringValue(const nlohmann::json& json, std::string_view key, std::string fallback);

}  // namespace borvik
