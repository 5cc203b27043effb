/*
 * Walks /proc and sends SIGTERM to the user's processes whose command line names a folder.
 * Arguments are compared one by one as raw bytes. It does not wait for the signalled processes to
 * end.
 */
#include "skills/plugins/plugin_process_release.h"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include <QFile>

namespace dorvane {

namespace {

QByteArray readCommandLine(const QByteArray& procDir) {
  QFile file(QString::fromLatin1(procDir + "/cmdline"));
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

}  // namespace

bool argumentNamesFolder(const QByteArray& argument, const QByteArray& folder) {
  if (folder.isEmpty()) return false;
  // One failed hit is not the answer: with the folder "/p/kit", the argument "/p/kit-old /p/kit"
  // first matches before "-" and then again at its end, which counts.
  for (qsizetype at = argument.indexOf(folder); at >= 0; at = argument.indexOf(folder, at + 1)) {
    const qsizetype end = at + folder.size();
    if (end == argument.size() || argument.at(end) == '/') return true;
  }
  return false;
}

int terminateProcessesUsingFolder(const QString& folderPath) {
  const QByteArray folder = QFile::encodeName(folderPath);
  const pid_t self = getpid();
  const uid_t user = geteuid();
  DIR* proc = opendir("/proc");
  if (!proc) return 0;
  int signalled = 0;
  while (const dirent* entry = readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    // Entries that are not whole numbers, such as "self", are no processes.
    if (pid <= 0 || *end != '\0' || pid == self) continue;
    const QByteArray procDir = QByteArray("/proc/") + entry->d_name;
    struct stat info {};
    // A process may end after it was listed; stat then fails and it is passed over.
    if (stat(procDir.constData(), &info) != 0 || info.st_uid != user) continue;
    const QByteArray commandLine = readCommandLine(procDir);
    bool names = false;
    // The arguments in cmdline are separated by NUL bytes, so a path with spaces stays in one
    // piece.
    for (const QByteArray& argument : commandLine.split('\0')) {
      if (argumentNamesFolder(argument, folder)) {
        names = true;
        break;
      }
    }
    if (names && kill(static_cast<pid_t>(pid), SIGTERM) == 0) ++signalled;
  }
  closedir(proc);
  return signalled;
}

}  // namespace dorvane
