/*
 * Finds the keywords of a tool search in the call's input and puts them after the title in a grey
 * header line. Without keywords the title stands alone.
 */
#include "timeline/tools/tool_search_tool_renderer.h"

#include "engine_client/lenient_json.h"
#include "timeline/tools/tool_value_reading.h"

namespace dorvane {

QStringList ToolSearchToolRenderer::keywordsFor(const QVariant& input) {
  const QVariant value = tool_values::decoded(input);
  if (!tool_values::isMap(value)) return {};
  const QVariant queries = tool_values::valueForKey(value, QStringLiteral("queries"));
  QStringList keywords;
  if (tool_values::isText(queries)) {
    if (!queries.toString().trimmed().isEmpty()) keywords << queries.toString().trimmed();
  } else if (tool_values::isList(queries)) {
    // An element that is not text still counts, through its text form; empty forms are dropped
    // afterwards.
    for (const QVariant& element : queries.toList()) keywords << tool_values::textForm(element);
    keywords.removeAll(QString());
  }
  if (!keywords.isEmpty()) return keywords;
  const QVariantMap map = _asMap(value);
  // Reached only when the top level gave nothing. The first container with keywords wins, and
  // recursion handles nesting: {"args": {"input": {"queries": "a"}}} gives "a".
  for (const char* container : {"arguments", "args", "input"}) {
    const QString name = QString::fromLatin1(container);
    if (!map.contains(name)) continue;
    keywords = keywordsFor(map.value(name));
    if (!keywords.isEmpty()) return keywords;
  }
  return {};
}

ToolHeaderTitle ToolSearchToolRenderer::buildHeaderTitle(const ToolCallItem& call) const {
  const QStringList keywords = keywordsFor(call.input);
  if (keywords.isEmpty()) return ToolHeaderTitle::greyLine(title());
  return ToolHeaderTitle::greyLine(title() + QStringLiteral("  ") + keywords.join(QStringLiteral(", ")));
}

}  // namespace dorvane
