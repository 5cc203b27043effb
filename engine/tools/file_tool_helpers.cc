/*
 * Loads workspace files as normalized text, remembers what was read, and writes text back by
 * replacing the file through a temporary one. A read goes through LoadFileTextNormalized and is
 * then noted with RecordFileReadState; a later write of an existing file passes only if
 * ValidateWriteRequiresRead finds that note and the file still matches it. The notes live in the
 * FileReadState held by the tool context, whose cache and byte total are guarded by one mutex, so
 * they are changed together under that lock. WriteFileAtomicUtf8 runs the guard itself just before
 * its rename, and its failures pass through one cleanup path that removes the temporary file.
 */
#include "tools/file_tool_helpers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "base/image_file.h"
#include "base/string_util.h"

namespace borvik::file_tool {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
// RecordFileReadState applies this limit itself before inserting, independently of the capacity
// the cache was built with.
constexpr std::size_t kMaxRecords = 100;

[[noreturn]] void FailFileTool(std::string message) { throw std::runtime_error(std::move(message)); }

// A context without a cancellation callback counts as not cancelled; calling an empty
// std::function would throw.
bool IsCancelled(const ToolRegistry::ToolContext& context) { return context.is_cancelled && context.is_cancelled(); }

void ThrowIfCancelled(const ToolRegistry::ToolContext& context) {
  if (IsCancelled(context)) FailFileTool("File operation cancelled by user");
}

// Closes a descriptor when it leaves scope.
class FdGuard {
 public:
  explicit FdGuard(int fd) : fd_(fd) {}
  ~FdGuard() {
    if (fd_ >= 0) ::close(fd_);
  }
  FdGuard(const FdGuard&) = delete;
  FdGuard& operator=(const FdGuard&) = delete;
  // The source is left at -1 so that its destructor closes nothing. The folder walk hands its last
  // descriptor to the caller this way.
  FdGuard(FdGuard&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  int get() const { return fd_; }
  // The guard takes ownership of `fd`. It must not be the descriptor already held, since that one
  // is closed first.
  void Reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  // Closes now and reports whether the close succeeded.
  bool Close() {
    // Ownership is given up before the close, so neither a second Close nor the destructor can
    // close the number again after it may have been reused. An empty guard reports success.
    const int fd = std::exchange(fd_, -1);
    return fd < 0 || ::close(fd) == 0;
  }

 private:
  int fd_;
};

std::string CannotVerifyMessage(std::string_view display) {
  return "Cannot verify file state before writing: " + std::string(display) +
         ". Read it again before attempting to write it.";
}

constexpr const char* kModifiedSinceRead =
    "File has been modified since read, either by the user or by a linter. Read it again before attempting to "
    "write it.";

// Drops every CR, not just those before an LF: "a\rb\r\nc" becomes "ab\nc".
void RemoveCarriageReturns(std::string& text) { std::erase(text, '\r'); }

TextEncoding DetectEncoding(std::string_view bytes) {
  auto starts = [&](std::string_view prefix) { return bytes.substr(0, prefix.size()) == prefix; };
  using namespace std::string_view_literals;
  // The four-byte marks are tested first because the UTF-32 LE mark FF FE 00 00 begins with the
  // UTF-16 LE mark FF FE and would otherwise be taken for it. The sv suffix keeps the zero bytes
  // inside the literals.
  if (bytes.size() >= 4 && starts("\xFF\xFE\x00\x00"sv)) return TextEncoding::Utf32Le;
  if (bytes.size() >= 4 && starts("\x00\x00\xFE\xFF"sv)) return TextEncoding::Utf32Be;
  if (bytes.size() >= 3 && bytes[0] == '\xEF') return TextEncoding::Utf8;
  if (bytes.size() >= 2 && starts("\xFF\xFE"sv)) return TextEncoding::Utf16Le;
  if (bytes.size() >= 2 && starts("\xFE\xFF"sv)) return TextEncoding::Utf16Be;
  return TextEncoding::Utf8;
}

std::size_t ContentSize(const FileReadRecord& record) { return record.content ? record.content->size() : 0; }

// Subtracts without wrapping: taking 5 from a total of 2 gives 0, not a huge unsigned number that
// would make every later budget check fail. The caller holds the cache mutex.
void LowerContentBytes(FileReadState& state, std::size_t size) {
  state.content_bytes -= std::min(size, state.content_bytes);
}

// The permission bits a newly created file gets from this process.
mode_t DefaultNewFileMode() {
  // The mask is read from /proc because umask() can only report it by setting it, which would
  // briefly affect files created by other threads. When the line is absent or unreadable, 022 is
  // used and the result is 0644.
  mode_t mask = 022;
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Umask:", 0) == 0) {
      try {
        // The value is octal: a mask of 0027 gives 0666 & ~0027 = 0640. stoul skips the white
        // space after the colon.
        mask = static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
      } catch (const std::exception&) {
      }
      break;
    }
  }
  return 0666 & ~mask;
}

