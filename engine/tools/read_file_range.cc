/*
 * Streams a text file into numbered lines of a requested range. ReadFileTextInRange opens and
 * checks the file, picks the encoding from its byte order mark and reads it in chunks. UTF-16 and
 * UTF-32 pass through WideDecoder to become UTF-8, other bytes go straight to
 * StreamingReadCollector, and both carry their state from one chunk to the next. Reading continues
 * past the range because all lines are counted, and both must be finished at the end, the decoder
 * first.
 */
#include "tools/read_file_range.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <utility>

#include "base/string_util.h"
#include "tools/file_tool_helpers.h"
#include "tools/kernel_files.h"

namespace borvik::file_tool {
namespace {

constexpr char32_t kReplacementChar = 0xFFFD;

// The message speaks of tokens, but the callers measure bytes against kReadOutputBudgetBytes.
[[noreturn]] void ThrowBudget() {
  throw std::runtime_error(
      "Read output exceeds the 25000-token budget. Use offset and limit parameters to read a smaller portion of "
      "the file.");
}

// Surrogates and values above 10FFFF have no UTF-8 form and become U+FFFD, so the output stays
// valid. The lead byte carries the top bits and each later byte six more: U+20AC gives E2 82 AC.
void EncodeCodepointUtf8(char32_t cp, std::string& out) {
  if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = kReplacementChar;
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

// Turns a stream of UTF-16 or UTF-32 bytes into UTF-8, one chunk at a time; units cut by a chunk's end wait
// for the next chunk.
class WideDecoder {
 public:
  WideDecoder(int unit_bytes, bool little_endian) : unit_bytes_(unit_bytes), little_endian_(little_endian) {}

  // Appends to `out` without clearing it. Bytes gather in `pending_` until a unit is complete, so
  // a chunk may end anywhere.
  void Feed(std::string_view bytes, std::string& out) {
    for (char byte : bytes) {
      pending_[pending_size_++] = static_cast<unsigned char>(byte);
      if (pending_size_ < unit_bytes_) continue;
      pending_size_ = 0;
      char32_t unit = 0;
      for (int i = 0; i < unit_bytes_; ++i) {
        // For the UTF-16 bytes AC 20, little endian shifts them by 0 and 8 and gives 20AC; big
        // endian shifts by 8 and 0 and gives AC20.
        const int shift = little_endian_ ? 8 * i : 8 * (unit_bytes_ - 1 - i);
        unit |= static_cast<char32_t>(pending_[i]) << shift;
      }
      if (unit_bytes_ == 4) {
        EncodeCodepointUtf8(unit, out);
      } else {
        AddUtf16Unit(static_cast<char16_t>(unit), out);
      }
    }
  }

  // Input that ends in the middle of a character leaves a visible mark: one U+FFFD for an unpaired
  // high surrogate and another for an incomplete unit.
  void Finish(std::string& out) {
    if (high_surrogate_ != 0) {
      EncodeCodepointUtf8(kReplacementChar, out);
      high_surrogate_ = 0;
    }
    if (pending_size_ > 0) EncodeCodepointUtf8(kReplacementChar, out);
    pending_size_ = 0;
  }

 private:
  // A high surrogate is held until the next unit shows whether it has a partner. D83D followed by
  // DE00 gives 10000 + (3D << 10) + 200 = 1F600, all in hex. Without a partner it becomes U+FFFD,
  // and the current unit is then handled on its own, perhaps as a new high surrogate.
  void AddUtf16Unit(char16_t unit, std::string& out) {
    if (high_surrogate_ != 0) {
      const char16_t high = high_surrogate_;
      high_surrogate_ = 0;
      if (unit >= 0xDC00 && unit <= 0xDFFF) {
        EncodeCodepointUtf8(0x10000 + ((static_cast<char32_t>(high) - 0xD800) << 10) + (unit - 0xDC00), out);
        return;
      }
      EncodeCodepointUtf8(kReplacementChar, out);
    }
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      high_surrogate_ = unit;
      return;
    }
    EncodeCodepointUtf8(unit, out);  // a lone low surrogate becomes U+FFFD here
  }

  const int unit_bytes_;
  const bool little_endian_;
  unsigned char pending_[4] = {};
  int pending_size_ = 0;
  char16_t high_surrogate_ = 0;  // a pending high surrogate (D800..DBFF); 0 when none
};

// Turns decoded UTF-8 text into numbered lines of the requested range while the file streams, counting every
// line and optionally capturing the whole text. CR never reaches the output or the captured text.
class StreamingReadCollector {
 public:
  explicit StreamingReadCollector(const ReadFileRangeOptions& options)
      : start_line_(options.offset),
        end_line_(options.limit ? static_cast<int64_t>(options.offset) + *options.limit : 0),
        has_end_(options.limit.has_value()),
        capture_content_(options.capture_content) {}

