#pragma once

// A content search: the searched directory and pattern, and the matching lines as a list (the raw answer when
// no line can be read as a match, as with a list of file names).
#include <optional>

#include "timeline/tools/default_tool_renderer.h"

namespace dorvane {

struct GrepMatch {
  QString path;
  std::optional<qint64> lineNumber;
  QString text;

  // The path, then ":L" and the line number; "L" and the number without a path; empty with neither.
  QString location() const;
  bool operator==(const GrepMatch&) const = default;
};

class GrepToolRenderer : public DefaultToolRenderer {
 public:
  GrepToolRenderer() : DefaultToolRenderer({QStringLiteral("搜索文件内容"), QString::fromLatin1(toolicons::kSearch)}) {}
  QString titleFor(const ToolCallItem& call) const override;
  ToolPanel buildOutput(const ToolCallItem& call) const override;

  static QList<GrepMatch> matchesFor(const QString& outputText);
};

}  // namespace dorvane
