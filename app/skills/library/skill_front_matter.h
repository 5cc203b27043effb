#pragma once

// How a SKILL.md text splits into its YAML front matter and its markdown body. Shared by every reader of skill
// markdown (the library's and the skill pages'), which then read the two parts each in their own way.
#include <optional>

#include <QString>
#include <QStringList>

namespace dorvane {

struct SkillFrontMatter {
  QString yaml;  // the lines between the two "---" lines, joined with LF
  QString body;  // the lines after the closing line, joined with LF, leading white space removed
};

// The text without one leading byte-order mark (U+FEFF).
QString withoutByteOrderMark(const QString& text);

// The text's lines, split at LF and at CRLF (a lone CR stays in its line).
QStringList skillMarkdownLines(const QString& text);

// The front matter when the first line, trimmed, is "---" and a later line, trimmed, is "---" (the first such
// line closes it); nothing otherwise. A leading byte-order mark is ignored.
std::optional<SkillFrontMatter> splitSkillFrontMatter(const QString& text);

}  // namespace dorvane
