/*
 * Checks what the parse cache finds and what it lets go. Parsers are made by parsed() and handed
 * to a cache local to the test, so the shared one is not touched. The cases cover matching by
 * prefix and options, the limit on entries, and the limit on characters.
 */
#include "markdown/markdown_parse_cache.h"

#include <gtest/gtest.h>

#include "testing/qt_printers.h"

namespace dorvane {
namespace {

// The options are set before the text is parsed, so the parser reads it with them and the cache
// can compare them later.
MarkdownIncrementalParser parsed(const QString& text, const MarkdownBlockOptions& options = {}) {
  MarkdownIncrementalParser parser;
  parser.setOptions(options);
  parser.parse(text);
  return parser;
}

TEST(MarkdownParseCacheTest, FindsTheKeptTextOrOneThatContinuesItWithTheSameOptions) {
  MarkdownParseCache cache;
  const QString text = QStringLiteral("# 标题\n\n第一段\n\n第二段\n\n");
  cache.keep(parsed(text));
  struct Case {
    const char* name;
    QString text;
    MarkdownBlockOptions options;
    bool found;
  };
  // The kept text has to begin the wanted one, not the other way round: left(5) is "# 标题" and its
  // line break, shorter than what was kept, so nothing is found.
  const Case cases[] = {
      {"the same text", text, {}, true},
      {"a continuation", text + QStringLiteral("第三段"), {}, true},
      {"a shorter text", text.left(5), {}, false},
      {"a changed text", QString(text).replace(QStringLiteral("第一段"), QStringLiteral("第1段")), {}, false},
      {"other options", text, {.searchMarks = true}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto found = cache.find(c.text, c.options);
    ASSERT_EQ(found.has_value(), c.found);
    if (found) {
      EXPECT_EQ(found->text(), text);
    }
  }
}

TEST(MarkdownParseCacheTest, KeepsTheNewestAndALongerTextReplacesTheOneItContinues) {
  MarkdownParseCache cache;
  cache.keep(parsed(QStringLiteral("甲\n\n")));
  cache.keep(parsed(QStringLiteral("甲\n\n乙\n\n")));
  EXPECT_EQ(cache.size(), 1u);
  EXPECT_EQ(cache.find(QStringLiteral("甲\n\n乙\n\n丙"), {})->text(), QStringLiteral("甲\n\n乙\n\n"));
  // With the text kept before, these make one more than the capacity, so exactly the oldest entry
  // goes and "文本0" is still there.
  for (size_t i = 0; i < MarkdownParseCache::kCapacity; ++i) cache.keep(parsed(QStringLiteral("文本%1\n\n").arg(i)));
  EXPECT_EQ(cache.size(), MarkdownParseCache::kCapacity);
  EXPECT_FALSE(cache.find(QStringLiteral("甲\n\n乙\n\n"), {}));  // kept longest ago: gone
  EXPECT_TRUE(cache.find(QStringLiteral("文本0\n\n"), {}));
}

// Long texts are kept as long as their characters together stay within the bound: the newest whatever its length.
TEST(MarkdownParseCacheTest, LongTextsAreKeptWithinTheirCharactersTogether) {
  MarkdownParseCache cache;
  // A third is 2097152 characters and each text adds two line breaks. Two texts make 4194308,
  // within the bound of 6291456; three make 6291462, six too many.
  const qsizetype third = MarkdownParseCache::kMaxCharacters / 3;
  const auto text = [third](QChar c) { return QString(third, c) + QStringLiteral("\n\n"); };
  cache.keep(parsed(text(u'甲')));
  cache.keep(parsed(text(u'乙')));
  EXPECT_EQ(cache.size(), 2u);
  cache.keep(parsed(text(u'丙')));
  EXPECT_EQ(cache.size(), 2u) << "three thirds and their breaks pass the bound";
  EXPECT_FALSE(cache.find(text(u'甲'), {}));
  EXPECT_TRUE(cache.find(text(u'乙'), {}));
  // One character over the bound by itself: the others are dropped and the loop stops at the last
  // entry.
  cache.keep(parsed(QString(MarkdownParseCache::kMaxCharacters + 1, u'丁')));
  EXPECT_EQ(cache.size(), 1u);
  EXPECT_TRUE(cache.find(QString(MarkdownParseCache::kMaxCharacters + 1, u'丁'), {}));
}

}  // namespace
}  // namespace dorvane
