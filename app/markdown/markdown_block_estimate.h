#pragma once

// How tall a block will be drawn before its delegate has been: the reply keeps these heights for the blocks that
// are not built, so that its height and the places of the built ones are near the truth. A text's lines are
// counted from its characters' widths (a CJK character a full em, others about half); code and table rows count
// one line each. A drawn delegate's height replaces the estimate.
#include <QtGlobal>

namespace dorvane {

struct MarkdownBlock;

struct MarkdownBlockMetrics {
  double pixelSize = 14;      // the block's own text size (headings larger)
  double lineHeight = 1.56;   // times the pixel size
  double codePixelSize = 14;  // as MarkdownStyle's
  double codeLineHeight = 1.45;
  qreal width = 720;          // the view's width; the block's containers take their indent of it
};

qreal estimateMarkdownBlockHeight(const MarkdownBlock& block, const MarkdownBlockMetrics& metrics);

}  // namespace dorvane
