/*
 * Carries dialog data between QML maps and structs and works out the texts to show. QML calls
 * SkillDetailContent::of(), which reads the map, fills gaps from the parsed markdown and returns a
 * new map. Nothing is stored between calls.
 */
#include "skills/centre/skill_detail_dialog_data.h"

#include "skills/centre/skill_markdown_display.h"

namespace dorvane {
namespace {

// The given text comes back trimmed, the parsed one unchanged.
QString firstNonEmpty(const QString& given, const QString& parsed) {
  const QString trimmed = given.trimmed();
  return trimmed.isEmpty() ? parsed : trimmed;
}

}  // namespace

QVariantMap SkillDetailDialogData::toVariant() const {
  return {{QStringLiteral("key"), key},           {QStringLiteral("name"), name},
          {QStringLiteral("description"), description}, {QStringLiteral("markdown"), markdown},
          {QStringLiteral("source"), source},     {QStringLiteral("version"), version}};
}

SkillDetailDialogData SkillDetailDialogData::fromVariant(const QVariantMap& map) {
  const auto text = [&map](const char* key) { return map.value(QLatin1String(key)).toString(); };
  // The values are assigned by position, so their order must follow the struct's fields. All are
  // QString, and a swap would still compile.
  return {text("key"), text("name"), text("description"), text("markdown"), text("source"), text("version")};
}

SkillDetailDialogContent skillDetailDialogContent(const SkillDetailDialogData& data) {
  const ParsedSkillMarkdown parsed = parseSkillMarkdownForDisplay(data.markdown);
  SkillDetailDialogContent content;
  QString title = firstNonEmpty(data.name, parsed.name);
  // The last resort, used as given.
  if (title.isEmpty()) title = data.key;
  content.heading = title + QStringLiteral(" Skill");
  content.description = firstNonEmpty(data.description, parsed.description);
  content.source = firstNonEmpty(data.source, parsed.source);
  content.version = firstNonEmpty(data.version, parsed.version);
  // Trimming only decides whether there is a body; the text shown keeps its own spacing.
  content.body = parsed.body.trimmed().isEmpty() ? QStringLiteral("暂无技能详情。") : parsed.body;
  return content;
}

QVariantMap SkillDetailContent::of(const QVariantMap& data) {
  const SkillDetailDialogContent content = skillDetailDialogContent(SkillDetailDialogData::fromVariant(data));
  return {{QStringLiteral("heading"), content.heading},
          {QStringLiteral("description"), content.description},
          {QStringLiteral("source"), content.source},
          {QStringLiteral("version"), content.version},
          {QStringLiteral("body"), content.body}};
}

}  // namespace dorvane
