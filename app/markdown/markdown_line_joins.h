#pragma once

// Where the last line of a text item's text starts, found by laying the text out as the item does (a rich text
// document at the item's width and font, design metrics, no margin; a plain text wrapped as a Text item wraps it).
// A long paragraph is drawn in pieces, one text item each, so that no item lays out more than a few thousand
// characters; the next piece starts with the last line of the one before, so every piece starts where a line of the
// whole paragraph starts and none ends early (MarkdownBlocksModel, PlainTextChunksModel).
#include <functional>
#include <utility>
#include <vector>

#include <QFont>
#include <QList>
#include <QString>
#include <QTextOption>

#include "markdown/markdown_block.h"

namespace dorvane {

// The rich text `html` (one paragraph) of inline run `shown`, laid out at `width` in `font`: where its last line
// starts in `shown.plain`. `pictured`: one entry a formula of the run, whether the rich text draws it as a picture
// (one character) rather than as its source.
int markdownLastLineStart(const InlineContent& shown, const QString& html, const QList<bool>& pictured,
                          const QFont& font, qreal width);

// The plain text `text` laid out at `width` in `font` with `wrap`: where its last line starts.
qsizetype plainLastLineStart(QStringView text, const QFont& font, qreal width, QTextOption::WrapMode wrap);

// Where the pieces of long texts meet, for a list of pieces of which some go on from the one before: how many
// characters at the end of piece i - 1 piece i draws. Found piece by piece from the first of a text (each join
// depends on the one before), for the pieces a view has rows for, a slice of the event loop's turn at a time; a
// join that no longer holds (its text, width or style changed) stays shown until found again.
class PieceJoins {
 public:
  // Whether piece i goes on from piece i - 1 (i > 0).
  using GoesOn = std::function<bool(size_t)>;
  // What piece i - 1 hands on to piece i, the joins before it known.
  using FindJoin = std::function<int(size_t)>;

  int movedInto(size_t piece) const { return piece < moved_.size() ? moved_[piece] : 0; }
  // A list of this many pieces: those added have no join known.
  void resize(size_t pieces);
  // The joins from piece `first` to the end of its text depend on what changed; a piece that no longer goes on
  // from the one before draws its own text only, at once.
  void forgetFrom(size_t first, const GoesOn& goesOn);
  void forgetAll();
  // Finds the joins the text of each of `items` depends on, until the slice's time is up (`unfinished`, then find
  // again in the next turn). Gives the pieces whose shown text changed, ascending.
  std::vector<int> find(const std::vector<int>& items, const GoesOn& goesOn, const FindJoin& findJoin,
                        bool& unfinished);
  // Pieces from this one on draw text another than before without a join found (forgetFrom), or none: -1.
  int firstReset() { return std::exchange(firstReset_, -1); }
  // Gives back the room its lists were given while they grew.
  void releaseSpareRoom() {
    moved_.shrink_to_fit();
    known_.shrink_to_fit();
  }

 private:
  std::vector<int> moved_;
  std::vector<char> known_;
  int firstReset_ = -1;
};

}  // namespace dorvane
