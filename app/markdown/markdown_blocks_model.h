#pragma once

// The blocks of one markdown text as list rows, one QML delegate a kind. A new parse is compared with the blocks
// held, block by block: equal blocks are left alone, changed ones get dataChanged, the rest are added or removed
// at the end. So a streamed reply that grows changes its last row only.
//
// Only the blocks the window reaches have rows (a WindowedRowsModel, the blocks its items): a reply of megabytes
// builds the delegates near the visible part of the timeline, and keeps every other block's height (measured once
// drawn, estimated from its text before) so that its own height and the places of its rows hold. Without a window
// (outside a timeline) every block has a row.
//
// A long paragraph or heading comes in pieces (kMaxPieceLength), each drawn by a text item of its own. Where two
// pieces meet, the last line of the first (laid out as its item lays it out) is drawn by the second: so every piece
// starts where a line of the whole paragraph starts, and no line ends before the text does. Where the lines fall is
// found for the pieces that have rows and those before them in their paragraph, a few at a time between frames;
// until then, and after a change of width or style until found again, a piece is drawn as it was.
#include <cstdint>
#include <utility>
#include <vector>

#include <QColor>
#include <QFont>
#include <QList>
#include <QtQml/qqmlregistration.h>

#include "common/windowed_rows_model.h"
#include "markdown/markdown_block.h"
#include "markdown/markdown_line_joins.h"

namespace dorvane {

class MathTypesetter;

class MarkdownBlocksModel : public WindowedRowsModel {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by MarkdownDocument")
  // The width the blocks are drawn at, for the estimated heights of blocks not drawn.
  Q_PROPERTY(qreal layoutWidth READ layoutWidth WRITE setLayoutWidth NOTIFY layoutWidthChanged)
  Q_PROPERTY(int blockCount READ blockCount NOTIFY blockCountChanged)
  // Whether a view gives the window. Without one every block has a row; with one, until the view gives it, the
  // blocks of the first screens (a view being made in a timeline never builds every block first).
  Q_PROPERTY(bool windowed READ windowed WRITE setWindowed NOTIFY windowedChanged)

 public:
  enum Role {
    KindRole = Qt::UserRole + 1,  // "heading", "paragraph", "listItem", "taskItem", "code", "table", "rule",
                                  // "displayMath"
    TextRole,                     // rich text, formulas filled in
    PlainTextRole,
    LevelRole,
    MarkerRole,
    CheckedRole,
    CodeRole,
    LanguageRole,
    ClosedRole,
    RowsRole,        // list of rows, each a list of rich-text cells
    HeaderRowsRole,
    AlignmentsRole,  // per column: -1 left, 0 centre, 1 right
    NestingRole,
    JoinsRole,
    SpacingBeforeRole,
    ActiveMarkOffsetRole,
    CodeSpansRole,      // the inline code runs of the block's text: start and end offsets, pairwise
    TextPixelSizeRole,  // the block's own text size (headings larger)
    GutterWidthRole,    // the indent of the block's containers, in logical pixels
    QuoteBarsRole,      // one {x, joined} a quote the block sits in: where its bar is, whether it runs on from above
    ContinuationRole,   // the block goes on with the text of the one before (a piece of a long text)
    ContinuedRole,      // the next block goes on with this one
    BlockIndexRole,     // the block's position in the text (rows are the blocks the window reaches)
    ShownTextStartRole, // where the block's text starts in markdownShownText of the text; -1 for blocks not in it
    ChipsRole,          // the chips of a result card's text: {start, end, link} each
  };

  // The indent a container takes, in logical pixels.
  static constexpr int kListIndent = 22;
  static constexpr int kQuoteIndent = 14;

  struct TextStyle {
    double pixelSize = 14;
    double lineHeight = 1.56;  // times the pixel size
    QList<double> headingPixelSizes{20, 17, 15.5, 14.5, 14, 13};
    QList<double> headingLineHeights{1.32, 1.36, 1.4, 1.42, 1.42, 1.42};
    QColor color{0x1D, 0x29, 0x39};
    QColor headingMutedColor{0x66, 0x70, 0x85};  // levels 5 and 6
    QString monospaceFamily = QStringLiteral("DejaVu Sans Mono");
    // The text items' face, and whether text in quotes is italic.
    QString fontFamily = QStringLiteral("Noto Sans CJK SC");
    bool quoteItalic = false;
    double codePixelSize = 14;
    double codeLineHeight = 1.45;
  };

  // The window of a windowed view until it gives its own: the first screens.
  static constexpr qreal kFirstWindowHeight = 2000;

  explicit MarkdownBlocksModel(QObject* parent = nullptr);

  bool windowed() const { return windowed_; }
  void setWindowed(bool windowed);

  // Null: formulas always show their source.
  void setTypesetter(MathTypesetter* typesetter);
  void setTextStyle(TextStyle style);
  const TextStyle& textStyle() const { return style_; }

