#include "markdown/plain_text_chunks_model.h"

#include <algorithm>
#include <cmath>

namespace dorvane {

PlainTextChunksModel::PlainTextChunksModel(QObject* parent) : WindowedRowsModel(parent) {
  chunks_ = cutPlainText(text_);
  lines_ = {1};
  joins_.resize(1);
  replaceItems({estimateOf(0)});
  // Rows that came may be chunks whose joins are not known yet.
  connect(this, &QAbstractItemModel::rowsInserted, this, &PlainTextChunksModel::queueJoins);
  connect(this, &QAbstractItemModel::modelReset, this, &PlainTextChunksModel::queueJoins);
}

int PlainTextChunksModel::perLine() const {
  if (layoutWidth_ <= 0 || charWidth_ <= 0) return 0;
  return std::max(1, static_cast<int>(std::floor(layoutWidth_ / charWidth_)));
}

int PlainTextChunksModel::linesOf(const PlainTextChunk& chunk) const {
  return estimatePlainChunkLines(QStringView(text_).sliced(chunk.start, chunk.length()), perLine());
}

QString PlainTextChunksModel::chunkText(int chunk) const {
  if (chunk < 0 || chunk >= chunkCount()) return {};
  const auto index = static_cast<size_t>(chunk);
  const PlainTextChunk& p = chunks_[index];
  const qsizetype start = goesOn(index) ? p.start - std::min<qsizetype>(joins_.movedInto(index), chunks_[index - 1].length()) : p.start;
  const qsizetype end = goesOn(index + 1) ? p.end - std::min<qsizetype>(joins_.movedInto(index + 1), p.length()) : p.end;
  return text_.sliced(start, std::max<qsizetype>(0, end - start));
}

bool PlainTextChunksModel::goesOn(size_t chunk) const {
  return chunk > 0 && chunk < chunks_.size() && chunks_[chunk - 1].next == chunks_[chunk - 1].end;
}

int PlainTextChunksModel::findJoin(size_t chunk) const {
  if (!goesOn(chunk)) return 0;
  // The chunk before as its item draws it, its own last line included.
  const PlainTextChunk& before = chunks_[chunk - 1];
  const qsizetype start =
      goesOn(chunk - 1) ? before.start - std::min<qsizetype>(joins_.movedInto(chunk - 1), chunks_[chunk - 2].length()) : before.start;
  const QStringView shown = QStringView(text_).sliced(start, before.end - start);
  const qsizetype last = plainLastLineStart(shown, font_, layoutWidth_, static_cast<QTextOption::WrapMode>(wrapMode_));
  // A chunk of one line (a column too narrow) keeps its text.
  return static_cast<int>(std::clamp<qsizetype>(shown.size() - last, 0, before.length()));
}

void PlainTextChunksModel::forgetJoinsFrom(size_t chunk) {
  joins_.forgetFrom(chunk, [this](size_t i) { return goesOn(i); });
  joins_.firstReset();
  queueJoins();
}

void PlainTextChunksModel::forgetJoins() {
  joins_.forgetAll();
  queueJoins();
}

void PlainTextChunksModel::queueJoins() {
  if (joinsQueued_) return;
  joinsQueued_ = true;
  QMetaObject::invokeMethod(this, &PlainTextChunksModel::findJoins, Qt::QueuedConnection);
}

void PlainTextChunksModel::findJoins() {
  joinsQueued_ = false;
  // Nothing to lay out against before the view gives its width.
  if (layoutWidth_ <= 0) return;
  bool unfinished = false;
  const std::vector<int> changed = joins_.find(
      rowItems(), [this](size_t i) { return goesOn(i); }, [this](size_t i) { return findJoin(i); }, unfinished);
  if (unfinished) queueJoins();
  emitItemsChanged(changed);
}

void PlainTextChunksModel::setFont(const QFont& font) {
  if (font == font_) return;
  font_ = font;
  forgetJoins();
  emit fontChanged();
}

void PlainTextChunksModel::setWrapMode(int mode) {
  if (mode == wrapMode_) return;
  wrapMode_ = mode;
  forgetJoins();
  emit wrapModeChanged();
}

void PlainTextChunksModel::setText(const QString& text) {
  if (text == text_) return;
  const int countBefore = chunkCount();
  // Every chunk before the last is fixed by the text up to its end: when that part is unchanged, only the text from
  // the last chunk on is cut again.
  const qsizetype settled = chunks_.back().start;
  const bool continues =
      text.size() >= settled && QStringView(text).first(settled) == QStringView(text_).first(settled);
  text_ = text;
  if (!continues) {
    chunks_ = cutPlainText(text_);
    lines_.resize(chunks_.size());
    joins_ = PieceJoins();
    joins_.resize(chunks_.size());
    queueJoins();
    std::vector<qreal> estimates(chunks_.size());
    for (size_t i = 0; i < chunks_.size(); ++i) {
      lines_[i] = linesOf(chunks_[i]);
      estimates[i] = estimateOf(i);
    }
    replaceItems(std::move(estimates));
  } else {
    const std::vector<PlainTextChunk> tail = cutPlainText(text_, settled);
    const size_t last = chunks_.size() - 1;
    chunks_.resize(last);
    lines_.resize(last);
    for (const PlainTextChunk& chunk : tail) {
      chunks_.push_back(chunk);
      lines_.push_back(linesOf(chunk));
    }
    // The chunk that was last has new text (it may have grown, or ended at a line break now): the joins after it
    // change, and the one into it when it no longer goes on from the chunk before.
    joins_.resize(chunks_.size());
    if (!goesOn(last)) forgetJoinsFrom(last);
    forgetJoinsFrom(last + 1);
    itemChanged(static_cast<int>(last), estimateOf(last));
    emitItemsChanged({static_cast<int>(last)});
    std::vector<qreal> added;
    for (size_t i = last + 1; i < chunks_.size(); ++i) added.push_back(estimateOf(i));
    if (added.empty()) {
      updateWindow();
    } else {
      resizeItems(chunkCount(), added);
    }
  }
  emit textChanged();
  if (chunkCount() != countBefore) emit chunkCountChanged();
}

void PlainTextChunksModel::estimateAgain(bool recount) {
  for (size_t i = 0; i < chunks_.size(); ++i) {
    if (recount) lines_[i] = linesOf(chunks_[i]);
    itemChanged(static_cast<int>(i), estimateOf(i));
  }
  updateWindow();
}

void PlainTextChunksModel::setLayoutWidth(qreal width) {
  if (width == layoutWidth_) return;
  const int before = perLine();
  layoutWidth_ = width;
  forgetJoins();
  if (perLine() != before) estimateAgain(true);
  emit layoutWidthChanged();
}

void PlainTextChunksModel::setCharWidth(qreal width) {
  if (width == charWidth_) return;
  const int before = perLine();
  charWidth_ = width;
  if (perLine() != before) estimateAgain(true);
  emit charWidthChanged();
}

void PlainTextChunksModel::setLineHeight(qreal height) {
  if (height == lineHeight_ || height <= 0) return;
  lineHeight_ = height;
  estimateAgain(false);
  emit lineHeightChanged();
}

QVariant PlainTextChunksModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const int chunk = itemOfRow(index.row());
  switch (role) {
    case ChunkTextRole: return chunkText(chunk);
    case ChunkIndexRole: return chunk;
    default: return {};
  }
}

QHash<int, QByteArray> PlainTextChunksModel::roleNames() const {
  return {{ChunkTextRole, "chunkText"}, {ChunkIndexRole, "chunkIndex"}};
}

}  // namespace dorvane
