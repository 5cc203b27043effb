#pragma once

#include <QString>

namespace dorvane {

// The text a markdown answer shows, without its markup: list items without bullets, headings without marks, links
// as their text, table cells followed by a tab, images as their description, at most one empty line in a row.
// Used where the plain text of an answer is copied.
QString markdownToPlainText(const QString& markdown);

}  // namespace dorvane
