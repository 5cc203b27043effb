/*
 * Finds the one name to show for a call that loads something, working from the most to the least
 * specific source. titleFor asks nameFromInput first, turns to nameFromToolName when that is
 * empty, and ends at title(). Both helpers report failure as an empty string, which is what lets
 * titleFor chain them. The two constructors supply just the word and the ordered key list.
 */
#include "timeline/tools/named_tool_renderer.h"

#include "engine_client/lenient_json.h"
#include "timeline/tools/tool_value_reading.h"

namespace dorvane {

SkillToolRenderer::SkillToolRenderer()
    : NamedToolRenderer(QStringLiteral("skill"),
                        {QStringLiteral("skill"), QStringLiteral("skillName"), QStringLiteral("skill_name"),
                         QStringLiteral("skillId"), QStringLiteral("skill_id"), QStringLiteral("name"),
                         QStringLiteral("slug")}) {}

AppToolRenderer::AppToolRenderer()
    : NamedToolRenderer(QStringLiteral("app"),
                        {QStringLiteral("app"), QStringLiteral("appName"), QStringLiteral("app_name"),
                         QStringLiteral("appId"), QStringLiteral("app_id"), QStringLiteral("toolName"),
                         QStringLiteral("tool_name"), QStringLiteral("name"), QStringLiteral("slug")}) {}

// Keys are exact here: a skill's name is looked up as the model spelled the schema.
QString NamedToolRenderer::nameFromInput(const QVariant& input) const {
  const QVariant value = tool_values::decoded(input);
  if (tool_values::isText(value)) return value.toString().trimmed();
  if (!tool_values::isMap(value)) return {};
  const QVariantMap map = _asMap(value);
  // List order is precedence: with both "skill" and "name" filled in, "skill" wins; a missing or
  // empty value moves on to the next key.
  for (const QString& key : inputKeys_) {
    const QString name = tool_values::textForm(map.value(key));
    if (!name.isEmpty()) return name;
  }
  // Direct keys have had their turn, so {"args": {"slug": "x"}} recurses and gives "x".
  for (const char* container : {"arguments", "args", "input"}) {
    const QString name = QString::fromLatin1(container);
    if (!map.contains(name)) continue;
    const QString found = nameFromInput(map.value(name));
    if (!found.isEmpty()) return found;
  }
  return {};
}

QString NamedToolRenderer::nameFromToolName(const QString& toolName) const {
  const QString name = toolName.trimmed();
  if (name.isEmpty() || name.compare(title(), Qt::CaseInsensitive) == 0) return {};
  // Separators are tried in this order, not by position: "a:b/c" gives "b/c". A name ending in its
  // separator, such as "a:", comes back whole.
  for (const QChar separator : {u':', u'/', u'.'}) {
    const qsizetype at = name.lastIndexOf(separator);
    if (at < 0) continue;
    const QString last = name.mid(at + 1).trimmed();
    if (!last.isEmpty()) return last;
  }
  return name;
}

QString NamedToolRenderer::titleFor(const ToolCallItem& call) const {
  QString name = nameFromInput(call.input);
  if (name.isEmpty()) name = nameFromToolName(call.toolName);
  return name.isEmpty() ? title() : name;
}

}  // namespace dorvane
