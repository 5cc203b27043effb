#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pellan {

// Splits UTF-8 text into search terms. Runs of CJK characters become overlapping character pairs (a lone CJK
// character stands for itself), so a query matches inside words that no space separates; other letters and digits
// form lower-cased words. Full-width ASCII counts as ASCII. Bytes that are not valid UTF-8 separate terms.
std::vector<std::string> tokenizeText(std::string_view text);

// True when the text is well-formed UTF-8.
bool isValidUtf8(std::string_view text);

}  // namespace pellan
