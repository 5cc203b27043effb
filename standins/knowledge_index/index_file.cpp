#include "index_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>

#include "warning_log.h"

namespace pellan {

namespace {

constexpr std::string_view kIndexFileHeader = "pellan-index 2\n";
// The last line: the keyed digest of everything before it.
constexpr std::string_view kDigestLinePrefix = "D ";
constexpr size_t kDigestLineLength = kDigestLinePrefix.size() + IndexKey::kDigestHexLength + 1;
constexpr const char* kIndexFileName = "index.dat";
constexpr const char* kTemporaryIndexFileName = "index.dat.tmp";
// What the stored form spends on one file besides its path and chunks ("F", five numbers of at most 20 digits and
// a sign, spaces, a line end), and on one chunk besides its text ("C", two numbers, a location such as
// "paragraphs <n>-<n>").
constexpr uint64_t kLargestFileHead = 96;
constexpr uint64_t kLargestChunkHead = 96;
// The writer hands the file this much at a time, so an index as large as the folder's text is never held twice.
constexpr size_t kWriteBlockBytes = 1u << 20;

bool isOwnPrivateFile(const struct stat& info, mode_t mode) {
  return info.st_uid == ::geteuid() && (info.st_mode & 07777) == mode;
}

// Reads the stored form: a header line, then per file "F <size> <mtime> <failed> <chunks> <path bytes>\n<path>",
// per chunk "C <location bytes> <text bytes>\n<location><text>" (the digest line is checked and cut off before).
class IndexFileReader {
 public:
  explicit IndexFileReader(std::string data) : data_(std::move(data)) {}

  std::optional<std::map<std::string, FileSnapshot>> read() {
    if (data_.compare(0, kIndexFileHeader.size(), kIndexFileHeader) != 0) return std::nullopt;
    pos_ = kIndexFileHeader.size();
    std::map<std::string, FileSnapshot> files;
    while (pos_ < data_.size()) {
      std::istringstream head(line());
      char kind = 0;
      FileSnapshot snapshot;
      int failed = 0;
      size_t chunks = 0, pathBytes = 0;
      if (!(head >> kind >> snapshot.size >> snapshot.mtimeNs >> failed >> chunks >> pathBytes) || kind != 'F')
        return std::nullopt;
      std::string path;
      if (!bytes(pathBytes, path) || path.empty()) return std::nullopt;
      snapshot.failed = failed != 0;
      for (size_t c = 0; c < chunks; ++c) {
        std::istringstream chunkHead(line());
        size_t locationBytes = 0, textBytes = 0;
        DocumentChunk chunk;
        if (!(chunkHead >> kind >> locationBytes >> textBytes) || kind != 'C') return std::nullopt;
        if (!bytes(locationBytes, chunk.location) || !bytes(textBytes, chunk.text)) return std::nullopt;
        snapshot.chunks.push_back(std::move(chunk));
      }
      files[std::move(path)] = std::move(snapshot);
    }
    return files;
  }

 private:
  std::string line() {
    const size_t end = data_.find('\n', pos_);
    if (end == std::string::npos) {
      pos_ = data_.size();
      return {};
    }
    std::string text = data_.substr(pos_, end - pos_);
    pos_ = end + 1;
    return text;
  }

  bool bytes(size_t count, std::string& out) {
    if (count > data_.size() - pos_) return false;
    out.assign(data_, pos_, count);
    pos_ += count;
    return true;
  }

  std::string data_;
  size_t pos_ = 0;
};

// Buffers what is written and hands it to the descriptor a block at a time, and to the digest that ends the file;
// remembers the first failure.
class BlockWriter {
 public:
  BlockWriter(int fd, const IndexKey& key) : fd_(fd), digest_(key) { buffer_.reserve(kWriteBlockBytes); }

  BlockWriter& operator<<(std::string_view text) {
    buffer_ += text;
    if (buffer_.size() >= kWriteBlockBytes) flush();
    return *this;
  }
  template <typename Number>
  BlockWriter& operator<<(Number number) requires std::is_arithmetic_v<Number> {
    return *this << std::string_view(std::to_string(number));
  }
  BlockWriter& operator<<(char c) { return *this << std::string_view(&c, 1); }

  // Writes the digest line after what was written.
  bool finish() {
    flush();
    const std::string digest = digest_.finishHex();
    if (digest.empty()) return false;
    buffer_ = std::string(kDigestLinePrefix) + digest + '\n';
    writeOut();
    return ok_;
  }

 private:
  void flush() {
    digest_.add(buffer_);
    writeOut();
  }

  void writeOut() {
    std::string_view rest(buffer_);
    while (ok_ && !rest.empty()) {
      const ssize_t written = ::write(fd_, rest.data(), rest.size());
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) {
        ok_ = false;
        break;
      }
      rest.remove_prefix(static_cast<size_t>(written));
    }
    buffer_.clear();
  }

  int fd_;
  IndexKey::Digest digest_;
  std::string buffer_;
  bool ok_ = true;
};

// What comes before the digest line, when the digest is the key's digest of it.
std::optional<std::string> verifiedContent(std::string data, const IndexKey& key) {
  if (data.size() < kDigestLineLength) return std::nullopt;
  const size_t contentBytes = data.size() - kDigestLineLength;
  const std::string_view line = std::string_view(data).substr(contentBytes);
  if (line.substr(0, kDigestLinePrefix.size()) != kDigestLinePrefix || line.back() != '\n') return std::nullopt;
  IndexKey::Digest digest(key);
  digest.add(std::string_view(data).substr(0, contentBytes));
  if (!sameDigest(digest.finishHex(), line.substr(kDigestLinePrefix.size(), IndexKey::kDigestHexLength))) {
    return std::nullopt;
  }
  data.resize(contentBytes);
  return data;
}

}  // namespace