// The temporary name is the target's name plus a suffix, used in the same folder so that the
// rename stays within one file system. The clock value makes a clash unlikely; the exclusive open
// turns a clash into a failure instead of an overwrite.
std::string TempNameFor(const std::string& name) {
  const auto ticks =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
  char hex[32];
  std::snprintf(hex, sizeof(hex), "%llx", static_cast<unsigned long long>(ticks));
  return name + ".borvik.tmp." + hex;
}

[[noreturn]] void FailReplacedByLink(std::string_view display, const fs::path& component) {
  FailFileTool("Refusing to write " + std::string(display) + ": " + component.string() +
       " was replaced by a symbolic link after the path was checked");
}

// Looks at the entry itself, not at what it points to. A missing entry, or one that cannot be
// examined, gives false.
bool IsLinkAt(int folder, const char* name) {
  struct stat st {};
  return ::fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

// Descriptors that only name a folder: enough to create, open and rename inside it, and they need no read
// permission on the folder, just as a path walk does not.
#ifdef O_PATH
constexpr int kFolderOpenFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
#else
// Without O_PATH, opening a folder does need read permission on it.
constexpr int kFolderOpenFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
#endif

// Opens the absolute folder `folder` one component at a time from the file-system root, never following a link
// and making missing folders on the way. A link where a folder should be throws the replaced-by-link message;
// anything else that stops the walk throws "Failed to create parent directories: " + `shown`.
FdGuard OpenFolderWithoutLinks(const fs::path& folder, const fs::path& shown, std::string_view display) {
  const std::string create_failed = "Failed to create parent directories: " + shown.string();
  FdGuard current(::open("/", kFolderOpenFlags));
  if (current.get() < 0) FailFileTool(create_failed);
  // Built up for the error message only; the walk itself goes from descriptor to descriptor. For
  // /w/a/b where only /w exists, it opens w, makes and opens a, then makes and opens b.
  fs::path walked = folder.root_path();
  for (const fs::path& part : folder.relative_path()) {
    if (part.empty() || part == ".") continue;
    walked /= part;
    int next = ::openat(current.get(), part.c_str(), kFolderOpenFlags);
    if (next < 0 && errno == ENOENT) {
      // EEXIST is accepted because another process may have made the entry in between. The second
      // open uses the same flags, so an entry that is a link or a plain file is still refused.
      if (::mkdirat(current.get(), part.c_str(), 0777) != 0 && errno != EEXIST) FailFileTool(create_failed);
      next = ::openat(current.get(), part.c_str(), kFolderOpenFlags);
    }
    if (next < 0) {
      // The open fails alike for a link and for a plain file, so the entry is examined again to
      // choose the message.
      if (IsLinkAt(current.get(), part.c_str())) FailReplacedByLink(display, walked);
      FailFileTool(create_failed);
    }
    // The parent may be closed only now, since the child was opened relative to it.
    current.Reset(next);
  }
  return current;
}

// Brings the text to one plain form first, without a leading mark or CR, and then adds what the
// target style needs. Text that already holds "\r\n" thus comes out as "\r\n" and not "\r\r\n".
std::string PrepareBytes(std::string_view text, TextEncoding encoding, bool has_bom, TextLineEnding line_ending) {
  std::string body(text.substr(0, kUtf8Bom.size()) == kUtf8Bom ? text.substr(kUtf8Bom.size()) : text);
  RemoveCarriageReturns(body);
  if (line_ending == TextLineEnding::CrLf) {
    std::string with_cr;
    // One extra byte for each LF gives the exact final size: "x\ny" needs 3 + 1 = 4.
    with_cr.reserve(body.size() + static_cast<std::size_t>(std::count(body.begin(), body.end(), '\n')));
    for (char c : body) {
      if (c == '\n') with_cr.push_back('\r');
      with_cr.push_back(c);
    }
    body = std::move(with_cr);
  }
  // `has_bom` matters only for UTF-8. Loading reports it as false for the other encodings,
  // whatever mark the file has.
  if (encoding != TextEncoding::Utf8) return EncodeUtf8ToText(body, encoding);
  return has_bom ? std::string(kUtf8Bom) + body : body;
}

// True when PrepareBytes would give `text` unchanged.
bool StoredAsGiven(std::string_view text, TextEncoding encoding, bool has_bom, TextLineEnding line_ending) {
  // Must be kept in step with PrepareBytes: a new conversion there that is not tested here would
  // be skipped for texts that take the direct route.
  return encoding == TextEncoding::Utf8 && !has_bom && line_ending == TextLineEnding::Lf &&
         text.substr(0, kUtf8Bom.size()) != kUtf8Bom && text.find('\r') == std::string_view::npos;
}

// Writes in pieces and polls for cancellation after each one, the last included. A text of 300000
// bytes goes out as 131072, 131072 and 37856 bytes with three polls; an empty text writes nothing
// and is not polled. The inner loop finishes a piece when the system accepts only part of it.
void WriteAllTo(int fd, std::string_view bytes, const ToolRegistry::ToolContext& context, const std::string& target) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const std::size_t piece = std::min(kFileChunkBytes, bytes.size() - done);
    std::size_t written = 0;
    while (written < piece) {
      const ssize_t n = ::write(fd, bytes.data() + done + written, piece - written);
      if (n < 0 && errno == EINTR) continue;
      // A result of zero counts as failure too, since retrying it could loop forever.
      if (n <= 0) FailFileTool("Failed to flush temp file: " + target);
      written += static_cast<std::size_t>(n);
    }
    done += piece;
    ThrowIfCancelled(context);
  }
}

}  // namespace

