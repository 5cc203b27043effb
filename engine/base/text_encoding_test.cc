/*
 * Checks decoding by byte-order mark, encoding with a mark, and the round trip through all five
 * encodings. The first two tests walk tables of named rows, many of them about damaged input: odd
 * tails, unpaired surrogates, values past U+10FFFF and ill-formed UTF-8. Most comparisons go
 * through Hex, so that a failure shows the bytes.
 */
#include "base/text_encoding.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace borvik {
namespace {

using namespace std::string_literals;

// Bytes as hex pairs, for readable failure output.
std::string Hex(const std::string& bytes) {
  static const char* kDigits = "0123456789ABCDEF";
  std::string out;
  // The unsigned type keeps b >> 4 within 0 to 15; a negative char would index before the digits.
  for (unsigned char b : bytes) {
    if (!out.empty()) out.push_back(' ');
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0xF]);
  }
  return out;
}

// U+FFFD in UTF-8, expected once for each undecodable unit.
const std::string kFffd = "\xEF\xBF\xBD";
const std::string kGrin = "\xF0\x9F\x98\x80";  // U+1F600

TEST(TextEncodingTest, DecodesByByteOrderMark) {
  struct Case {
    std::string name;
    std::string bytes;
    std::string text;
  };
  // The s suffix takes the whole literal with its zero bytes; built from a plain pointer, the
  // string would end at the first 00. With two high surrogates in a row, the first is replaced and
  // the second still pairs with DE00. A lone FF is too short for a mark and comes back as it is.
  const std::vector<Case> cases = {
      {"utf16le", "\xFF\xFE\x41\x00\x42\x00"s, "AB"},
      {"utf16be surrogate pair", "\xFE\xFF\x00\x41\xD8\x3D\xDE\x00"s, "A" + kGrin},
      {"utf16le odd tail", "\xFF\xFE\x41"s, kFffd},
      {"utf16le text then odd tail", "\xFF\xFE\x41\x00\x42"s, "A" + kFffd},
      {"utf16le bom only", "\xFF\xFE"s, ""},
      {"utf16le lone high surrogate then letter", "\xFF\xFE\x3D\xD8\x41\x00"s, kFffd + "A"},
      {"utf16le high surrogate at end", "\xFF\xFE\x41\x00\x3D\xD8"s, "A" + kFffd},
      {"utf16le two high surrogates", "\xFF\xFE\x3D\xD8\x3D\xD8\x00\xDE"s, kFffd + kGrin},
      {"utf16le lone low surrogate", "\xFF\xFE\x00\xDE\x41\x00"s, kFffd + "A"},
      {"utf16be non-ascii", "\xFE\xFF\x00\xE9\x20\xAC"s, "\xC3\xA9\xE2\x82\xAC"},
      {"utf32le before utf16le", "\xFF\xFE\x00\x00\x41\x00\x00\x00"s, "A"},
      {"utf32be", "\x00\x00\xFE\xFF\x00\x01\xF6\x00\x00\x00\x00\x42"s, kGrin + "B"},
      {"utf32le incomplete tail", "\xFF\xFE\x00\x00\x41\x00\x00\x00\x42\x00"s, "A" + kFffd},
      {"utf32le surrogate value", "\xFF\xFE\x00\x00\x00\xD8\x00\x00"s, kFffd},
      {"utf32le beyond unicode", "\xFF\xFE\x00\x00\x00\x00\x11\x00"s, kFffd},
      {"utf8 bom dropped", "\xEF\xBB\xBFhi\r\n"s, "hi\r\n"},
      {"utf8 bom only", "\xEF\xBB\xBF"s, ""},
      {"invalid utf8 kept", "a\xC0\xFF\xED\xA0\x80z"s, "a\xC0\xFF\xED\xA0\x80z"s},
      {"short bom prefix kept", "\xFF"s, "\xFF"s},
      {"empty", "", ""},
  };
  for (const Case& c : cases) {
    // The row's name is printed on failure, as the bytes alone would not tell which rule broke.
    EXPECT_EQ(Hex(DecodeTextToUtf8(c.bytes)), Hex(c.text)) << c.name;
  }
}