IndexDirectory openIndexDirectory(int folderFd, bool create) {
  const std::string name = quotedName(kIndexDirectoryName);
  IndexDirectory result;
  const auto unusable = [&](std::string why) {
    result.unusable = std::move(why);
    return std::move(result);
  };
  // Three tries: remove what is in the way, make the directory, open it. Something that keeps taking the name
  // back in between wins, and the index stays in memory.
  for (int attempt = 0; attempt < 3; ++attempt) {
    UniqueFd directory(::openat(folderFd, kIndexDirectoryName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (directory.valid()) {
      struct stat info;
      if (::fstat(directory.get(), &info) != 0) return unusable("cannot inspect " + name + ": " + std::strerror(errno));
      if (info.st_uid != ::geteuid()) return unusable("the folder " + name + " belongs to another user");
      if ((info.st_mode & 07777) != 0700 && ::fchmod(directory.get(), 0700) != 0) {
        return unusable("the folder " + name + " cannot be made private: " + std::strerror(errno));
      }
      result.fd = std::move(directory);
      return result;
    }
    if (errno == ENOENT) {
      if (!create) return result;
      if (::mkdirat(folderFd, kIndexDirectoryName, 0700) != 0 && errno != EEXIST) {
        return unusable("cannot make the folder " + name + ": " + std::strerror(errno));
      }
      continue;
    }
    if (errno != ELOOP && errno != ENOTDIR) return unusable("cannot open " + name + ": " + std::strerror(errno));
    struct stat info;
    if (::fstatat(folderFd, kIndexDirectoryName, &info, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) continue;
      return unusable("cannot inspect " + name + ": " + std::strerror(errno));
    }
    if (S_ISDIR(info.st_mode)) continue;
    if (S_ISREG(info.st_mode)) return unusable("a file named " + name + " is in the folder and is left as it is");
    if (!create) return result;
    if (::unlinkat(folderFd, kIndexDirectoryName, 0) != 0 && errno != ENOENT) {
      return unusable("cannot remove what is in place of " + name + ": " + std::strerror(errno));
    }
  }
  return unusable(name + " kept changing while it was made");
}

bool saveIndexFile(int directoryFd, const std::map<std::string, FileSnapshot>& files, const IndexKey& key,
                   std::string* error) {
  const auto fail = [&](const std::string& message) {
    if (error) *error = message;
    ::unlinkat(directoryFd, kTemporaryIndexFileName, 0);
    return false;
  };
  // Whatever lies under the temporary name (a file left by a crash, a link put there) is not written through.
  ::unlinkat(directoryFd, kTemporaryIndexFileName, 0);
  UniqueFd out(::openat(directoryFd, kTemporaryIndexFileName,
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!out.valid()) {
    if (error) *error = std::string("cannot write ") + kTemporaryIndexFileName;
    return false;
  }
  BlockWriter writer(out.get(), key);
  writer << kIndexFileHeader;
  for (const auto& [path, snapshot] : files) {
    writer << "F " << snapshot.size << ' ' << snapshot.mtimeNs << ' ' << (snapshot.failed ? 1 : 0) << ' '
           << snapshot.chunks.size() << ' ' << path.size() << '\n'
           << std::string_view(path);
    for (const DocumentChunk& chunk : snapshot.chunks) {
      writer << "C " << chunk.location.size() << ' ' << chunk.text.size() << '\n'
             << std::string_view(chunk.location) << std::string_view(chunk.text);
    }
  }
  if (!writer.finish()) return fail(std::string("cannot write ") + kTemporaryIndexFileName);
  out.reset();
  // The rename replaces whatever is under the index's name, a link included, and never writes through it.
  if (::renameat(directoryFd, kTemporaryIndexFileName, directoryFd, kIndexFileName) != 0) {
    return fail(std::string("cannot replace ") + kIndexFileName);
  }
  return true;
}

StoredIndex loadIndexFile(int directoryFd, uint64_t largestBytes, const IndexKey& key) {
  StoredIndex stored;
  UniqueFd in(::openat(directoryFd, kIndexFileName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!in.valid()) {
    stored.present = errno != ENOENT;
    return stored;
  }
  stored.present = true;
  struct stat info;
  if (::fstat(in.get(), &info) != 0 || !S_ISREG(info.st_mode) || !isOwnPrivateFile(info, 0600) ||
      static_cast<uint64_t>(info.st_size) > largestBytes) {
    return stored;
  }
  std::optional<std::string> data = readUpTo(in.get(), static_cast<size_t>(info.st_size));
  if (data) data = verifiedContent(std::move(*data), key);
  if (data) stored.files = IndexFileReader(std::move(*data)).read();
  return stored;
}

uint64_t largestStoredRecord(uint64_t pathBytes, uint64_t textBytes) {
  return kLargestFileHead + pathBytes + textBytes + largestChunkCount(textBytes) * kLargestChunkHead;
}

}  // namespace pellan
