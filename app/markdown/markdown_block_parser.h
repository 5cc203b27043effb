#pragma once

// Markdown text → blocks (markdown_block.h). Parsing is total; a text that grows while a reply streams is read
// by MarkdownIncrementalParser, which parses only what follows its last closed block.
#include <vector>

#include <QHash>
#include <QSize>
#include <QString>

#include "markdown/markdown_block.h"

namespace dorvane {

// A web picture the user asked for that has arrived: the address the rich text draws it from and its size there.
struct MarkdownShownPicture {
  QString source;
  QSize size;
  bool operator==(const MarkdownShownPicture&) const = default;
};

struct MarkdownBlockOptions {
  // Draw the search marks (U+E000 … U+E001 the active one, U+E002 … U+E003 the others); without it the mark
  // characters are left in the text.
  bool searchMarks = false;
  QString linkColor = QStringLiteral("#2e6db4");  // as QColor::name() writes it
  QString monospaceFamily = QStringLiteral("DejaVu Sans Mono");
  // Web pictures (http, https) the user asked to load that have arrived, by address (MarkdownWebPictures). Any
  // other stands as a placeholder link (markdownImagePlaceholderAddress) until then: a reply must not make the
  // application fetch an address by itself.
  QHash<QString, MarkdownShownPicture> loadedImages{};
  // Result-card texts: "<mark>…</mark>" highlights and "<code …>…</code>" elements (markdown_card_tags.h) outside
  // code, and every single-line code element or code span drawn as a chip (InlineContent::chips).
  bool cardTags = false;
  // The text size of inline code in pixels; 0: the size of the text around it.
  double inlineCodePixelSize = 0;

  bool operator==(const MarkdownBlockOptions&) const = default;
};

// The link a web picture's placeholder opens: "dorvane-image:" and the picture's address, percent-encoded.
QString markdownImagePlaceholderLink(const QString& address);
// The picture's address of such a link; empty for any other link.
QString markdownImagePlaceholderAddress(const QString& link);

// Where a text run that must be cut before `limit` (a position in `text`, after `from`) is best cut: after the
// last end of a sentence within a quarter piece before the limit, so that the next piece's new line reads as the
// paragraph going on; else after the last space or at the last boundary next to a CJK character within a line's
// length before the limit, so that it ends where a line may end; at the limit itself when there is none (a
// surrogate pair is never split). The answer lies between `from` and `limit`, above `from` unless a pair starts there.
qsizetype markdownPieceCut(const QString& text, qsizetype from, qsizetype limit);

// The space above `block` in logical pixels when `previous` is the block before it.
int markdownSpacingBefore(const MarkdownBlock& previous, const MarkdownBlock& block);

MarkdownBlockList parseMarkdownBlocks(const QString& markdown, const MarkdownBlockOptions& options = {});

// Where the active search mark is among `blocks`.
ActiveMarkPosition findActiveMark(const MarkdownBlockList& blocks);

// Whether the text's last fenced code block is still open (its closing fence has not arrived).
bool endsInOpenFence(const QString& markdown);

}  // namespace dorvane
