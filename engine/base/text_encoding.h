#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace borvik {

// How a text file is stored on disk. A UTF-8 byte-order mark is tracked apart by the file loader.
enum class TextEncoding : int32_t {
  Utf8 = 0,
  Utf16Le = 1,  // written with BOM FF FE
  Utf16Be = 2,  // written with BOM FE FF
  Utf32Le = 3,  // written with BOM FF FE 00 00
  Utf32Be = 4,  // written with BOM 00 00 FE FF
};

// The UTF-8 text of a file's bytes, chosen by its byte-order mark; without one the bytes are taken as UTF-8 and
// returned unchanged (not validated). Undecodable units become U+FFFD.
std::string DecodeTextToUtf8(std::string bytes);

// The bytes to write for UTF-8 `text` in `encoding`, with the encoding's byte-order mark (none for UTF-8).
// Ill-formed UTF-8 becomes U+FFFD, one per offending byte.
std::string EncodeUtf8ToText(std::string_view text, TextEncoding encoding);

}  // namespace borvik
