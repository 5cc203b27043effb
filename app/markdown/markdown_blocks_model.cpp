/*
 * Serves the blocks of a Markdown text as a Qt list model, with the base class deciding which
 * blocks have rows. New blocks come in through setBlocks or takeBlocks, or by lending the list out
 * with lendBlocks and taking it back with giveBackBlocks; both ways compare old with new and end
 * in announceBlocks, which sends the signals. A long paragraph can be split into pieces, and the
 * last line of one piece is then drawn at the front of the next: findJoins works out how many
 * characters move, later from the event loop, and shownContent applies them. The text starts in
 * shownStarts_ depend on these joins, so whatever changes a block or a join must also lower
 * shownValid_.
 */
#include "markdown/markdown_blocks_model.h"

#include <algorithm>
#include <cmath>

#include <QElapsedTimer>
#include <QFont>
#include <QVariantMap>
#include <QFontMetricsF>

#include "markdown/markdown_block_estimate.h"
#include "markdown/markdown_inline_cut.h"
#include "markdown/markdown_line_joins.h"
#include "markdown/math_image.h"
#include "markdown/math_image_provider.h"
#include "markdown/math_typesetter.h"

namespace dorvane {

// Gives the string that KindRole hands to the view. A value outside the enum falls past the switch
// and gives a null string.
QString markdownBlockKindName(MarkdownBlock::Kind kind) {
  switch (kind) {
    case MarkdownBlock::Kind::Heading: return QStringLiteral("heading");
    case MarkdownBlock::Kind::Paragraph: return QStringLiteral("paragraph");
    case MarkdownBlock::Kind::ListItem: return QStringLiteral("listItem");
    case MarkdownBlock::Kind::TaskItem: return QStringLiteral("taskItem");
    case MarkdownBlock::Kind::CodeBlock: return QStringLiteral("code");
    case MarkdownBlock::Kind::Table: return QStringLiteral("table");
    case MarkdownBlock::Kind::Rule: return QStringLiteral("rule");
    case MarkdownBlock::Kind::DisplayMath: return QStringLiteral("displayMath");
  }
  return {};
}

// Each 'q' in the nesting is a quote level and any other character counts as a list level, so two
// quotes around one list give 2 * kQuoteIndent + kListIndent.
int markdownGutterWidth(const QString& nesting) {
  int width = 0;
  for (QChar c : nesting) width += c == u'q' ? MarkdownBlocksModel::kQuoteIndent : MarkdownBlocksModel::kListIndent;
  return width;
}

// Gives one bar for each quote level, at the left edge of that level. List levels draw no bar but
// still push the later ones right: a quote, a list and a quote give bars at 0 and at kQuoteIndent
// + kListIndent. A joins string shorter than the nesting leaves the remaining bars unjoined.
QVariantList markdownQuoteBars(const QString& nesting, const QString& joins) {
  QVariantList bars;
  int x = 0;
  for (qsizetype i = 0; i < nesting.size(); ++i) {
    const bool quote = nesting[i] == u'q';
    if (quote) bars << QVariantMap{{QStringLiteral("x"), x}, {QStringLiteral("joined"), i < joins.size() && joins[i] == u'1'}};
    x += quote ? MarkdownBlocksModel::kQuoteIndent : MarkdownBlocksModel::kListIndent;
  }
  return bars;
}

MarkdownBlocksModel::MarkdownBlocksModel(QObject* parent) : WindowedRowsModel(parent) {
  // Open on both sides, the same bounds that setWindowed(false) sets.
  setWindowTop(-kUnbounded);
  setWindowBottom(kUnbounded);
  // Rows that came may be pieces whose joins are not known yet.
  connect(this, &QAbstractItemModel::rowsInserted, this, &MarkdownBlocksModel::queueJoins);
  connect(this, &QAbstractItemModel::modelReset, this, &MarkdownBlocksModel::queueJoins);
}

// The bounds are set before the signal goes out, so that a listener already finds the new window.
void MarkdownBlocksModel::setWindowed(bool windowed) {
  if (windowed == windowed_) return;
  windowed_ = windowed;
  setWindowTop(windowed ? 0 : -kUnbounded);
  setWindowBottom(windowed ? kFirstWindowHeight : kUnbounded);
  emit windowedChanged();
}

namespace {

// Tells which kinds take up room in the running count of shown characters. Code, tables, rules and
// display math take none, and shownTextStart gives -1 for them.
bool markdownBlockIsShownText(const MarkdownBlock& block) {
  switch (block.kind) {
    case MarkdownBlock::Kind::Heading:
    case MarkdownBlock::Kind::Paragraph:
    case MarkdownBlock::Kind::ListItem:
    case MarkdownBlock::Kind::TaskItem: return true;
    default: return false;
  }
}

// A piece of a long text goes on on the line of the one before it: it starts where that one's text ended.
int markdownShownTextStart(const MarkdownBlock& block, int next) {
  // The running count adds one separator after each text, and a continuing piece takes it back.
  // After "abcd" at 0 the next start is 5; a new paragraph starts there, a continuing piece at 4.
  return block.continuation && next > 0 ? next - 1 : next;
}

}  // namespace

// Gives where the block's shown text starts among the shown texts, or -1 for a bad index or a
// block without such text. The starts are running sums filled in on demand: the first shownValid_
// entries hold, and the rest are worked out again here.
int MarkdownBlocksModel::shownTextStart(int index) const {
  if (index < 0 || index >= blockCount()) return -1;
  if (shownValid_ < shownStarts_.size()) {
    // Entry i + 1 builds on entry i, so the loop starts at the last valid entry and needs at least
    // one, the start of block 0.
    for (size_t i = shownValid_ - 1; i < blocks_.size(); ++i) {
      const MarkdownBlock& block = blocks_[i];
      shownStarts_[i + 1] = markdownBlockIsShownText(block)
                                ? markdownShownTextStart(block, shownStarts_[i]) + shownLength(i) + 1
                                : shownStarts_[i];
    }
    shownValid_ = shownStarts_.size();
  }
  const MarkdownBlock& block = blocks_[static_cast<size_t>(index)];
  return markdownBlockIsShownText(block) ? markdownShownTextStart(block, shownStarts_[static_cast<size_t>(index)]) : -1;
}

qreal MarkdownBlocksModel::estimatedHeight(const MarkdownBlock& block) const {
  return estimateMarkdownBlockHeight(block, {pixelSizeOf(block), lineHeightOf(block), style_.codePixelSize,
                                             style_.codeLineHeight, layoutWidth_});
}

// A width of zero or less is ignored, which keeps the last usable width and its joins. The new
// width must be stored before the estimates, since estimatedHeight reads it, and the joins go
// because lines break elsewhere.
void MarkdownBlocksModel::setLayoutWidth(qreal width) {
  if (width == layoutWidth_ || width <= 0) return;
  layoutWidth_ = width;
  emit layoutWidthChanged();
  forgetJoins();
  estimateAgain();
}

// The blocks not drawn are estimated at the new width or style; drawn ones tell their heights themselves.
void MarkdownBlocksModel::estimateAgain() {
  for (size_t i = 0; i < blocks_.size(); ++i) itemChanged(static_cast<int>(i), estimatedHeight(blocks_[i]));
  updateWindow();
}

// Null is allowed: richText then shows formulas as their source. The old typesetter is
// disconnected first, since its formula ids mean nothing to the new one, and the rows are
// announced with no roles named, which in Qt stands for all of them.
void MarkdownBlocksModel::setTypesetter(MathTypesetter* typesetter) {
  if (typesetter_ == typesetter) return;
  if (typesetter_ != nullptr) disconnect(typesetter_, nullptr, this, nullptr);
  typesetter_ = typesetter;
  if (typesetter_ != nullptr) {
    connect(typesetter_, &MathTypesetter::finished, this, &MarkdownBlocksModel::onFormulaFinished);
  }
  if (rowCount() > 0) emit dataChanged(index(0), index(rowCount() - 1));
  if (!blocks_.empty()) emit blocksChanged(0);
}

// Fonts and line heights decide where lines break, so the joins are dropped along with the
// estimates. The style is not compared with the old one: each call announces the rows again.
void MarkdownBlocksModel::setTextStyle(TextStyle style) {
  style_ = std::move(style);
  forgetJoins();
  if (rowCount() > 0) emit dataChanged(index(0), index(rowCount() - 1));
  estimateAgain();
  if (!blocks_.empty()) emit blocksChanged(0);
}

void MarkdownBlocksModel::setBlocks(const MarkdownBlockList& blocks, size_t unchangedFront, size_t count) {
  replaceBlocks(blocks, nullptr, unchangedFront, count);
}

// Like setBlocks, but the changed and added blocks are moved out of the caller's list, which is
// left holding emptied entries in their places.
void MarkdownBlocksModel::takeBlocks(MarkdownBlockList& blocks, size_t unchangedFront, size_t count) {
  replaceBlocks(blocks, &blocks, unchangedFront, count);
}

// Brings blocks_ to the first `count` entries of `blocks`. The caller vouches for those before
// unchangedFront, which are not compared. With 10 blocks held, 12 given and unchangedFront 8,
// blocks 8 and 9 are compared and 10 and 11 are added.
void MarkdownBlocksModel::replaceBlocks(const MarkdownBlockList& blocks, MarkdownBlockList* movable,
                                        size_t unchangedFront, size_t count) {
  // When moving, `blocks` and `movable` are the same list, so a block has to be compared before it
  // is taken.
  const auto take = [&](size_t i) { return movable != nullptr ? std::move((*movable)[i]) : blocks[i]; };
  const size_t size = std::min(count, blocks.size());
  // Given in slices (a long text read on a worker thread), the blocks get their room once: grown as they come,
  // the list moved every block it held each time it doubled (tens of milliseconds at a hundred thousand blocks)
  // and kept up to as much room again unused.
  if (size < blocks.size() && blocks_.capacity() < blocks.size()) blocks_.reserve(blocks.size());
  const size_t before = blocks_.size();
  const size_t common = std::min(size, before);
  std::vector<int> changed;
  // Where the texts of the rows after the first changed block start, to tell those that moved.
  std::vector<std::pair<int, int>> laterStarts;
  for (size_t i = std::min(unchangedFront, common); i < common; ++i) {
    if (blocks[i] == blocks_[i]) continue;
    // The old starts are read at the first difference, before blocks_ is written to, because
    // shownTextStart may still have to work them out from the old texts.
    if (changed.empty()) {
      for (int item : rowItems()) {
        if (item > static_cast<int>(i)) laterStarts.emplace_back(item, shownTextStart(item));
      }
    }
    blocks_[i] = take(i);
    changed.push_back(static_cast<int>(i));
    itemChanged(static_cast<int>(i), estimatedHeight(blocks_[i]));
  }
  for (size_t i = common; i < size; ++i) blocks_.push_back(take(i));
  // Drops the tail when the new list is shorter; otherwise the size is already right.
  blocks_.resize(size);
  announceBlocks(changed, laterStarts, before);
}

void MarkdownBlocksModel::releaseSpareRoom() {
  blocks_.shrink_to_fit();
  shownStarts_.shrink_to_fit();
  joins_.releaseSpareRoom();
  WindowedRowsModel::releaseSpareRoom();
}

// Hands the list itself to the caller for editing and keeps the old blocks from `unchanged` on,
// for giveBackBlocks to compare with. With 10 blocks, `unchanged` 6 and `kept` 8, blocks 6 and 7
// are copied, 8 and 9 are moved out, and the returned list still has 10 entries, the last two
// emptied. Until giveBackBlocks is called blocks_ is empty while the rows remain, and data()
// answers for them with nothing.
MarkdownBlockList MarkdownBlocksModel::lendBlocks(size_t unchanged, size_t kept) {
  const size_t size = blocks_.size();
  unchanged = std::min(unchanged, size);
  kept = std::clamp(kept, unchanged, size);
  lentStarts_.clear();
  // Which block will change first is not known yet, so the starts are noted for each row from
  // `unchanged` on; announceBlocks picks out the ones it needs. This has to come before the blocks
  // are moved away.
  for (int item : rowItems()) {
    if (item >= static_cast<int>(unchanged)) lentStarts_.emplace_back(item, shownTextStart(item));
  }
  lentFrom_ = unchanged;
  lentCount_ = size;
  lentBefore_.clear();
  lentBefore_.reserve(size - unchanged);
  // The parser keeps those before `kept` (copied here) and drops the others (moved here).
  for (size_t i = unchanged; i < kept; ++i) lentBefore_.push_back(blocks_[i]);
  for (size_t i = kept; i < size; ++i) lentBefore_.push_back(std::move(blocks_[i]));
  return std::exchange(blocks_, {});
}

// Ends the loan begun by lendBlocks and reports what differs from the blocks put aside then.
void MarkdownBlocksModel::giveBackBlocks(MarkdownBlockList blocks, size_t unchangedFront) {
  blocks_ = std::move(blocks);
  const size_t common = std::min(blocks_.size(), lentCount_);
  std::vector<int> changed;
  // lentBefore_ begins at block lentFrom_, so starting any earlier would make the index i -
  // lentFrom_ wrap around.
  for (size_t i = std::max(unchangedFront, lentFrom_); i < common; ++i) {
    if (blocks_[i] == lentBefore_[i - lentFrom_]) continue;
    changed.push_back(static_cast<int>(i));
    itemChanged(static_cast<int>(i), estimatedHeight(blocks_[i]));
  }
  // Assigning a new list lets go of the memory as well, where clear() could keep it for later use.
  lentBefore_ = MarkdownBlockList();
  announceBlocks(changed, std::exchange(lentStarts_, {}), lentCount_);
}

// Tells the views what changed, once blocks_ holds the new blocks. `changed` must be in ascending
// order, as its front is taken for the first change and it is searched by halves; `before` is the
// old number of blocks.
void MarkdownBlocksModel::announceBlocks(const std::vector<int>& changed,
                                         const std::vector<std::pair<int, int>>& laterStarts, size_t before) {
  const size_t size = blocks_.size();
  // One entry more than there are blocks: the last is where a text after the last block would
  // start.
  shownStarts_.resize(size + 1);
  shownValid_ = std::min(shownValid_, shownStarts_.size());
  const size_t common = std::min(size, before);
  // A changed block changes the joins after it in its paragraph; the one into it depends on the block before, unless
  // it no longer goes on from that one.
  joins_.resize(size);
  for (const int index : changed) {
    if (!goesOn(static_cast<size_t>(index))) forgetJoinsFrom(static_cast<size_t>(index));
    forgetJoinsFrom(static_cast<size_t>(index) + 1);
  }
  // Added blocks have no known joins, and the first of them may go on from the last old block:
  // growing from 10 to 12 forgets from 10 on.
  if (common < size) forgetJoinsFrom(common);
  // Rows changed apart are reported apart, so that a row between them is not redrawn.
  emitItemsChanged(changed);
  if (!changed.empty()) {
    // A changed text moves where the texts of the blocks after it start.
    shownValid_ = std::min(shownValid_, static_cast<size_t>(changed.front()) + 1);
    std::vector<int> moved;
    for (const auto& [item, start] : laterStarts) {
      // The rows are still those of the old count here, so items past the new end are left out, as
      // are those already announced as changed.
      if (item > changed.front() && item < blockCount() &&
          !std::binary_search(changed.begin(), changed.end(), item) && shownTextStart(item) != start) {
        moved.push_back(item);
      }
    }
    emitItemsChanged(moved, {ShownTextStartRole});
  }
  // With no changed block, a new count alone is reported from the first block added or dropped: 10
  // to 12 gives 10, and so does 12 to 10. With neither it is -1 and blocksChanged stays silent.
  const int firstChanged = !changed.empty() ? changed.front() : size != before ? static_cast<int>(common) : -1;
  if (size > before) {
    std::vector<qreal> estimates;
    estimates.reserve(size - before);
    for (size_t i = before; i < size; ++i) estimates.push_back(estimatedHeight(blocks_[i]));
    resizeItems(static_cast<int>(size), estimates);
    emit blockCountChanged();
  } else if (size < before) {
    resizeItems(static_cast<int>(size));
    emit blockCountChanged();
  } else {
    updateWindow();
  }
  if (firstChanged >= 0) emit blocksChanged(firstChanged);
}

// Looks in the block's own text and in its table cells. The formula is looked up with the same
// arguments as in richText, so the ids agree. It needs a typesetter, which its caller has, being
// run by the typesetter's signal.
bool MarkdownBlocksModel::holdsFormula(const MarkdownBlock& block, int id) const {
  const auto holds = [&](const InlineContent& content) {
    return std::any_of(content.math().begin(), content.math().end(),
                       [&](const InlineMath& math) { return typesetter_->find(math.tex, false) == id; });
  };
  if (holds(block.content)) return true;
  return std::any_of(block.rows().begin(), block.rows().end(),
                     [&](const auto& row) { return std::any_of(row.begin(), row.end(), holds); });
}

// Only the blocks with rows ask for their formulas (when their text is read): those are the ones to draw again.
void MarkdownBlocksModel::onFormulaFinished(int id) {
  // A picture in place of its source moves where the lines of its paragraph fall.
  for (size_t i = 0; i + 1 < blocks_.size(); ++i) {
    if (blocks_[i].continued && holdsFormula(blocks_[i], id)) forgetJoinsFrom(i + 1);
  }
  std::vector<int> typeset;
  for (int item : rowItems()) {
    if (holdsFormula(blocks_[static_cast<size_t>(item)], id)) typeset.push_back(item);
  }
  emitItemsChanged(typeset);
  if (!typeset.empty()) emit blocksChanged(typeset.front());
}

// Levels count from 1, the list from 0. A heading whose level has no entry takes the body size:
// with three sizes given, level 4 falls back to it.
double MarkdownBlocksModel::pixelSizeOf(const MarkdownBlock& block) const {
  if (block.kind == MarkdownBlock::Kind::Heading && block.level >= 1 && block.level <= style_.headingPixelSizes.size()) {
    return style_.headingPixelSizes[block.level - 1];
  }
  return style_.pixelSize;
}

double MarkdownBlocksModel::lineHeightOf(const MarkdownBlock& block) const {
  if (block.kind == MarkdownBlock::Kind::Heading && block.level >= 1 && block.level <= style_.headingLineHeights.size()) {
    return style_.headingLineHeights[block.level - 1];
  }
  return style_.lineHeight;
}

namespace {

// Rich text sets line heights in proportion to the font's own line spacing, not to its size.
QString withLineHeight(const QString& html, double pixelSize, double lineHeight) {
  QFont font(QString::fromLatin1(kMathTextFamily));
  // Measuring at 100 pixels gives the spacing for one pixel of size. If the font's lines are 120
  // pixels apart, natural is 1.2, and a wanted line height of 1.5 becomes 125 percent.
  font.setPixelSize(100);
  const double natural = QFontMetricsF(font).lineSpacing() / 100.0;
  const int percent = natural > 0 ? int(std::lround(lineHeight / natural * 100)) : 100;
  // The html goes in last: filled in earlier, a "%1" or "%2" in the text itself would be taken for
  // a place to fill.
  return QStringLiteral("<div style=\"line-height:%1%\">%2</div>").arg(percent).arg(html);
}

}  // namespace

// Weaves the html parts and the formulas together: part 0, formula 0, part 1 and so on, ending
// with the part after the last formula. With `ask` an unknown formula is requested from the
// typesetter, without it only looked up. `pictured` gets one entry for each formula, in order, and
// nothing for a plain run.
QString MarkdownBlocksModel::richText(const InlineContent& content, double pixelSize, bool ask,
                                      QList<bool>* pictured) const {
  if (content.isPlainRun()) return content.plain.toHtmlEscaped();
  const QStringList html = content.html();
  QString out = html.value(0);
  for (int i = 0; i < content.math().size(); ++i) {
    const QString& tex = content.math()[i].tex;
    // An id of -1 (no typesetter, or an empty formula) leads to the source being shown.
    const int id = typesetter_ == nullptr || tex.isEmpty() ? -1
                   : ask                                   ? typesetter_->request(tex, false)
                                                           : typesetter_->find(tex, false);
    const bool picture = id >= 0 && typesetter_->state(id) == MathTypesetter::State::Typeset;
    if (pictured != nullptr) *pictured << picture;
    if (picture) {
      const InlineMathPlacement placement = placeInlineMath(typesetter_->formula(id), pixelSize);
      out += QStringLiteral("<img src=\"%1\" width=\"%2\" height=\"%3\" align=\"middle\"/>")
                 .arg(MathImageProvider::url(id, pixelSize, style_.color))
                 .arg(placement.size.width())
                 .arg(placement.size.height());
    } else {
      // A formula still being typeset also shows its source, but is not marked as rejected.
      const bool rejected = id >= 0 && typesetter_->state(id) == MathTypesetter::State::Rejected;
      out += mathSourceHtml(tex, rejected, style_.monospaceFamily);
    }
    out += html.value(i + 1);
  }
  return out;
}

// Cells are set in the body size and line height. A bad index, or a block without rows, gives an
// empty list.
QList<QStringList> MarkdownBlocksModel::tableCells(int index) const {
  QList<QStringList> rows;
  if (index < 0 || index >= blockCount()) return rows;
  const MarkdownBlock& block = blocks_[static_cast<size_t>(index)];
  rows.reserve(block.rows().size());
  for (const auto& row : block.rows()) {
    QStringList cells;
    cells.reserve(row.size());
    for (const InlineContent& cell : row) {
      cells << withLineHeight(richText(cell, style_.pixelSize), style_.pixelSize, style_.lineHeight);
    }
    rows << cells;
  }
  return rows;
}

QVariant MarkdownBlocksModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  // A row number is not a block index once the model is windowed; BlockIndexRole passes the block
  // index on to the view.
  const int block = itemOfRow(index.row());
  // A row whose block went while its removal is being told has nothing to show.
  if (static_cast<size_t>(block) >= blocks_.size()) return {};
  const MarkdownBlock& b = blocks_[static_cast<size_t>(block)];
  switch (role) {
    case KindRole: return markdownBlockKindName(b.kind);
    case TextRole:
      // The text, plain text, active mark, code spans and chips are all read from shownContent, so
      // their offsets fit the text as drawn, moved lines included.
      return withLineHeight(richText(shownContent(static_cast<size_t>(block)), pixelSizeOf(b)), pixelSizeOf(b),
                            lineHeightOf(b));
    case PlainTextRole: return shownContent(static_cast<size_t>(block)).plain;
    case LevelRole: return b.level;
    case MarkerRole: return b.marker;
    case CheckedRole: return b.checked;
    case CodeRole: return b.code();
    case LanguageRole: return b.language();
    case ClosedRole: return b.closed;
    case RowsRole: {
      QVariantList rows;
      for (const QStringList& cells : tableCells(block)) rows << QVariant(cells);
      return rows;
    }
    case HeaderRowsRole: return b.headerRows();
    case AlignmentsRole: return QVariant::fromValue(b.alignments());
    case NestingRole: return b.nesting;
    case JoinsRole: return b.joins;
    case SpacingBeforeRole: return b.spacingBefore;
    case ActiveMarkOffsetRole: return shownContent(static_cast<size_t>(block)).activeMarkOffset;
    case CodeSpansRole: return QVariant::fromValue(shownContent(static_cast<size_t>(block)).codeSpans());
    case TextPixelSizeRole: return pixelSizeOf(b);
    case GutterWidthRole: return markdownGutterWidth(b.nesting);
    case QuoteBarsRole: return markdownQuoteBars(b.nesting, b.joins);
    case ContinuationRole: return b.continuation;
    case ContinuedRole: return b.continued;
    case BlockIndexRole: return block;
    case ShownTextStartRole: return shownTextStart(block);
    case ChipsRole: {
      QVariantList chips;
      // Held by name so that it outlives the loop; chips() on a temporary could leave the loop
      // reading from a destroyed object.
      const InlineContent shown = shownContent(static_cast<size_t>(block));
      for (const InlineChip& chip : shown.chips()) {
        chips << QVariantMap{{QStringLiteral("start"), chip.start}, {QStringLiteral("end"), chip.end},
                             {QStringLiteral("link"), chip.link}};
      }
      return chips;
    }
    default: return {};
  }
}

