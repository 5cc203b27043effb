/*
 * Keeps a plain text cut in pieces and offers the pieces near the view's window as list rows. A
 * new text is compared with the old one up to the last piece's start: if that part is unchanged,
 * only the tail is cut again, otherwise all of it is. Each piece has a line count in `lines_`,
 * parallel to `pieces_`, from which its height is estimated; a change of width or line height
 * renews the estimates.
 */
#include "markdown/plain_text_pieces_model.h"

#include <algorithm>
#include <cmath>

namespace dorvane {

PlainTextPiecesModel::PlainTextPiecesModel(QObject* parent) : WindowedRowsModel(parent) {
  // An empty text still gives one empty piece of one line, so `pieces_` is never empty and
  // `setText` may call `back()`.
  pieces_ = cutPlainText(text_);
  lines_ = {1};
  replaceItems({estimateOf(0)});
}

// 0 means a width is not known yet, and each line then counts once. A known but tiny width gives
// at least 1, so it is not mistaken for unknown.
int PlainTextPiecesModel::perLine() const {
  if (layoutWidth_ <= 0 || charWidth_ <= 0) return 0;
  return std::max(1, static_cast<int>(std::floor(layoutWidth_ / charWidth_)));
}

int PlainTextPiecesModel::linesOf(const PlainTextPiece& piece) const {
  return estimatePlainPieceLines(QStringView(text_).sliced(piece.start, piece.length()), perLine());
}

QString PlainTextPiecesModel::pieceText(int piece) const {
  if (piece < 0 || piece >= pieceCount()) return {};
  const PlainTextPiece& p = pieces_[static_cast<size_t>(piece)];
  return text_.sliced(p.start, p.length());
}

void PlainTextPiecesModel::setText(const QString& text) {
  if (text == text_) return;
  const int countBefore = pieceCount();
  // Every piece before the last is fixed by the text up to its end: when that part is unchanged, only the text from
  // the last piece on is cut again.
  const qsizetype settled = pieces_.back().start;
  // The length is checked first because `first(settled)` needs at least that many characters.
  const bool continues =
      text.size() >= settled && QStringView(text).first(settled) == QStringView(text_).first(settled);
  text_ = text;
  if (!continues) {
    pieces_ = cutPlainText(text_);
    lines_.resize(pieces_.size());
    std::vector<qreal> estimates(pieces_.size());
    for (size_t i = 0; i < pieces_.size(); ++i) {
      lines_[i] = linesOf(pieces_[i]);
      estimates[i] = estimateOf(i);
    }
    replaceItems(std::move(estimates));
  } else {
    const std::vector<PlainTextPiece> tail = cutPlainText(text_, settled);
    const size_t last = pieces_.size() - 1;
    // Drops the old last piece; the tail's first piece takes its index, so the rows before it stay
    // untouched.
    pieces_.resize(last);
    lines_.resize(last);
    for (const PlainTextPiece& piece : tail) {
      pieces_.push_back(piece);
      lines_.push_back(linesOf(piece));
    }
    // The piece that was last has new text (it may have grown, or ended at a line break now).
    itemChanged(static_cast<int>(last), estimateOf(last));
    emitItemsChanged({static_cast<int>(last)});
    std::vector<qreal> added;
    for (size_t i = last + 1; i < pieces_.size(); ++i) added.push_back(estimateOf(i));
    if (added.empty()) {
      updateWindow();
    } else {
      resizeItems(pieceCount(), added);
    }
  }
  emit textChanged();
  if (pieceCount() != countBefore) emit pieceCountChanged();
}

// `recount` is false when only the line height changed, since wrapping does not depend on it.
void PlainTextPiecesModel::estimateAgain(bool recount) {
  for (size_t i = 0; i < pieces_.size(); ++i) {
    if (recount) lines_[i] = linesOf(pieces_[i]);
    itemChanged(static_cast<int>(i), estimateOf(i));
  }
  updateWindow();
}

void PlainTextPiecesModel::setLayoutWidth(qreal width) {
  if (width == layoutWidth_) return;
  const int before = perLine();
  layoutWidth_ = width;
  // Widths 700 and 703 at 7 a character both give 100 a line, so nothing is recounted.
  if (perLine() != before) estimateAgain(true);
  emit layoutWidthChanged();
}

void PlainTextPiecesModel::setCharWidth(qreal width) {
  if (width == charWidth_) return;
  const int before = perLine();
  charWidth_ = width;
  if (perLine() != before) estimateAgain(true);
  emit charWidthChanged();
}

void PlainTextPiecesModel::setLineHeight(qreal height) {
  if (height == lineHeight_ || height <= 0) return;
  lineHeight_ = height;
  estimateAgain(false);
  emit lineHeightChanged();
}

QVariant PlainTextPiecesModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  // Rows cover only the window, so a row number must be mapped to its piece.
  const int piece = itemOfRow(index.row());
  switch (role) {
    case PieceTextRole: return pieceText(piece);
    case PieceIndexRole: return piece;
    default: return {};
  }
}

QHash<int, QByteArray> PlainTextPiecesModel::roleNames() const {
  return {{PieceTextRole, "pieceText"}, {PieceIndexRole, "pieceIndex"}};
}

}  // namespace dorvane
