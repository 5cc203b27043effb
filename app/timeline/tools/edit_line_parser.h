#pragma once

// A replacement as diff lines: a meta line, every old line removed, every new line added. No context lines: the
// edit tool replaces text, so the whole old text is what went and the whole new text what came.
#include <QList>
#include <QString>

#include "timeline/tools/file_tool_renderer_utils.h"
#include "timeline/tools/tool_panels.h"

namespace dorvane {

class EditLineParser {
 public:
  static QList<DiffLine> parseReplacement(const QString& oldText, const QString& newText);
  // Added and removed lines; meta and context lines count for neither.
  static FileToolDiffCounts totals(const QList<DiffLine>& lines);
};

}  // namespace dorvane
