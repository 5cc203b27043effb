#include "markdown/plain_text_chunks_model.h"

#include <algorithm>
#include <cmath>

namespace dorvane {

PlainTextChunksModel::PlainTextChunksModel(QObject* parent) : WindowedRowsModel(parent) {
  chunks_ = cutPlainText(text_);
  lines_ = {1};
  replaceItems({estimateOf(0)});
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
  const PlainTextChunk& p = chunks_[static_cast<size_t>(chunk)];
  return text_.sliced(p.start, p.length());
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
    // The chunk that was last has new text (it may have grown, or ended at a line break now).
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
