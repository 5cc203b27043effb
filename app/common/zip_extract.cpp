/*
 * Reads zip archives through libzip and unpacks them with POSIX file calls. Both factories fill an
 * Impl and run listEntries before handing out a ZipArchive, so the later steps work from the
 * listed names, sizes and modes instead of asking libzip again. extractTo asks the policy for a
 * target, checks the path as text, resolves it against the links on disk, and only then creates a
 * folder or calls writeFile. Declared sizes are held to the limit at opening and real bytes are
 * counted against them while copying. Errors leave through zipFail, and the RAII holders close
 * what was open.
 */
#include "common/zip_extract.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace dorvane {
namespace {

// Bytes copied per round, 65536, so memory use while unpacking does not grow with the size of an
// entry.
constexpr qint64 kZipCopyChunk = 1 << 16;

[[noreturn]] void zipFail(const QString& message) { throw std::runtime_error(message.toStdString()); }

// zip_open reports a bare number, so a temporary zip_error_t is built to get its text. The text
// belongs to that error and has to be copied before zip_error_fini.
QString zipErrorCodeText(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  const QString text = QString::fromUtf8(zip_error_strerror(&error));
  zip_error_fini(&error);
  return text;
}

QString systemErrorText(int code) { return QString::fromLocal8Bit(std::strerror(code)); }

struct ZipFileCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using ZipFileHandle = std::unique_ptr<zip_file_t, ZipFileCloser>;

// Closes the descriptor when an exception leaves the scope. Setting fd to -1 hands the closing
// back to the caller.
struct FdCloser {
  int fd = -1;
  ~FdCloser() {
    if (fd >= 0) ::close(fd);
  }
};

// The slash is part of the comparison so that "/out2/a" does not count as inside "/out". A root of
// "/" already ends in one and gets no second.
bool isInsideOrSame(const QString& path, const QString& root) {
  return path == root || path.startsWith(root == QLatin1String("/") ? root : root + QLatin1Char('/'));
}

// The path of `target` (a clean absolute path at or below `root`) with every link already on disk resolved; throws
// when a link leads outside `canonicalRoot` or nowhere. Components that do not exist yet are appended as they are.
QString resolveInsideFolder(const QString& root, const QString& canonicalRoot, const QString& target,
                            const QString& storedName) {
  // Starts from the canonical root, so links in the folder's own path are already resolved. With
  // root "/tmp/out" and target "/tmp/out/a/b" the parts are "a" and "b".
  QString current = canonicalRoot;
  const QStringList parts = target.mid(root.size()).split(QLatin1Char('/'), Qt::SkipEmptyParts);
  for (qsizetype i = 0; i < parts.size(); ++i) {
    const QString next = current + QLatin1Char('/') + parts[i];
    struct stat info {};
    if (::lstat(QFile::encodeName(next).constData(), &info) != 0) {
      // Below a missing component nothing can exist, so the rest needs no lstat. Another error,
      // such as no permission, leaves the path unchecked and has to stop.
      if (errno != ENOENT) zipFail(QStringLiteral("Cannot inspect %1: %2").arg(next, systemErrorText(errno)));
      current = next;
      for (qsizetype rest = i + 1; rest < parts.size(); ++rest) current += QLatin1Char('/') + parts[rest];
      return current;
    }
    if (S_ISLNK(info.st_mode)) {
      // canonicalFilePath is empty for a dangling link. A link that stays inside is accepted and
      // the walk goes on from its real place, so later components are checked there.
      const QString resolved = QFileInfo(next).canonicalFilePath();
      if (resolved.isEmpty() || !isInsideOrSame(resolved, canonicalRoot)) {
        zipFail(QStringLiteral("Archive entry leads outside the folder through a link: ") + storedName);
      }
      current = resolved;
    } else {
      current = next;
    }
  }
  return current;
}

// Only the execute bits matter: 0100700 gives 0755, 0100640 gives 0644, and a mode of 0 gives
// 0644.
quint32 fileModeFor(const ZipEntryInfo& entry) { return (entry.mode & 0111) != 0 ? 0755 : 0644; }

}  // namespace

