#pragma once

// A text replacement in a file: the outcome, the file, the line counts and, with "replace_all", "全部匹配";
// expanded, the replacement as a diff.
#include "timeline/tools/default_tool_renderer.h"

namespace dorvane {

// What an edit call changes, read from its input.
struct EditToolData {
  QString path;
  QString oldText;
  QString newText;
  bool replaceAll = false;

  static EditToolData from(const ToolCallItem& call);
  bool operator==(const EditToolData&) const = default;
};

class EditToolRenderer : public DefaultToolRenderer {
 public:
  EditToolRenderer() : DefaultToolRenderer({QStringLiteral("编辑文件"), QString::fromLatin1(toolicons::kEdit)}) {}
  ToolHeaderTitle buildHeaderTitle(const ToolCallItem& call) const override;
  ToolPanel buildOutput(const ToolCallItem& call) const override;
  bool shouldShowOutput(const ToolCallItem& call) const override;

  // "replace_all" or "replaceAll" as a flag or the text "true"/"false", also inside the argument containers.
  static bool replaceAllFlag(const QVariant& input);
};

}  // namespace dorvane
