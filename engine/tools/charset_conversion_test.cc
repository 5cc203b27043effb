/*
 * Checks how charset names are found in headers and meta tags, and how legacy Chinese bytes, whole
 * or damaged, become UTF-8.
 */
#include "tools/charset_conversion.h"

#include <gtest/gtest.h>

#include <string>

namespace borvik {
namespace {

TEST(CharsetConversionTest, FindsTheDeclaredCharset) {
  EXPECT_EQ(CharsetFromContentType("text/html; charset=GBK"), "gbk");
  EXPECT_EQ(CharsetFromContentType("text/html;charset=\"Big5\""), "big5");
  EXPECT_EQ(CharsetFromContentType("text/html"), "");
  EXPECT_EQ(FindHtmlMetaCharset("<html><head><META charset='gb2312'></head>"), "gb2312");
  EXPECT_EQ(FindHtmlMetaCharset("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=gb18030\" />"),
            "gb18030");
  // The tag closes before the word "charset" appears, so the match lies past its end and is
  // refused.
  EXPECT_EQ(FindHtmlMetaCharset("<meta name=\"x\"><p>charset=gbk</p>"), "") << "only inside a meta tag";
  // The 5000 blanks push the tag beyond the 4096 bytes that are scanned.
  EXPECT_EQ(FindHtmlMetaCharset(std::string(5000, ' ') + "<meta charset=gbk>"), "") << "only near the top";
}

TEST(CharsetConversionTest, ConvertsLegacyChineseEncodings) {
  const struct {
    // Labels appear in both cases, as the converter lower-cases them before choosing the iconv
    // name. After the bad byte FF the "b" must survive, since one byte is skipped there.
    const char* charset;
    std::string bytes;
    std::string utf8;
  } cases[] = {
      {"gbk", "\xBA\xCF\xCD\xAC", "合同"},
      {"GB2312", "\xBA\xCF\xCD\xAC", "合同"},
      {"gb18030", "\x81\x30\x81\x30", "\xC2\x80"},  // a four-byte GB18030 sequence (U+0080)
      {"big5", "\xA6\x58\xA6\x50", "合同"},
      {"gbk",
       "a\xBA\xCF\xFF"
       "b",
       "a合\xEF\xBF\xBD"
       "b"},                              // an undecodable byte
      {"gbk", "a\xBA", "a\xEF\xBF\xBD"},  // a character cut off at the end
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ConvertCharsetToUtf8(c.bytes, c.charset), c.utf8) << c.charset;
  }
  EXPECT_EQ(ConvertCharsetToUtf8("x", "no-such-charset"), std::nullopt);
  EXPECT_EQ(ConvertCharsetToUtf8("x", ""), std::nullopt);
}

}  // namespace
}  // namespace borvik
