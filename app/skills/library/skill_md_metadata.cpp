// parseSkillMdContent: the library's reading of a SKILL.md (declared in skill_records.h).
#include <QRegularExpression>

#include "skills/library/skill_front_matter.h"
#include "skills/library/skill_records.h"
#include "skills/library/yaml_scalars.h"

namespace dorvane {

namespace {

// Counted in UTF-16 units and tested only after a whole line was added, so it says when to stop
// collecting and does not cap the result: the last line is never cut.
constexpr qsizetype kFallbackDescriptionLength = 200;

// Name and description from the markdown itself: the first level-one heading, and the text lines after it.
SkillMdMetadata skillMetadataFromBody(const QString& text) {
  // Matched against one line at a time, so ^ and $ mean that line. At least one character must
  // follow the white space: for "#  " the \s+ gives one blank back to the capture, and the name is
  // empty after trimming, while "# " does not match at all.
  static const QRegularExpression heading(QStringLiteral("^#\\s+(.+)$"),
                                          QRegularExpression::UseUnicodePropertiesOption);
  const QStringList lines = skillMarkdownLines(text);
  SkillMdMetadata metadata;
  metadata.name = QStringLiteral("未命名技能");
  for (qsizetype i = 0; i < lines.size(); ++i) {
    // The line is not trimmed first, so an indented "# Title" is no heading.
    const QRegularExpressionMatch match = heading.match(lines[i]);
    if (!match.hasMatch()) continue;
    metadata.name = match.captured(1).trimmed();
    QString description;
    for (qsizetype j = i + 1; j < lines.size(); ++j) {
      const QString line = lines[j].trimmed();
      // Lines starting with # are passed over, not taken as an end: text from later sections still
      // flows into the description.
      if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
      description += line + QLatin1Char('\n');
      if (description.size() > kFallbackDescriptionLength) break;
    }
    metadata.description = description.trimmed();
    break;
  }
  return metadata;
}

QString skillMdText(const QHash<QString, YamlValue>& values, const QString& key) {
  return values.value(key).text.trimmed();
}

// True only for a YAML boolean true or the text "true" in any letter case. Other texts, such as
// "yes" or "1", are false.
bool skillMdFlag(const QHash<QString, YamlValue>& values, const QString& key) {
  const YamlValue value = values.value(key);
  switch (value.kind) {
    case YamlValue::Kind::null:
      return false;
    case YamlValue::Kind::flag:
      return value.flag;
    case YamlValue::Kind::text:
      break;
  }
  return value.text.trimmed().toLower() == QLatin1String("true");
}

}  // namespace

SkillMdMetadata parseSkillMdContent(const QString& text) {
  const std::optional<SkillFrontMatter> parts = splitSkillFrontMatter(text);
  // The mark has to go here as well, or it would stand before the # and hide a heading on the
  // first line.
  if (!parts) return skillMetadataFromBody(withoutByteOrderMark(text));
  const std::optional<QHash<QString, YamlValue>> values = readYamlTopLevelMapping(parts->yaml);
  // Falls back to the body, not the whole text, so that lines of the unreadable front matter
  // cannot end up in the description.
  if (!values) return skillMetadataFromBody(parts->body);
  SkillMdMetadata metadata;
  metadata.name = skillMdText(*values, QStringLiteral("name"));
  metadata.description = skillMdText(*values, QStringLiteral("description"));
  metadata.descriptionZh = skillMdText(*values, QStringLiteral("description_zh"));
  metadata.source = skillMdText(*values, QStringLiteral("source"));
  metadata.version = skillMdText(*values, QStringLiteral("version"));
  metadata.iconSmall = skillMdText(*values, QStringLiteral("icon_small"));
  metadata.iconLarge = skillMdText(*values, QStringLiteral("icon_large"));
  metadata.builtin = skillMdFlag(*values, QStringLiteral("builtin"));
  if (metadata.name.isEmpty()) {
    // Front matter with none of the keys read here is treated as if it were absent, and name and
    // description both come from the body. If one value is set, only the name is borrowed and an
    // empty description stays empty.
    const bool othersEmpty = metadata.description.isEmpty() && metadata.descriptionZh.isEmpty() &&
                             metadata.source.isEmpty() && metadata.version.isEmpty() &&
                             metadata.iconSmall.isEmpty() && metadata.iconLarge.isEmpty() && !metadata.builtin;
    if (othersEmpty) return skillMetadataFromBody(parts->body);
    metadata.name = skillMetadataFromBody(parts->body).name;
  }
  return metadata;
}

}  // namespace dorvane