fs::path ResolveToolPath(std::string_view path, std::string_view working_dir) {
  const fs::path given{std::string(path)};
  // An absolute path ignores the working folder. Normalizing is purely textual, so "/x/../../y"
  // becomes "/y" even if /x is a link.
  if (given.has_root_directory()) return given.lexically_normal();
  std::error_code ec;
  fs::path base;
  if (!working_dir.empty()) {
    base = fs::path(std::string(working_dir));
    if (!base.has_root_directory()) {
      // A relative working folder is itself taken against the process's current directory.
      fs::path absolute = fs::absolute(base, ec);
      if (!ec) base = std::move(absolute);
    }
  } else {
    base = fs::current_path(ec);
    if (ec) return given.lexically_normal();
  }
  // "../up.txt" in "/w/case" gives "/w/up.txt".
  return (base / given).lexically_normal();
}

std::optional<std::uintmax_t> ValidateFileOperationSize(const fs::path& path, std::string_view display,
                                                        std::string_view operation) {
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(path, ec);
  // An unreadable size is not an error here; the caller decides what a missing file means.
  if (ec) return std::nullopt;
  if (size > kMaxFileOperationBytes) {
    FailFileTool("File is too large to " + std::string(operation) + ": " + std::string(display));
  }
  return size;
}

// The extension, compared without regard to case, chooses the expected type, and the file's
// content must then give the same one. An unknown extension returns before the content is looked
// at, and a JPEG named .png gives nothing.
std::optional<std::string> DetectImageMimeType(const fs::path& path) {
  std::string extension = AsciiLower(path.extension().string());
  if (!extension.empty() && extension[0] == '.') extension.erase(0, 1);
  std::string mapped;
  if (extension == "png") {
    mapped = "image/png";
  } else if (extension == "jpg" || extension == "jpeg") {
    mapped = "image/jpeg";
  } else if (extension == "gif") {
    mapped = "image/gif";
  } else if (extension == "bmp") {
    mapped = "image/bmp";
  } else if (extension == "webp") {
    mapped = "image/webp";
  } else if (extension == "svg") {
    mapped = "image/svg+xml";
  } else {
    return std::nullopt;
  }
  std::optional<std::string> sniffed = DetectImageMimeTypeFromContent(path);
  if (!sniffed || *sniffed != mapped) return std::nullopt;
  return sniffed;
}

