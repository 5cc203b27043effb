#pragma once

// The parsers of long markdown texts kept a while after their views went (rows that left the timeline) or after a
// worker thread read them: a view made again for the same text, or for a text that continues it, starts from what
// was read instead of reading megabytes again. GUI thread only.
#include <cstddef>
#include <deque>
#include <optional>

#include <QString>

#include "markdown/markdown_incremental_parser.h"

namespace dorvane {

class MarkdownParseCache {
 public:
  static constexpr size_t kCapacity = 8;
  // A parser holds its text's blocks, a few tens of bytes a character of a long reply: the parsers kept hold texts
  // of this many characters together at most (the newest is kept whatever its length).
  static constexpr qsizetype kMaxCharacters = 6 * 1024 * 1024;

  static MarkdownParseCache& shared();

  // Keeps `parser`; beyond the capacity or the characters the ones kept longest ago go. A parser kept for the same
  // text replaces the earlier one.
  void keep(MarkdownIncrementalParser parser);
  // A copy of the parser kept last for `text` or for a text that `text` continues, with these options.
  std::optional<MarkdownIncrementalParser> find(const QString& text, const MarkdownBlockOptions& options) const;
  void clear() { kept_.clear(); }
  size_t size() const { return kept_.size(); }

 private:
  std::deque<MarkdownIncrementalParser> kept_;  // newest first
};

}  // namespace dorvane
