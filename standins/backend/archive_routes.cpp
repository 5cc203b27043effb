/*
 * Serves files from the configured archives folder under a path prefix. A request's path is cut to
 * its relative part, resolved to a real file inside the folder, and then streamed in chunks from a
 * file that stays open until the transfer ends. Whatever fails to resolve gets the same 404, so
 * the answer does not tell a missing file from a refused one.
 */
#include <filesystem>
#include <fstream>
#include <memory>
#include <system_error>

#include "routes.h"

namespace dorvane::standin {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kArchivePrefix = "/archives/";
constexpr size_t kChunk = 64 * 1024;

// The file below `root` that the relative request path names: a regular file whose real path (links resolved)
// stays inside the folder; none for anything else.
std::optional<fs::path> ResolveArchive(const fs::path& root, const std::string& relative) {
  // An embedded NUL would cut the path short once it reaches the operating system, so the file
  // opened would differ from the one checked.
  if (relative.empty() || relative.find('\\') != std::string::npos || relative.find('\0') != std::string::npos) {
    return std::nullopt;
  }
  const fs::path requested(relative);
  // Joining an absolute path with operator/ discards the root: "/archives//etc/passwd" leaves
  // "/etc/passwd", which would replace the folder altogether.
  if (requested.is_absolute()) return std::nullopt;
  for (const fs::path& part : requested) {
    if (part == ".." || part == ".") return std::nullopt;
  }
  std::error_code error;
  const fs::path real = fs::canonical(root / requested, error);
  if (error || !fs::is_regular_file(real, error)) return std::nullopt;
  const fs::path realRoot = fs::canonical(root, error);
  if (error) return std::nullopt;
  // Compares whole path components, not characters, so with root /srv/a the file /srv/ab/x does
  // not count as inside: "a" and "ab" differ before the root is used up.
  const auto [rootEnd, _] = std::mismatch(realRoot.begin(), realRoot.end(), real.begin(), real.end());
  if (rootEnd != realRoot.end()) return std::nullopt;
  return real;
}

void ServeArchive(const StandinState& state, const ApiCall& call, httplib::Response& response) {
  // Relies on the prefix route, which delivers only paths that start with the prefix;
  // "/archives/x/a.zip" becomes "x/a.zip".
  const std::string relative = call.http.path.substr(kArchivePrefix.size());
  const std::optional<fs::path> file = ResolveArchive(state.options.archives_dir, relative);
  std::error_code error;
  const auto size = file ? fs::file_size(*file, error) : 0;
  if (!file || error) {
    response.status = 404;
    response.set_content("no such archive", "text/plain; charset=utf-8");
    return;
  }
  state.log->info("serving archive {} ({} bytes)", relative, size);
  // The provider runs after this function has returned and must be copyable, which an ifstream is
  // not, hence the shared pointer.
  auto stream = std::make_shared<std::ifstream>(*file, std::ios::binary);
  response.set_content_provider(
      size, file->extension() == ".zip" ? "application/zip" : "application/octet-stream",
      [stream](size_t offset, size_t length, httplib::DataSink& sink) {
        // Each call sends at most one chunk and the library calls again with a higher offset. A
        // 200 KiB file takes four calls: three of 64 KiB and one of 8 KiB.
        std::vector<char> buffer(std::min(length, kChunk));
        stream->seekg(static_cast<std::streamoff>(offset));
        stream->read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        const std::streamsize read = stream->gcount();
        // Returning false aborts the transfer, as when the file has shrunk and the announced
        // length can no longer be met.
        return read > 0 && sink.write(buffer.data(), static_cast<size_t>(read));
      });
}

}  // namespace

void AddArchiveRoutes(RouteTable& routes, StandinState& state) {
  if (state.options.archives_dir.empty()) return;
  // The handler keeps a reference to the state, which must therefore outlive the route table.
  routes.AddRaw(
      "GET", std::string(kArchivePrefix), Access::kOpen,
      [&state](const ApiCall& call, httplib::Response& response) { ServeArchive(state, call, response); },
      /*prefix=*/true);
}

}  // namespace dorvane::standin
