/*
 * Turns a file search call into a one-line title and a list of found paths. The title and the
 * directory come from the call's input, the rows from its answer, which is read as JSON first and
 * line by line if that gives no paths. A loose test for path-like text keeps out messages such as
 * "No files found".
 */
#include "timeline/tools/glob_tool_renderer.h"

#include "engine_client/lenient_json.h"
#include "timeline/tools/file_search_input.h"
#include "timeline/tools/tool_value_reading.h"

namespace dorvane {
namespace {

using namespace tool_values;

FileSearchInput globInputOf(const ToolCallItem& call) {
  return FileSearchInput::read(call.input, {QStringLiteral("pattern"), QStringLiteral("glob"), QStringLiteral("query")});
}

// One slash, backslash or dot is enough, so "a.md" passes and "README" does not.
bool looksLikePath(const QString& text) {
  const QString trimmed = text.trimmed();
  return trimmed.contains(u'/') || trimmed.contains(u'\\') || trimmed.contains(u'.');
}

QStringList pathsFrom(const QVariant& value) {
  switch (jsonKind(value)) {
    case JsonKind::text: {
      if (std::optional<QVariant> parsed = parseJson(value.toString())) return pathsFrom(*parsed);
      const QString trimmed = value.toString().trimmed();
      return looksLikePath(trimmed) ? QStringList{trimmed} : QStringList{};
    }
    case JsonKind::list: {
      QStringList paths;
      // Nested lists are flattened in order, and elements without a path add nothing.
      for (const QVariant& element : value.toList()) paths << pathsFrom(element);
      return paths;
    }
    case JsonKind::map: {
      const QVariantMap map = _asMap(value);
      // The first key that yields paths wins and later ones are not read. A missing key gives an
      // invalid QVariant, which ends in the default case.
      for (const char* key : {"files", "paths", "matches", "results", "items", "data"}) {
        const QStringList paths = pathsFrom(map.value(QString::fromLatin1(key)));
        if (!paths.isEmpty()) return paths;
      }
      for (const char* key : {"path", "file", "filename", "name"}) {
        const QVariant found = map.value(QString::fromLatin1(key));
        if (isText(found) && looksLikePath(found.toString())) return {found.toString().trimmed()};
      }
      return {};
    }
    default:
      return {};
  }
}

}  // namespace

QStringList GlobToolRenderer::pathsFor(const QString& outputText) {
  if (std::optional<QVariant> parsed = parseJson(outputText)) {
    const QStringList paths = pathsFrom(*parsed);
    // JSON without paths is not the end: its raw text still goes through the line scan.
    if (!paths.isEmpty()) return paths;
  }
  QStringList paths;
  for (const QString& line : outputText.split(u'\n')) {
    // Trimming also removes the "\r" left by "\r\n" line ends.
    const QString trimmed = line.trimmed();
    if (!trimmed.isEmpty() && looksLikePath(trimmed)) paths << trimmed;
  }
  return paths;
}

QString GlobToolRenderer::titleFor(const ToolCallItem& call) const {
  const QString query = globInputOf(call).query();
  if (query.isEmpty()) return title();
  return actionFor(call, QStringLiteral("已搜索文件"), QStringLiteral("搜索文件失败")) + QStringLiteral("  ") + query;
}

ToolPanel GlobToolRenderer::buildOutput(const ToolCallItem& call) const {
  const QStringList paths = pathsFor(outputTextOf(call));
  if (paths.isEmpty()) return {};
  const QString directory = globInputOf(call).directory;
  ToolResultListPanel panel;
  for (const QString& path : paths) panel.rows.append({path, {}, directory});
  return panel;
}

bool GlobToolRenderer::shouldShowOutput(const ToolCallItem& call) const {
  // Uses the same reading as buildOutput, so the box is offered exactly when there are rows.
  return !pathsFor(outputTextOf(call)).isEmpty();
}

}  // namespace dorvane
