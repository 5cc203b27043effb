/*
 * Turns a content search call into a title and a list of matches with path, line number and text.
 * Answers are read as JSON first, walking through lists and container keys, then line by line in
 * the path:line:text form. When neither yields a match, the panel falls back to the default one.
 */
#include "timeline/tools/grep_tool_renderer.h"

#include <QRegularExpression>

#include "engine_client/lenient_json.h"
#include "timeline/tools/file_search_input.h"
#include "timeline/tools/tool_value_reading.h"

namespace dorvane {
namespace {

using namespace tool_values;

FileSearchInput grepInputOf(const ToolCallItem& call) {
  return FileSearchInput::read(call.input, {QStringLiteral("pattern"), QStringLiteral("query"), QStringLiteral("regex")});
}

std::optional<GrepMatch> matchFromLine(const QString& line) {
  // The path group is lazy and must be followed by a colon, digits and a colon, so a drive colon
  // does not end it. "x.md:4:9:with column" gives "x.md", 4 and "with column", with the optional
  // group taking "9:".
  static const QRegularExpression kLine(QStringLiteral(R"(^(.+?):(\d+):(?:\d+:)?(.*)$)"));
  const QRegularExpressionMatch match = kLine.match(line);
  if (!match.hasMatch()) return std::nullopt;
  bool ok = false;
  const qint64 number = match.captured(2).toLongLong(&ok);
  // Digits too large for qint64 leave ok false; the match is then kept without a line number.
  return GrepMatch{match.captured(1).trimmed(), ok ? std::optional<qint64>(number) : std::nullopt,
                   match.captured(3).trimmed()};
}

QString firstNonBlank(const QVariant& object, std::initializer_list<const char*> keys) {
  for (const char* key : keys) {
    const QString text = nonBlankText(valueForKey(object, QString::fromLatin1(key)));
    if (!text.isEmpty()) return text;
  }
  return {};
}

std::optional<GrepMatch> matchFromObject(const QVariant& object) {
  GrepMatch match;
  match.path = firstNonBlank(object, {"path", "file", "filePath", "file_path", "filename"});
  // "line" is also among the number keys below: {"line": 12} gives no text here, only the line
  // number 12.
  match.text = firstNonBlank(object, {"text", "content", "line", "preview", "snippet"});
  for (const char* key : {"lineNumber", "line_number", "line", "lineNo", "line_no"}) {
    // The assignment is the test: the first key holding a whole number ends the loop, and a failed
    // one leaves the field empty.
    if ((match.lineNumber = wholeNumber(valueForKey(object, QString::fromLatin1(key))))) break;
  }
  // A line number alone points nowhere, so it makes no match.
  if (match.path.isEmpty() && match.text.isEmpty()) return std::nullopt;
  return match;
}

QList<GrepMatch> matchesFrom(const QVariant& value) {
  switch (jsonKind(value)) {
    case JsonKind::text: {
      if (std::optional<QVariant> parsed = parseJson(value.toString())) return matchesFrom(*parsed);
      if (std::optional<GrepMatch> match = matchFromLine(value.toString())) return {*match};
      return {};
    }
    case JsonKind::list: {
      QList<GrepMatch> matches;
      for (const QVariant& element : value.toList()) matches << matchesFrom(element);
      return matches;
    }
    case JsonKind::map: {
      const QVariantMap map = _asMap(value);
      // Containers come before the object's own fields, so an object that wraps a list gives the
      // list's matches and not itself.
      for (const char* key : {"matches", "results", "items", "data"}) {
        const QList<GrepMatch> matches = matchesFrom(map.value(QString::fromLatin1(key)));
        if (!matches.isEmpty()) return matches;
      }
      if (std::optional<GrepMatch> match = matchFromObject(value)) return {*match};
      return {};
    }
    default:
      return {};
  }
}

}  // namespace

QString GrepMatch::location() const {
  const QString line = lineNumber ? QStringLiteral("L") + QString::number(*lineNumber) : QString();
  if (path.isEmpty()) return line;
  return line.isEmpty() ? path : path + QStringLiteral(":") + line;
}

QList<GrepMatch> GrepToolRenderer::matchesFor(const QString& outputText) {
  if (std::optional<QVariant> parsed = parseJson(outputText)) {
    const QList<GrepMatch> matches = matchesFrom(*parsed);
    if (!matches.isEmpty()) return matches;
  }
  QList<GrepMatch> matches;
  for (const QString& line : outputText.split(u'\n')) {
    const QString trimmed = line.trimmed();
    if (trimmed.isEmpty()) continue;
    // Lines in another form are skipped, so bare file names lead to an empty list and thus to the
    // fallback in buildOutput.
    if (std::optional<GrepMatch> match = matchFromLine(trimmed)) matches << *match;
  }
  return matches;
}

QString GrepToolRenderer::titleFor(const ToolCallItem& call) const {
  const QString query = grepInputOf(call).query();
  if (query.isEmpty()) return title();
  return actionFor(call, QStringLiteral("已搜索文件内容"), QStringLiteral("搜索文件内容失败")) + QStringLiteral("  ") + query;
}

ToolPanel GrepToolRenderer::buildOutput(const ToolCallItem& call) const {
  const QList<GrepMatch> matches = matchesFor(outputTextOf(call));
  if (matches.isEmpty()) return defaultOutputPanel(call);
  const QString directory = grepInputOf(call).directory;
  ToolResultListPanel panel;
  for (const GrepMatch& match : matches) panel.rows.append({match.location(), match.text, directory});
  return panel;
}

}  // namespace dorvane