  // A lone CR is dropped without ending the line, so "a\rb" reads as "ab". `after_cr_` is a member
  // so that a CRLF split between two chunks is still recognised.
  void Feed(std::string_view text) {
    std::size_t run_start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
      const char c = text[i];
      if (c != '\n' && c != '\r') continue;
      if (i > run_start) AddRun(text.substr(run_start, i - run_start));
      if (c == '\n') {
        AddLf();
      } else {
        after_cr_ = true;
      }
      run_start = i + 1;
    }
    if (run_start < text.size()) AddRun(text.substr(run_start));
  }

  // Closes a last line that has no line feed: "a\nb" counts two lines, while "a\n" counts one.
  void Finish() {
    if (line_open_) FinishLine();
  }

  ReadFileRangeResult TakeResult() {
    ReadFileRangeResult result;
    result.text = std::move(output_);
    if (capture_content_ && !content_overflow_) result.content = std::move(content_);
    result.total_lines = static_cast<int32_t>(line_count_);
    result.has_content = has_content_;
    // A single CRLF anywhere is enough to report the file as CrLf.
    result.line_ending = saw_crlf_ ? TextLineEnding::CrLf : TextLineEnding::Lf;
    return result;
  }

 private:
  bool InRange() const { return current_line_ >= start_line_ && (!has_end_ || current_line_ < end_line_); }

  // The captured text is whole or absent, never cut short: once it would pass the limit it is
  // discarded for good. Swapping with an empty string gives the memory back at once.
  void Capture(std::string_view bytes) {
    if (!capture_content_ || content_overflow_) return;
    if (content_.size() + bytes.size() > kMaxRecordedContentBytes) {
      content_overflow_ = true;
      std::string().swap(content_);
      return;
    }
    content_.append(bytes);
  }

  // A run of characters other than CR and LF.
  void AddRun(std::string_view run) {
    after_cr_ = false;
    has_content_ = true;
    line_open_ = true;
    Capture(run);
    if (!InRange()) return;
    // Checked while the line is still growing, so a huge file without line feeds fails early
    // instead of filling memory.
    if (line_text_.size() + run.size() > kReadOutputBudgetBytes) ThrowBudget();
    line_text_.append(run);
  }

  void AddLf() {
    if (after_cr_) saw_crlf_ = true;
    has_content_ = true;
    Capture("\n");
    FinishLine();
    after_cr_ = false;
  }

  void FinishLine() {
    if (InRange()) {
      std::string number = std::to_string(current_line_);
      if (number.size() < 6) number.insert(0, 6 - number.size(), ' ');
      // The output goes to the model as JSON text, so bytes that are not UTF-8 (a legacy code page, stray
      // binary) are shown as U+FFFD rather than failing the turn.
      const std::string line = IsValidUtf8(line_text_) ? std::move(line_text_) : ToValidUtf8(line_text_);
      const std::size_t separator = output_.empty() ? 0 : 1;
      // Measured after the UTF-8 repair, which can lengthen the line because U+FFFD takes three
      // bytes.
      if (output_.size() + separator + number.size() + 1 + line.size() > kReadOutputBudgetBytes) ThrowBudget();
      if (separator) output_.push_back('\n');
      output_.append(number).append("\t").append(line);
    }
    // Counted for lines outside the range too, as the result reports the file's total.
    ++line_count_;
    ++current_line_;
    line_text_.clear();
    line_open_ = false;
  }

  const int64_t start_line_;
  const int64_t end_line_;  // first line not shown
  const bool has_end_;
  const bool capture_content_;
  int64_t current_line_ = 1;
  int64_t line_count_ = 0;
  bool has_content_ = false;
  bool line_open_ = false;
  bool after_cr_ = false;
  bool content_overflow_ = false;
  bool saw_crlf_ = false;
  std::string line_text_;
  std::string content_;
  std::string output_;
};

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Retries when a signal interrupts the read, so that EINTR is not taken for the end of the file.
ssize_t ReadSome(int fd, char* buffer, std::size_t size) {
  for (;;) {
    const ssize_t n = ::read(fd, buffer, size);
    if (n < 0 && errno == EINTR) continue;
    return n;
  }
}

}  // namespace

