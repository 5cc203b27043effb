#pragma once

// A shell command: its description (else the command) as the header, and a card with the shell, the command
// and the call's state.
#include "timeline/tools/default_tool_renderer.h"

namespace dorvane {

class BashToolRenderer : public DefaultToolRenderer {
 public:
  explicit BashToolRenderer(QString title)
      : DefaultToolRenderer({std::move(title), QString::fromLatin1(toolicons::kTerminal)}) {}
  QString titleFor(const ToolCallItem& call) const override;
  ToolPanel buildInput(const ToolCallItem& call) const override;

  static QString descriptionOf(const QVariant& input);
  static QString commandOf(const QVariant& input);
  // "powershell", "bash", or the lower-cased tool name itself.
  static QString shellNameFor(const QString& toolName);
  static QString statusText(ToolCallStatus status);
};

}  // namespace dorvane
