#pragma once

// A plain text cut in chunks for a windowed view: each chunk is drawn by a text item of its own, so that no one item
// lays out more than a few thousand characters however long the text is.
//
// A chunk holds whole lines, at most kMaxPlainChunkLines of them and at most kMaxPieceLength characters; the line
// break between two chunks belongs to neither (each item ends where its last line ends). A line longer than a chunk
// is cut where a line may end (markdownPieceCut), and goes on in the next chunk.
//
// Only the last chunk depends on what may follow: every other chunk is fixed by the text up to its end. So a text
// that grows is cut again from its last chunk's start, and cutting it in any number of steps gives the chunks of the
// whole.
#include <vector>

#include <QString>

namespace dorvane {

// Lines in one chunk at most.
constexpr int kMaxPlainChunkLines = 200;

struct PlainTextChunk {
  qsizetype start = 0;
  qsizetype end = 0;   // the chunk is text[start, end)
  qsizetype next = 0;  // where the next chunk starts: `end`, or one past the line break the two chunks meet at

  qsizetype length() const { return end - start; }
  bool operator==(const PlainTextChunk&) const = default;
};

// The chunks of text[from, end): one empty chunk for an empty rest (an empty text draws as one empty line).
// `from` must be where a chunk of the text starts (0, or the start of its last chunk).
std::vector<PlainTextChunk> cutPlainText(const QString& text, qsizetype from = 0);

// The lines a chunk is drawn in before it is measured: each of its lines wrapped after `perLine` characters
// (every line counts once for 0).
int estimatePlainChunkLines(QStringView chunk, int perLine);

}  // namespace dorvane
