/*
 * Reads an edit call into an EditToolData and shows it twice: as header segments with line counts,
 * and as a diff. Both views build their lines with EditLineParser from the same two texts. The
 * header then prefers the engine's line counts where it has them, so its numbers can exceed the
 * lines in the panel.
 */
#include "timeline/tools/edit_tool_renderer.h"

#include "engine_client/lenient_json.h"
#include "timeline/tools/edit_line_parser.h"
#include "timeline/tools/file_tool_renderer_utils.h"
#include "timeline/tools/tool_value_reading.h"

namespace dorvane {
namespace {

QString withoutTrailingSpace(QString text) {
  while (!text.isEmpty() && text.back().isSpace()) text.chop(1);
  return text;
}

// Names are tried in the order given. A blank text reads as empty, so an edit that deletes text
// leaves newText empty and its diff has removed lines only.
QString editText(const QVariant& input, std::initializer_list<const char*> names) {
  QStringList keys;
  for (const char* name : names) keys << QString::fromLatin1(name);
  return withoutTrailingSpace(FileToolRendererUtils::stringField(input, keys));
}

// Tells a stated false from no statement at all, which replaceAllFlag depends on. A value that is
// neither a boolean nor the text "true" or "false" is passed over, and the other spelling is
// tried.
std::optional<bool> explicitFlag(const QVariant& value) {
  for (const char* key : {"replace_all", "replaceAll"}) {
    const QVariant found = tool_values::valueForKey(value, QString::fromLatin1(key));
    if (jsonKind(found) == JsonKind::boolean) return found.toBool();
    if (tool_values::isText(found)) {
      const QString text = found.toString().trimmed().toLower();
      if (text == QStringLiteral("true")) return true;
      if (text == QStringLiteral("false")) return false;
    }
  }
  return std::nullopt;
}

// Shared by buildOutput and shouldShowOutput so that the two agree on whether there is a diff.
QList<DiffLine> diffLinesOf(const ToolCallItem& call) {
  const EditToolData data = EditToolData::from(call);
  return EditLineParser::parseReplacement(data.oldText, data.newText);
}

}  // namespace

bool EditToolRenderer::replaceAllFlag(const QVariant& input) {
  const QVariant value = tool_values::decoded(input);
  if (!tool_values::isMap(value)) return false;
  // A flag stated at this level settles the matter, even when false: {"replace_all": false,
  // "input": {"replace_all": true}} gives false.
  if (std::optional<bool> flag = explicitFlag(value)) return *flag;
  const QVariantMap map = _asMap(value);
  for (const char* container : {"arguments", "args", "input", "data"}) {
    const QString name = QString::fromLatin1(container);
    // Among the containers only a true ends the search; a false in one does not stop a later one
    // from giving true.
    if (map.contains(name) && replaceAllFlag(map.value(name))) return true;
  }
  return false;
}

EditToolData EditToolData::from(const ToolCallItem& call) {
  // The values are matched to the fields by position. The two texts have the same type, so
  // swapping them would still compile and turn the diff around.
  return {FileToolRendererUtils::pathFor(call),
          editText(call.input, {"old_string", "oldString", "old", "old_content", "oldContent"}),
          editText(call.input, {"new_string", "newString", "new", "new_content", "newContent"}),
          EditToolRenderer::replaceAllFlag(call.input)};
}

ToolHeaderTitle EditToolRenderer::buildHeaderTitle(const ToolCallItem& call) const {
  const EditToolData data = EditToolData::from(call);
  ToolHeaderTitle header =
      ToolHeaderTitle::segmented(actionFor(call, QStringLiteral("已编辑"), QStringLiteral("编辑失败")));
  if (!data.path.isEmpty()) header.append(data.path, ToolTitleSegment::Style::path);
  FileToolDiffCounts counts = EditLineParser::totals(EditLineParser::parseReplacement(data.oldText, data.newText));
  // A text a history gave cut to its start is counted whole by the engine.
  counts.added = wholeLinesOf(call, {QStringLiteral("new_string"), QStringLiteral("newString"), QStringLiteral("new"),
                                     QStringLiteral("new_content"), QStringLiteral("newContent")})
                     .value_or(counts.added);
  counts.removed = wholeLinesOf(call, {QStringLiteral("old_string"), QStringLiteral("oldString"), QStringLiteral("old"),
                                       QStringLiteral("old_content"), QStringLiteral("oldContent")})
                       .value_or(counts.removed);
  header.appendCounts(counts.added, counts.removed);
  if (data.replaceAll) header.append(QStringLiteral("全部匹配"), ToolTitleSegment::Style::secondary);
  return header;
}

ToolPanel EditToolRenderer::buildOutput(const ToolCallItem& call) const {
  QList<DiffLine> lines = diffLinesOf(call);
  if (lines.isEmpty()) return {};
  return DiffPreviewPanel{std::move(lines)};
}

bool EditToolRenderer::shouldShowOutput(const ToolCallItem& call) const { return !diffLinesOf(call).isEmpty(); }

}  // namespace dorvane
