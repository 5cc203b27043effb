#pragma once

#include <string>
#include <string_view>

namespace borvik {

// Readable text of an HTML page, without a parser: tags become single spaces, script and style bodies vanish,
// six common entities are decoded and runs of white space fold (at most two line feeds in a row). Works on bytes,
// so any ASCII-compatible encoding passes through unchanged.
std::string HtmlToText(std::string_view html);

}  // namespace borvik
