#pragma once

// A tool call as QML holds it (toVariantMap's form, as ToolCallGroupModel's "call" role gives it: "toolName",
// "toolTitle", "input", "streamedText", "resultContent", "isError", "status", ...) read back into the call record
// the views take.
#include <QVariantMap>

#include "conversation/chat_entry.h"

namespace dorvane {

// Whole numbers that came back from JavaScript as reals are made whole again.
ToolCallItem toolCallFromVariant(const QVariantMap& call);
// The status named as toString(ToolCallStatus) names it; `streaming` for an unknown name.
ToolCallStatus toolCallStatusFromName(const QString& name);

}  // namespace dorvane
