#include "markdown/markdown_line_joins.h"

#include <algorithm>

#include <QAbstractTextDocumentLayout>
#include <QElapsedTimer>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

namespace dorvane {
namespace {

// What the two sides are counted in: characters that are not white space (a rich text document folds runs of white
// space that the run's text holds), a picture one character.
bool countsAsUnit(QChar c) { return !c.isSpace(); }

// Where, going back from the end of `shown.plain`, `units` such characters begin.
int plainOffsetOfUnits(const InlineContent& shown, int units, const QList<bool>& pictured) {
  struct Hole {
    int at;
    int end;
    bool picture;
  };
  QList<Hole> holes;
  for (const InlineMarkup& item : shown.markup()) {
    if (item.hole) holes << Hole{item.at, item.at + item.skip, pictured.value(holes.size())};
  }
  const QString& plain = shown.plain;
  int at = static_cast<int>(plain.size());
  qsizetype hole = holes.size() - 1;
  while (at > 0 && units > 0) {
    while (hole >= 0 && holes[hole].at >= at) --hole;
    if (hole >= 0 && holes[hole].picture && holes[hole].end == at) {
      at = holes[hole].at;
      --units;
      continue;
    }
    --at;
    if (countsAsUnit(plain[at])) --units;
  }
  return at;
}

}  // namespace

int markdownLastLineStart(const InlineContent& shown, const QString& html, const QList<bool>& pictured,
                          const QFont& font, qreal width) {
  // As a read-only TextEdit sets up its document.
  QTextDocument document;
  document.setUndoRedoEnabled(false);
  document.setDocumentMargin(0);
  document.setUseDesignMetrics(true);
  document.setDefaultFont(font);
  QTextOption option = document.defaultTextOption();
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  document.setDefaultTextOption(option);
  document.setHtml(html);
  document.setTextWidth(width);
  document.documentLayout()->documentSize();  // lays it out
  const QTextBlock block = document.lastBlock();
  const QTextLayout* layout = block.layout();
  if (layout == nullptr || layout->lineCount() == 0) return static_cast<int>(shown.plain.size());
  const QString text = block.text();
  // A text that ends with a line break ends with an empty line, which the next piece's first line stands for: the
  // line before it goes on with the break.
  int line = layout->lineCount() - 1;
  const auto empty = [&](int at) {
    const QTextLine l = layout->lineAt(at);
    return QStringView(text).mid(l.textStart(), l.textLength()).trimmed().isEmpty();
  };
  while (line > 0 && empty(line)) --line;
  int units = 0;
  for (qsizetype i = layout->lineAt(line).textStart(); i < text.size(); ++i) {
    if (countsAsUnit(text[i])) ++units;
  }
  return units == 0 ? static_cast<int>(shown.plain.size()) : plainOffsetOfUnits(shown, units, pictured);
}

qsizetype plainLastLineStart(QStringView text, const QFont& font, qreal width, QTextOption::WrapMode wrap) {
  // A line break starts a line afresh: only the text after the last one is laid out.
  const qsizetype from = text.lastIndexOf(u'\n') + 1;
  QTextLayout layout(text.mid(from).toString(), font);
  QTextOption option;
  option.setWrapMode(wrap);
  option.setUseDesignMetrics(true);
  layout.setTextOption(option);
  layout.beginLayout();
  qsizetype last = 0;
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(width);
    last = line.textStart();
  }
  layout.endLayout();
  return from + last;
}

void PieceJoins::resize(size_t pieces) {
  moved_.resize(pieces, 0);
  known_.resize(pieces, 0);
}

void PieceJoins::forgetFrom(size_t first, const GoesOn& goesOn) {
  for (size_t i = first; i < known_.size() && (i == first || goesOn(i)); ++i) {
    known_[i] = 0;
    if (moved_[i] != 0 && (i == 0 || !goesOn(i))) {
      moved_[i] = 0;
      firstReset_ = firstReset_ < 0 ? static_cast<int>(i) : std::min(firstReset_, static_cast<int>(i));
    }
  }
}

void PieceJoins::forgetAll() { std::fill(known_.begin(), known_.end(), 0); }

std::vector<int> PieceJoins::find(const std::vector<int>& items, const GoesOn& goesOn, const FindJoin& findJoin,
                                  bool& unfinished) {
  // The share of a turn of the event loop the joins take at most (one is a few milliseconds).
  constexpr qint64 kSliceNs = 8'000'000;
  QElapsedTimer slice;
  slice.start();
  unfinished = false;
  std::vector<int> changed;
  for (const int item : items) {
    const auto piece = static_cast<size_t>(item);
    if (piece >= known_.size()) continue;
    const bool handsOn = piece + 1 < known_.size() && goesOn(piece + 1);
    if ((piece == 0 || !goesOn(piece)) && !handsOn) continue;
    // Every join of its text before it, in order, and the one after it.
    size_t first = piece;
    while (first > 0 && goesOn(first)) --first;
    for (size_t i = first + 1; i <= (handsOn ? piece + 1 : piece); ++i) {
      if (known_[i]) continue;
      if (slice.nsecsElapsed() >= kSliceNs) {
        unfinished = true;
        break;
      }
      const int moved = findJoin(i);
      known_[i] = 1;
      if (moved == moved_[i]) continue;
      moved_[i] = moved;
      changed.push_back(static_cast<int>(i) - 1);
      changed.push_back(static_cast<int>(i));
    }
    if (unfinished) break;
  }
  std::sort(changed.begin(), changed.end());
  changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
  return changed;
}

}  // namespace dorvane
