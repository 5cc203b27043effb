/*
 * Collects one conversation's files from disk and writes them into a zip inside a private folder.
 * makeFeedbackLogBundle lists the files with describe and collect, sorts the entries, and
 * registers them through addEntry; their contents are read only when zip_close calls back into
 * FileReader. Because of that gap, an Entry carries the device and inode seen while listing, and
 * the reader compares them on opening. Errors travel as exceptions, and makeFeedbackLogBundle
 * removes the zip and its folder before passing them on. After success FeedbackLogBundle owns both
 * paths and deletes them.
 */
#include "account/feedback/feedback_log_bundle.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace dorvane {
namespace {

// The extended-timestamp extra field: a flags byte (bit 0: modification time follows) and the time in seconds.
constexpr zip_uint16_t kExtendedTimestampId = 0x5455;

// What lstat said about a file or folder when it was listed. Device and inode identify the file
// itself, so FileReader can tell whether the path still leads to it.
struct Entry {
  std::string name;  // relative, "/"-separated; folders end in "/"
  std::string path;  // on disk
  bool folder = false;
  mode_t mode = 0;
  time_t mtime = 0;
  dev_t device = 0;
  ino_t inode = 0;
};

// Reads errno, so it has to be called before anything else can change it.
std::string systemError(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + std::strerror(errno);
}

// `path` described by lstat; none for anything but a regular file or a folder (links, sockets, devices).
std::optional<Entry> describe(const std::string& path, const std::string& name) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) {
    // A missing path is not an error: the session may have no transcript or no folder, or a file
    // may have gone since its folder was listed.
    if (errno == ENOENT) return std::nullopt;
    throw std::runtime_error(systemError("cannot read", path));
  }
  if (!S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) return std::nullopt;
  Entry entry;
  entry.folder = S_ISDIR(info.st_mode);
  entry.name = entry.folder ? name + "/" : name;
  entry.path = path;
  entry.mode = info.st_mode;
  entry.mtime = info.st_mtim.tv_sec;
  entry.device = info.st_dev;
  entry.inode = info.st_ino;
  return entry;
}

// Every file and folder below `folder` (itself listed as `name`/), links left out and never entered.
void collect(const Entry& folder, std::vector<Entry>& out) {
  DIR* dir = ::opendir(folder.path.c_str());
  if (dir == nullptr) throw std::runtime_error(systemError("cannot list", folder.path));
  std::vector<std::string> names;
  // readdir returns null both at the end and on failure; only errno tells them apart, so it starts
  // at zero.
  errno = 0;
  while (const dirent* item = ::readdir(dir)) {
    const std::string child = item->d_name;
    if (child != "." && child != "..") names.push_back(child);
  }
  // Kept aside because closedir may overwrite errno.
  const int listError = errno;
  ::closedir(dir);
  if (listError != 0) {
    errno = listError;
    throw std::runtime_error(systemError("cannot list", folder.path));
  }
  // The names are gathered and the folder closed before going deeper, so nested folders do not
  // hold one open handle per level.
  for (const std::string& child : names) {
    // folder.name already ends in "/", so "s1/" and "run.sh" join to "s1/run.sh" without another
    // separator.
    std::optional<Entry> entry = describe(folder.path + "/" + child, folder.name + child);
    if (!entry) continue;
    out.push_back(*entry);
    if (entry->folder) collect(*entry, out);
  }
}

// Reads one listed file for the archive: opened without following a link at the end, and refused when what is
// there now is not the file that was listed (something was swapped in meanwhile).
struct FileReader {
  Entry entry;
  int fd = -1;
  zip_error_t error{};

