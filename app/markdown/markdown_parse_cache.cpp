/*
 * Keeps parsers in a deque ordered newest first, where keep() drops entries the new text makes
 * needless and find() returns the first entry whose text starts the wanted one.
 */
#include "markdown/markdown_parse_cache.h"

#include <utility>

namespace dorvane {

MarkdownParseCache& MarkdownParseCache::shared() {
  static MarkdownParseCache cache;
  return cache;
}

void MarkdownParseCache::keep(MarkdownIncrementalParser parser) {
  const QStringView text = parser.text();
  // An entry whose text begins the new one, or equals it, could serve nothing the new one
  // continues better. The view into the parser's text is read before the parser is moved.
  std::erase_if(kept_, [&](const MarkdownIncrementalParser& kept) {
    return kept.options() == parser.options() && text.startsWith(kept.text());
  });
  kept_.push_front(std::move(parser));
  qsizetype characters = 0;
  for (const MarkdownIncrementalParser& kept : kept_) characters += kept.text().size();
  // The size check stops the loop at one entry, so a single text over the limit stays.
  while (kept_.size() > kCapacity || (kept_.size() > 1 && characters > kMaxCharacters)) {
    characters -= kept_.back().text().size();
    kept_.pop_back();
  }
}

std::optional<MarkdownIncrementalParser> MarkdownParseCache::find(const QString& text,
                                                                  const MarkdownBlockOptions& options) const {
  for (const MarkdownIncrementalParser& kept : kept_) {
    // An empty text begins every text and would match all of them.
    if (kept.options() == options && !kept.text().isEmpty() && text.startsWith(kept.text())) {
      return kept;
    }
  }
  return std::nullopt;
}

}  // namespace dorvane
