#include "document_chunks.h"

#include <zip.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <memory>

#include "text_tokens.h"

namespace pellan {

namespace {

// Text a chunk gathers before it is closed at the next line or paragraph end.
constexpr size_t kChunkTargetBytes = 1200;
// Text files beyond this are not read (counted as failed) rather than held whole in memory.
constexpr uintmax_t kMaxTextFileBytes = 64u << 20;
// Word documents' main part beyond this is not read (a zip bomb must not take the process's memory).
constexpr zip_uint64_t kMaxDocumentXmlBytes = 256u << 20;

std::string lowerExtension(std::string_view fileName) {
  const size_t dot = fileName.rfind('.');
  if (dot == std::string_view::npos) return {};
  std::string ext(fileName.substr(dot));
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext;
}

bool isBlankText(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c); });
}

// Cuts `text` into pieces of at most about `limit` bytes, never inside a UTF-8 sequence.
std::vector<std::string_view> splitLongText(std::string_view text, size_t limit) {
  std::vector<std::string_view> pieces;
  while (text.size() > limit) {
    size_t cut = limit;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    if (cut == 0) cut = limit;
    pieces.push_back(text.substr(0, cut));
    text.remove_prefix(cut);
  }
  if (!text.empty()) pieces.push_back(text);
  return pieces;
}

// Groups numbered units (lines or paragraphs, numbered from 1) into chunks named "<plural> a-b" or "<singular> a".
class ChunkGrouper {
 public:
  ChunkGrouper(const char* singular, const char* plural) : singular_(singular), plural_(plural) {}

  void add(size_t number, std::string_view unit) {
    if (unit.size() > kChunkTargetBytes) {
      flush();
      for (std::string_view piece : splitLongText(unit, kChunkTargetBytes)) {
        if (isBlankText(piece)) continue;
        chunks_.push_back({std::string(singular_) + " " + std::to_string(number), std::string(piece)});
      }
      return;
    }
    if (isBlankText(unit)) {
      if (!text_.empty()) text_ += '\n';
      return;
    }
    if (text_.empty()) first_ = number;
    if (!text_.empty() && text_.back() != '\n') text_ += '\n';
    text_ += unit;
    last_ = number;
    if (text_.size() >= kChunkTargetBytes) flush();
  }

  std::vector<DocumentChunk> finish() {
    flush();
    return std::move(chunks_);
  }

 private:
  void flush() {
    while (!text_.empty() && (text_.back() == '\n' || text_.back() == '\r')) text_.pop_back();
    if (!text_.empty()) {
      std::string location = first_ == last_ ? std::string(singular_) + " " + std::to_string(first_)
                                             : std::string(plural_) + " " + std::to_string(first_) + "-" +
                                                   std::to_string(last_);
      chunks_.push_back({std::move(location), std::move(text_)});
    }
    text_.clear();
  }

  const char* singular_;
  const char* plural_;
  std::string text_;
  size_t first_ = 0;
  size_t last_ = 0;
  std::vector<DocumentChunk> chunks_;
};

DocumentReadResult readTextChunks(const std::filesystem::path& path) {
  DocumentReadResult result;
  std::error_code sizeError;
  const uintmax_t size = std::filesystem::file_size(path, sizeError);
  if (!sizeError && size > kMaxTextFileBytes) {
    result.error = "the file is too large";
    return result;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    result.error = "cannot open the file";
    return result;
  }
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) {
    result.error = "cannot read the file";
    return result;
  }
  std::string_view text(content);
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  if (!isValidUtf8(text)) {
    result.error = "the file is not UTF-8 text";
    return result;
  }
  ChunkGrouper grouper("line", "lines");
  size_t number = 0;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    grouper.add(++number, line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  result.ok = true;
  result.chunks = grouper.finish();
  return result;
}

struct ZipArchiveCloser {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct ZipFileCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};

