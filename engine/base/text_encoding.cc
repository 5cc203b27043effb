/*
 * Converts file bytes in UTF-16 or UTF-32 to UTF-8 and back; the byte-order mark picks the decoder
 * on the way in and is written first on the way out. Decoding joins bytes into units and hands
 * code points to append_utf8, while encoding takes code points from NextCodePoint and writes them
 * with AppendUnit16 or AppendUnit32. Input that cannot be converted becomes U+FFFD instead of
 * raising an error. Text that is UTF-8 on both sides is not validated.
 */
#include "base/text_encoding.h"

namespace borvik {
namespace {

constexpr char32_t kReplacementCodePoint = 0xFFFD;

bool IsSurrogate(char32_t cp) { return cp >= 0xD800 && cp <= 0xDFFF; }

// Replaces an invalid value before choosing the length, so it comes out as EF BF BD. Each
// continuation byte carries six bits: U+20AC gives E0 | 2, 80 | 02 and 80 | 2C, that is E2 82 AC.
void append_utf8(std::string& text, char32_t cp) {
  if (IsSurrogate(cp) || cp >= 0x110000) cp = kReplacementCodePoint;
  if (cp < 0x80) {
    text.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    text.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    text.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    text.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    text.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    text.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    text.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    text.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    text.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    text.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

uint8_t Byte(std::string_view bytes, size_t i) { return static_cast<uint8_t>(bytes[i]); }

// Reads bytes i and i + 1 without a bounds check, so the caller must make sure both exist. 41 00
// is 0x0041 in little-endian order and 0x4100 in big-endian order.
char16_t Unit16(std::string_view bytes, size_t i, bool little_endian) {
  const uint8_t a = Byte(bytes, i);
  const uint8_t b = Byte(bytes, i + 1);
  return static_cast<char16_t>(little_endian ? (b << 8) | a : (a << 8) | b);
}

std::string decode_utf16(std::string_view bytes, bool little_endian) {
  std::string out;
  out.reserve(bytes.size());
  // The division leaves out an odd last byte, which becomes one U+FFFD after the loop.
  const size_t units = bytes.size() / 2;
  for (size_t u = 0; u < units; ++u) {
    const char16_t unit = Unit16(bytes, 2 * u, little_endian);
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (u + 1 < units) {
        const char16_t low = Unit16(bytes, 2 * (u + 1), little_endian);
        if (low >= 0xDC00 && low <= 0xDFFF) {
          // Each half of a pair carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
          // 0x1F600.
          append_utf8(out, 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (low - 0xDC00));
          ++u;
          continue;
        }
      }
      // The unit after an unpaired high surrogate is not consumed, so D83D D83D DE00 gives U+FFFD
      // and then U+1F600.
      append_utf8(out, kReplacementCodePoint);
    } else {
      // A lone low surrogate turns into U+FFFD inside append_utf8.
      append_utf8(out, unit);
    }
  }
  if (bytes.size() % 2 != 0) append_utf8(out, kReplacementCodePoint);
  return out;
}

std::string decode_utf32(std::string_view bytes, bool little_endian) {
  std::string out;
  out.reserve(bytes.size());
  for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
    // The bytes are widened to char32_t so that a shift by 24 stays in unsigned arithmetic.
    const char32_t b0 = Byte(bytes, i), b1 = Byte(bytes, i + 1), b2 = Byte(bytes, i + 2), b3 = Byte(bytes, i + 3);
    append_utf8(out, little_endian ? (b3 << 24) | (b2 << 16) | (b1 << 8) | b0 : (b0 << 24) | (b1 << 16) | (b2 << 8) | b3);
  }
  // One to three bytes left over count as a single undecodable unit.
  if (bytes.size() % 4 != 0) append_utf8(out, kReplacementCodePoint);
  return out;
}

bool IsTrailByte(uint8_t byte) { return byte >= 0x80 && byte <= 0xBF; }

// Decodes one code point at `pos` and advances past it; an ill-formed or truncated sequence yields U+FFFD and
// advances by one byte only.
char32_t NextCodePoint(std::string_view text, size_t& pos) {
  const uint8_t lead = Byte(text, pos);
  const size_t left = text.size() - pos;
  // Does not check bounds: each use below tests left first.
  auto cont = [&](size_t k) { return IsTrailByte(Byte(text, pos + k)); };
  char32_t cp = kReplacementCodePoint;
  // cp and length start as the failure result and change together once all checks pass. A
  // truncated E2 82 therefore gives two U+FFFD here, where ToValidUtf8 gives one.
  size_t length = 1;
  if (lead < 0x80) {
    cp = lead;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    if (left >= 2 && cont(1)) {
      cp = ((lead & 0x1F) << 6) | (Byte(text, pos + 1) & 0x3F);
      length = 2;
    }
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    if (left >= 3 && cont(1) && cont(2)) {
      const uint8_t second = Byte(text, pos + 1);
      // After E0 a second byte below A0 would be overlong; after ED one from A0 on would encode a
      // surrogate.
      if (!(lead == 0xE0 && second < 0xA0) && !(lead == 0xED && second >= 0xA0)) {
        cp = ((lead & 0x0F) << 12) | ((second & 0x3F) << 6) | (Byte(text, pos + 2) & 0x3F);
        length = 3;
      }
    }
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    if (left >= 4 && cont(1) && cont(2) && cont(3)) {
      const uint8_t second = Byte(text, pos + 1);
      // After F0 a second byte below 90 would be overlong; after F4 one from 90 on would exceed
      // U+10FFFF.
      if (!(lead == 0xF0 && second < 0x90) && !(lead == 0xF4 && second >= 0x90)) {
        cp = ((lead & 0x07) << 18) | ((second & 0x3F) << 12) | ((Byte(text, pos + 2) & 0x3F) << 6) |
             (Byte(text, pos + 3) & 0x3F);
        length = 4;
      }
    }
  }
  pos += length;
  if (IsSurrogate(cp) || cp >= 0x110000) cp = kReplacementCodePoint;
  return cp;
}

void AppendUnit16(std::string& out, char16_t unit, bool little_endian) {
  const char lo = static_cast<char>(unit & 0xFF);
  const char hi = static_cast<char>(unit >> 8);
  if (little_endian) {
    out.push_back(lo);
    out.push_back(hi);
  } else {
    out.push_back(hi);
    out.push_back(lo);
  }
}

void AppendUnit32(std::string& out, char32_t cp, bool little_endian) {
  for (int k = 0; k < 4; ++k) {
    const int shift = little_endian ? 8 * k : 8 * (3 - k);
    out.push_back(static_cast<char>((cp >> shift) & 0xFF));
  }
}

}  // namespace

std::string DecodeTextToUtf8(std::string bytes) {
  using namespace std::string_view_literals;
  const std::string_view view(bytes);
  // This test must come before the UTF-16 one, because FF FE 00 00 also begins with FF FE. The sv
  // suffix keeps the zero bytes, at which a plain C string would end.
  if (view.starts_with("\xFF\xFE\x00\x00"sv)) return decode_utf32(view.substr(4), /*little_endian=*/true);
  if (view.starts_with("\x00\x00\xFE\xFF"sv)) return decode_utf32(view.substr(4), /*little_endian=*/false);
  if (view.starts_with("\xFF\xFE"sv)) return decode_utf16(view.substr(2), /*little_endian=*/true);
  if (view.starts_with("\xFE\xFF"sv)) return decode_utf16(view.substr(2), /*little_endian=*/false);
  // view points into bytes, so the erase has to come after its last use.
  if (view.starts_with("\xEF\xBB\xBF"sv)) bytes.erase(0, 3);
  return bytes;
}

std::string EncodeUtf8ToText(std::string_view text, TextEncoding encoding) {
  using namespace std::string_view_literals;
  std::string_view bom;
  switch (encoding) {
    case TextEncoding::Utf16Le: bom = "\xFF\xFE"sv; break;
    case TextEncoding::Utf16Be: bom = "\xFE\xFF"sv; break;
    case TextEncoding::Utf32Le: bom = "\xFF\xFE\x00\x00"sv; break;
    case TextEncoding::Utf32Be: bom = "\x00\x00\xFE\xFF"sv; break;
    // UTF-8, and a value outside the enum, gets the text back unchanged and without a mark.
    default: return std::string(text);
  }
  const bool utf16 = encoding == TextEncoding::Utf16Le || encoding == TextEncoding::Utf16Be;
  const bool little_endian = encoding == TextEncoding::Utf16Le || encoding == TextEncoding::Utf32Le;

  std::string out(bom);
  // One input byte yields at most one unit of 2 or 4 bytes, so this capacity is enough.
  out.reserve(bom.size() + text.size() * (utf16 ? 2 : 4));
  for (size_t pos = 0; pos < text.size();) {
    const char32_t cp = NextCodePoint(text, pos);
    if (!utf16) {
      AppendUnit32(out, cp, little_endian);
    } else if (cp < 0x10000) {
      AppendUnit16(out, static_cast<char16_t>(cp), little_endian);
    } else {
      // Splits the 20 bits above 0x10000 into two halves: U+1F600 gives v = 0xF600, then D800 + 3D
      // = D83D and DC00 + 200 = DE00.
      const char32_t v = cp - 0x10000;
      AppendUnit16(out, static_cast<char16_t>(0xD800 + (v >> 10)), little_endian);
      AppendUnit16(out, static_cast<char16_t>(0xDC00 + (v & 0x3FF)), little_endian);
    }
  }
  return out;
}

}  // namespace borvik
