/*
 * Finds the name of the tool that an executor call wraps and appends it to the title. The input
 * may nest objects or hold them as JSON text, so the search decodes and descends before it reads
 * the name.
 */
#include "timeline/tools/defer_execute_tool_renderer.h"

#include "engine_client/lenient_json.h"
#include "timeline/tools/tool_value_reading.h"

namespace dorvane {
namespace {

// The object that names the call: the innermost one under "arguments", "args" or "input", else the object itself.
std::optional<QVariantMap> targetObject(const QVariant& input) {
  const QVariant value = tool_values::decoded(input);
  if (!tool_values::isMap(value)) return std::nullopt;
  const QVariantMap map = _asMap(value);
  for (const char* container : {"arguments", "args", "input"}) {
    const QString name = QString::fromLatin1(container);
    if (!map.contains(name)) continue;
    // A container that holds no object gives nullopt and the next one is tried. For {"args":
    // {"input": {"toolName": "x"}}} the search goes down two levels and the name read is x.
    if (std::optional<QVariantMap> inner = targetObject(map.value(name))) return inner;
  }
  return map;
}

}  // namespace

QString DeferExecuteToolRenderer::targetToolName(const QVariant& input) {
  const std::optional<QVariantMap> target = targetObject(input);
  if (!target) return {};
  return tool_values::textForm(tool_values::valueForKey(*target, QStringLiteral("toolName")));
}

ToolHeaderTitle DeferExecuteToolRenderer::buildHeaderTitle(const ToolCallItem& call) const {
  const QString name = targetToolName(call.input);
  return ToolHeaderTitle::greyLine(name.isEmpty() ? title() : title() + QStringLiteral("  ") + name);
}

}  // namespace dorvane