// Works as a stack of segments: "a/./b\..\c" keeps a, then a b, drops b at the "..", and ends as
// "a/c". A ".." with no name before it is kept, so "../../x" stays as it is and the caller can see
// that it climbs.
QString cleanZipEntryPath(const QString& storedName) {
  QString name = storedName;
  name.replace(QLatin1Char('\\'), QLatin1Char('/'));
  name = name.trimmed();
  QStringList kept;
  for (const QString& segment : name.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
    if (segment == QLatin1String(".")) continue;
    if (segment == QLatin1String("..") && !kept.isEmpty() && kept.last() != QLatin1String("..")) {
      kept.removeLast();
    } else {
      kept.append(segment);
    }
  }
  return kept.join(QLatin1Char('/'));
}

struct ZipArchive::Impl {
  QByteArray bytes;  // the buffer a memory archive reads from; kept alive with it
  zip_t* archive = nullptr;
  ZipLimits limits;
  QList<ZipEntryInfo> entries;

  // zip_discard closes without writing anything back. It runs before the members are destroyed, so
  // `bytes` is still there for it.
  ~Impl() {
    if (archive != nullptr) zip_discard(archive);
  }

  void listEntries() {
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    if (count < 0) zipFail(QStringLiteral("Failed to read archive: ") + QString::fromUtf8(zip_strerror(archive)));
    if (count > limits.maxEntries) {
      zipFail(QStringLiteral("Archive holds %1 entries, more than the limit of %2").arg(count).arg(limits.maxEntries));
    }
    qint64 total = 0;
    entries.reserve(count);
    for (zip_int64_t i = 0; i < count; ++i) {
      const auto index = static_cast<zip_uint64_t>(i);
      zip_stat_t stat;
      zip_stat_init(&stat);
      if (zip_stat_index(archive, index, ZIP_FL_ENC_GUESS, &stat) != 0 || (stat.valid & ZIP_STAT_NAME) == 0) {
        zipFail(QStringLiteral("Failed to read archive: ") + QString::fromUtf8(zip_strerror(archive)));
      }
      ZipEntryInfo entry;
      entry.index = i;
      entry.storedName = QString::fromUtf8(stat.name);
      entry.size = (stat.valid & ZIP_STAT_SIZE) != 0 ? static_cast<qint64>(stat.size) : 0;
      // Comparing with the room left avoids overflowing the sum: with a limit of 100 and 70 used,
      // an entry of 40 exceeds 30 and throws. A negative size is a stored value too large for
      // qint64.
      if (entry.size < 0 || entry.size > limits.maxUncompressedBytes - total) {
        zipFail(QStringLiteral("Archive unpacks to more than the limit of %1 bytes").arg(limits.maxUncompressedBytes));
      }
      total += entry.size;
      zip_uint8_t system = 0;
      zip_uint32_t attributes = 0;
      if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) == 0 && system == ZIP_OPSYS_UNIX) {
        // For entries made on Unix the upper 16 bits of the attributes hold the file mode. Others
        // keep mode 0, so they are never links and are folders only by a trailing slash.
        entry.mode = attributes >> 16;
      }
      entry.isLink = S_ISLNK(entry.mode);
      entry.isFolder = entry.storedName.endsWith(QLatin1Char('/')) || S_ISDIR(entry.mode);
      entries.append(entry);
    }
  }

  ZipFileHandle openEntry(const ZipEntryInfo& entry) const {
    ZipFileHandle file(zip_fopen_index(archive, static_cast<zip_uint64_t>(entry.index), 0));
    if (!file) {
      zipFail(QStringLiteral("Cannot read archive entry %1: %2")
                  .arg(entry.storedName, QString::fromUtf8(zip_strerror(archive))));
    }
    return file;
  }

  // Reads at most `limit` bytes into `buffer`; -1 ends with an error naming the entry.
  static qint64 readChunk(zip_file_t* file, const ZipEntryInfo& entry, char* buffer, qint64 limit) {
    const zip_int64_t read = zip_fread(file, buffer, static_cast<zip_uint64_t>(limit));
    if (read < 0) {
      zipFail(QStringLiteral("Cannot read archive entry %1: %2")
                  .arg(entry.storedName, QString::fromUtf8(zip_file_strerror(file))));
    }
    return read;
  }

  // Copies one entry to an already resolved path. `written` runs on across the entries of one
  // extractTo call, so the limit covers their sum.
  void writeFile(const ZipEntryInfo& entry, const QString& path, qint64& written) const {
    const ZipFileHandle source = openEntry(entry);
    const quint32 mode = fileModeFor(entry);
    // O_NOFOLLOW makes the open fail if the last component is a link, since the path given here
    // should have none left.
    FdCloser out{::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW,
                        static_cast<mode_t>(mode))};
    if (out.fd < 0) zipFail(QStringLiteral("Cannot write %1: %2").arg(path, systemErrorText(errno)));
    // The mode given to open is cut by the umask and ignored for a file that already exists;
    // fchmod sets it exactly in both cases.
    if (::fchmod(out.fd, static_cast<mode_t>(mode)) != 0) {
      zipFail(QStringLiteral("Cannot set the mode of %1: %2").arg(path, systemErrorText(errno)));
    }
    std::vector<char> buffer(kZipCopyChunk);
    qint64 entryBytes = 0;
    for (;;) {
      const qint64 read = readChunk(source.get(), entry, buffer.data(), kZipCopyChunk);
      if (read == 0) break;
      entryBytes += read;
      written += read;
      // Checked before the chunk is written, so the excess never reaches the disk. An entry
      // without a declared size counts as 0 and fails at its first byte.
      if (entryBytes > entry.size || written > limits.maxUncompressedBytes) {
        zipFail(QStringLiteral("Archive entry %1 holds more bytes than it declares").arg(entry.storedName));
      }
      // write may take only part: after 40000 of 65536 bytes the next call starts at 40000 with
      // 25536 left.
      for (qint64 offset = 0; offset < read;) {
        const ssize_t done = ::write(out.fd, buffer.data() + offset, static_cast<size_t>(read - offset));
        if (done < 0) {
          if (errno == EINTR) continue;
          zipFail(QStringLiteral("Cannot write %1: %2").arg(path, systemErrorText(errno)));
        }
        offset += done;
      }
    }
    // Closed by hand because close can report a late write error. The descriptor is taken from
    // `out` first, so a throw here does not close it twice.
    const int fd = out.fd;
    out.fd = -1;
    if (::close(fd) != 0) zipFail(QStringLiteral("Cannot write %1: %2").arg(path, systemErrorText(errno)));
  }
};

