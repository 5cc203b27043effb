/*
 * Splits a SKILL.md text into front matter and body, then fills the display fields from the YAML;
 * the body is set before the YAML is read, so it survives a broken mapping.
 */
#include "skills/centre/skill_markdown_display.h"

#include "skills/library/skill_front_matter.h"
#include "skills/library/yaml_scalars.h"

namespace dorvane {

ParsedSkillMarkdown parseSkillMarkdownForDisplay(const QString& text) {
  ParsedSkillMarkdown parsed;
  const std::optional<SkillFrontMatter> frontMatter = splitSkillFrontMatter(text);
  if (!frontMatter) {
    parsed.body = withoutByteOrderMark(text).trimmed();
    return parsed;
  }
  parsed.body = frontMatter->body;
  const std::optional<QHash<QString, YamlValue>> mapping = readYamlTopLevelMapping(frontMatter->yaml);
  if (!mapping) return parsed;
  // A missing key yields a default value with empty text, so the description fallback below treats
  // it like a blank one.
  const auto field = [&mapping](const char* key) {
    return mapping->value(QString::fromLatin1(key)).text.trimmed();
  };
  parsed.name = field("name");
  parsed.description = field("description_zh");
  if (parsed.description.isEmpty()) parsed.description = field("description");
  parsed.source = field("source");
  parsed.version = field("version");
  return parsed;
}

}  // namespace dorvane
