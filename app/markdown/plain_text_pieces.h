#pragma once

// A plain text cut in pieces for a windowed view: each piece is drawn by a text item of its own, so that no one item
// lays out more than a few thousand characters however long the text is.
//
// A piece holds whole lines, at most kMaxPlainPieceLines of them and at most kMaxPieceLength characters; the line
// break between two pieces belongs to neither (each item ends where its last line ends). A line longer than a piece
// is cut where a line may end (markdownPieceCut), and goes on in the next piece.
//
// Only the last piece depends on what may follow: every other piece is fixed by the text up to its end. So a text
// that grows is cut again from its last piece's start, and cutting it in any number of steps gives the pieces of the
// whole.
#include <vector>

#include <QString>

namespace dorvane {

// Lines in one piece at most.
constexpr int kMaxPlainPieceLines = 200;

struct PlainTextPiece {
  qsizetype start = 0;
  qsizetype end = 0;   // the piece is text[start, end)
  qsizetype next = 0;  // where the next piece starts: `end`, or one past the line break the two pieces meet at

  qsizetype length() const { return end - start; }
  bool operator==(const PlainTextPiece&) const = default;
};

// The pieces of text[from, end): one empty piece for an empty rest (an empty text draws as one empty line).
// `from` must be where a piece of the text starts (0, or the start of its last piece).
std::vector<PlainTextPiece> cutPlainText(const QString& text, qsizetype from = 0);

// The lines a piece is drawn in before it is measured: each of its lines wrapped after `perLine` characters
// (every line counts once for 0).
int estimatePlainPieceLines(QStringView piece, int perLine);

}  // namespace dorvane
