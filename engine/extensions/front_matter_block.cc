#include "extensions/front_matter_block.h"

#include <cstddef>
#include <optional>
#include <vector>

namespace borvik {
namespace {

// The characters of \s in a byte-wise ECMAScript pattern.
bool IsPatternSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::size_t SpaceRunEnd(const std::string& text, std::size_t from) {
  while (from < text.size() && IsPatternSpace(text[from])) ++from;
  return from;
}

// Where the body starts when a closing delimiter "\n---\s*\n" begins at `at`; nothing when none does there.
// The greedy \s* takes the white space up to its last line feed.
std::optional<std::size_t> ClosingEnd(const std::string& text, std::size_t at) {
  if (text[at] != '\n' || text.compare(at + 1, 3, "---") != 0) return std::nullopt;
  const std::size_t run_end = SpaceRunEnd(text, at + 4);
  for (std::size_t i = run_end; i > at + 4; --i) {
    if (text[i - 1] == '\n') return i;
  }
  return std::nullopt;
}

}  // namespace

FrontMatterSplit SplitFrontMatter(const std::string& text) {
  FrontMatterSplit split;
  split.body = text;
  if (text.compare(0, 3, "---") != 0) return split;

  // The opening \s*\n may end at any line feed of the white space after "---"; the longest is tried first, and for
  // each the earliest closing delimiter after it. A later (shorter) opening only needs the stretch that the
  // previous ones left unscanned, since every closing delimiter beyond it has already been ruled out.
  std::vector<std::size_t> opening_ends;
  const std::size_t run_end = SpaceRunEnd(text, 3);
  for (std::size_t i = 3; i < run_end; ++i) {
    if (text[i] == '\n') opening_ends.push_back(i + 1);
  }
  std::size_t scanned_from = text.size();
  for (auto it = opening_ends.rbegin(); it != opening_ends.rend(); ++it) {
    const std::size_t start = *it;
    for (std::size_t at = start; at < scanned_from; ++at) {
      if (const auto end = ClosingEnd(text, at)) {
        split.found = true;
        split.front_matter = text.substr(start, at - start);
        split.body = text.substr(*end);
        return split;
      }
    }
    scanned_from = start;
  }
  return split;
}

}  // namespace borvik
