#pragma once

// The block model of a markdown text: what one delegate of the renderer draws. Inline runs are Qt rich text with
// the formulas left as holes (InlineContent), filled in when the text is shown: a typeset formula becomes a
// picture, one not typeset yet its source in the inline-code style.
#include <memory>
#include <utility>
#include <vector>

#include <QList>
#include <QString>
#include <QStringList>

namespace dorvane {

struct InlineMath {
  QString tex;
  bool operator==(const InlineMath&) const = default;
};

// A chip of a result card's text (a code element): where its text is in the shown text and the link it carries
// (markdownCodeElementLink).
struct InlineChip {
  int start = 0;
  int end = 0;
  QString link;
  bool operator==(const InlineChip&) const = default;
};

// Markup in the rich text of inline runs: `html` written where the shown text reaches `at`, standing for the `skip`
// characters of the shown text from there (a line break, a picture, a highlight's text), nothing for markup that
// only opens or closes; a formula's hole when `hole` (its source is the characters it stands for).
struct InlineMarkup {
  int at = 0;
  int skip = 0;
  QString html{};
  bool hole = false;
  bool operator==(const InlineMarkup&) const = default;
};

// A part of a block few blocks hold, read-only once made: held behind one pointer, shared by the copies of the
// block (a parser kept for a text and the view's rows hold the same blocks), and read as an empty part when none
// was made. Compared by what it holds.
template <typename Part>
class SharedPart {
 public:
  SharedPart() = default;
  // Implicit: a block is made with its part (`.body = MarkdownBlockBody{...}`).
  SharedPart(Part part) : d_(std::make_shared<const Part>(std::move(part))) {}
  const Part& operator*() const {
    static const Part empty;
    return d_ ? *d_ : empty;
  }
  const Part* operator->() const { return &**this; }
  // Whether a part was made.
  bool held() const { return d_ != nullptr; }
  // Whether the part is held by this reference and `other` alike (copies of one block), not merely equal.
  bool sharedWith(const SharedPart& other) const { return d_ && d_ == other.d_; }
  bool operator==(const SharedPart& other) const { return d_ == other.d_ || **this == *other; }

 private:
  std::shared_ptr<const Part> d_;
};

// What only some inline runs hold: most paragraphs and table cells of a long reply are plain text.
struct InlineExtras {
  // The rich text is the shown text, escaped, with this markup written in. Only its markup is held: most of a
  // long reply is never drawn, and its text is in `plain` already.
  QList<InlineMarkup> markup;
  QList<InlineMath> math;
  // The inline code runs in the shown text, as pairs of start and end offsets (counted as activeMarkOffset is).
  QList<int> codeSpans;
  // The chips among them (result-card texts only).
  QList<InlineChip> chips;

  bool isEmpty() const { return markup.isEmpty() && math.isEmpty() && codeSpans.isEmpty() && chips.isEmpty(); }
  bool operator==(const InlineExtras&) const = default;
};

struct InlineContent {
  // The text as shown (marks removed, formulas as their source), for copying and tests.
  QString plain;
  // Where the active search mark starts in the shown text (a picture counts one character); -1 without one.
  int activeMarkOffset = -1;
  // Not held when empty (setExtras).
  SharedPart<InlineExtras> extras{};

  void setExtras(InlineExtras made) {
    extras = made.isEmpty() ? SharedPart<InlineExtras>{} : SharedPart<InlineExtras>(std::move(made));
  }
  const QList<InlineMarkup>& markup() const { return extras->markup; }
  const QList<InlineMath>& math() const { return extras->math; }
  const QList<int>& codeSpans() const { return extras->codeSpans; }
  const QList<InlineChip>& chips() const { return extras->chips; }