  // libzip drives the reader with these commands: open, read until 0, close, and finally free.
  // `state` is the FileReader given to zip_source_function.
  static zip_int64_t callback(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
    auto* self = static_cast<FileReader*>(state);
    switch (command) {
      case ZIP_SOURCE_OPEN: {
        self->fd = ::open(self->entry.path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        struct stat info {};
        // fstat looks at the opened file rather than the path, so the comparison holds for exactly
        // the bytes that will be read.
        if (self->fd < 0 || ::fstat(self->fd, &info) != 0 || !S_ISREG(info.st_mode) ||
            info.st_dev != self->entry.device || info.st_ino != self->entry.inode) {
          if (self->fd >= 0) ::close(self->fd);
          self->fd = -1;
          zip_error_set(&self->error, ZIP_ER_OPEN, errno);
          return -1;
        }
        return 0;
      }
      case ZIP_SOURCE_READ: {
        ssize_t read = 0;
        // A signal can interrupt a read before any data arrives; that is retried and not reported
        // as a failure.
        do {
          read = ::read(self->fd, data, length);
        } while (read < 0 && errno == EINTR);
        if (read < 0) {
          zip_error_set(&self->error, ZIP_ER_READ, errno);
          return -1;
        }
        return read;
      }
      case ZIP_SOURCE_CLOSE:
        if (self->fd >= 0) ::close(self->fd);
        self->fd = -1;
        return 0;
      // Only the modification time is marked valid. The size stays unknown, so libzip reads up to
      // the end of the file.
      case ZIP_SOURCE_STAT: {
        auto* stat = static_cast<zip_stat_t*>(data);
        zip_stat_init(stat);
        stat->mtime = self->entry.mtime;
        stat->valid |= ZIP_STAT_MTIME;
        return sizeof(zip_stat_t);
      }
      case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&self->error, data, length);
      case ZIP_SOURCE_FREE:
        // Ends the reader's life: it deletes itself here, and nothing may use the pointer
        // afterwards.
        if (self->fd >= 0) ::close(self->fd);
        zip_error_fini(&self->error);
        delete self;
        return 0;
      case ZIP_SOURCE_SUPPORTS:
        // The list of commands is variadic and has to end in -1. No seek command is offered, so
        // the source is read from start to end.
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                              ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
      default:
        zip_error_set(&self->error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
  }
};

std::string zipError(zip_t* archive) { return zip_strerror(archive); }

void setAttributes(zip_t* archive, zip_int64_t index, const Entry& entry) {
  // Keeps the permission bits with setuid, setgid and sticky, and sets the type anew. The Unix
  // mode belongs in the upper 16 bits of the external attributes, hence the shift below.
  const zip_uint32_t mode = (entry.folder ? S_IFDIR : S_IFREG) | (entry.mode & 07777);
  std::array<zip_uint8_t, 5> stamp{0x01};
  const auto seconds = static_cast<zip_uint32_t>(entry.mtime);
  // Seconds are stored lowest byte first: 1767500001 is 0x6959E8E1 and gives E1 E8 59 69 after the
  // flags byte.
  for (int i = 0; i < 4; ++i) stamp[1 + i] = static_cast<zip_uint8_t>(seconds >> (8 * i));
  if (zip_file_set_external_attributes(archive, index, 0, ZIP_OPSYS_UNIX, mode << 16) != 0 ||
      zip_file_set_mtime(archive, index, entry.mtime, 0) != 0 ||
      zip_file_extra_field_set(archive, index, kExtendedTimestampId, ZIP_EXTRA_FIELD_NEW, stamp.data(),
                               stamp.size(), ZIP_FL_LOCAL | ZIP_FL_CENTRAL) != 0) {
    throw std::runtime_error("cannot describe " + entry.name + ": " + zipError(archive));
  }
}

void addEntry(zip_t* archive, const Entry& entry) {
  zip_int64_t index = -1;
  if (entry.folder) {
    index = zip_dir_add(archive, entry.name.c_str(), ZIP_FL_ENC_GUESS);
  } else {
    // Ownership moves in steps: the reader belongs to this function until zip_source_function
    // succeeds, then to the source, and the source to the archive once zip_file_add succeeds.
    auto* reader = new FileReader{entry};
    zip_error_init(&reader->error);
    zip_source_t* source = zip_source_function(archive, &FileReader::callback, reader);
    if (source == nullptr) {
      // No source exists to free the reader, so the free command is called by hand.
      FileReader::callback(reader, nullptr, 0, ZIP_SOURCE_FREE);
      throw std::runtime_error("cannot add " + entry.name + ": " + zipError(archive));
    }
    index = zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_GUESS);
    // A source that was not added still belongs to the caller; freeing it also deletes the reader
    // through the callback.
    if (index < 0) zip_source_free(source);
  }
  if (index < 0) throw std::runtime_error("cannot add " + entry.name + ": " + zipError(archive));
  setAttributes(archive, index, entry);
}

// A folder only this user can enter, made for one bundle.
QString makePrivateFolder(const QString& root) {
  // mkdtemp replaces the X's in place and creates the folder with mode 0700, so the pattern has to
  // be a writable buffer.
  QByteArray pattern = QFile::encodeName(QDir(root).absoluteFilePath(QStringLiteral("dorvane-feedback-XXXXXX")));
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error(systemError("cannot make a folder in", QFile::encodeName(root).toStdString()));
  }
  return QFile::decodeName(pattern);
}