namespace {

// A piece that hands on the line after a line break ends with that break: the next piece's item starts on a line of
// its own anyway, and the break drawn as well would be an empty line. Its character stays, so that where the texts
// of the items start does not move.
InlineContent withoutEndingBreak(InlineContent content) {
  const int last = static_cast<int>(content.plain.size()) - 1;
  if (last < 0 || content.plain[last] != u'\n') return content;
  InlineExtras extras = *content.extras;
  for (InlineMarkup& item : extras.markup) {
    // Takes away just the five characters of "<br/>" and leaves whatever markup follows them in
    // the same item.
    if (item.at == last && item.skip == 1 && item.html.startsWith(QStringLiteral("<br/>"))) item.html.remove(0, 5);
  }
  content.setExtras(std::move(extras));
  return content;
}

}  // namespace

// Gives the block's text as its item draws it: without the last line handed to the next piece, and
// with the one taken from the piece before. If "one two three" hands on 5 characters, it shows
// "one two " and the next piece begins with "three".
InlineContent MarkdownBlocksModel::shownContent(size_t index) const {
  const MarkdownBlock& block = blocks_[index];
  const int size = static_cast<int>(block.content.plain.size());
  const int out = index + 1 < blocks_.size() && blocks_[index + 1].continuation ? std::min(movedInto(index + 1), size) : 0;
  const int in = block.continuation && index > 0 ? movedInto(index) : 0;
  if (out == 0 && in == 0) return block.content;
  InlineContent shown = out > 0 ? withoutEndingBreak(inlineFront(block.content, size - out)) : block.content;
  if (in == 0) return shown;
  const InlineContent& before = blocks_[index - 1].content;
  // The characters moved in are cut from the earlier block's own text, never from what that block
  // took over itself; findJoin limits its count to match.
  const int from = static_cast<int>(before.plain.size()) - std::min(in, static_cast<int>(before.plain.size()));
  return joinInline(inlineBack(before, from), shown);
}