  // Replaces the blocks with the first `count` of `blocks` (all of them by default), touching only the rows that
  // changed. The first `unchangedFront` blocks are known to be the ones held already and are not compared.
  void setBlocks(const MarkdownBlockList& blocks, size_t unchangedFront = 0, size_t count = SIZE_MAX);
  // The same, the blocks it takes moved out of `blocks` instead of copied (those of a text's parser, which hands
  // them over so that they are held once).
  void takeBlocks(MarkdownBlockList& blocks, size_t unchangedFront = 0, size_t count = SIZE_MAX);
  // Lends the blocks to their text's parser for a parse that keeps those before `unchanged` as they are and those
  // before `kept` perhaps changed (MarkdownIncrementalParser::keptBy); giveBackBlocks takes the parse's blocks
  // back and tells the rows that changed, compared with what it kept of the others. Nothing reads the model in
  // between.
  MarkdownBlockList lendBlocks(size_t unchanged, size_t kept);
  void giveBackBlocks(MarkdownBlockList blocks, size_t unchangedFront);
  // The model is going: its blocks go back to the parser that keeps them.
  MarkdownBlockList releaseBlocks() { return std::exchange(blocks_, {}); }
  const MarkdownBlockList& blocks() const { return blocks_; }
  // The text stopped growing: the room its blocks and what the model knows of them were given to grow into goes.
  void releaseSpareRoom();
  int blockCount() const { return static_cast<int>(blocks_.size()); }
  qreal layoutWidth() const { return layoutWidth_; }
  void setLayoutWidth(qreal width);

  // Where block `index`'s text starts in markdownShownText of the text; -1 for a block whose text is not in it.
  int shownTextStart(int index) const;
  qreal estimatedHeight(const MarkdownBlock& block) const;

  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  // The rich text of inline runs at a text size: a typeset formula as a picture, any other as its source
  // (mathSourceHtml). A formula not asked for yet is asked for, unless `ask` is false. `pictured`, when given, gets
  // one entry a formula: whether it is drawn as a picture.
  QString richText(const InlineContent& content, double pixelSize, bool ask = true, QList<bool>* pictured = nullptr) const;
  // What the text item of block `index` shows: its text, less the start of its last line when the next block is a
  // piece of the same paragraph, after the end of the piece before when it is one (see above).
  InlineContent shownContent(size_t index) const;
  // The active mark as the text items show it: a mark in a line that the next piece draws is in that piece.
  ActiveMarkPosition shownMark(ActiveMarkPosition mark) const;
  // Characters at the end of block index - 1 that block `index` draws.
  int movedInto(size_t index) const { return joins_.movedInto(index); }
  // The rich text of each cell of table block `index`, row by row, as its cells draw it (whether or not the block
  // has a row); empty for a block that is no table.
  QList<QStringList> tableCells(int index) const;
  double pixelSizeOf(const MarkdownBlock& block) const;
  double lineHeightOf(const MarkdownBlock& block) const;

 signals:
  void layoutWidthChanged();
  void blockCountChanged();
  void windowedChanged();
  // Blocks from `first` on changed, came or went, or what they show changed (a formula typeset, another style),
  // whether or not they have rows.
  void blocksChanged(int first);

 private:
  void estimateAgain();
  void replaceBlocks(const MarkdownBlockList& blocks, MarkdownBlockList* movable, size_t unchangedFront, size_t count);
  // After the blocks before `before` were compared with the new ones in blocks_ (`changed`, and where the texts of
  // the rows after the first of them started): tells the rows that changed or moved and the blocks that came or went.
  void announceBlocks(const std::vector<int>& changed, const std::vector<std::pair<int, int>>& laterStarts,
                      size_t before);
  void onFormulaFinished(int id);
  // Whether the block's text or cells hold formula `id` (inline).
  bool holdsFormula(const MarkdownBlock& block, int id) const;

  // Where pieces meet (movedInto): what a join depends on changed from `index` on (the join into `index` and those
  // after it in its paragraph), or everywhere; found again for the rows between frames.
  void forgetJoinsFrom(size_t index);
  void forgetJoins();
  void queueJoins();
  void findJoins();
  bool goesOn(size_t index) const { return index < blocks_.size() && blocks_[index].continuation; }
  // The characters block index - 1 hands on to block `index`, laid out now.
  int findJoin(size_t index) const;
  QFont fontOf(const MarkdownBlock& block) const;
  // Characters of block `index`'s text as its item shows it.
  int shownLength(size_t index) const;
  MarkdownBlockList blocks_;
  // While the blocks are lent: how many there were, and copies of those from lentFrom_ on as they were.
  size_t lentFrom_ = 0;
  size_t lentCount_ = 0;
  MarkdownBlockList lentBefore_;
  std::vector<std::pair<int, int>> lentStarts_;
  // shownStarts_[i]: where the text of the next selectable block starts, before block i (one more than the
  // blocks); valid up to a block, read again from there.
  mutable std::vector<int> shownStarts_{0};
  mutable size_t shownValid_ = 1;
  PieceJoins joins_;
  bool joinsQueued_ = false;
  qreal layoutWidth_ = 720;
  bool windowed_ = false;
  MathTypesetter* typesetter_ = nullptr;
  TextStyle style_;
};

QString markdownBlockKindName(MarkdownBlock::Kind kind);

// Where a block's containers put it: the indent of all of them, and each quote's bar ({x, joined}).
int markdownGutterWidth(const QString& nesting);
QVariantList markdownQuoteBars(const QString& nesting, const QString& joins);

}  // namespace dorvane
