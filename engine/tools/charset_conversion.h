#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace borvik {

// The charset named by a Content-Type value ("text/html; charset=GBK" gives "gbk"), lower-cased and unquoted;
// empty when none is named.
std::string CharsetFromContentType(std::string_view content_type);

// The charset an HTML page declares in a <meta charset=...> or <meta http-equiv=... content="...; charset=...">
// within its first 4096 bytes, lower-cased; empty when none.
std::string FindHtmlMetaCharset(std::string_view html);

// `bytes` converted from `charset` to UTF-8 with iconv. GB2312 and GBK are read as GB18030 and Big5 as
// Big5-HKSCS, the supersets that pages labelled so really use. Undecodable bytes become U+FFFD. nullopt when the
// charset is unknown to iconv.
std::optional<std::string> ConvertCharsetToUtf8(std::string_view bytes, const std::string& charset);

}  // namespace borvik
