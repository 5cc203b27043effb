#include "tools/read_file_validation.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <string>
#include <system_error>

#include "base/string_util.h"
#include "tools/kernel_files.h"

namespace borvik::file_tool {
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kSampleBytes = 8192;

[[noreturn]] void ThrowBinary(std::string_view display) {
  throw std::runtime_error("Cannot read binary file as text: " + std::string(display) +
                           ". Use a specialized file tool or inspect a text export.");
}

bool LooksBinary(std::string_view sample) {
  using namespace std::string_view_literals;
  if (sample.empty()) return false;
  if (sample.size() >= 4 &&
      (sample.substr(0, 4) == "\xFF\xFE\x00\x00"sv || sample.substr(0, 4) == "\x00\x00\xFE\xFF"sv)) {
    return false;
  }
  if (sample.size() >= 2 && (sample.substr(0, 2) == "\xFF\xFE"sv || sample.substr(0, 2) == "\xFE\xFF"sv)) {
    return false;
  }
  std::size_t control = 0;
  for (unsigned char c : sample) {
    if (c == 0) return true;
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') ++control;
  }
  return control * 10 > sample.size();
}

}  // namespace

void ValidateReadableRegularFile(const fs::path& path, std::string_view display) {
  const std::string normal = path.lexically_normal().string();
  const bool blocked =
      std::find(kBlockedDevicePaths.begin(), kBlockedDevicePaths.end(), normal) != kBlockedDevicePaths.end();
  const bool proc_stream = normal.rfind("/proc/", 0) == 0 &&
                           (normal.ends_with("/fd/0") || normal.ends_with("/fd/1") || normal.ends_with("/fd/2"));
  if (blocked || proc_stream) {
    throw std::runtime_error("Cannot read device or standard stream with Read: " + std::string(display));
  }
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  if (ec) throw std::runtime_error("Cannot inspect file: " + std::string(display));
  if (IsKernelFile(path)) {
    throw std::runtime_error("Cannot read kernel file (/proc, /sys) with Read: " + std::string(display));
  }
  if (!fs::is_regular_file(status)) {
    throw std::runtime_error("Cannot read special file or device with Read: " + std::string(display));
  }
}

void ValidateReadableTextFile(const fs::path& path, std::string_view display) {
  const std::string extension = AsciiLower(path.extension().string());
  if (!extension.empty() &&
      std::find(kBinaryExtensions.begin(), kBinaryExtensions.end(), extension) != kBinaryExtensions.end()) {
    ThrowBinary(display);
  }

  // Non-blocking, so that a file swapped for a pipe after the regular-file check cannot hang the call.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) throw std::runtime_error("Failed to open: " + std::string(display));
  std::string sample(kSampleBytes, '\0');
  std::size_t filled = 0;
  while (filled < sample.size()) {
    const ssize_t n = ::read(fd, sample.data() + filled, sample.size() - filled);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    filled += static_cast<std::size_t>(n);
  }
  ::close(fd);
  sample.resize(filled);
  if (LooksBinary(sample)) ThrowBinary(display);
}

}  // namespace borvik::file_tool
