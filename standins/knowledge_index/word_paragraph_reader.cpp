#include "word_paragraph_reader.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace pellan {

namespace {

// Longer names are none of the ones read here, so a tag is kept only this far.
constexpr size_t kTagHeadBytes = 16;
// Raw text is decoded once this much has gathered, so a paragraph's raw text is never held whole.
constexpr size_t kPendingRawBytes = 64 * 1024;
// The longest entity read ("&#x10FFFF;" and the like); an '&' without a ';' this close is kept as it is.
constexpr size_t kLongestEntity = 12;

void appendCodePoint(std::string& out, unsigned long cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

void appendXmlEntity(std::string& out, std::string_view entity) {
  if (entity == "lt") out += '<';
  else if (entity == "gt") out += '>';
  else if (entity == "amp") out += '&';
  else if (entity == "quot") out += '"';
  else if (entity == "apos") out += '\'';
  else if (entity.size() > 1 && entity[0] == '#') {
    unsigned long cp = 0;
    try {
      cp = entity[1] == 'x' || entity[1] == 'X' ? std::stoul(std::string(entity.substr(2)), nullptr, 16)
                                                : std::stoul(std::string(entity.substr(1)), nullptr, 10);
    } catch (...) {
      return;
    }
    if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return;
    appendCodePoint(out, cp);
  }
}

// Decodes `raw` into `out`; an '&' whose ';' may still come (within reach of the end) is left unread, and its
// position returned, unless the text's run has ended.
size_t appendXmlText(std::string& out, std::string_view raw, bool runEnded) {
  size_t pos = 0;
  while (pos < raw.size()) {
    const size_t amp = raw.find('&', pos);
    out.append(raw.substr(pos, amp == std::string_view::npos ? std::string_view::npos : amp - pos));
    if (amp == std::string_view::npos) return raw.size();
    const size_t semi = raw.find(';', amp + 1);
    if (semi == std::string_view::npos && !runEnded && raw.size() - amp <= kLongestEntity + 1) return amp;
    if (semi == std::string_view::npos || semi - amp - 1 > kLongestEntity) {
      out += '&';
      pos = amp + 1;
      continue;
    }
    appendXmlEntity(out, raw.substr(amp + 1, semi - amp - 1));
    pos = semi + 1;
  }
  return raw.size();
}

// The longest prefix of `text` of at most `limit` bytes that ends on a UTF-8 character boundary.
std::string_view utf8Prefix(std::string_view text, size_t limit) {
  if (text.size() <= limit) return text;
  size_t cut = limit;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return text.substr(0, cut);
}

}  // namespace

WordParagraphReader::WordParagraphReader(uint64_t textLimit, Sink sink)
    : textLimit_(textLimit), sink_(std::move(sink)) {
  if (textLimit_ == 0) full_ = true;
}

bool WordParagraphReader::feed(std::string_view bytes) {
  while (!full_ && !bytes.empty()) {
    if (inTag_) {
      const void* close = std::memchr(bytes.data(), '>', bytes.size());
      const size_t end = close ? static_cast<const char*>(close) - bytes.data() : bytes.size();
      if (tagHead_.size() < kTagHeadBytes) {
        tagHead_.append(bytes.substr(0, std::min(end, kTagHeadBytes - tagHead_.size())));
      }
      if (end > 0) tagLast_ = bytes[end - 1];
      if (!close) return !full_;
      bytes.remove_prefix(end + 1);
      endTag();
    } else {
      const void* open = std::memchr(bytes.data(), '<', bytes.size());
      const size_t end = open ? static_cast<const char*>(open) - bytes.data() : bytes.size();
      if (inParagraph_ && inText_) readText(bytes.substr(0, end));
      if (!open) return !full_;
      bytes.remove_prefix(end + 1);
      if (inParagraph_ && inText_) decodePending(true);
      inTag_ = true;
      tagHead_.clear();
      tagLast_ = '<';
    }
  }
  return !full_;
}

void WordParagraphReader::readText(std::string_view raw) {
  pendingRaw_ += raw;
  if (pendingRaw_.size() >= kPendingRawBytes) decodePending(false);
}

void WordParagraphReader::decodePending(bool runEnded) {
  if (pendingRaw_.empty()) return;
  std::string decoded;
  const size_t read = appendXmlText(decoded, pendingRaw_, runEnded);
  pendingRaw_.erase(0, read);
  append(decoded);
}

void WordParagraphReader::append(std::string_view text) {
  // One byte stays for the paragraph's separator.
  const uint64_t room = textLimit_ - used_ - 1 - paragraph_.size();
  if (text.size() <= room) {
    paragraph_ += text;
    return;
  }
  paragraph_ += utf8Prefix(text, static_cast<size_t>(room));
  emit(paragraph_);
  paragraph_.clear();
  full_ = true;
}

void WordParagraphReader::endTag() {
  inTag_ = false;
  std::string_view head(tagHead_);
  const bool closing = !head.empty() && head.front() == '/';
  if (closing) head.remove_prefix(1);
  size_t nameEnd = 0;
  while (nameEnd < head.size() && !std::isspace(static_cast<unsigned char>(head[nameEnd])) && head[nameEnd] != '/')
    ++nameEnd;
  const std::string_view name = head.substr(0, nameEnd);
  const bool selfClosing = tagLast_ == '/';
  if (name == "w:p") {
    if (closing) {
      if (inParagraph_) {
        const std::string text = std::move(paragraph_);
        paragraph_.clear();
        emit(text);
      }
      inParagraph_ = false;
    } else if (selfClosing) {
      emit({});
    } else {
      inParagraph_ = true;
      paragraph_.clear();
    }
    inText_ = false;
  } else if (name == "w:t") {
    inText_ = !closing && !selfClosing;
  } else if (inParagraph_ && name == "w:tab" && !closing) {
    append("\t");
  } else if (inParagraph_ && (name == "w:br" || name == "w:cr") && !closing) {
    append("\n");
  }
}

void WordParagraphReader::emit(std::string_view paragraph) {
  used_ += paragraph.size() + 1;
  sink_(paragraph);
  // What is left must hold the open paragraph's text so far and its separator.
  if (used_ + paragraph_.size() + 1 > textLimit_) full_ = true;
}

}  // namespace pellan
