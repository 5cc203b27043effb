#pragma once

// The tool views of one chat screen, by tool name. Empty in this form: the timeline shows every tool call as
// one plain line.
#include <QString>

namespace dorvane {

class ToolRendererRegistry {
 public:
  // Whether a view of its own draws this tool's calls.
  bool hasRenderer(const QString& /*toolName*/) const { return false; }
};

}  // namespace dorvane
