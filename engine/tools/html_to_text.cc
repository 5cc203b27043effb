/*
 * Reduces HTML to plain text in three passes: tags are stripped, then entities decoded, then white
 * space folded. The order matters: decoding after stripping lets an escaped angle bracket survive
 * as text, and folding last collapses the blanks that the first two passes leave behind.
 */
#include "tools/html_to_text.h"

#include <string>

#include "base/string_util.h"

namespace borvik {
namespace {

bool IsAsciiSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

std::string StripTags(std::string_view html) {
  std::string out;
  std::string tag;
  bool in_tag = false;
  bool skipping = false;  // inside a script or style element
  for (const char c : html) {
    if (!in_tag) {
      if (c == '<') {
        in_tag = true;
        tag.clear();
      } else if (!skipping) {
        out.push_back(c);
      }
      continue;
    }
    if (c != '>') {
      tag.push_back(c);
      continue;
    }
    in_tag = false;
    const std::string name = AsciiLower(tag);
    // name holds the whole tag with its attributes, so it is compared by its start.
    if (name.starts_with("script") || name.starts_with("style")) {
      skipping = true;
    } else if (name.starts_with("/script")) {
      out.push_back(' ');
      skipping = false;
    } else if (skipping) {
      if (name.starts_with("/style")) {
        out.push_back(' ');
        skipping = false;
      }
    } else {
      // A space stands in for the tag, so that words on either side of it do not run together.
      out.push_back(' ');
    }
  }
  return out;
}

std::string DecodeEntities(std::string text) {
  // "&amp;" first, so that a double-encoded entity decodes all the way.
  text = ReplaceAll(text, "&amp;", "&");
  text = ReplaceAll(text, "&lt;", "<");
  text = ReplaceAll(text, "&gt;", ">");
  text = ReplaceAll(text, "&quot;", "\"");
  text = ReplaceAll(text, "&#39;", "'");
  return ReplaceAll(text, "&nbsp;", " ");
}

std::string FoldWhitespace(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  int line_feeds = 0;
  bool previous_space = false;
  for (const char c : text) {
    if (!IsAsciiSpace(c)) {
      out.push_back(c);
      line_feeds = 0;
      previous_space = false;
      continue;
    }
    // At most two line feeds in a row survive. Blanks between them do not reset the count, so
    // three line feeds mixed with spaces still leave one empty line.
    if (c == '\n') {
      if (line_feeds < 2) out.push_back('\n');
      ++line_feeds;
    } else if (!previous_space) {
      out.push_back(' ');
    }
    previous_space = true;
  }
  return out;
}

}  // namespace

std::string HtmlToText(std::string_view html) { return FoldWhitespace(DecodeEntities(StripTags(html))); }

}  // namespace borvik
