#include "document_chunks.h"

#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <memory>

#include "text_tokens.h"
#include "word_paragraph_reader.h"

namespace pellan {

namespace {

// Text a chunk gathers before it is closed at the next line or paragraph end.
constexpr size_t kChunkTargetBytes = 1200;
// Text files beyond this are not read (counted as failed) rather than held whole in memory.
constexpr uint64_t kMaxTextFileBytes = 64u << 20;
// A Word document gives at most this many times its size in text, and at most this much: its text is mostly
// compressed 2 to 5 times, so real documents stay well below, while a crafted archive expands a thousandfold.
// 16 MiB is some 5,000 pages.
constexpr uint64_t kWordTextPerDocumentByte = 16;
constexpr uint64_t kMaxWordTextBytes = 16u << 20;
// A Word document's main part is read, as it is inflated, at most this far (markup without text does not fill
// the text bound); one that says it is larger is not read at all.
constexpr zip_uint64_t kMaxDocumentXmlBytes = 256u << 20;
// The main part is inflated this much at a time.
constexpr size_t kDocumentXmlBlockBytes = 64u << 10;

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
      // A run of blank units closes the chunk too, so no chunk grows past its size on line ends alone.
      if (!text_.empty()) text_ += '\n';
      if (text_.size() >= kChunkTargetBytes) flush();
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

DocumentReadResult readTextChunks(UniqueFd file, uint64_t fileSize) {
  DocumentReadResult result;
  if (fileSize > kMaxTextFileBytes) {
    result.error = "the file is too large";
    return result;
  }
  std::optional<std::string> content = readUpTo(file.get(), fileSize);
  if (!content) {
    result.error = "cannot read the file";
    return result;
  }
  std::string_view text(*content);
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

DocumentReadResult readWordChunks(UniqueFd file, uint64_t fileSize) {
  DocumentReadResult result;
  int openError = 0;
  std::unique_ptr<zip_t, ZipArchiveCloser> archive(zip_fdopen(file.get(), 0, &openError));
  if (!archive) {
    result.error = "not a Word document (cannot open it as a zip archive)";
    return result;
  }
  file.release();  // the archive closed it, reading through a copy of its own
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
  std::unique_ptr<zip_file_t, ZipFileCloser> part(zip_fopen(archive.get(), "word/document.xml", 0));
  if (!part) {
    result.error = "cannot read word/document.xml";
    return result;
  }
  ChunkGrouper grouper("paragraph", "paragraphs");
  size_t number = 0;
  WordParagraphReader reader(largestDocumentText(".docx", fileSize),
                             [&](std::string_view paragraph) { grouper.add(++number, paragraph); });
  std::string block(kDocumentXmlBlockBytes, '\0');
  zip_uint64_t total = 0;
  while (total < kMaxDocumentXmlBytes) {
    const zip_uint64_t want = std::min<zip_uint64_t>(block.size(), kMaxDocumentXmlBytes - total);
    const zip_int64_t got = zip_fread(part.get(), block.data(), want);
    if (got < 0) {
      result.error = "cannot read word/document.xml";
      return result;
    }
    if (got == 0) break;
    total += static_cast<zip_uint64_t>(got);
    if (!reader.feed(std::string_view(block.data(), static_cast<size_t>(got)))) break;
  }
  result.ok = true;
  result.chunks = grouper.finish();
  return result;
}

}  // namespace

bool isIndexableFileName(std::string_view fileName) {
  const std::string ext = lowerExtension(fileName);
  return ext == ".txt" || ext == ".md" || ext == ".csv" || ext == ".json" || ext == ".docx";
}

uint64_t largestDocumentText(std::string_view fileName, uint64_t fileSize) {
  if (!isIndexableFileName(fileName)) return 0;
  if (lowerExtension(fileName) == ".docx") {
    return fileSize >= kMaxWordTextBytes / kWordTextPerDocumentByte ? kMaxWordTextBytes
                                                                     : fileSize * kWordTextPerDocumentByte;
  }
  return fileSize > kMaxTextFileBytes ? 0 : fileSize;
}

uint64_t largestChunkCount(uint64_t textBytes) {
  // Every chunk but those named above takes at least a chunk's size of text (less up to three bytes, the cut
  // being moved to a character's start): at most one in four chunks can be shorter.
  return 4 * textBytes / (kChunkTargetBytes - 3) + 1;
}

DocumentReadResult readDocumentChunks(UniqueFd file, std::string_view fileName, uint64_t fileSize) {
  if (lowerExtension(fileName) == ".docx") return readWordChunks(std::move(file), fileSize);
  return readTextChunks(std::move(file), fileSize);
}

}  // namespace pellan
