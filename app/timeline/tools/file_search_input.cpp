/*
 * Reads the directory and the pattern of a search call independently of each other, so either may
 * be empty, and joins them for display.
 */
#include "timeline/tools/file_search_input.h"

#include "timeline/tools/tool_value_reading.h"

namespace dorvane {

// The caller supplies the pattern's keys, while the directory's keys and the containers are fixed
// here.
FileSearchInput FileSearchInput::read(const QVariant& input, const QStringList& patternKeys) {
  static const QStringList kContainers = {QStringLiteral("arguments"), QStringLiteral("args"), QStringLiteral("input")};
  static const QStringList kDirectoryKeys = {QStringLiteral("path"), QStringLiteral("cwd"), QStringLiteral("dir"),
                                             QStringLiteral("directory")};
  return {tool_values::firstText(input, kDirectoryKeys, kContainers),
          tool_values::firstText(input, patternKeys, kContainers)};
}

// "src" and "*.cpp" give "src  *.cpp"; with both empty the result is empty.
QString FileSearchInput::query() const {
  QStringList parts;
  if (!directory.isEmpty()) parts << directory;
  if (!pattern.isEmpty()) parts << pattern;
  return parts.join(QStringLiteral("  "));
}

}  // namespace dorvane