std::string LoadFileTextNormalized(const fs::path& path, std::string_view display,
                                   const ToolRegistry::ToolContext& context, TextEncoding* encoding, bool* has_bom,
                                   TextLineEnding* line_ending, std::string_view operation) {
  const std::string open_failed = "Failed to open: " + std::string(display);
  // Non-blocking, so that opening a named pipe cannot hang; anything but a regular file is refused since its
  // "content" (a device, a pipe) is not a text to load.
  FdGuard fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) FailFileTool(open_failed);
  // Checked on the open descriptor, so the type belongs to the very file that is read below, even
  // if the path is changed meanwhile.
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) FailFileTool(open_failed);

  std::string bytes;
  // An early refusal and a memory hint. The size comes from the path, so the loop below enforces
  // the limit again on the bytes really read, which also covers a file that grows.
  if (auto size = ValidateFileOperationSize(path, display, operation)) bytes.reserve(*size);

  std::string chunk(kFileChunkBytes, '\0');
  for (;;) {
    const ssize_t n = ::read(fd.get(), chunk.data(), chunk.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    bytes.append(chunk.data(), static_cast<std::size_t>(n));
    if (bytes.size() > kMaxFileOperationBytes) {
      FailFileTool("File is too large to " + std::string(operation) + ": " + std::string(display));
    }
    ThrowIfCancelled(context);
  }
  fd.Close();

  // Detection and the mark test need the raw bytes, so both must come before the decoding, which
  // takes the buffer over.
  const TextEncoding detected = DetectEncoding(bytes);
  if (encoding) *encoding = detected;
  if (has_bom) {
    *has_bom = detected == TextEncoding::Utf8 && std::string_view(bytes).substr(0, 3) == kUtf8Bom;
  }
  std::string text = DecodeTextToUtf8(std::move(bytes));
  // Must run before the CRs are removed. One "\r\n" anywhere is enough for CrLf, so a file with
  // mixed endings is written back with CRLF throughout if the caller passes this style on.
  if (line_ending) {
    *line_ending = text.find("\r\n") != std::string::npos ? TextLineEnding::CrLf : TextLineEnding::Lf;
  }
  RemoveCarriageReturns(text);
  return text;
}

fs::path WriteTarget(const ToolRegistry::ToolContext& context, const fs::path& path) {
  // The graded target is used as it is. Resolving the path again could lead elsewhere if a link
  // changed after the grading.
  if (!context.graded_write_target.empty()) return context.graded_write_target;
  std::error_code ec;
  fs::path resolved = fs::weakly_canonical(fs::absolute(path, ec), ec);
  // When resolving fails the given path is returned; the writer then refuses it if it is not
  // absolute.
  return ec || resolved.empty() ? path : resolved;
}

