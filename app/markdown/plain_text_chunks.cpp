#include "markdown/plain_text_chunks.h"

#include <algorithm>

#include "markdown/markdown_block.h"
#include "markdown/markdown_block_parser.h"

namespace dorvane {
namespace {

// The chunk that starts at `from`, and whether it is the last one (text appended may still change it).
PlainTextChunk plainChunkAt(const QString& text, qsizetype from, bool& last) {
  const qsizetype size = text.size();
  // The line breaks within a chunk's length (looked for there only: a long line is not read to its end).
  const QStringView reach = QStringView(text).sliced(from, std::min(size - from, qsizetype{kMaxPieceLength}));
  qsizetype lastBreak = -1;
  int breaks = 0;
  for (qsizetype in = reach.indexOf(u'\n'); in >= 0; in = reach.indexOf(u'\n', in + 1)) {
    const qsizetype at = from + in;
    lastBreak = at;
    if (++breaks == kMaxPlainChunkLines) {
      // A break at the very end is the last chunk's: whatever follows goes on in it until it is known.
      if (at + 1 < size) {
        last = false;
        return {from, at, at + 1};
      }
      break;
    }
  }
  if (size - from <= kMaxPieceLength) {
    last = true;
    return {from, size, size};
  }
  // Text goes on past a chunk's length: the chunk ends at its last line break, else inside its one long line, where
  // a line may end (both are fixed by the text up to one past the chunk's length).
  last = false;
  if (lastBreak > from) return {from, lastBreak, lastBreak + 1};
  const qsizetype cut = markdownPieceCut(text, from, from + kMaxPieceLength - 1);
  return {from, cut, cut};
}

}  // namespace

std::vector<PlainTextChunk> cutPlainText(const QString& text, qsizetype from) {
  std::vector<PlainTextChunk> chunks;
  bool last = false;
  while (!last) {
    chunks.push_back(plainChunkAt(text, from, last));
    from = chunks.back().next;
  }
  return chunks;
}

int estimatePlainChunkLines(QStringView chunk, int perLine) {
  int lines = 0;
  qsizetype from = 0;
  while (true) {
    const qsizetype end = chunk.indexOf(u'\n', from);
    const qsizetype length = (end < 0 ? chunk.size() : end) - from;
    lines += perLine > 0 ? std::max<int>(1, static_cast<int>((length + perLine - 1) / perLine)) : 1;
    if (end < 0) break;
    from = end + 1;
  }
  return lines;
}

}  // namespace dorvane
