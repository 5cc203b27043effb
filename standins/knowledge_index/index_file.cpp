#include "index_file.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

namespace pellan {

namespace {

constexpr std::string_view kIndexFileHeader = "pellan-index 1\n";

// Reads the stored form: a header line, then per file "F <size> <mtime> <failed> <chunks> <path bytes>\n<path>",
// per chunk "C <location bytes> <text bytes>\n<location><text>".
class IndexFileReader {
 public:
  explicit IndexFileReader(std::string data) : data_(std::move(data)) {}

  std::optional<std::map<std::string, FileSnapshot>> read() {
    if (data_.compare(0, kIndexFileHeader.size(), kIndexFileHeader) != 0) return std::nullopt;
    pos_ = kIndexFileHeader.size();
    std::map<std::string, FileSnapshot> files;
    while (pos_ < data_.size()) {
      std::istringstream head(line());
      char kind = 0;
      FileSnapshot snapshot;
      int failed = 0;
      size_t chunks = 0, pathBytes = 0;
      if (!(head >> kind >> snapshot.size >> snapshot.mtimeNs >> failed >> chunks >> pathBytes) || kind != 'F')
        return std::nullopt;
      std::string path;
      if (!bytes(pathBytes, path) || path.empty()) return std::nullopt;
      snapshot.failed = failed != 0;
      for (size_t c = 0; c < chunks; ++c) {
        std::istringstream chunkHead(line());
        size_t locationBytes = 0, textBytes = 0;
        DocumentChunk chunk;
        if (!(chunkHead >> kind >> locationBytes >> textBytes) || kind != 'C') return std::nullopt;
        if (!bytes(locationBytes, chunk.location) || !bytes(textBytes, chunk.text)) return std::nullopt;
        snapshot.chunks.push_back(std::move(chunk));
      }
      files[std::move(path)] = std::move(snapshot);
    }
    return files;
  }

 private:
  std::string line() {
    const size_t end = data_.find('\n', pos_);
    if (end == std::string::npos) {
      pos_ = data_.size();
      return {};
    }
    std::string text = data_.substr(pos_, end - pos_);
    pos_ = end + 1;
    return text;
  }

  bool bytes(size_t count, std::string& out) {
    if (count > data_.size() - pos_) return false;
    out.assign(data_, pos_, count);
    pos_ += count;
    return true;
  }

  std::string data_;
  size_t pos_ = 0;
};

}  // namespace

bool saveIndexFile(const std::filesystem::path& file, const std::map<std::string, FileSnapshot>& files,
                   std::string* error) {
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  const std::filesystem::path temporary = file.string() + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) {
      if (error) *error = "cannot write " + temporary.string();
      return false;
    }
    out << kIndexFileHeader;
    for (const auto& [path, snapshot] : files) {
      out << "F " << snapshot.size << ' ' << snapshot.mtimeNs << ' ' << (snapshot.failed ? 1 : 0) << ' '
          << snapshot.chunks.size() << ' ' << path.size() << '\n'
          << path;
      for (const DocumentChunk& chunk : snapshot.chunks) {
        out << "C " << chunk.location.size() << ' ' << chunk.text.size() << '\n' << chunk.location << chunk.text;
      }
    }
    out.flush();
    if (!out) {
      if (error) *error = "cannot write " + temporary.string();
      std::filesystem::remove(temporary, ec);
      return false;
    }
  }
  std::filesystem::rename(temporary, file, ec);
  if (ec) {
    if (error) *error = "cannot replace " + file.string() + ": " + ec.message();
    std::filesystem::remove(temporary, ec);
    return false;
  }
  return true;
}

std::optional<std::map<std::string, FileSnapshot>> loadIndexFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return IndexFileReader(std::move(data)).read();
}

}  // namespace pellan