void removeQuietly(const QString& zipPath, const QString& folder) {
  if (!zipPath.isEmpty()) QFile::remove(zipPath);
  // An empty path would make QDir mean the current working directory, and the loop below would
  // delete the files there.
  if (folder.isEmpty()) return;
  // libzip writes through a temporary file beside the zip; one left by a failed write goes too.
  const QFileInfoList left = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System);
  for (const QFileInfo& file : left) QFile::remove(file.absoluteFilePath());
  // rmdir removes only an empty folder, which is why the files go first.
  QDir().rmdir(folder);
}

}  // namespace

FeedbackLogBundle::~FeedbackLogBundle() { remove(); }

void FeedbackLogBundle::remove() {
  removeQuietly(zipPath_, folder_);
  // Cleared paths turn a second call, such as the destructor's after an explicit remove(), into a
  // no-op.
  zipPath_.clear();
  folder_.clear();
}

// The id is joined to the transcript folder as a path: a "/" could lead out of it, and a null
// character would cut the C string short.
bool isBundleableSessionId(const QString& sessionId) {
  return !sessionId.isEmpty() && sessionId != u"." && sessionId != u".." && !sessionId.contains(u'/') &&
         !sessionId.contains(QChar(0));
}

std::shared_ptr<FeedbackLogBundle> makeFeedbackLogBundle(const FeedbackLogBundleRequest& request) {
  if (!isBundleableSessionId(request.sessionId)) return nullptr;
  const std::string base = QFile::encodeName(QDir::cleanPath(request.transcriptFolder)).toStdString();
  const std::string id = QFile::encodeName(request.sessionId).toStdString();

  std::vector<Entry> entries;
  if (std::optional<Entry> transcript = describe(base + "/" + id + ".jsonl", id + ".jsonl");
      transcript && !transcript->folder) {
    entries.push_back(*transcript);
  }
  if (std::optional<Entry> folder = describe(base + "/" + id, id); folder && folder->folder) {
    entries.push_back(*folder);
    collect(*folder, entries);
  }
  // Checked before anything is created, so a session without files leaves nothing to clean up.
  if (entries.empty()) return nullptr;
  // Names compare byte by byte. A folder's name is a prefix of what lies below it, so it comes
  // before its contents.
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });

  const QString root = request.tempRoot.isEmpty() ? QDir::tempPath() : request.tempRoot;
  const QString folder = makePrivateFolder(root);
  const QString name = QFileInfo(QDir::cleanPath(request.transcriptFolder)).fileName() + u'_' +
                       QString::number(request.nowMs) + QStringLiteral(".zip");
  const QString zipPath = QDir(folder).filePath(name);
  zip_t* archive = nullptr;
  try {
    int error = 0;
    archive = zip_open(QFile::encodeName(zipPath).constData(), ZIP_CREATE | ZIP_EXCL, &error);
    // Without an archive there is no handle to ask for the message, so it is made from the error
    // code.
    if (archive == nullptr) {
      zip_error_t described;
      zip_error_init_with_code(&described, error);
      const std::string text = zip_error_strerror(&described);
      zip_error_fini(&described);
      throw std::runtime_error("cannot create " + name.toStdString() + ": " + text);
    }
    for (const Entry& entry : entries) addEntry(archive, entry);
    // The files are read and the zip is written here, so an unreadable file shows up now. A failed
    // zip_close leaves the archive open for the catch block to discard.
    if (zip_close(archive) != 0) throw std::runtime_error("cannot write " + name.toStdString() + ": " + zipError(archive));
    archive = nullptr;
  } catch (...) {
    if (archive != nullptr) zip_discard(archive);
    removeQuietly(zipPath, folder);
    throw;
  }
  return std::make_shared<FeedbackLogBundle>(folder, zipPath);
}

}  // namespace dorvane
