/*
 * Holds a tool call's header as styled segments and renders them in two parallel ways, plainText
 * as bare text and styledText as markup. A factory starts the title with one segment, and append
 * and appendCounts add more in display order. toVariant then packs both renderings and the kind's
 * name into a map.
 */
#include "timeline/tools/tool_header_title.h"

#include "timeline/tools/tool_view_colors.h"

namespace dorvane {
namespace {

QString separatorBefore(const ToolTitleSegment& segment) {
  // One space keeps the removed count beside the added one: "a", +3 and -1 give "a  +3 -1".
  return segment.style == ToolTitleSegment::Style::removed ? QStringLiteral(" ") : QStringLiteral("  ");
}

QString colorOf(ToolTitleSegment::Style style) {
  switch (style) {
    case ToolTitleSegment::Style::path: return QString::fromLatin1(toolcolors::kLinkBlue);
    case ToolTitleSegment::Style::added: return QString::fromLatin1(toolcolors::kAddedGreen);
    case ToolTitleSegment::Style::removed: return QString::fromLatin1(toolcolors::kErrorRed);
    case ToolTitleSegment::Style::secondary: return QString::fromLatin1(toolcolors::kSecondaryGrey);
    // The action has no colour of its own: the empty result makes styledText leave out the font
    // tag.
    case ToolTitleSegment::Style::action: break;
  }
  return {};
}

QString toolKindName(ToolHeaderTitle::Kind kind) {
  switch (kind) {
    case ToolHeaderTitle::Kind::plain: return QStringLiteral("plain");
    case ToolHeaderTitle::Kind::greyLine: return QStringLiteral("greyLine");
    case ToolHeaderTitle::Kind::segmented: return QStringLiteral("segmented");
  }
  return {};
}

}  // namespace

ToolHeaderTitle ToolHeaderTitle::plain(const QString& text) { return {Kind::plain, {{text}}}; }
ToolHeaderTitle ToolHeaderTitle::greyLine(const QString& text) { return {Kind::greyLine, {{text}}}; }
ToolHeaderTitle ToolHeaderTitle::segmented(const QString& action) { return {Kind::segmented, {{action}}}; }

void ToolHeaderTitle::append(const QString& text, ToolTitleSegment::Style style) { segments.append({text, style}); }

void ToolHeaderTitle::appendCounts(qint64 added, qint64 removed) {
  // Added must come first, since a removed segment gets the narrow gap to whatever precedes it.
  append(QStringLiteral("+") + QString::number(added), ToolTitleSegment::Style::added);
  append(QStringLiteral("-") + QString::number(removed), ToolTitleSegment::Style::removed);
}

QString ToolHeaderTitle::plainText() const {
  QString text;
  for (qsizetype i = 0; i < segments.size(); ++i) {
    if (i > 0) text += separatorBefore(segments[i]);
    text += segments[i].text;
  }
  return text;
}

QString ToolHeaderTitle::styledText() const {
  QString text;
  for (qsizetype i = 0; i < segments.size(); ++i) {
    // The gaps below must match separatorBefore, or the two renderings drift apart.
    const ToolTitleSegment& segment = segments[i];
    // Non-breaking spaces: styled text would fold the double spaces between parts into one.
    if (i > 0) text += segment.style == ToolTitleSegment::Style::removed ? QStringLiteral("&nbsp;")
                                                                        : QStringLiteral("&nbsp;&nbsp;");
    // Escape first: the other way round, the "&" of "&nbsp;" would itself be escaped and show as
    // text.
    const QString escaped = segment.text.toHtmlEscaped().replace(u' ', QStringLiteral("&nbsp;"));
    const QString color = colorOf(segment.style);
    // The two-argument arg() fills both places in one pass, so a "%1" inside the text stays as it
    // is.
    text += color.isEmpty() ? escaped : QStringLiteral("<font color=\"%1\">%2</font>").arg(color, escaped);
  }
  return text;
}

QVariantMap ToolHeaderTitle::toVariant() const {
  return {{QStringLiteral("kind"), toolKindName(kind)},
          {QStringLiteral("text"), plainText()},
          {QStringLiteral("styledText"), styledText()}};
}

}  // namespace dorvane
