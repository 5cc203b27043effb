/*
 * Describes a shell call for display: its title, and a card with shell name, command and status.
 * The input may be the command as plain text or hold it under one of several keys; titleFor and
 * buildInput both read it through commandOf, so they agree on the command. A failed call is drawn
 * as failed whatever its status says.
 */
#include "timeline/tools/bash_tool_renderer.h"

#include "timeline/tools/tool_value_reading.h"

namespace dorvane {

// The input is read as the model sent it: a text is the command itself, never decoded.
QString BashToolRenderer::descriptionOf(const QVariant& input) {
  return tool_values::firstText(input, {QStringLiteral("description"), QStringLiteral("desc")}, {});
}

QString BashToolRenderer::commandOf(const QVariant& input) {
  if (tool_values::isText(input)) return input.toString().trimmed();
  return tool_values::firstText(input,
                                {QStringLiteral("command"), QStringLiteral("script"), QStringLiteral("cmd"),
                                 QStringLiteral("shell_command")},
                                {});
}

QString BashToolRenderer::shellNameFor(const QString& toolName) {
  const QString name = toolName.trimmed().toLower();
  // "pwsh" must match whole, "powershell" may stand anywhere in the name. Other names such as
  // "shell" pass through lower-cased, and an empty one counts as bash.
  if (name.contains(QStringLiteral("powershell")) || name == QStringLiteral("pwsh")) return QStringLiteral("powershell");
  if (name.contains(QStringLiteral("bash")) || name.isEmpty()) return QStringLiteral("bash");
  return name;
}

QString BashToolRenderer::statusText(ToolCallStatus status) {
  switch (status) {
    case ToolCallStatus::pending: return QStringLiteral("等待运行");
    case ToolCallStatus::streaming: return QStringLiteral("运行中");
    case ToolCallStatus::awaitingApproval: return QStringLiteral("等待确认");
    case ToolCallStatus::awaitingUserResponse: return QStringLiteral("等待回复");
    case ToolCallStatus::completed: return QStringLiteral("运行成功");
    case ToolCallStatus::error: return QStringLiteral("运行失败");
  }
  // A value that matches no case gives empty text; with no default label, a compiler can warn
  // about an unhandled enumerator.
  return {};
}

QString BashToolRenderer::titleFor(const ToolCallItem& call) const {
  const QString description = descriptionOf(call.input);
  if (!description.isEmpty()) return description;
  const QString command = commandOf(call.input);
  // The title given at construction is the last resort, after description and command.
  return command.isEmpty() ? title() : command;
}

ToolPanel BashToolRenderer::buildInput(const ToolCallItem& call) const {
  // failed() overrides the status in text and flags alike: a completed call that failed reads
  // "运行失败", and its last flag is false.
  return ShellCardPanel{shellNameFor(call.toolName), commandOf(call.input),
                        statusText(call.failed() ? ToolCallStatus::error : call.status), call.failed(),
                        !call.failed() && call.status == ToolCallStatus::completed};
}

}  // namespace dorvane