DocumentReadResult readWordChunks(const std::filesystem::path& path) {
  DocumentReadResult result;
  int openError = 0;
  std::unique_ptr<zip_t, ZipArchiveCloser> archive(zip_open(path.c_str(), ZIP_RDONLY, &openError));
  if (!archive) {
    result.error = "not a Word document (cannot open it as a zip archive)";
    return result;
  }
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat(archive.get(), "word/document.xml", 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE)) {
    result.error = "not a Word document (no word/document.xml)";
    return result;
  }
  if (stat.size > kMaxDocumentXmlBytes) {
    result.error = "the Word document is too large";
    return result;
  }
  std::unique_ptr<zip_file_t, ZipFileCloser> file(zip_fopen(archive.get(), "word/document.xml", 0));
  if (!file) {
    result.error = "cannot read word/document.xml";
    return result;
  }
  std::string xml(static_cast<size_t>(stat.size), '\0');
  zip_int64_t total = 0;
  while (total < static_cast<zip_int64_t>(xml.size())) {
    const zip_int64_t got = zip_fread(file.get(), xml.data() + total, xml.size() - total);
    if (got <= 0) break;
    total += got;
  }
  if (total != static_cast<zip_int64_t>(xml.size())) {
    result.error = "cannot read word/document.xml";
    return result;
  }
  ChunkGrouper grouper("paragraph", "paragraphs");
  const std::vector<std::string> paragraphs = wordDocumentParagraphs(xml);
  for (size_t i = 0; i < paragraphs.size(); ++i) grouper.add(i + 1, paragraphs[i]);
  result.ok = true;
  result.chunks = grouper.finish();
  return result;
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
}

void appendXmlText(std::string& out, std::string_view raw) {
  while (!raw.empty()) {
    const size_t amp = raw.find('&');
    out += raw.substr(0, amp);
    if (amp == std::string_view::npos) return;
    raw.remove_prefix(amp + 1);
    const size_t semi = raw.find(';');
    if (semi == std::string_view::npos || semi > 12) {
      out += '&';
      continue;
    }
    appendXmlEntity(out, raw.substr(0, semi));
    raw.remove_prefix(semi + 1);
  }
}

// The element name of a tag starting at `pos` ('<'), and whether it closes ("</x>") or is empty ("<x/>").
struct XmlTag {
  std::string_view name;
  bool closing = false;
  bool selfClosing = false;
  size_t end = 0;  // one past '>'
};

XmlTag readXmlTag(std::string_view xml, size_t pos) {
  XmlTag tag;
  const size_t close = xml.find('>', pos);
  tag.end = close == std::string_view::npos ? xml.size() : close + 1;
  size_t start = pos + 1;
  if (start < xml.size() && xml[start] == '/') {
    tag.closing = true;
    ++start;
  }
  size_t nameEnd = start;
  while (nameEnd < tag.end && !std::isspace(static_cast<unsigned char>(xml[nameEnd])) && xml[nameEnd] != '>' &&
         xml[nameEnd] != '/')
    ++nameEnd;
  tag.name = xml.substr(start, nameEnd - start);
  tag.selfClosing = close != std::string_view::npos && close > pos && xml[close - 1] == '/';
  return tag;
}

}  // namespace

bool isIndexableFileName(std::string_view fileName) {
  const std::string ext = lowerExtension(fileName);
  return ext == ".txt" || ext == ".md" || ext == ".csv" || ext == ".json" || ext == ".docx";
}

DocumentReadResult readDocumentChunks(const std::filesystem::path& path) {
  if (lowerExtension(path.filename().string()) == ".docx") return readWordChunks(path);
  return readTextChunks(path);
}

std::vector<std::string> wordDocumentParagraphs(std::string_view xml) {
  std::vector<std::string> paragraphs;
  bool inParagraph = false;
  bool inText = false;
  std::string current;
  size_t pos = 0;
  while (pos < xml.size()) {
    const size_t lt = xml.find('<', pos);
    if (inParagraph && inText) {
      appendXmlText(current, xml.substr(pos, lt == std::string_view::npos ? std::string_view::npos : lt - pos));
    }
    if (lt == std::string_view::npos) break;
    const XmlTag tag = readXmlTag(xml, lt);
    pos = tag.end;
    if (tag.name == "w:p") {
      if (tag.closing) {
        if (inParagraph) paragraphs.push_back(std::move(current));
        current.clear();
        inParagraph = false;
      } else if (tag.selfClosing) {
        paragraphs.emplace_back();
      } else {
        inParagraph = true;
        current.clear();
      }
      inText = false;
    } else if (tag.name == "w:t") {
      inText = !tag.closing && !tag.selfClosing;
    } else if (inParagraph && (tag.name == "w:tab") && !tag.closing) {
      current += '\t';
    } else if (inParagraph && (tag.name == "w:br" || tag.name == "w:cr") && !tag.closing) {
      current += '\n';
    }
  }
  return paragraphs;
}

}  // namespace pellan
