/*
 * Digs paths, numbers, line counts and file content out of call values whose shape varies. The
 * readers share one pattern: decode the value, try the wanted keys at this level, then recurse
 * into known containers, so an outer match wins over a nested one. Methods that take a whole call
 * combine these readers and fall back from one source to another, the input first for paths and
 * written content, the output first for diff counts. Absence is an empty string or nullopt, which
 * is what moves a search on.
 */
#include "timeline/tools/file_tool_renderer_utils.h"

#include <QRegularExpression>

#include "engine_client/lenient_json.h"
#include "timeline/tools/default_tool_renderer.h"
#include "timeline/tools/tool_value_reading.h"

namespace dorvane {
namespace {

using namespace tool_values;

// The order is the search order of textField and intField. diffCountsFrom and contentField go
// through lists of their own.
const QStringList kArgumentContainers = {QStringLiteral("arguments"), QStringLiteral("args"),
                                         QStringLiteral("input"), QStringLiteral("data")};

QStringList keys(std::initializer_list<const char*> names) {
  QStringList list;
  for (const char* name : names) list << QString::fromLatin1(name);
  return list;
}

// Leading space stays, since it is the indentation of the first line.
QString trimmedEnd(const QString& text) {
  qsizetype end = text.size();
  while (end > 0 && text.at(end - 1).isSpace()) --end;
  return text.left(end);
}

QStringList splitLinesOf(const QString& text) {
  static const QRegularExpression kTrailingBreaks(QStringLiteral("(\\r\\n|\\r|\\n)+$"));
  // "\r\n" comes first among the alternatives so that a Windows line break splits once, not twice.
  static const QRegularExpression kBreak(QStringLiteral("\\r\\n|\\r|\\n"));
  QString rest = text;
  rest.remove(kTrailingBreaks);
  // Splitting an empty string would give one empty line instead of none. Blank lines inside the
  // text are kept: "a\n\nb\n\n" gives "a", "" and "b".
  if (rest.isEmpty()) return {};
  return rest.split(kBreak);
}

}  // namespace

QVariant FileToolRendererUtils::decodeIfJson(const QVariant& value) { return decoded(value); }

namespace {

bool blank(QStringView text) { return text.trimmed().isEmpty(); }

// The first text under `wanted` that is not blank, as `read` gives it; then the same inside the containers.
template <typename Read>
QString textField(const QVariant& input, const QStringList& wanted, const Read& read) {
  const QVariant value = decoded(input);
  if (!isMap(value)) return {};
  for (const QString& key : wanted) {
    const QVariant found = valueForKey(value, key);
    // A blank text counts as absent, so a later key or a container can still supply the value.
    if (isText(found) && !blank(found.toString())) return read(found.toString());
  }
  const QVariantMap map = _asMap(value);
  for (const QString& container : kArgumentContainers) {
    if (!map.contains(container)) continue;
    QString text = textField(map.value(container), wanted, read);
    // Both readers passed in turn a non-blank text into a non-empty one, so an empty string here
    // can only mean that nothing was found.
    if (!text.isEmpty()) return text;
  }
  return {};
}

}  // namespace

QString FileToolRendererUtils::stringField(const QVariant& input, const QStringList& wanted) {
  return textField(input, wanted, [](const QString& text) { return text.trimmed(); });
}

QString FileToolRendererUtils::untrimmedStringField(const QVariant& input, const QStringList& wanted) {
  return textField(input, wanted, [](const QString& text) { return text; });
}

std::optional<qint64> FileToolRendererUtils::intField(const QVariant& input, const QStringList& wanted) {
  const QVariant value = decoded(input);
  if (!isMap(value)) return std::nullopt;
  for (const QString& key : wanted) {
    // Zero is a found number and ends the search; only a value that gives no whole number moves it
    // on. Callers that need a positive number check that themselves.
    if (std::optional<qint64> number = wholeNumber(valueForKey(value, key))) return number;
  }
  const QVariantMap map = _asMap(value);
  for (const QString& container : kArgumentContainers) {
    if (!map.contains(container)) continue;
    if (std::optional<qint64> number = intField(map.value(container), wanted)) return number;
  }
  return std::nullopt;
}

// Tries three sources in turn: the input's keys, the same kind of keys in an output that holds
// JSON, and a path-like piece of the output's plain text. The target path names are looked up in
// the input only.
QString FileToolRendererUtils::pathFor(const ToolCallItem& call) {
  QString path = stringField(call.input, keys({"path", "filePath", "file_path", "filename", "fileName", "file_name",
                                              "file", "targetPath", "target_path"}));
  if (!path.isEmpty()) return path;
  const QString output = DefaultToolRenderer::outputTextOf(call);
  path = stringField(output, keys({"path", "filePath", "file_path", "filename", "fileName", "file_name", "file"}));
  if (!path.isEmpty()) return path;
  return pathFromText(output);
}

QString FileToolRendererUtils::pathFromText(const QString& text) {
  // Matches a drive letter with a slash, "./", "../" or "/", and runs to the next whitespace. The
  // punctuation of the sentence around it is then cut: "Wrote ./src/a.cpp." gives "./src/a.cpp".
  static const QRegularExpression kPath(QStringLiteral(R"(([A-Za-z]:[\\/]\S+|(?:\.{1,2}[\\/]|/)\S+))"));
  static const QRegularExpression kTrailingPunctuation(QStringLiteral(R"(["'),.;]+$)"));
  const QRegularExpressionMatch match = kPath.match(text);
  if (!match.hasMatch()) return {};
  QString path = match.captured(1);
  path.remove(kTrailingPunctuation);
  return path.trimmed();
}

QString FileToolRendererUtils::lineRangeFor(const ToolCallItem& call) {
  std::optional<qint64> start =
      intField(call.input, keys({"offset", "line", "lineNumber", "line_number", "start", "startLine", "start_line"}));
  // Lines count from 1, so a missing, zero or negative start becomes 1.
  if (!start || *start < 1) start = 1;
  const std::optional<qint64> count =
      intField(call.input, keys({"limit", "numLines", "num_lines", "lineCount", "line_count", "length"}));
  // The last line is included, hence the minus one: start 10 and count 5 give "L10-14". A count of
  // zero or less is treated like a missing one.
  const QString end = count && *count > 0 ? QString::number(*start + *count - 1) : QStringLiteral("末尾");
  return QStringLiteral("L") + QString::number(*start) + QStringLiteral("-") + end;
}

std::optional<FileToolDiffCounts> FileToolRendererUtils::diffCountsFrom(const QVariant& input) {
  const QVariant value = decoded(input);
  if (isMap(value)) {
    const std::optional<qint64> added =
        intField(value, keys({"additions", "added", "linesAdded", "lines_added", "insertions"}));
    const std::optional<qint64> removed =
        intField(value, keys({"deletions", "deleted", "linesDeleted", "lines_deleted", "removals"}));
    // One count is enough, and the other is then taken as 0. With neither, the nested objects are
    // searched before the text pattern is tried.
    if (added || removed) return FileToolDiffCounts{added.value_or(0), removed.value_or(0)};
    const QVariantMap map = _asMap(value);
    for (const char* container : {"data", "result", "metadata"}) {
      const QString name = QString::fromLatin1(container);
      if (!map.contains(name)) continue;
      if (std::optional<FileToolDiffCounts> counts = diffCountsFrom(map.value(name))) return counts;
    }
  }
  // Finds a summary such as "+12 -3" anywhere in the text, giving 12 added and 3 removed. The
  // added count has to come first.
  static const QRegularExpression kCounts(QStringLiteral(R"(\+(\d+)\s+-([0-9]+))"));
  const QString text = isJsonNull(value) ? QString() : _stringValue(value);
  const QRegularExpressionMatch match = kCounts.match(text);
  if (!match.hasMatch()) return std::nullopt;
  return FileToolDiffCounts{match.captured(1).toLongLong(), match.captured(2).toLongLong()};
}

std::optional<FileToolDiffCounts> FileToolRendererUtils::diffCountsFor(const ToolCallItem& call) {
  // Counts reported by the tool's output take precedence over those worked out from the input's
  // texts.
  if (std::optional<FileToolDiffCounts> counts = diffCountsFrom(DefaultToolRenderer::outputTextOf(call))) {
    return counts;
  }
  // Counted on trimmed views: the texts can be megabytes.
  const QStringList oldKeys =
      keys({"oldString", "old_string", "oldContent", "old_content", "previousContent", "previous_content"});
  // "content" and "text" are among the new names, so a call that only writes content is counted by
  // its added lines.
  const QStringList newKeys = keys({"newString", "new_string", "newContent", "new_content", "content", "text"});
  const QString oldText = untrimmedStringField(call.input, oldKeys);
  const QString newText = untrimmedStringField(call.input, newKeys);
  if (oldText.isEmpty() && newText.isEmpty()) return std::nullopt;
  // A text a history gave cut to its start is counted whole by the engine.
  return FileToolDiffCounts{wholeLinesOf(call, newKeys).value_or(trimmedLineCountOf(newText)),
                            wholeLinesOf(call, oldKeys).value_or(trimmedLineCountOf(oldText))};
}

QStringList FileToolRendererUtils::linesOf(const QString& text) { return splitLinesOf(text); }

// As many as linesOf gives, counted without making them: a Write's content can be megabytes.
int FileToolRendererUtils::countLines(QStringView text) { return static_cast<int>(lineCountOf(text)); }

QString FileToolRendererUtils::contentField(const QVariant& input) {
  const QVariant value = decoded(input);
  // A bare text is returned as it is, even when blank, so writeContentAsGiven tests the result
  // again.
  if (isText(value)) return value.toString();
  if (isList(value)) {
    for (const QVariant& element : value.toList()) {
      const QString content = contentField(element);
      if (!content.isEmpty()) return content;
    }
    return {};
  }
  if (!isMap(value)) return {};
  for (const char* key : {"content", "text", "newString", "new_string", "newContent", "new_content", "body", "data"}) {
    const QVariant found = valueForKey(value, QString::fromLatin1(key));
    if (isText(found)) {
      // Looked at, not trimmed: a copy of a file of tens of megabytes at every read of the call.
      QString text = found.toString();
      if (!blank(text)) return text;
    } else if (isList(found) || isMap(found)) {
      // Handles content given in parts: {"content": [{"text": "hi"}]} goes through the list into
      // its first element and gives "hi". Only the first part with content is returned; parts are
      // not joined.
      const QString content = contentField(found);
      if (!content.isEmpty()) return content;
    }
  }
  const QVariantMap map = _asMap(value);
  for (const char* container : {"arguments", "args", "input", "result"}) {
    const QString name = QString::fromLatin1(container);
    if (!map.contains(name)) continue;
    const QString content = contentField(map.value(name));
    if (!content.isEmpty()) return content;
  }
  return {};
}

namespace {

// The content a Write gives (its input's, else its output's), not trimmed.
QString writeContentAsGiven(const ToolCallItem& call) {
  const QVariant input = decoded(call.input);
  // An input that is plain text is not taken as file content; contentField would return it
  // unchanged.
  if (!isText(input)) {
    QString content = FileToolRendererUtils::contentField(input);
    if (!blank(content)) return content;
  }
  const QVariant output = decoded(DefaultToolRenderer::outputTextOf(call));
  // Likewise only a structured output can hold the content. Plain output text, such as a status
  // message, gives nothing.
  if (isMap(output) || isList(output)) return FileToolRendererUtils::contentField(output);
  return {};
}

}  // namespace

QString FileToolRendererUtils::writeContentFor(const ToolCallItem& call) {
  return trimmedEnd(writeContentAsGiven(call));
}

// Agrees with writeContentFor because both start from writeContentAsGiven, and cutting trailing
// space empties exactly the blank texts.
bool FileToolRendererUtils::hasWriteContent(const ToolCallItem& call) { return !blank(writeContentAsGiven(call)); }

}  // namespace dorvane
