/*
 * Tells kernel-generated files from stored ones by asking which file system they lie on and
 * looking its magic number up in a table.
 */
#include "tools/kernel_files.h"

#include <linux/magic.h>
#include <sys/statfs.h>

#include <algorithm>
#include <array>

namespace borvik::file_tool {
namespace {

// configfs's number has no name in the kernel's public headers.
constexpr unsigned long kConfigFsMagic = 0x62656570;
constexpr std::array<unsigned long, 11> kKernelFileSystems = {
    PROC_SUPER_MAGIC,    SYSFS_MAGIC,    DEBUGFS_MAGIC, TRACEFS_MAGIC,  SECURITYFS_MAGIC, CGROUP_SUPER_MAGIC,
    CGROUP2_SUPER_MAGIC, PSTOREFS_MAGIC, BPF_FS_MAGIC,  kConfigFsMagic, EFIVARFS_MAGIC,
};

// `f_type` differs in type between platforms, so it is cast to the table's type before comparing.
bool IsKernelFileSystem(const struct statfs& info) {
  const auto type = static_cast<unsigned long>(info.f_type);
  return std::find(kKernelFileSystems.begin(), kKernelFileSystems.end(), type) != kKernelFileSystems.end();
}

}  // namespace

bool IsKernelFile(const std::filesystem::path& path) {
  struct statfs info {};
  return ::statfs(path.c_str(), &info) == 0 && IsKernelFileSystem(info);
}

// Asking the descriptor avoids a second path lookup, which could reach another file.
bool IsKernelFile(int fd) {
  struct statfs info {};
  return ::fstatfs(fd, &info) == 0 && IsKernelFileSystem(info);
}

}  // namespace borvik::file_tool
