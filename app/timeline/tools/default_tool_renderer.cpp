#include "timeline/tools/default_tool_renderer.h"

#include "engine_client/lenient_json.h"

namespace dorvane {

QString DefaultToolRenderer::titleFor(const ToolCallItem& call) const {
  if (options_.preferCallTitle && !call.toolTitle.trimmed().isEmpty()) return call.toolTitle.trimmed();
  return options_.title;
}

QString DefaultToolRenderer::outputTextOf(const ToolCallItem& call) {
  return call.resultContent ? *call.resultContent : call.streamedText;
}

QString DefaultToolRenderer::formatInput(const QVariant& input) {
  switch (jsonKind(input)) {
    case JsonKind::null: return {};
    case JsonKind::text: return input.toString().trimmed();
    case JsonKind::other: return input.toString();
    default: return QString::fromStdString(variantToOrderedJson(input).dump(2));
  }
}

ToolPanel DefaultToolRenderer::defaultInputPanel(const ToolCallItem& call) const {
  const QString text = formatInput(call.input);
  if (hideInput() || text.isEmpty()) return {};
  return ToolCodePanel{text, ToolCodePanel::kInputLineBudget};
}

ToolPanel DefaultToolRenderer::defaultOutputPanel(const ToolCallItem& call) {
  const QString text = outputTextOf(call);
  if (text.trimmed().isEmpty()) return {};
  return ToolCodePanel{text, ToolCodePanel::kOutputLineBudget};
}

ToolPanel DefaultToolRenderer::buildInput(const ToolCallItem& call) const { return defaultInputPanel(call); }

ToolPanel DefaultToolRenderer::buildOutput(const ToolCallItem& call) const { return defaultOutputPanel(call); }

bool DefaultToolRenderer::shouldShowOutput(const ToolCallItem& call) const {
  return !options_.hideOutput && !outputTextOf(call).trimmed().isEmpty();
}

}  // namespace dorvane