  bool isBlank() const { return blank(plain, math()); }
  // Whether a run of this text and these formulas shows nothing.
  static bool blank(const QString& plain, const QList<InlineMath>& math) {
    return plain.trimmed().isEmpty() && math.isEmpty();
  }
  // The rich text around the formulas, made when asked for: math().size() + 1 pieces, a formula between two.
  QStringList html() const;
  // Whether the rich text is the shown text escaped, with neither markup nor formulas.
  bool isPlainRun() const { return markup().isEmpty() && math().isEmpty(); }
  bool operator==(const InlineContent&) const = default;
};

// How many containers a block draws at most (quote bars and list indents).
constexpr int kMaxDrawnNesting = 24;
// A paragraph or heading longer than this (characters as shown) is drawn in pieces of at most this length, so that
// no one text item lays out more; each piece ends where a line may end (markdownPieceCut), near the limit, and the
// next one begins on the following line.
constexpr int kMaxPieceLength = 4096;
// A code block of more lines is drawn in pieces of this many lines, one box continuing the other.
constexpr int kMaxCodePieceLines = 200;
// A table of more body rows is drawn in pieces of this many body rows (the header rows go with the first piece),
// one grid continuing the other with the same columns; a wide table in pieces of fewer rows, at most
// kMaxTablePieceCells cells a piece (one row at least).
constexpr int kMaxTablePieceRows = 50;
constexpr int kMaxTablePieceCells = 500;
constexpr int markdownTablePieceRows(int columns) {
  return columns <= 0 ? kMaxTablePieceRows
                      : (kMaxTablePieceCells / columns < 1 ? 1
                         : kMaxTablePieceCells / columns > kMaxTablePieceRows ? kMaxTablePieceRows
                                                                            : kMaxTablePieceCells / columns);
}

// What only code blocks, display formulas and tables hold. A long reply is mostly paragraphs and list items, so
// these are held apart (SharedPart).
struct MarkdownBlockBody {
  QString code{};      // code block: the code exactly as received; display math: the TeX
  QString language{};  // code block, trimmed (may be empty)
  // Table: rows of cells, the first headerRows rows the header (only the first piece of a long table has them);
  // one alignment a column (-1 left, 0 centre, 1 right; left when the table gives none), the same in every piece.
  QList<QList<InlineContent>> rows{};
  int headerRows = 0;
  QList<int> alignments{};
  bool operator==(const MarkdownBlockBody&) const = default;
};

// A block's body: a block without one reads an empty body.
using MarkdownBlockBodyRef = SharedPart<MarkdownBlockBody>;

struct MarkdownBlock {
  enum class Kind { Heading, Paragraph, ListItem, TaskItem, CodeBlock, Table, Rule, DisplayMath };

  // The small fields sit side by side, so that a block, held a hundred thousand times by a long reply, has no
  // padding between them.
  Kind kind = Kind::Paragraph;
  int level = 0;            // heading level 1-6
  InlineContent content{};  // heading, paragraph, list and task item
  QString marker{};         // list item: "•", "◦", "▪" by depth, or the item's number and "."
  MarkdownBlockBodyRef body{};  // code block, display math, table
  // The containers the block sits in, outermost first: 'q' a quote, 'l' a list item. A list item's own marker
  // hangs in its last 'l'. Deeper than kMaxDrawnNesting, the outer levels are kept and the innermost one is drawn
  // right after them; the levels between are not drawn (the text itself stays whole).
  QString nesting{};
  // One character a container: '1' when the previous block sits in the same container (a quote's bar runs on).
  QString joins{};
  // Space above the block in logical pixels (0 for the first block and for a continuation).
  int spacingBefore = 0;
  bool checked = false;  // task item
  bool closed = true;    // code block: its closing fence has arrived (always true for indented code); the same in
                         // every piece of one
  // The block goes on with the text, code or rows of the block before it: a piece of a long paragraph, heading,
  // code block or table. `continued`: the next block is such a piece of this one.
  bool continuation = false;
  bool continued = false;

  const QString& code() const { return body->code; }
  const QString& language() const { return body->language; }
  const QList<QList<InlineContent>>& rows() const { return body->rows; }
  int headerRows() const { return body->headerRows; }
  const QList<int>& alignments() const { return body->alignments; }

  bool operator==(const MarkdownBlock&) const = default;
};

// The blocks of a text, in order. A vector: a deque of blocks this size holds one block a node, and a reply of
// 100,000 blocks then streamed several times slower (a small allocation a block, the heap fragmented around the
// text's large buffers). A growing vector moves its blocks when it outgrows its capacity, a few times a reply.
using MarkdownBlockList = std::vector<MarkdownBlock>;

// The active search mark: which block, and within a table which cell (row, column; -1 outside tables), and
// where in that text. block -1 without an active mark.
struct ActiveMarkPosition {
  int block = -1;
  int row = -1;
  int column = -1;
  int offset = -1;
  bool operator==(const ActiveMarkPosition&) const = default;
};

}  // namespace dorvane
