/*
 * Cuts UTF-8 text into normalised search terms and checks whether text is well formed, both
 * through the same decoder. tokenizeText decodes one code point at a time, folds it, then sorts it
 * into a word, a CJK run or a separator. Folding has to come first, because the word test accepts
 * only lower-case ASCII letters.
 */
#include "text_tokens.h"

#include <cstdint>

namespace pellan {

namespace {

// Lies above U+10FFFF, so no decoded character can equal it, and foldCodePoint returns it
// unchanged.
constexpr char32_t kInvalidCodePoint = 0xFFFFFFFF;

// Decodes the code point at `pos` and advances past it; malformed input advances one byte and gives
// kInvalidCodePoint.
char32_t decodeUtf8At(std::string_view text, size_t& pos) {
  // The caller must ensure that pos is inside the text, since the lead byte is read without a
  // check.
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(pos);
  if (lead < 0x80) {
    ++pos;
    return lead;
  }
  int extra = 0;
  char32_t cp = 0;
  // The smallest value that needs this many bytes. C0 AF would decode to 0x2F, below 0x80, and is
  // refused as overlong.
  char32_t minimum = 0;
  if ((lead & 0xE0) == 0xC0) {
    extra = 1, cp = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2, cp = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3, cp = lead & 0x07, minimum = 0x10000;
  } else {
    ++pos;
    return kInvalidCodePoint;
  }
  if (pos + extra >= text.size()) {
    ++pos;
    return kInvalidCodePoint;
  }
  for (int i = 1; i <= extra; ++i) {
    const unsigned char next = byte(pos + i);
    if ((next & 0xC0) != 0x80) {
      // Only the lead byte is skipped, so the byte that broke the sequence is decoded afresh and a
      // letter there is not lost.
      ++pos;
      return kInvalidCodePoint;
    }
    // Each continuation byte adds six bits: E4 B8 AD goes from 0x4 to 0x138 to 0x4E2D.
    cp = (cp << 6) | (next & 0x3F);
  }
  if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++pos;
    return kInvalidCodePoint;
  }
  pos += extra + 1;
  return cp;
}

void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

bool isCjkCodePoint(char32_t cp) {
  return (cp >= 0x4E00 && cp <= 0x9FFF) || (cp >= 0x3400 && cp <= 0x4DBF) || (cp >= 0x20000 && cp <= 0x2FA1F) ||
         (cp >= 0xF900 && cp <= 0xFAFF) || (cp >= 0x3040 && cp <= 0x30FF) || (cp >= 0x31F0 && cp <= 0x31FF) ||
         (cp >= 0xAC00 && cp <= 0xD7AF) || (cp >= 0x1100 && cp <= 0x11FF);
}

// Punctuation, symbols and spaces outside ASCII that end a word.
bool isSeparatorCodePoint(char32_t cp) {
  // After folding, U+FF01 to U+FF5E have already become ASCII, so from tokenizeText the full-width
  // ranges matter only for U+FF00 and U+FF5F to U+FF65.
  return (cp >= 0x80 && cp <= 0xBF) || cp == 0xD7 || cp == 0xF7 || (cp >= 0x2000 && cp <= 0x2BFF) ||
         (cp >= 0x3000 && cp <= 0x303F) || (cp >= 0xFE10 && cp <= 0xFE6F) || (cp >= 0xFF00 && cp <= 0xFF0F) ||
         (cp >= 0xFF1A && cp <= 0xFF20) || (cp >= 0xFF3B && cp <= 0xFF40) || (cp >= 0xFF5B && cp <= 0xFF65) ||
         cp == 0xFEFF || (cp >= 0x1F000 && cp <= 0x1FAFF);
}

char32_t foldCodePoint(char32_t cp) {
  // Falls through on purpose: U+FF21 becomes 0x41 here and 'a' on the next line.
  if (cp >= 0xFF01 && cp <= 0xFF5E) cp -= 0xFF01 - 0x21;  // full-width ASCII
  if (cp >= 'A' && cp <= 'Z') return cp + 32;
  // U+00D7 is the multiplication sign in the middle of the capitals and has no lower case.
  if (cp >= 0xC0 && cp <= 0xDE && cp != 0xD7) return cp + 32;
  if (cp >= 0x391 && cp <= 0x3A9 && cp != 0x3A2) return cp + 32;  // Greek
  if (cp >= 0x410 && cp <= 0x42F) return cp + 32;                 // Cyrillic
  if (cp >= 0x400 && cp <= 0x40F) return cp + 80;
  if (cp >= 0x100 && cp <= 0x17F && cp % 2 == 0 && cp != 0x130 && cp != 0x138) return cp + 1;  // Latin Extended-A
  return cp;
}

bool isWordCodePoint(char32_t cp) {
  if (cp < 0x80) return (cp >= 'a' && cp <= 'z') || (cp >= '0' && cp <= '9') || cp == '_';
  return cp != kInvalidCodePoint && !isCjkCodePoint(cp) && !isSeparatorCodePoint(cp);
}

}  // namespace

bool isValidUtf8(std::string_view text) {
  size_t pos = 0;
  while (pos < text.size()) {
    if (decodeUtf8At(text, pos) == kInvalidCodePoint) return false;
  }
  return true;
}

std::vector<std::string> tokenizeText(std::string_view text) {
  std::vector<std::string> terms;
  std::string word;
  std::vector<char32_t> cjkRun;
  const auto flushWord = [&] {
    // A moved-from string has an unspecified value, so the clear below is what makes word ready
    // for reuse.
    if (!word.empty()) terms.push_back(std::move(word));
    word.clear();
  };
  const auto flushCjk = [&] {
    if (cjkRun.size() == 1) {
      std::string term;
      appendUtf8(term, cjkRun[0]);
      terms.push_back(std::move(term));
    }
    // Written as i + 1 < size because size() - 1 would wrap on an empty run. Three characters 1,
    // 2, 3 give the terms 12 and 23.
    for (size_t i = 0; i + 1 < cjkRun.size(); ++i) {
      std::string term;
      appendUtf8(term, cjkRun[i]);
      appendUtf8(term, cjkRun[i + 1]);
      terms.push_back(std::move(term));
    }
    cjkRun.clear();
  };
  size_t pos = 0;
  while (pos < text.size()) {
    const char32_t cp = foldCodePoint(decodeUtf8At(text, pos));
    if (cp != kInvalidCodePoint && isCjkCodePoint(cp)) {
      // Starting one kind of term flushes the other, so at most one buffer is filled at a time and
      // terms come out in text order.
      flushWord();
      cjkRun.push_back(cp);
    } else if (isWordCodePoint(cp)) {
      flushCjk();
      appendUtf8(word, cp);
    } else {
      flushWord();
      flushCjk();
    }
  }
  // The text may end inside a term, which no separator has flushed yet.
  flushWord();
  flushCjk();
  return terms;
}

}  // namespace pellan
