/*
 * Translates between the engine's phase words and BorvikMessagePhase through one table that both
 * directions scan from the top, so a row added there serves reading and printing alike. `unknown`
 * has no row: it is what either scan falls back to when nothing matches.
 */
#include "engine_client/message_phase.h"

#include <array>
#include <utility>

#include "engine_client/lenient_json.h"

namespace dorvane {

namespace {

struct PhaseName {
  BorvikMessagePhase phase;
  const char16_t* wire;
  const char* name;
};

// A new phase needs a row and a higher count together. A count raised without a row leaves a
// zeroed one at the end; its null wire word equals an empty word, so a message without a phase
// would read as assistantToolUse instead of unknown.
constexpr std::array<PhaseName, 11> kPhases = {{
    {BorvikMessagePhase::assistantToolUse, u"assistant_tool_use", "assistantToolUse"},
    {BorvikMessagePhase::toolResult, u"tool_result", "toolResult"},
    {BorvikMessagePhase::assistantFinal, u"assistant_final", "assistantFinal"},
    {BorvikMessagePhase::assistantIncomplete, u"assistant_incomplete", "assistantIncomplete"},
    {BorvikMessagePhase::interruption, u"interruption", "interruption"},
    {BorvikMessagePhase::maxOutputTokensRecovery, u"max_output_tokens_recovery", "maxOutputTokensRecovery"},
    {BorvikMessagePhase::error, u"error", "error"},
    {BorvikMessagePhase::compactBoundary, u"compact_boundary", "compactBoundary"},
    {BorvikMessagePhase::compactSummary, u"compact_summary", "compactSummary"},
    {BorvikMessagePhase::microcompactBoundary, u"microcompact_boundary", "microcompactBoundary"},
    {BorvikMessagePhase::maxTurnsReached, u"max_turns_reached", "maxTurnsReached"},
}};

}  // namespace

BorvikMessagePhase _messagePhase(const QVariant& value) {
  const QString word = _stringValue(value);
  for (const PhaseName& entry : kPhases) {
    if (word == QStringView(entry.wire)) return entry.phase;
  }
  return BorvikMessagePhase::unknown;
}

QString toString(BorvikMessagePhase phase) {
  for (const PhaseName& entry : kPhases) {
    if (entry.phase == phase) return QStringLiteral("BorvikMessagePhase.") + QLatin1String(entry.name);
  }
  return QStringLiteral("BorvikMessagePhase.unknown");
}

}  // namespace dorvane
