/*
 * Decides a file's image type from its leading bytes, ignoring its name, and checks it against a
 * declared type. ValidateImageFile builds on the detection and returns the detected type, not the
 * declared text.
 */
#include "base/image_file.h"

#include <fstream>

#include "base/string_util.h"

namespace borvik {
namespace {

// Enough to find an svg element behind an XML prolog, comments or a doctype.
constexpr std::streamsize kSniffBytes = 65536;

bool IsSvgText(std::string_view head) {
  if (head.starts_with("\xEF\xBB\xBF")) head.remove_prefix(3);
  const size_t first = head.find_first_not_of(" \t\n\v\f\r");
  if (first == std::string_view::npos) return false;
  return AsciiLower(head.substr(first)).find("<svg") != std::string::npos;
}

}  // namespace

std::optional<std::string> DetectImageMimeTypeFromContent(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string head(static_cast<size_t>(kSniffBytes), '\0');
  in.read(head.data(), kSniffBytes);
  // A file shorter than the buffer makes the read fail, but gcount() still gives the bytes
  // obtained.
  head.resize(static_cast<size_t>(in.gcount()));
  if (head.empty()) return std::nullopt;

  const std::string_view bytes(head);
  if (bytes.starts_with("\x89PNG\r\n\x1A\n")) return "image/png";
  if (bytes.starts_with("\xFF\xD8\xFF")) return "image/jpeg";
  if (bytes.starts_with("GIF87a") || bytes.starts_with("GIF89a")) return "image/gif";
  // The four bytes between the two tags hold a size and are skipped, so 4 + 4 + 4 = 12 bytes are
  // needed.
  if (bytes.size() >= 12 && bytes.starts_with("RIFF") && bytes.substr(8, 4) == "WEBP") return "image/webp";
  if (bytes.starts_with("BM")) return "image/bmp";
  // Comes last because it searches the whole text, whereas the signatures above are anchored at
  // the start.
  if (IsSvgText(bytes)) return "image/svg+xml";
  return std::nullopt;
}

std::optional<std::string> ValidateImageFile(const std::filesystem::path& path, std::string_view declared) {
  std::optional<std::string> detected = DetectImageMimeTypeFromContent(path);
  if (!detected) return std::nullopt;
  std::string normalised = AsciiLower(Trim(declared));
  // "IMAGE/PNG ; charset=binary" becomes "image/png".
  if (const size_t semicolon = normalised.find(';'); semicolon != std::string::npos) {
    normalised = Trim(std::string_view(normalised).substr(0, semicolon));
  }
  if (normalised.empty() || normalised == "image/*" || normalised == *detected) return detected;
  return std::nullopt;
}

}  // namespace borvik