TEST(TextEncodingTest, EncodesWithByteOrderMark) {
  struct Case {
    std::string name;
    std::string text;
    TextEncoding encoding;
    std::string bytes;
  };
  // U+FFFD appears as FD FF in little-endian rows and as FF FD in big-endian ones. The ill-formed
  // rows expect one for each input byte, so F4 90 80 80 gives four. F4 8F BF BF is U+10FFFF, the
  // last value that is accepted.
  const std::vector<Case> cases = {
      {"utf8 unchanged, even invalid", "A\xC0"s, TextEncoding::Utf8, "A\xC0"s},
      {"utf16le", "A", TextEncoding::Utf16Le, "\xFF\xFE\x41\x00"s},
      {"utf16be pair", kGrin, TextEncoding::Utf16Be, "\xFE\xFF\xD8\x3D\xDE\x00"s},
      {"utf16le pair", kGrin, TextEncoding::Utf16Le, "\xFF\xFE\x3D\xD8\x00\xDE"s},
      {"utf32le lone C0", "\xC0"s, TextEncoding::Utf32Le, "\xFF\xFE\x00\x00\xFD\xFF\x00\x00"s},
      {"utf32be", "A" + kGrin, TextEncoding::Utf32Be, "\x00\x00\xFE\xFF\x00\x00\x00\x41\x00\x01\xF6\x00"s},
      {"empty utf16be is bom", "", TextEncoding::Utf16Be, "\xFE\xFF"s},
      {"truncated 3-byte sequence: one FFFD per byte", "\xE2\x82"s, TextEncoding::Utf16Le,
       "\xFF\xFE\xFD\xFF\xFD\xFF"s},
      {"overlong E0 rejected", "\xE0\x80\x80"s, TextEncoding::Utf16Be, "\xFE\xFF\xFF\xFD\xFF\xFD\xFF\xFD"s},
      {"encoded surrogate ED A0 80 rejected", "\xED\xA0\x80"s, TextEncoding::Utf16Be,
       "\xFE\xFF\xFF\xFD\xFF\xFD\xFF\xFD"s},
      {"above U+10FFFF rejected", "\xF4\x90\x80\x80"s, TextEncoding::Utf16Be,
       "\xFE\xFF\xFF\xFD\xFF\xFD\xFF\xFD\xFF\xFD"s},
      {"largest code point", "\xF4\x8F\xBF\xBF"s, TextEncoding::Utf32Be, "\x00\x00\xFE\xFF\x00\x10\xFF\xFF"s},
      {"two-byte and three-byte", "\xC3\xA9\xE2\x82\xAC"s, TextEncoding::Utf16Be, "\xFE\xFF\x00\xE9\x20\xAC"s},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Hex(EncodeUtf8ToText(c.text, c.encoding)), Hex(c.bytes)) << c.name;
  }
}

TEST(TextEncodingTest, DecodeThenEncodeRestoresTheFile) {
  // Holds characters of one, two, three and four UTF-8 bytes, so UTF-16 needs a surrogate pair,
  // and both kinds of line end, which must survive as they are.
  const std::string text = "Line one\r\nZ\xC3\xBC rich \xE2\x82\xAC " + kGrin + " end\n";
  for (TextEncoding encoding : {TextEncoding::Utf8, TextEncoding::Utf16Le, TextEncoding::Utf16Be,
                                TextEncoding::Utf32Le, TextEncoding::Utf32Be}) {
    // Shows the number of the encoding in a failure message.
    SCOPED_TRACE(static_cast<int>(encoding));
    const std::string file = EncodeUtf8ToText(text, encoding);
    const std::string decoded = DecodeTextToUtf8(file);
    EXPECT_EQ(decoded, text);
    // Encoding the decoded text again must give the same file, byte-order mark included.
    EXPECT_EQ(Hex(EncodeUtf8ToText(decoded, encoding)), Hex(file));
  }
  // A UTF-8 file with a BOM loses it on decoding; the loader tracks it apart.
  EXPECT_EQ(DecodeTextToUtf8("\xEF\xBB\xBF" + text), text);
}

}  // namespace
}  // namespace borvik