// These are defined here because unique_ptr needs the complete Impl to destroy it.
ZipArchive::ZipArchive(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ZipArchive::ZipArchive(ZipArchive&&) noexcept = default;
ZipArchive& ZipArchive::operator=(ZipArchive&&) noexcept = default;
ZipArchive::~ZipArchive() = default;

ZipArchive ZipArchive::fromBytes(QByteArray bytes, ZipLimits limits) {
  if (bytes.isEmpty()) zipFail(QStringLiteral("Archive is empty"));
  auto impl = std::make_unique<Impl>();
  impl->bytes = std::move(bytes);
  impl->limits = limits;
  zip_error_t error;
  zip_error_init(&error);
  // The 0 leaves the buffer's ownership with Impl. libzip reads from it in place, so the bytes are
  // moved into Impl before their address is taken.
  zip_source_t* source = zip_source_buffer_create(impl->bytes.constData(), static_cast<zip_uint64_t>(impl->bytes.size()), 0, &error);
  if (source != nullptr) {
    impl->archive = zip_open_from_source(source, ZIP_RDONLY, &error);
    // An opened archive owns the source; after a failed open it is still ours to free.
    if (impl->archive == nullptr) zip_source_free(source);
  }
  if (impl->archive == nullptr) {
    const QString text = QString::fromUtf8(zip_error_strerror(&error));
    zip_error_fini(&error);
    zipFail(QStringLiteral("Failed to read archive: ") + text);
  }
  zip_error_fini(&error);
  impl->listEntries();
  return ZipArchive(std::move(impl));
}

ZipArchive ZipArchive::fromFile(const QString& path, ZipLimits limits) {
  if (QFileInfo(path).isFile() && QFileInfo(path).size() == 0) zipFail(QStringLiteral("Archive file is empty"));
  auto impl = std::make_unique<Impl>();
  impl->limits = limits;
  int code = 0;
  impl->archive = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &code);
  if (impl->archive == nullptr) zipFail(QStringLiteral("Failed to read archive: ") + zipErrorCodeText(code));
  impl->listEntries();
  return ZipArchive(std::move(impl));
}

