#include "conversation/growing_text.h"

#include <algorithm>
#include <cstring>

namespace dorvane {

GrownText GrownText::of(const QString& text, const TextGrowthPtr& growth, QStringView tail) {
  const qsizetype size = text.size(), added = tail.size();
  if (added == 0) return {text, growth};
  QString::DataPointer& block = const_cast<QString&>(text).data_ptr();
  qsizetype written = size;
  // Only the longest length written in the block may go on in it: a shorter one would overwrite what a longer one
  // reads. Claimed before writing, so that of two lengths going on from the same one only the first writes there.
  if (growth != nullptr && block.isMutable() && block.freeSpaceAtEnd() >= added &&
      growth->written_.compare_exchange_strong(written, size + added)) {
    std::memcpy(block.data() + size, tail.utf16(), added * sizeof(char16_t));
    if (block.freeSpaceAtEnd() > added) block.data()[size + added] = u'\0';
    QString grown = text;
    grown.data_ptr().size = size + added;
    return {std::move(grown), growth};
  }
  QString grown;
  grown.reserve(std::max<qsizetype>(2 * (size + added), 64));
  grown.append(text.constData(), size);
  grown.append(tail);
  return {grown, std::make_shared<TextGrowth>(grown.size())};
}

}  // namespace dorvane