// Without joins on either side the block's own length will do, which spares building the joined
// text. Otherwise the length is measured on that text, so it agrees with what the roles return.
int MarkdownBlocksModel::shownLength(size_t index) const {
  const MarkdownBlock& block = blocks_[index];
  if (movedInto(index) == 0 && movedInto(index + 1) == 0) return static_cast<int>(block.content.plain.size());
  return static_cast<int>(shownContent(index).plain.size());
}

// Turns a mark's place in the block's own text into its place in the texts as drawn. Marks with a
// row, and those outside the blocks, come back as they are. If 8 of 13 characters are kept, offset
// 10 becomes offset 2 in the next block.
ActiveMarkPosition MarkdownBlocksModel::shownMark(ActiveMarkPosition mark) const {
  if (mark.block < 0 || mark.row >= 0 || static_cast<size_t>(mark.block) >= blocks_.size()) return mark;
  const auto index = static_cast<size_t>(mark.block);
  const MarkdownBlock& block = blocks_[index];
  const int out = index + 1 < blocks_.size() && blocks_[index + 1].continuation ? movedInto(index + 1) : 0;
  const int kept = inlineCutAt(block.content, static_cast<int>(block.content.plain.size()) - out);
  if (out > 0 && mark.offset >= kept) return {mark.block + 1, -1, -1, mark.offset - kept};
  // The shift is the length of the line taken over from the piece before: the whole shown text
  // less the part of its own that the block keeps.
  if (block.continuation && index > 0) mark.offset += static_cast<int>(shownContent(index).plain.size()) -
                                                       static_cast<int>(inlineFront(block.content, kept).plain.size());
  return mark;
}

