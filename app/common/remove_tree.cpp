/*
 * Deletes a tree depth first: each entry is examined without following links, a folder's content
 * goes before the folder, and failures travel up as exceptions.
 */
#include "common/remove_tree.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include <QFile>

namespace dorvane {
namespace {

[[noreturn]] void removeFailed(const std::string& path, int code) {
  throw std::runtime_error("Cannot remove " + path + ": " + std::strerror(code));
}

void removeEntry(const std::string& path) {
  struct stat info {};
  // lstat describes a link itself, so a link to a folder is unlinked below and never entered.
  if (::lstat(path.c_str(), &info) != 0) {
    // An entry that has vanished meanwhile counts as removed.
    if (errno == ENOENT) return;
    removeFailed(path, errno);
  }
  if (!S_ISDIR(info.st_mode)) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) removeFailed(path, errno);
    return;
  }
  DIR* folder = ::opendir(path.c_str());
  if (folder == nullptr) removeFailed(path, errno);
  // Names are gathered first, so the folder is closed before anything in it is deleted and deep
  // trees do not pile up open descriptors.
  std::vector<std::string> names;
  while (const dirent* item = ::readdir(folder)) {
    const std::string name = item->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(folder);
  // Everything that can go goes; the first failure is reported.
  std::string failure;
  for (const std::string& name : names) {
    try {
      removeEntry(path + "/" + name);
    } catch (const std::runtime_error& error) {
      if (failure.empty()) failure = error.what();
    }
  }
  // With something left inside, rmdir would fail and hide the real cause.
  if (!failure.empty()) throw std::runtime_error(failure);
  if (::rmdir(path.c_str()) != 0 && errno != ENOENT) removeFailed(path, errno);
}

}  // namespace

void removeTreeNoFollow(const QString& path) {
  if (path.isEmpty()) return;
  removeEntry(QFile::encodeName(path).toStdString());
}

}  // namespace dorvane
