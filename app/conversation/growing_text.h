#pragma once

// A text that grows at its end a piece at a time (a streamed reply) while every length it had stays a QString of its
// own, read by others. Each piece is written in one block with room to spare, after the longest length written in it,
// instead of the whole text being copied for each piece: the lengths before share the block and read only their own
// part of it. Like a string made with QString::fromRawData, a length that more was written after is not followed by a
// '\0'; everything that reads a QString through its size reads it right.

#include <atomic>
#include <memory>

#include <QString>
#include <QStringView>

namespace dorvane {

// How far a growing text's block is written, shared by every length of it.
class TextGrowth {
 public:
  explicit TextGrowth(qsizetype written) : written_(written) {}

 private:
  friend struct GrownText;
  std::atomic<qsizetype> written_;
};
using TextGrowthPtr = std::shared_ptr<TextGrowth>;

struct GrownText {
  QString text;
  TextGrowthPtr growth;

  // `text` followed by `tail`. Written in text's own block when `growth` says that nothing was written after text
  // there and the block has room; otherwise copied into a new block with as much room again as it holds.
  static GrownText of(const QString& text, const TextGrowthPtr& growth, QStringView tail);
};

}  // namespace dorvane