QFont MarkdownBlocksModel::fontOf(const MarkdownBlock& block) const {
  // As the text item sets its font.
  QFont font(style_.fontFamily);
  // Pixel sizes are whole numbers in QFont, so 17.6 becomes 17. findJoin measures lines with this
  // font, so it must stay the one the item draws with, or lines would be cut in the wrong place.
  font.setPixelSize(static_cast<int>(pixelSizeOf(block)));
  if (block.kind == MarkdownBlock::Kind::Heading) font.setWeight(block.level <= 3 ? QFont::Bold : QFont::DemiBold);
  font.setItalic(style_.quoteItalic && block.nesting.contains(u'q'));
  return font;
}

// Works out how many characters at the end of block index - 1 move into this one, by laying that
// block out and finding where its last line starts: 13 characters with the last line from 8 give
// 5. The index must be at least 1.
int MarkdownBlocksModel::findJoin(size_t index) const {
  const MarkdownBlock& before = blocks_[index - 1];
  if (!blocks_[index].continuation) return 0;
  // The piece before as its item draws it, its own last line included.
  InlineContent shown = before.content;
  // The join into the piece before is used here, so joins within a paragraph have to be found
  // front to back.
  if (before.continuation && index >= 2 && movedInto(index - 1) > 0) {
    const InlineContent& earlier = blocks_[index - 2].content;
    const int size = static_cast<int>(earlier.plain.size());
    shown = joinInline(inlineBack(earlier, size - std::min(movedInto(index - 1), size)), before.content);
  }
  QList<bool> pictured;
  const double pixelSize = pixelSizeOf(before);
  // Passing false keeps measuring from requesting formulas; `pictured` tells the layout which of
  // them are pictures by now.
  const QString html = withLineHeight(richText(shown, pixelSize, false, &pictured), pixelSize, lineHeightOf(before));
  const qreal width = layoutWidth_ - markdownGutterWidth(before.nesting);
  const int start = markdownLastLineStart(shown, html, pictured, fontOf(before), width);
  const int moved = static_cast<int>(shown.plain.size()) - start;
  // A piece of one line (a column too narrow) keeps its text.
  return std::clamp(moved, 0, static_cast<int>(before.content.plain.size()));
}

