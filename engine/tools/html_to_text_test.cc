/*
 * Feeds small HTML fragments to HtmlToText and compares each whole result with the expected text,
 * so a stray or missing space fails a row just as a wrong word does.
 */
#include "tools/html_to_text.h"

#include <gtest/gtest.h>

#include <string>

namespace borvik {
namespace {

// Some rows pin an order of steps. "&amp;quot;" must first become "&quot;" and then a bare quote,
// which needs &amp; decoded ahead of the others. "<p>One</p><p>Two</p>" has two tags between the
// words but expects one space, so folding follows the tag step.
TEST(HtmlToTextTest, ConvertsAsTheThreePassesSay) {
  const struct {
    const char* name;
    std::string html;
    std::string text;
  } cases[] = {
      {"bold word in a sentence", "This is <b>bold</b> text", "This is bold text"},
      {"tags between words", "<p>One</p><p>Two</p>", " One Two "},
      {"script with < and > inside", "a<script>if (x < 1 && y > 2) { s = \"<b>\"; }</script>b", "a b"},
      {"style is dropped", "a<style type=\"text/css\">p > b { color: red }</style>b", "a b"},
      {"upper-case script tags", "a<SCRIPT src=x>var t = 1;</Script>b", "a b"},
      {"other tags inside style emit nothing", "a<style>x<br>y</style>b", "a b"},
      {"unterminated tag at the end", "text <a href=", "text "},
      {"> outside a tag is text", "a > b", "a > b"},
      {"comment is an ordinary tag", "a<!-- note -->b", "a b"},
      {"entities", "&lt;b&gt; &quot;q&quot; it&#39;s&nbsp;x &amp; y", "<b> \"q\" it's x & y"},
      {"double-encoded quote", "&amp;quot;", "\""},
      {"double-encoded less-than", "&amp;lt;", "<"},
      {"unknown entities stay", "&copy; &#169;", "&copy; &#169;"},
      {"three blank lines fold to two line feeds", "a\n\n\n\nb", "a\n\nb"},
      {"spaces and tabs fold to one space", "a \t \r b", "a b"},
      {"spaces after a line feed are dropped", "a\n   b", "a\nb"},
      {"no trimming", "  a  ", " a "},
      {"non-ASCII bytes are not whitespace", "合\xC2\xA0同", "合\xC2\xA0同"},
  };
  // EXPECT_EQ lets the loop go on after a mismatch, and c.name tells which row failed.
  for (const auto& c : cases) {
    EXPECT_EQ(HtmlToText(c.html), c.text) << c.name;
  }
}

}  // namespace
}  // namespace borvik
