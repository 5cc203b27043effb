#pragma once

#include <string>

namespace borvik {

// A document split into its front-matter block and the body after it.
struct FrontMatterSplit {
  bool found = false;        // without a block the whole text is the body
  std::string front_matter;  // the lines between the delimiters
  std::string body;
};

// Finds the block the way the pattern ^---\s*\n([\s\S]*?)\n---\s*\n (ECMAScript, no flags) does: "---" at the very
// start, the first later "---" line as the closing delimiter, and white space after either delimiter, up to its
// last line feed, taken with the delimiter. Linear in the text's length.
FrontMatterSplit SplitFrontMatter(const std::string& text);

}  // namespace borvik
