#pragma once

// An inline run cut in two at a place of its shown text, and two runs joined: where two pieces of a long paragraph
// meet moves as the paragraph's lines fall (MarkdownPieceJoins), so text goes from the end of one piece to the start
// of the next. The markup open at the cut is closed at the end of the front and opened again at the start of the
// back, as in the pieces the parser cuts. A cut inside what one piece of markup stands for (a picture, a formula, a
// highlight's text) is made before it.
#include "markdown/markdown_block.h"

namespace dorvane {

// The shown text before `at`, and from `at` on.
InlineContent inlineFront(const InlineContent& content, int at);
InlineContent inlineBack(const InlineContent& content, int at);
// `front` followed by `back`.
InlineContent joinInline(const InlineContent& front, const InlineContent& back);
// Where a cut asked for at `at` is made: `at`, or the start of the piece of markup that stands for it.
int inlineCutAt(const InlineContent& content, int at);

}  // namespace dorvane
