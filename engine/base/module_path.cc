/*
 * Asks the dynamic loader or /proc for a file name, resolves its symlinks and returns the parent
 * folder; a failed lookup gives an empty path.
 */
#include "base/module_path.h"

#include <dlfcn.h>

#include <system_error>

namespace borvik {
namespace {

std::filesystem::path CanonicalOrOriginal(const std::filesystem::path& path) {
  std::error_code ec;
  // Unlike canonical, this accepts a path whose last parts do not exist, resolving only the part
  // that does.
  std::filesystem::path canonical = std::filesystem::weakly_canonical(path, ec);
  return ec ? path : canonical;
}

}  // namespace

std::filesystem::path CurrentModuleDirectory(const void* address) {
  if (address == nullptr) return {};
  Dl_info info{};
  if (dladdr(address, &info) == 0 || info.dli_fname == nullptr || info.dli_fname[0] == '\0') return {};
  return CanonicalOrOriginal(info.dli_fname).parent_path();
}

std::filesystem::path ExecutableDirectory() {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || exe.empty()) return {};
  return CanonicalOrOriginal(exe).parent_path();
}

}  // namespace borvik