ReadFileRangeResult ReadFileTextInRange(const std::filesystem::path& path, std::string_view display,
                                        const ToolRegistry::ToolContext& context, const ReadFileRangeOptions& options) {
  const std::string open_failed = "Failed to open: " + std::string(display);
  // O_NONBLOCK keeps the open from hanging on a pipe that has no writer; the file type check below
  // then refuses it.
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) throw std::runtime_error(open_failed);
  struct stat st {};
  // Checked again on what was opened: the path may have been swapped since it was validated.
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || IsKernelFile(fd.get())) {
    throw std::runtime_error(open_failed);
  }

  unsigned char head[4] = {};
  std::size_t head_size = 0;
  // A read may return fewer bytes than asked, so it repeats until four bytes are in or the file
  // ends.
  while (head_size < sizeof(head)) {
    const ssize_t n = ReadSome(fd.get(), reinterpret_cast<char*>(head) + head_size, sizeof(head) - head_size);
    if (n <= 0) break;
    head_size += static_cast<std::size_t>(n);
  }

  TextEncoding encoding = TextEncoding::Utf8;
  bool has_bom = false;
  off_t skip = 0;
  // The UTF-32 little-endian mark FF FE 00 00 begins with the UTF-16 one, FF FE, so the longer
  // mark must be tested first.
  if (head_size >= 4 && head[0] == 0xFF && head[1] == 0xFE && head[2] == 0 && head[3] == 0) {
    encoding = TextEncoding::Utf32Le;
    skip = 4;
  } else if (head_size >= 4 && head[0] == 0 && head[1] == 0 && head[2] == 0xFE && head[3] == 0xFF) {
    encoding = TextEncoding::Utf32Be;
    skip = 4;
  } else if (head_size >= 3 && head[0] == 0xEF) {
    // A first byte EF without BB BF after it is ordinary text, so nothing is skipped. `has_bom` is
    // set for UTF-8 alone; the wide encodings are recognised by their mark anyway.
    has_bom = head[1] == 0xBB && head[2] == 0xBF;
    skip = has_bom ? 3 : 0;
  } else if (head_size >= 2 && head[0] == 0xFF && head[1] == 0xFE) {
    encoding = TextEncoding::Utf16Le;
    skip = 2;
  } else if (head_size >= 2 && head[0] == 0xFE && head[1] == 0xFF) {
    encoding = TextEncoding::Utf16Be;
    skip = 2;
  }
  // Goes back to just after the mark, because the four bytes read above may already contain text.
  if (::lseek(fd.get(), skip, SEEK_SET) != skip) throw std::runtime_error("Failed to seek: " + std::string(display));

  std::optional<WideDecoder> decoder;
  if (encoding == TextEncoding::Utf16Le || encoding == TextEncoding::Utf16Be) {
    decoder.emplace(2, encoding == TextEncoding::Utf16Le);
  } else if (encoding == TextEncoding::Utf32Le || encoding == TextEncoding::Utf32Be) {
    decoder.emplace(4, encoding == TextEncoding::Utf32Le);
  }

  StreamingReadCollector collector(options);
  std::string chunk(kFileChunkBytes, '\0');
  std::string decoded;
  for (;;) {
    const ssize_t n = ReadSome(fd.get(), chunk.data(), chunk.size());
    if (n <= 0) break;
    const std::string_view bytes(chunk.data(), static_cast<std::size_t>(n));
    if (decoder) {
      decoded.clear();
      decoder->Feed(bytes, decoded);
      collector.Feed(decoded);
    } else {
      // UTF-8 passes through as bytes; CR and LF never occur inside a multi-byte sequence, so a sequence cut
      // by the chunk's end needs no holding back.
      collector.Feed(bytes);
    }
    if (context.is_cancelled && context.is_cancelled()) throw std::runtime_error("File operation cancelled by user");
  }
  // Must come before the collector finishes, since a final U+FFFD can still extend or open the
  // last line.
  if (decoder) {
    decoded.clear();
    decoder->Finish(decoded);
    collector.Feed(decoded);
  }
  collector.Finish();

  ReadFileRangeResult result = collector.TakeResult();
  result.encoding = encoding;
  result.has_bom = has_bom;
  return result;
}

}  // namespace borvik::file_tool
