#pragma once

#include <filesystem>

// Files the kernel makes up as they are read rather than stores: everything below /proc and /sys. Reading one can
// block until the kernel has something to say (its log, a trace pipe) or hand out the machine's state, so the
// file tools refuse them as they refuse devices and pipes.
namespace borvik::file_tool {

// Whether `path` (links followed) lies on procfs, sysfs or one of the kernel's file systems mounted below /sys
// (debugfs, tracefs, securityfs, cgroup, pstore, bpf, configfs, efivarfs). False when it cannot be inspected.
bool IsKernelFile(const std::filesystem::path& path);
// The same for an open file.
bool IsKernelFile(int fd);

}  // namespace borvik::file_tool
