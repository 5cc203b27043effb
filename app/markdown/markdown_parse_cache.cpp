#include "markdown/markdown_parse_cache.h"

#include <algorithm>
#include <utility>

namespace dorvane {

MarkdownParseCache& MarkdownParseCache::shared() {
  static MarkdownParseCache cache;
  return cache;
}

void MarkdownParseCache::keep(MarkdownIncrementalParser parser) {
  const QString& text = parser.text();
  std::erase_if(kept_, [&](const MarkdownIncrementalParser& kept) {
    return kept.options() == parser.options() && kept.text().size() <= text.size() &&
           QStringView(text).left(kept.text().size()) == QStringView(kept.text());
  });
  kept_.push_front(std::move(parser));
  if (kept_.size() > kCapacity) kept_.pop_back();
}

std::optional<MarkdownIncrementalParser> MarkdownParseCache::find(const QString& text,
                                                                  const MarkdownBlockOptions& options) const {
  for (const MarkdownIncrementalParser& kept : kept_) {
    // What the parse would read again from it is less than the whole text: the text continues the kept one.
    if (kept.options() == options && !kept.text().isEmpty() && kept.text().size() <= text.size() &&
        QStringView(text).left(kept.text().size()) == QStringView(kept.text())) {
      return kept;
    }
  }
  return std::nullopt;
}

}  // namespace dorvane
