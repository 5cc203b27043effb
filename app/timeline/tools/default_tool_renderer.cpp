/*
 * Turns a call's input and output into code panels, with an empty panel standing for nothing to
 * show. Input passes through formatInput, which shortens long texts before they are serialised;
 * output goes through outputTextOf, the one place that chooses between the final result and the
 * streamed text. The build methods only forward to the default panel helpers, so a subclass can
 * override one and still call the helper.
 */
#include "timeline/tools/default_tool_renderer.h"

#include "common/utf16_cut.h"
#include "engine_client/lenient_json.h"

namespace dorvane {

QString DefaultToolRenderer::titleFor(const ToolCallItem& call) const {
  if (options_.preferCallTitle && !call.toolTitle.trimmed().isEmpty()) return call.toolTitle.trimmed();
  return options_.title;
}

// Failure is tested first, so a failed call gets `failedText` whatever isFinal says.
QString DefaultToolRenderer::actionFor(const ToolCallItem& call, const QString& doneText,
                                       const QString& failedText) const {
  if (call.failed()) return failedText;
  return call.isFinal() ? doneText : title();
}

// A result that is present but empty still wins over the streamed text.
QString DefaultToolRenderer::outputTextOf(const ToolCallItem& call) {
  return call.resultContent ? *call.resultContent : call.streamedText;
}

namespace {

// A text cut to its first kShownInputTextLength characters (never between the two halves of a surrogate pair),
// followed by a note of how many are left out.
QString shownHead(const QString& text) {
  if (text.size() <= DefaultToolRenderer::kShownInputTextLength) return text;
  const QString head = cutUtf16Units(text, DefaultToolRenderer::kShownInputTextLength);
  // The count is taken from the head as actually cut, so it stays right if the cut moved to keep a
  // surrogate pair whole. A text of 65,600 units with a head of 65,536 reports 64.
  return head + QStringLiteral("…（余下 %1 个字符未显示）").arg(text.size() - head.size());
}

// The input with each long text cut to its head.
QVariant shownInput(const QVariant& value) {
  switch (jsonKind(value)) {
    case JsonKind::text: {
      const QString text = value.toString();
      return text.size() > DefaultToolRenderer::kShownInputTextLength ? QVariant(shownHead(text)) : value;
    }
    case JsonKind::list: {
      // The containers are changed as copies, so the call keeps its full input. The limit holds
      // for each text separately, not for their sum.
      QVariantList list = value.toList();
      for (QVariant& element : list) element = shownInput(element);
      return list;
    }
    case JsonKind::map: {
      QVariantMap map = _asMap(value);
      for (auto it = map.begin(); it != map.end(); ++it) *it = shownInput(*it);
      return map;
    }
    default: return value;
  }
}

}  // namespace

QString DefaultToolRenderer::formatInput(const QVariant& input) {
  switch (jsonKind(input)) {
    case JsonKind::null: return {};
    // Trimmed before the cut, so leading blanks do not use up the shown length.
    case JsonKind::text: return shownHead(input.toString().trimmed());
    case JsonKind::other: return input.toString();
    default: return QString::fromStdString(variantToOrderedJson(shownInput(input)).dump(2));
  }
}

ToolPanel DefaultToolRenderer::defaultInputPanel(const ToolCallItem& call) const {
  const QString text = formatInput(call.input);
  if (hideInput() || text.isEmpty()) return {};
  return ToolCodePanel{text, ToolCodePanel::kInputLineBudget};
}

ToolPanel DefaultToolRenderer::defaultOutputPanel(const ToolCallItem& call) {
  // Trimming serves only the blank test; the panel gets the text with its indentation intact.
  const QString text = outputTextOf(call);
  if (text.trimmed().isEmpty()) return {};
  return ToolCodePanel{text, ToolCodePanel::kOutputLineBudget};
}

ToolPanel DefaultToolRenderer::buildInput(const ToolCallItem& call) const { return defaultInputPanel(call); }

ToolPanel DefaultToolRenderer::buildOutput(const ToolCallItem& call) const { return defaultOutputPanel(call); }

// Uses the same blank test as defaultOutputPanel, so a yes here means that helper has a panel to
// give. The hideOutput option is applied here and not in buildOutput.
bool DefaultToolRenderer::shouldShowOutput(const ToolCallItem& call) const {
  return !options_.hideOutput && !outputTextOf(call).trimmed().isEmpty();
}

}  // namespace dorvane
