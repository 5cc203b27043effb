/*
 * Produces titles and panels for runtime calls, driven by a metadata marker at the start of the
 * answer. resultText first unwraps the answer, then parseContentMetadata reads the marker for
 * titleFor and withoutMarker strips it for buildOutput; both depend on the same pattern. Failure
 * decides what is visible: buildInput and shouldShowOutput hold back a successful run's details.
 */
#include "timeline/tools/node_repl_tool_renderer.h"

#include <QByteArray>
#include <QRegularExpression>

#include "engine_client/lenient_json.h"
#include "timeline/tools/tool_value_reading.h"

namespace dorvane {
namespace {

using namespace tool_values;

const QRegularExpression& markerPattern() {
  // Anchored at the start, so a marker further in is ordinary text. The character class leaves out
  // "=", and the closing \s* takes the line break too, so withoutMarker leaves none behind.
  static const QRegularExpression kMarker(
      QStringLiteral("^\\x{FEFF}?\\s*\\[\\[zandrel-ui-meta:([A-Za-z0-9_-]+)\\]\\]\\s*"));
  return kMarker;
}

QString metadataText(const QVariantMap& metadata, const char* key) {
  return textForm(metadata.value(QString::fromLatin1(key)));
}

QString inputDisplayTitle(const QVariant& input) {
  QVariant value = input;
  // Text is parsed as JSON, at the top and again in nested containers, so a string holding
  // {"displayTitle": "A"} under "args" still gives "A".
  if (isText(value)) {
    std::optional<QVariant> parsed = parseJson(value.toString());
    if (!parsed) return {};
    value = *parsed;
  }
  if (!isMap(value)) return {};
  const QVariantMap map = _asMap(value);
  for (const char* key : {"displayTitle", "display_title"}) {
    const QString title = textForm(map.value(QString::fromLatin1(key)));
    if (!title.isEmpty()) return title;
  }
  for (const char* container : {"arguments", "args", "input"}) {
    const QString name = QString::fromLatin1(container);
    if (!map.contains(name)) continue;
    const QString title = inputDisplayTitle(map.value(name));
    if (!title.isEmpty()) return title;
  }
  return {};
}

}  // namespace

// Joins the non-empty texts of the content list with line breaks; when the shape does not fit, or
// no text is found, the output comes back untouched.
QString NodeReplToolRenderer::resultText(const ToolCallItem& call) {
  const QString output = outputTextOf(call);
  const std::optional<QVariant> parsed = parseJson(output);
  if (!parsed || !isMap(*parsed)) return output;
  const QVariant content = _asMap(*parsed).value(QStringLiteral("content"));
  if (!isList(content)) return output;
  QStringList texts;
  for (const QVariant& element : content.toList()) {
    const QVariant text = _asMap(element).value(QStringLiteral("text"));
    if (isText(text) && !text.toString().isEmpty()) texts << text.toString();
  }
  return texts.isEmpty() ? output : texts.join(u'\n');
}

QVariantMap NodeReplToolRenderer::parseContentMetadata(const QString& resultText) {
  const QRegularExpressionMatch match = markerPattern().match(resultText);
  if (!match.hasMatch()) return {};
  // Base64 works in groups of four and the marker carries no padding: 11 captured characters get
  // one "=", 10 get two.
  QByteArray payload = match.captured(1).toLatin1();
  while (payload.size() % 4 != 0) payload.append('=');
  // Without the abort option Qt skips illegal characters and decodes the rest; with it, bad input
  // gives a false result.
  const QByteArray::FromBase64Result bytes =
      QByteArray::fromBase64Encoding(payload, QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
  if (!bytes) return {};
  const std::optional<QVariant> parsed = parseJson(QString::fromUtf8(*bytes));
  if (!parsed || !isMap(*parsed)) return {};
  return _asMap(*parsed);
}

QString NodeReplToolRenderer::withoutMarker(const QString& resultText) {
  QString text = resultText;
  const QRegularExpressionMatch match = markerPattern().match(text);
  if (match.hasMatch()) text.remove(0, match.capturedLength(0));
  return text;
}

QString NodeReplToolRenderer::titleFor(const ToolCallItem& call) const {
  const QVariantMap metadata = parseContentMetadata(resultText(call));
  QString displayTitle = metadataText(metadata, "title");
  // A title from the marker or the input wins even for a failed call; the failure texts come
  // after, and a successful call with nothing to report keeps title().
  if (displayTitle.isEmpty()) displayTitle = inputDisplayTitle(call.input);
  if (!displayTitle.isEmpty()) return displayTitle;
  if (call.failed()) {
    return metadataText(metadata, "surface") == QStringLiteral("browser") ? QStringLiteral("浏览器操作失败")
                                                                         : QStringLiteral("JavaScript 运行失败");
  }
  const QString action = metadataText(metadata, "action");
  // Either action counts as an artifact even when the metadata has no "artifact" entry.
  const bool artifact = !metadataText(metadata, "artifact").isEmpty() || action == QStringLiteral("screenshot") ||
                        action == QStringLiteral("save_download");
  if (!artifact) return title();
  if (action == QStringLiteral("screenshot")) return QStringLiteral("截取页面截图");
  if (action == QStringLiteral("save_download")) return QStringLiteral("保存下载文件");
  return QStringLiteral("生成运行时结果");
}

ToolPanel NodeReplToolRenderer::buildInput(const ToolCallItem& call) const {
  if (!call.failed()) return {};
  return defaultInputPanel(call);
}

ToolPanel NodeReplToolRenderer::buildOutput(const ToolCallItem& call) const {
  const QString text = withoutMarker(resultText(call));
  if (text.trimmed().isEmpty()) return {};
  return ToolCodePanel{text, ToolCodePanel::kOutputLineBudget};
}

bool NodeReplToolRenderer::shouldShowOutput(const ToolCallItem& call) const {
  return call.failed() && !outputTextOf(call).trimmed().isEmpty();
}

}  // namespace dorvane
