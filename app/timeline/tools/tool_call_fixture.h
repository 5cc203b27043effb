#pragma once

// Call records for the tool views' tests, built as the chat controller builds them: arguments decoded from the
// model's JSON (or a raw text), the tool's answer as a text.
#include <optional>

#include <QString>
#include <QVariant>

#include <nlohmann/json.hpp>

#include "conversation/chat_entry.h"
#include "engine_client/lenient_json.h"

namespace dorvane::testing {

// `inputJson`: JSON text of the arguments; nullptr for no input.
inline QVariant jsonInput(const char* inputJson) {
  if (inputJson == nullptr) return {};
  return jsonToVariant(nlohmann::json::parse(inputJson));
}

inline ToolCallItem toolCall(const QString& toolName, QVariant input,
                             ToolCallStatus status = ToolCallStatus::completed,
                             std::optional<QString> result = std::nullopt, bool isError = false,
                             QString streamedText = {}) {
  ToolCallItem call;
  call.id = QStringLiteral("tool-call-1");
  call.callId = QStringLiteral("call_1");
  call.toolName = toolName;
  call.input = std::move(input);
  call.status = status;
  call.resultContent = std::move(result);
  call.isError = isError || status == ToolCallStatus::error;
  call.streamedText = std::move(streamedText);
  return call;
}

inline QString utf8(const char* text) { return text == nullptr ? QString() : QString::fromUtf8(text); }

}  // namespace dorvane::testing