void WriteFileAtomicUtf8(const fs::path& path, std::string_view text, const ToolRegistry::ToolContext& context,
                         TextEncoding encoding, bool has_bom, TextLineEnding line_ending) {
  const std::string display = path.string();
  const fs::path target = WriteTarget(context, path);
  const std::string name = target.filename().string();
  // The folder is opened separately and the file is reached by its name alone, so that name must
  // denote a real entry.
  if (!target.is_absolute() || name.empty() || name == "." || name == "..") {
    FailFileTool("Failed to write temp file: " + display);
  }
  // Everything below happens relative to this descriptor: the folder stays the one that was walked to even if
  // its path is changed under us from now on.
  const FdGuard folder = OpenFolderWithoutLinks(target.parent_path(), path.parent_path(), display);
  // An early refusal, before the text is written out; the same check is repeated right before the
  // rename. Folders made by the walk stay even when the write fails later.
  if (IsLinkAt(folder.get(), name.c_str())) FailReplacedByLink(display, target);

  const std::string temp = TempNameFor(name);
  // A text stored as it was given is written from where it lies: it may be many megabytes.
  std::string prepared;
  // Views either the caller's text or `prepared`, so both must stay alive and unchanged until the
  // write is done.
  std::string_view bytes = text;
  if (!StoredAsGiven(text, encoding, has_bom, line_ending)) {
    prepared = PrepareBytes(text, encoding, has_bom, line_ending);
    bytes = prepared;
  }

  // A replaced file keeps its permission bits; a new one gets what any new file of this process would get.
  struct stat existing {};
  const mode_t mode = (::fstatat(folder.get(), name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0 &&
                       S_ISREG(existing.st_mode))
                          ? static_cast<mode_t>(existing.st_mode & 07777)
                          : DefaultNewFileMode();

  // Exclusive and private until the rename: nobody can plant a link or read the half-written text here.
  FdGuard fd(::openat(folder.get(), temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (fd.get() < 0) FailFileTool("Failed to write temp file: " + display);

  try {
    WriteAllTo(fd.get(), bytes, context, display);
    // A file system without permission bits leaves the temporary file at 0600, which is never more open than
    // the original, so a failure here is not fatal.
    (void)::fchmod(fd.get(), mode);
    // Closing comes before the rename because some file systems report a failed write only at
    // close, and the target must not be replaced by then.
    if (!fd.Close()) FailFileTool("Failed to flush temp file: " + display);

    // Run as late as possible, to keep the gap between check and rename short. It looks the record
    // up by the resolved target; since keys are weakly canonical, a read recorded through a link
    // is found as well.
    ValidateWriteRequiresRead(context, target, display);

    // A rename over a link would replace the link, not write where it points; either way it is not the file
    // that was checked.
    if (IsLinkAt(folder.get(), name.c_str())) FailReplacedByLink(display, target);
    if (::renameat(folder.get(), temp.c_str(), folder.get(), name.c_str()) != 0) {
      // Saved at once, because building the message may change errno.
      const int error = errno;
      FailFileTool("Failed to commit file atomically: " + display + " (" + std::strerror(error) + ")");
    }
  } catch (...) {
    // Does nothing if the descriptor was already closed above.
    fd.Close();
    ::unlinkat(folder.get(), temp.c_str(), 0);
    throw;
  }
}

void ValidateWriteRequiresRead(const ToolRegistry::ToolContext& context, const fs::path& path,
                               std::string_view display) {
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  // Tested before `ec`, because a missing file may also set the error code.
  if (status.type() == fs::file_type::not_found) return;
  if (ec) FailFileTool(CannotVerifyMessage(display));
  if (status.type() == fs::file_type::none) return;
  if (fs::is_directory(status)) FailFileTool("Cannot write directory with Write: " + std::string(display));

  const std::shared_ptr<FileReadState>& state = context.file_read_state;
  // No state is treated just like no record: an existing file cannot be changed without a known
  // read.
  if (!state) FailFileTool("File has not been read yet. Read it first before writing to it.");
  const std::string key = FileReadStateKey(path);
  fs::file_time_type recorded_mtime;
  bool recorded_content = false;
  {
    // Only two small values are copied under the lock. The pointer must not be used after it,
    // since another thread may erase or replace the record.
    std::lock_guard<std::mutex> lock(state->cache.mutex());
    const FileReadRecord* record = state->cache.FindLocked(key);
    if (!record) FailFileTool("File has not been read yet. Read it first before writing to it.");
    recorded_mtime = record->mtime;
    recorded_content = record->content.has_value();
  }

  const fs::file_time_type current = fs::last_write_time(path, ec);
  if (ec) FailFileTool(CannotVerifyMessage(display));
  // An equal or earlier time passes without comparing texts. Only a later one leads on to the
  // comparison.
  if (recorded_mtime >= current) return;
  if (!recorded_content) FailFileTool(kModifiedSinceRead);

  // The time moved but the text may not have (a touch, a save without change): compare what was recorded.
  std::optional<std::string> content;
  {
    // Looked up again, since the record may have been evicted or replaced since the first lock.
    // The text is copied so that the file can be loaded without holding the mutex.
    std::lock_guard<std::mutex> lock(state->cache.mutex());
    if (const FileReadRecord* record = state->cache.FindLocked(key)) content = record->content;
  }
  if (!content) FailFileTool(kModifiedSinceRead);
  // Both sides are normalized, so a file whose only change is LF to CRLF still compares equal.
  const std::string text = LoadFileTextNormalized(path, display, context, nullptr, nullptr, nullptr, "edit");
  if (text != *content) FailFileTool(kModifiedSinceRead);
}

// Works in three locked steps: drop the old record, make room, insert. Others may run between the
// steps, so the last one looks the key up again.
void RecordFileReadState(const ToolRegistry::ToolContext& context, const fs::path& path,
                         std::optional<std::string> content, TextEncoding encoding, bool has_bom,
                         TextLineEnding line_ending, std::optional<int32_t> offset, std::optional<int32_t> limit) {
  const std::shared_ptr<FileReadState>& state = context.file_read_state;
  if (!state) return;
  std::error_code ec;
  const fs::file_time_type mtime = fs::last_write_time(path, ec);
  if (ec) return;
  const std::string key = FileReadStateKey(path);
  auto& cache = state->cache;

  {
    std::lock_guard<std::mutex> lock(cache.mutex());
    // The old text leaves the total first, so replacing a large record does not evict other files
    // for space it is about to free.
    if (const FileReadRecord* old = cache.FindLocked(key)) {
      LowerContentBytes(*state, ContentSize(*old));
      cache.EraseLocked(key);
    }
  }

  // Room is made for the text even when it is too large to keep, so an oversized write empties the state
  // rather than leaving stale texts of other files.
  std::size_t incoming = content ? content->size() : 0;
  {
    std::lock_guard<std::mutex> lock(cache.mutex());
    // One place is left for the new record, hence the minus one. With 20 MiB held and 10 MiB
    // coming in, the sum of 30 exceeds the budget of 25 MiB, so the oldest records go until the
    // rest fits or none is left.
    while (cache.SizeLocked() > 0 &&
           (cache.SizeLocked() > kMaxRecords - 1 || incoming + state->content_bytes > kMaxRecordedContentBytes)) {
      if (auto popped = cache.PopLeastRecentLocked()) LowerContentBytes(*state, ContentSize(popped->second));
    }
  }
  if (content && content->size() > kMaxRecordedContentBytes) content.reset();
  // Counted again after a possible reset, and before the text is moved into the record.
  incoming = content ? content->size() : 0;

  FileReadRecord record{mtime, std::move(content), offset, limit, encoding, has_bom, line_ending};
  std::lock_guard<std::mutex> lock(cache.mutex());
  if (FileReadRecord* existing = cache.FindLocked(key)) {
    // Another call recorded this file meanwhile; the last writer wins.
    LowerContentBytes(*state, ContentSize(*existing));
    *existing = std::move(record);
  } else {
    // A cache built with a smaller capacity evicts here by itself, and those texts must leave the
    // total too.
    for (const auto& evicted : cache.InsertLocked(key, std::move(record))) {
      LowerContentBytes(*state, ContentSize(evicted.second));
    }
  }
  // Done under the same lock as the insertion, so the total matches the stored texts whenever the
  // mutex is free.
  state->content_bytes += incoming;
}

bool IsFileReadUnchanged(const ToolRegistry::ToolContext& context, const fs::path& path, int32_t offset,
                         std::optional<int32_t> limit) {
  const std::shared_ptr<FileReadState>& state = context.file_read_state;
  if (!state) return false;
  std::error_code ec;
  const fs::file_time_type mtime = fs::last_write_time(path, ec);
  if (ec) return false;
  const std::string key = FileReadStateKey(path);
  std::lock_guard<std::mutex> lock(state->cache.mutex());
  const FileReadRecord* record = state->cache.FindLocked(key);
  // The time must be equal, not merely no later as in the write guard. Both limits may be absent,
  // which counts as the same range.
  return record && record->offset && *record->offset == offset && record->limit == limit && record->mtime == mtime;
}

std::string TrimCopy(std::string_view text) {
  // A fixed set instead of std::isspace, which depends on the locale and is undefined for negative
  // char values such as UTF-8 bytes.
  auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; };
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && is_space(text[begin])) ++begin;
  while (end > begin && is_space(text[end - 1])) --end;
  return std::string(text.substr(begin, end - begin));
}

std::vector<MatchSpan> CollectMatches(std::string_view text, std::string_view needle) {
  std::vector<MatchSpan> matches;
  std::size_t pos = 0;
  // The end position is included so that an empty needle also matches there: "abc" gives positions
  // 0, 1, 2 and 3.
  while (pos <= text.size()) {
    const std::size_t found = text.find(needle, pos);
    if (found == std::string_view::npos) break;
    matches.push_back({found, needle.size()});
    // Continuing after the match keeps the spans apart: "aa" in "aaa" is found only at 0. An empty
    // needle must still move on by one, or the loop would not end.
    pos = found + (needle.empty() ? 1 : needle.size());
  }
  return matches;
}

}  // namespace borvik::file_tool