// Drops the joins from this index on, with goesOn telling which blocks are pieces of the same
// text, and queues a new search.
void MarkdownBlocksModel::forgetJoinsFrom(size_t index) {
  joins_.forgetFrom(index, [this](size_t i) { return goesOn(i); });
  // A join into block n changes the length of block n - 1 and so the start held in entry n; the n
  // entries before it stay valid.
  if (const int reset = joins_.firstReset(); reset >= 0) shownValid_ = std::min(shownValid_, static_cast<size_t>(reset));
  queueJoins();
}

void MarkdownBlocksModel::forgetJoins() {
  joins_.forgetAll();
  queueJoins();
}

// Several changes in a row lead to one search. Running it from the event loop also keeps it out of
// the rowsInserted and modelReset signals that call this.
void MarkdownBlocksModel::queueJoins() {
  if (joinsQueued_) return;
  joinsQueued_ = true;
  QMetaObject::invokeMethod(this, &MarkdownBlocksModel::findJoins, Qt::QueuedConnection);
}

void MarkdownBlocksModel::findJoins() {
  // Cleared first, so that the call below, or one caused by the signals sent from here, can queue
  // another search.
  joinsQueued_ = false;
  bool unfinished = false;
  const std::vector<int> changed = joins_.find(
      rowItems(), [this](size_t i) { return goesOn(i); }, [this](size_t i) { return findJoin(i); }, unfinished);
  // What is left over is taken up in a later turn of the event loop.
  if (unfinished) queueJoins();
  if (changed.empty()) return;
  // Must come before the signals, whose listeners may read ShownTextStartRole at once.
  shownValid_ = std::min(shownValid_, static_cast<size_t>(changed.front()));
  emitItemsChanged(changed, {TextRole, PlainTextRole, ActiveMarkOffsetRole, CodeSpansRole, ChipsRole, ShownTextStartRole});
  emit blocksChanged(changed.front());
}

