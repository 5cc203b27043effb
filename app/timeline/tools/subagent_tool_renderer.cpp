/*
 * Composes the title from two independent lookups in the input, a type and a task, and keeps
 * whichever was found.
 */
#include "timeline/tools/subagent_tool_renderer.h"

#include "timeline/tools/tool_value_reading.h"

namespace dorvane {
namespace {

const QStringList kContainers = {QStringLiteral("arguments"), QStringLiteral("args"), QStringLiteral("input")};

}  // namespace

QString SubagentToolRenderer::titleFor(const ToolCallItem& call) const {
  const QString type = tool_values::firstTextForm(
      call.input,
      {QStringLiteral("subagent_type"), QStringLiteral("subagentType"), QStringLiteral("agent_type"),
       QStringLiteral("agentType"), QStringLiteral("type")},
      kContainers);
  const QString task = tool_values::firstTextForm(
      call.input, {QStringLiteral("description"), QStringLiteral("desc"), QStringLiteral("task"), QStringLiteral("prompt")},
      kContainers);
  // The colon stands between two found parts: "x" and "y" give title() followed by " x: y", while
  // one alone follows the title after a space.
  if (!type.isEmpty() && !task.isEmpty()) return title() + u' ' + type + QStringLiteral(": ") + task;
  if (!type.isEmpty()) return title() + u' ' + type;
  if (!task.isEmpty()) return title() + u' ' + task;
  return title();
}

}  // namespace dorvane
