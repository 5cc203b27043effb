#pragma once

// Why the engine stored a message: the phase of a message snapshot event and of a history system item.

#include <QString>
#include <QVariant>

namespace dorvane {

enum class BorvikMessagePhase {
  assistantToolUse,
  toolResult,
  assistantFinal,
  assistantIncomplete,
  interruption,
  maxOutputTokensRecovery,
  error,
  compactBoundary,
  compactSummary,
  microcompactBoundary,
  maxTurnsReached,
  unknown,
};

// The phase of a wire word ("assistant_final", ...), compared exactly; `unknown` for any other word or none.
BorvikMessagePhase _messagePhase(const QVariant& value);
// "BorvikMessagePhase." followed by the value's name.
QString toString(BorvikMessagePhase phase);

}  // namespace dorvane
