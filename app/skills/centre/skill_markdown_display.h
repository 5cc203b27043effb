#pragma once

// The skill centre's own reading of a SKILL.md text for display (the detail view, the store preview and the
// skill detail dialog). Unlike the library's reader it takes no name from a heading and ignores `builtin`.
#include <QString>

namespace dorvane {

struct ParsedSkillMarkdown {
  QString name;
  QString description;  // description_zh when it is not blank, else description
  QString source;
  QString version;
  QString body;
};

// A leading byte-order mark is dropped. With front matter ("---" lines, trimmed) the fields come from its YAML
// mapping (text forms, trimmed; nothing for a missing key, a YAML that is no mapping or does not parse) and the
// body is what follows the closing line, leading white space removed; otherwise the body is the whole text
// trimmed. Never fails.
ParsedSkillMarkdown parseSkillMarkdownForDisplay(const QString& text);

}  // namespace dorvane