const QList<ZipEntryInfo>& ZipArchive::entries() const { return impl_->entries; }

// An index is also the position in the list, since listEntries appends every entry in order. The
// declared size is held to `maxBytes` before the buffer is allocated.
QByteArray ZipArchive::readEntry(qint64 index, qint64 maxBytes) const {
  if (index < 0 || index >= impl_->entries.size()) zipFail(QStringLiteral("No archive entry %1").arg(index));
  const ZipEntryInfo& entry = impl_->entries[index];
  if (entry.size > maxBytes) {
    zipFail(QStringLiteral("Archive entry %1 is larger than %2 bytes").arg(entry.storedName).arg(maxBytes));
  }
  const ZipFileHandle file = impl_->openEntry(entry);
  QByteArray content(entry.size, Qt::Uninitialized);
  qint64 filled = 0;
  char spare = 0;
  for (;;) {
    // One byte beyond the declared size shows an entry that holds more than it says.
    char* into = filled < content.size() ? content.data() + filled : &spare;
    // For a declared size of 5, once 5 bytes are in, the next read asks for 1 into `spare`: 0 ends
    // the loop, 1 means the entry is too long.
    const qint64 room = filled < content.size() ? content.size() - filled : 1;
    const qint64 read = Impl::readChunk(file.get(), entry, into, room);
    if (read == 0) break;
    if (into == &spare) zipFail(QStringLiteral("Archive entry %1 holds more bytes than it declares").arg(entry.storedName));
    filled += read;
  }
  // An entry that ends early gives a shorter result, without the uninitialized tail.
  content.truncate(filled);
  return content;
}

void ZipArchive::extractTo(const QString& folder, const ZipEntryPolicy& policy) const {
  const QString root = QDir::cleanPath(QDir(folder).absolutePath());
  const QString canonicalRoot = QFileInfo(root).canonicalFilePath();
  if (canonicalRoot.isEmpty() || !QFileInfo(canonicalRoot).isDir()) zipFail(QStringLiteral("No folder ") + folder);
  qint64 written = 0;
  for (const ZipEntryInfo& entry : impl_->entries) {
    const std::optional<ZipExtractTarget> target = policy(entry);
    if (!target) continue;
    // cleanPath folds ".." before the check: under "/out", "../x" becomes "/x" and is refused,
    // while "/x" lands at "/out/x".
    const QString joined = QDir::cleanPath(root + QLatin1Char('/') + target->relativePath);
    if (!isInsideOrSame(joined, root)) zipFail(QStringLiteral("Archive entry leads outside the folder: ") + entry.storedName);
    // Resolved entry by entry, just before use, so that it sees what earlier entries put on disk.
    const QString path = resolveInsideFolder(root, canonicalRoot, joined, entry.storedName);
    if (target->asFolder || entry.isFolder) {
      if (!QDir().mkpath(path)) zipFail(QStringLiteral("Cannot create the folder ") + path);
      continue;
    }
    // Reached only for file targets, so a link entry that the policy skips or maps to a folder
    // does not stop the unpack.
    if (entry.isLink) zipFail(QStringLiteral("Archive contains a link entry: ") + entry.storedName);
    // A relative path such as "" or "." comes out as the folder itself, which is fine for a folder
    // target but cannot be written as a file.
    if (path == canonicalRoot) zipFail(QStringLiteral("Archive entry names the folder itself: ") + entry.storedName);
    const QString parent = QFileInfo(path).path();
    if (!QDir().mkpath(parent)) zipFail(QStringLiteral("Cannot create the folder ") + parent);
    impl_->writeFile(entry, path, written);
  }
}

}  // namespace dorvane
