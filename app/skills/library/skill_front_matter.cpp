/*
 * Cuts a SKILL.md text into lines, looks for the two fences among them and joins the lines on each
 * side of the closing one with LF again, so CRLF input comes out with LF.
 */
#include "skills/library/skill_front_matter.h"

namespace dorvane {

QString withoutByteOrderMark(const QString& text) {
  return text.startsWith(QChar(0xFEFF)) ? text.mid(1) : text;
}

QStringList skillMarkdownLines(const QString& text) {
  QStringList lines = text.split(QLatin1Char('\n'));
  for (QString& line : lines) {
    if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
  }
  return lines;
}

std::optional<SkillFrontMatter> splitSkillFrontMatter(const QString& text) {
  const QStringList lines = skillMarkdownLines(withoutByteOrderMark(text));
  const QLatin1String fence("---");
  if (lines.isEmpty() || lines.first().trimmed() != fence) return std::nullopt;
  for (qsizetype closing = 1; closing < lines.size(); ++closing) {
    if (lines[closing].trimmed() != fence) continue;
    QString body = lines.mid(closing + 1).join(QLatin1Char('\n'));
    qsizetype start = 0;
    while (start < body.size() && body.at(start).isSpace()) ++start;
    return SkillFrontMatter{lines.mid(1, closing - 1).join(QLatin1Char('\n')), body.mid(start)};
  }
  return std::nullopt;
}

}  // namespace dorvane
