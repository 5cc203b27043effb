/*
 * Finds the charset a web page claims, in its Content-Type value or in a meta tag, and converts
 * the page's bytes to UTF-8. Both finders search a lower-cased copy and share CharsetNameAfter to
 * cut out the name. The converter maps that name to one iconv knows and repairs bad input as it
 * goes, so damaged text still gives a result.
 */
#include "tools/charset_conversion.h"

#include <iconv.h>

#include <cerrno>
#include <string>

#include "base/string_util.h"

namespace borvik {
namespace {

constexpr std::size_t kMetaScanBytes = 4096;
constexpr char kReplacementUtf8[] = "\xEF\xBF\xBD";

bool IsCharsetNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.' || c == ':';
}

// The name after "charset" at `pos` of lower-cased `text`: optional spaces, "=", optional spaces and quotes.
std::string CharsetNameAfter(const std::string& text, std::size_t pos, std::size_t end) {
  pos += 7;  // "charset"
  while (pos < end && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
  if (pos >= end || text[pos] != '=') return {};
  ++pos;
  while (pos < end && (text[pos] == ' ' || text[pos] == '\t' || text[pos] == '"' || text[pos] == '\'')) ++pos;
  std::size_t stop = pos;
  while (stop < end && IsCharsetNameChar(text[stop])) ++stop;
  // Empty when no name character follows the equals sign.
  return text.substr(pos, stop - pos);
}

std::string IconvName(const std::string& charset) {
  if (charset == "gb2312" || charset == "gbk" || charset == "x-gbk" || charset == "gb18030" || charset == "cp936" ||
      charset == "euc-cn") {
    return "GB18030";
  }
  if (charset == "big5" || charset == "x-x-big5" || charset == "big5-hkscs" || charset == "cp950") return "BIG5-HKSCS";
  return charset;
}

}  // namespace

std::string CharsetFromContentType(std::string_view content_type) {
  const std::string lower = AsciiLower(content_type);
  const std::size_t pos = lower.find("charset");
  return pos == std::string::npos ? std::string() : CharsetNameAfter(lower, pos, lower.size());
}

std::string FindHtmlMetaCharset(std::string_view html) {
  const std::string head = AsciiLower(html.substr(0, kMetaScanBytes));
  std::size_t pos = 0;
  while ((pos = head.find("<meta", pos)) != std::string::npos) {
    std::size_t end = head.find('>', pos);
    // A tag left open, or cut by the scan limit, runs to the end of the scanned text.
    if (end == std::string::npos) end = head.size();
    const std::size_t charset = head.find("charset", pos);
    if (charset != std::string::npos && charset < end) {
      std::string name = CharsetNameAfter(head, charset, end);
      // A meta tag with an empty charset does not end the search; a later one may name it.
      if (!name.empty()) return name;
    }
    pos = end;
  }
  return {};
}

std::optional<std::string> ConvertCharsetToUtf8(std::string_view bytes, const std::string& charset) {
  if (charset.empty()) return std::nullopt;
  iconv_t cd = iconv_open("UTF-8", IconvName(AsciiLower(charset)).c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;

  std::string out;
  // Two-byte Chinese characters mostly become three bytes in UTF-8, hence half as much again.
  out.reserve(bytes.size() * 3 / 2 + 16);
  char* in = const_cast<char*>(bytes.data());
  std::size_t in_left = bytes.size();
  char buffer[8192];
  while (in_left > 0) {
    char* dest = buffer;
    std::size_t dest_left = sizeof(buffer);
    const std::size_t done = iconv(cd, &in, &in_left, &dest, &dest_left);
    out.append(buffer, dest - buffer);
    if (done != static_cast<std::size_t>(-1)) break;
    // The buffer is full but iconv has moved `in` forward, so the loop goes on with an emptied
    // buffer.
    if (errno == E2BIG) continue;
    // An invalid sequence loses one byte; a sequence cut off by the end of the input loses the rest.
    out.append(kReplacementUtf8);
    if (errno == EINVAL) break;
    ++in;
    --in_left;
  }
  char* dest = buffer;
  std::size_t dest_left = sizeof(buffer);
  // A call without input writes out any character the decoder still holds back; without it the end
  // of the text could be lost.
  iconv(cd, nullptr, nullptr, &dest, &dest_left);
  out.append(buffer, dest - buffer);
  iconv_close(cd);
  return out;
}

}  // namespace borvik