// The view binds to these names, so changing one breaks its delegates. Some differ from the role:
// TextRole goes out as "richText" and TextPixelSizeRole as "textPixelSize".
QHash<int, QByteArray> MarkdownBlocksModel::roleNames() const {
  return {{KindRole, "kind"},
          {TextRole, "richText"},
          {PlainTextRole, "plainText"},
          {LevelRole, "level"},
          {MarkerRole, "marker"},
          {CheckedRole, "checked"},
          {CodeRole, "code"},
          {LanguageRole, "language"},
          {ClosedRole, "closed"},
          {RowsRole, "rows"},
          {HeaderRowsRole, "headerRows"},
          {AlignmentsRole, "alignments"},
          {NestingRole, "nesting"},
          {JoinsRole, "joins"},
          {SpacingBeforeRole, "spacingBefore"},
          {ActiveMarkOffsetRole, "activeMarkOffset"},
          {CodeSpansRole, "codeSpans"},
          {ChipsRole, "chips"},
          {TextPixelSizeRole, "textPixelSize"},
          {GutterWidthRole, "gutterWidth"},
          {QuoteBarsRole, "quoteBars"},
          {ContinuationRole, "continuation"},
          {ContinuedRole, "continued"},
          {BlockIndexRole, "blockIndex"},
          {ShownTextStartRole, "shownTextStart"}};
}

}  // namespace dorvane
