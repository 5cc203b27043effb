/*
 * Lists a replacement as removed lines followed by added ones, and counts such a list by kind.
 */
#include "timeline/tools/edit_line_parser.h"

namespace dorvane {

QList<DiffLine> EditLineParser::parseReplacement(const QString& oldText, const QString& newText) {
  const QStringList oldLines = FileToolRendererUtils::linesOf(oldText);
  const QStringList newLines = FileToolRendererUtils::linesOf(newText);
  QList<DiffLine> lines;
  // Texts without lines give an empty list, without even the meta line, so callers can take an
  // empty list as no change.
  if (oldLines.isEmpty() && newLines.isEmpty()) return lines;
  lines.append({DiffLine::Kind::meta, {}, {}, QStringLiteral("@@ 替换 @@")});
  // Numbers start at 1 on each side and count within the replaced text, not within the file. Old
  // "a\nb" and new "c" give -1 a, -2 b, +1 c, which totals to 1 added and 2 removed.
  for (qsizetype i = 0; i < oldLines.size(); ++i) {
    lines.append({DiffLine::Kind::removed, QString::number(i + 1), QStringLiteral("-"), oldLines[i]});
  }
  for (qsizetype i = 0; i < newLines.size(); ++i) {
    lines.append({DiffLine::Kind::added, QString::number(i + 1), QStringLiteral("+"), newLines[i]});
  }
  return lines;
}

FileToolDiffCounts EditLineParser::totals(const QList<DiffLine>& lines) {
  FileToolDiffCounts counts;
  for (const DiffLine& line : lines) {
    if (line.kind == DiffLine::Kind::added) ++counts.added;
    if (line.kind == DiffLine::Kind::removed) ++counts.removed;
  }
  return counts;
}

}  // namespace dorvane
