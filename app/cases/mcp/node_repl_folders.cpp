#include "cases/mcp/node_repl_folders.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <QFile>
#include <QRegularExpression>

#include "common/remove_tree.h"

namespace dorvane {
namespace {

constexpr char kNodeReplFolderPrefix[] = "dorvane-node-repl-";

// The start time of process `pid` in clock ticks since boot (the 22nd field of its stat file); none when it cannot
// be read, with `gone` set when that is because there is no such process.
std::optional<unsigned long long> processStartTicks(const std::string& pid, bool& gone) {
  gone = false;
  const std::string path = "/proc/" + pid + "/stat";
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    gone = errno == ENOENT || errno == ESRCH;
    return std::nullopt;
  }
  // The file is one short line; its command name (in parentheses) is at most 16 bytes.
  char text[1024];
  ssize_t count = 0;
  do {
    count = ::read(fd, text, sizeof text - 1);
  } while (count < 0 && errno == EINTR);
  ::close(fd);
  if (count <= 0) {
    gone = count == 0 || errno == ESRCH;
    return std::nullopt;
  }
  const std::string stat(text, static_cast<size_t>(count));
  // The fields after the command name, which may hold blanks and parentheses itself: the third field comes first.
  size_t at = stat.rfind(')');
  if (at == std::string::npos) return std::nullopt;
  at += 1;
  for (int field = 3; field <= 22; ++field) {
    at = stat.find_first_not_of(' ', at);
    if (at == std::string::npos) return std::nullopt;
    if (field == 22) return std::strtoull(stat.c_str() + at, nullptr, 10);
    at = stat.find(' ', at);
    if (at == std::string::npos) return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

QString nodeReplFolderTemplate(const QString& tempDir) {
  const std::string pid = std::to_string(::getpid());
  bool gone = false;
  const std::optional<unsigned long long> start = processStartTicks(pid, gone);
  return tempDir + u'/' + QString::fromLatin1(kNodeReplFolderPrefix) + QString::fromStdString(pid) + u'-' +
         QString::number(start.value_or(0)) + QStringLiteral("-XXXXXX");
}

void removeStaleNodeReplFolders(const QString& tempDir) {
  static const QRegularExpression kName(QStringLiteral("^dorvane-node-repl-([1-9][0-9]{0,9})-([0-9]{1,20})-[^/]+$"));
  const QByteArray folder = QFile::encodeName(tempDir);
  DIR* entries = ::opendir(folder.constData());
  if (entries == nullptr) return;
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(entries)) {
    if (std::strncmp(entry->d_name, kNodeReplFolderPrefix, sizeof kNodeReplFolderPrefix - 1) == 0) {
      names.emplace_back(entry->d_name);
    }
  }
  ::closedir(entries);
  const uid_t user = ::getuid();
  for (const std::string& name : names) {
    const QRegularExpressionMatch match = kName.match(QString::fromStdString(name));
    if (!match.hasMatch()) continue;
    const std::string path = folder.toStdString() + '/' + name;
    struct stat info {};
    // The temporary folder is shared: what is not a folder of this user is someone else's, and a link is not
    // followed. The folder cannot be swapped afterwards: only its owner may rename or remove it there.
    if (::lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != user) continue;
    bool gone = false;
    const std::optional<unsigned long long> start = processStartTicks(match.captured(1).toStdString(), gone);
    // A process of that id started at another time is another process: the folder's one is gone.
    const bool stale = gone || (start && QString::number(*start) != match.captured(2));
    if (!stale) continue;
    try {
      removeTreeNoFollow(QFile::decodeName(path.c_str()));
    } catch (const std::exception&) {
      // Left for a later start; what could go has gone.
    }
  }
}

}  // namespace dorvane
