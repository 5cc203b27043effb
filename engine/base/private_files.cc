/*
 * Creates folders with mode 0700 one level at a time, and strips group and other permission bits
 * from existing files.
 */
#include "base/private_files.h"

#include <sys/stat.h>

#include <cerrno>

namespace borvik {

void CreatePrivateDirectories(const std::filesystem::path& dir, std::error_code& error) {
  error.clear();
  std::filesystem::path made;
  // Normalising removes "." and ".." parts; a trailing slash still leaves an empty last part,
  // skipped below.
  for (const std::filesystem::path& part : dir.lexically_normal()) {
    made /= part;
    if (part.empty() || made == made.root_path()) continue;
    // EEXIST is accepted even for a plain file: a further level then fails with ENOTDIR, and the
    // check after the loop catches a file at the end.
    if (::mkdir(made.c_str(), 0700) == 0 || errno == EEXIST) continue;
    error.assign(errno, std::generic_category());
    return;
  }
  // What stands at the path must be a folder, as create_directories requires.
  if (!std::filesystem::is_directory(dir, error) && !error) {
    error = std::make_error_code(std::errc::not_a_directory);
  }
}

void CreatePrivateDirectories(const std::filesystem::path& dir) {
  std::error_code error;
  CreatePrivateDirectories(dir, error);
  if (error) throw std::filesystem::filesystem_error("cannot create directories", dir, error);
}

bool NarrowToOwner(const std::filesystem::path& file) {
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0) return errno == ENOENT;
  const mode_t mode = info.st_mode & 07777;
  // 0600 has none of these bits and needs no chmod; 0644 has 044 and becomes 0600.
  if ((mode & 077) == 0) return true;
  return ::chmod(file.c_str(), mode & ~static_cast<mode_t>(077)) == 0;
}

}  // namespace borvik
