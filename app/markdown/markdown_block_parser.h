#pragma once

// Markdown text → blocks (markdown_block.h). Parsing is cheap and total: a text that grows while a reply streams
// is parsed again as a whole, and MarkdownBlocksModel keeps the blocks that stayed equal.
#include <vector>

#include <QString>

#include "markdown/markdown_block.h"

namespace dorvane {

struct MarkdownBlockOptions {
  // Draw the search marks (U+E000 … U+E001 the active one, U+E002 … U+E003 the others); without it the mark
  // characters are left in the text.
  bool searchMarks = false;
  QString linkColor = QStringLiteral("#2e6db4");  // as QColor::name() writes it
  QString monospaceFamily = QStringLiteral("DejaVu Sans Mono");
};

std::vector<MarkdownBlock> parseMarkdownBlocks(const QString& markdown, const MarkdownBlockOptions& options = {});

// Where the active search mark is among `blocks`.
ActiveMarkPosition findActiveMark(const std::vector<MarkdownBlock>& blocks);

// Whether the text's last fenced code block is still open (its closing fence has not arrived).
bool endsInOpenFence(const QString& markdown);

}  // namespace dorvane
