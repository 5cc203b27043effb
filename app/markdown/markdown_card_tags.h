#pragma once

// The two inline tags of result-card texts, read on top of markdown: "<mark>…</mark>" highlights a passage and
// "<code name="value" …>…</code>" cites a legal provision (drawn as a chip the popover of the cards hangs on).
// Outside code blocks, code spans, links and pictures, each tag the text holds is cut out of the text and replaced
// by one placeholder character of the supplementary private use area, which md4c reads as an ordinary letter; the
// block builder draws the element in its place.
#include <QList>
#include <QMap>
#include <QString>
#include <QStringView>

namespace dorvane {

struct MarkdownTagElement {
  // Mark and Code anywhere; the emphasis tags only inside a highlight (html "b", "strong", "em", "i", "del").
  enum class Kind { Mark, Code, Bold, Italic, Strike };
  Kind kind = Kind::Mark;
  QString text;                       // the raw text between the tags
  QMap<QString, QString> attributes;  // Code: names lower-cased, values as written (without quotes)
  bool operator==(const MarkdownTagElement&) const = default;
};

struct MarkdownTaggedText {
  QString markdown;  // the text with every tag element replaced by its placeholder
  QList<MarkdownTagElement> elements;
};

// The attributes of a tag's attribute text: name [spaces] = [spaces] value, the value double-quoted,
// single-quoted or bare; later names overwrite earlier ones; names without a value are skipped.
QMap<QString, QString> scanMarkdownTagAttributes(QStringView attributeText);

// Cuts the tag elements out of `markdown`. `emphasisTags`: also the html emphasis tags (a highlight's own text).
MarkdownTaggedText cutMarkdownTagElements(const QString& markdown, bool emphasisTags = false);

// The element index of the placeholder at `text[at]` (a surrogate pair), or -1.
int markdownTagPlaceholderAt(QStringView text, qsizetype at, qsizetype elementCount);

// The link a code element's chip carries: "dorvane-code:<ordinal>" and its attributes as a query, so that a text
// item's hovered link says which chip of the text it is and what it cites.
QString markdownCodeElementLink(int ordinal, const QMap<QString, QString>& attributes);
bool isMarkdownCodeElementLink(const QString& link);
// The attributes a chip's link carries; empty for any other link.
QMap<QString, QString> markdownCodeElementAttributes(const QString& link);

}  // namespace dorvane
