#pragma once

#include <QString>

namespace dorvane {

// What a selection across a rendered markdown text reads: the text of each heading, paragraph, list and task item
// as its text item shows it, joined by "\n". Code blocks (copied by their own button), tables, rules and formulas
// on their own line are not selectable text. MarkdownView.selectableItems() gives where each text item starts.
QString markdownShownText(const QString& markdown);

}  // namespace dorvane
