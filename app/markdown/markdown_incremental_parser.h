#pragma once

// A markdown text that grows while a reply streams, read in proportion to what arrived. The blocks before the last
// point where a new top-level block started (after a blank line, outside any open fence), or where a piece of a
// long fenced code block or of a long table ends, are settled: they are kept, and only the text from there on is parsed again (inside
// a fence, after that fence's first line). A settling point is taken only when parsing the text before it and the
// text after it apart gives exactly the blocks the two give together, so the blocks always equal
// parseMarkdownBlocks of the whole text. A text holding a link reference definition is read whole every time (a
// definition can change a link written before it).
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include <QString>

#include "markdown/markdown_block_parser.h"

namespace dorvane {

class MarkdownIncrementalParser {
 public:
  // New options: the next parse reads the whole text.
  void setOptions(const MarkdownBlockOptions& options);
  const MarkdownBlockOptions& options() const { return options_; }

  // Parses `text`, or its first `length` characters (a text read a slice at a time reads its own buffer, not a
  // copy of each slice). Returns how many blocks at the front are the same as after the previous call (0 when the
  // text does not continue the previous one).
  size_t parse(const QString& text, qsizetype length = -1);
  // How many characters parse(text) would read: from where the settled text ends when `text` continues the text
  // parsed last, else all of it.
  qsizetype lengthToRead(const QString& text) const;
  const MarkdownBlockList& blocks() const { return blocks_; }
  // The text parsed last (as far as it was read).
  QStringView text() const { return QStringView(text_).left(length_); }
  // Holds `same`, equal to the text parsed last, in its place.
  void shareText(const QString& same) {
    if (same == text_) text_ = same;
  }

  // Where the text read again on the next parse starts.
  qsizetype settledLength() const { return settledEnd_; }

  // Gives back the room its blocks were given while they were read and do not use.
  void releaseSpareRoom() { blocks_.shrink_to_fit(); }

  // Which of its blocks parse(text) keeps: those before `unchanged` as they are, those from there to `kept` (the
  // settled pieces of a code block, told whether it closed) perhaps changed; it reads the others again.
  struct Kept {
    size_t unchanged = 0;
    size_t kept = 0;
  };
  Kept keptBy(const QString& text) const;
  // The blocks of the last parse go to the view that shows them and come back before the next parse, so that a
  // text's blocks are held once.
  MarkdownBlockList takeBlocks() { return std::exchange(blocks_, {}); }
  void giveBlocks(MarkdownBlockList blocks) { blocks_ = std::move(blocks); }

 private:
  struct OpenFence {
    QChar mark;
    qsizetype length;
    QString firstLine;  // with its line break
    int codeLines = 0;  // lines of code so far
  };
  struct OpenTable {
    QString head;      // the header and delimiter lines, with their line breaks
    int bodyRows = 0;  // rows after them so far
    int pieceRows = kMaxTablePieceRows;  // body rows a piece of it holds
  };
  // A point where the text may be settled; `resume`: what the text read from there starts with (the first line
  // of the fence the point is inside of, the head of the table), empty outside a fence or table.
  struct Candidate {
    qsizetype at;
    QString resume;
  };

  void reset();
  // Whether `text` keeps the text scanned so far unchanged.
  bool continues(const QString& text) const;
  void scanCompleteLines();
  // The blocks of text_[from, to) (to -1: the end) read after `resume`.
  MarkdownBlockList parseFrom(qsizetype from, qsizetype to, const QString& resume) const;
  // Settles the text before `at` when parsing it apart from what follows changes nothing; `tail` (the blocks
  // after the settled ones) then becomes the blocks after `at`.
  bool trySettle(const Candidate& point, MarkdownBlockList& tail);
  // Appends blocks after blocks_, the space above the first one as the block before it says.
  void appendBlocks(MarkdownBlockList blocks);

  MarkdownBlockOptions options_;
  QString text_;
  qsizetype length_ = 0;  // of text_ read
  MarkdownBlockList blocks_;  // the settled blocks, then the tail's
  size_t settledBlocks_ = 0;
  qsizetype settledEnd_ = 0;
  // Set when settledEnd_ is inside a fence: its first line, and the first settled piece of its code block.
  QString resume_;
  size_t resumeFirstBlock_ = 0;
  // Complete lines before scannedTo_ have been looked at for settling points.
  qsizetype scannedTo_ = 0;
  bool previousLineBlank_ = false;
  std::optional<OpenFence> openFence_;  // a top-level fence open at scannedTo_
  std::optional<OpenTable> openTable_;  // a top-level table whose rows may go on at scannedTo_
  qsizetype previousLineStart_ = 0;
  std::vector<Candidate> candidates_;   // settling points not tried yet, in text order
  bool hasDefinitions_ = false;
};

}  // namespace dorvane
