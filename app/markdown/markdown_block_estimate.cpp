#include "markdown/markdown_block_estimate.h"

#include <algorithm>
#include <cmath>

#include "markdown/markdown_block.h"
#include "markdown/markdown_blocks_model.h"

namespace dorvane {

namespace {

// A character's advance in ems: wide scripts a full em, the rest about half.
double estimatedCharacterEms(char16_t c) {
  if (c >= 0x2E80 && !(c >= 0xD800 && c <= 0xDFFF)) return 1.0;
  return 0.55;
}

// The lines a text wraps into at a width of `ems` ems.
int estimatedWrappedLines(const QString& text, double ems) {
  int lines = 0;
  double line = 0;
  bool open = false;
  for (QChar c : text) {
    if (c == u'\n' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator) {
      ++lines;
      line = 0;
      open = false;
      continue;
    }
    const double advance = estimatedCharacterEms(c.unicode());
    if (open && line + advance > ems) {
      ++lines;
      line = 0;
    }
    line += advance;
    open = true;
  }
  return std::max(1, lines + (open ? 1 : 0));
}

}  // namespace

qreal estimateMarkdownBlockHeight(const MarkdownBlock& block, const MarkdownBlockMetrics& metrics) {
  const qreal width = std::max<qreal>(40, metrics.width - markdownGutterWidth(block.nesting));
  qreal content = 0;
  switch (block.kind) {
    case MarkdownBlock::Kind::Heading:
    case MarkdownBlock::Kind::Paragraph:
    case MarkdownBlock::Kind::ListItem:
    case MarkdownBlock::Kind::TaskItem: {
      const int lines = estimatedWrappedLines(block.content.plain, width / metrics.pixelSize);
      content = lines * std::round(metrics.pixelSize * metrics.lineHeight);
      break;
    }
    case MarkdownBlock::Kind::CodeBlock: {
      // The box: a header (8 above, 34, a 1 px rule) unless it continues a piece, 10 px inside at either open end.
      QString code = block.code();
      while (!code.isEmpty() && code.back().isSpace()) code.chop(1);
      const int lines = static_cast<int>(code.count(u'\n')) + 1;
      content = lines * metrics.codePixelSize * metrics.codeLineHeight + (block.continuation ? 0 : 8 + 34 + 1 + 10) +
                (block.continued ? 0 : 10 + 8);
      break;
    }
    case MarkdownBlock::Kind::Table: {
      // A row a line of text and 14 px of padding; cells that wrap make it taller once drawn.
      content = block.rows().size() * (std::round(metrics.pixelSize * metrics.lineHeight) + 14) + 8;
      break;
    }
    case MarkdownBlock::Kind::Rule: content = 9; break;
    case MarkdownBlock::Kind::DisplayMath: content = 2 * metrics.pixelSize * metrics.lineHeight + 8; break;
  }
  return block.spacingBefore + content;
}

}  // namespace dorvane
