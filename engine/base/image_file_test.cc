/*
 * Checks type detection and the match with a declared type on small files written to a temporary
 * directory. File names often contradict the content, e.g. PNG bytes in picture.jpg, so a result
 * taken from the extension would fail.
 */
#include "base/image_file.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "testing/temp_dir.h"

namespace borvik {
namespace {

using namespace std::string_literals;

// The `s` suffix keeps the embedded zero bytes; a plain literal would end at the first one, right
// after the signature.
const std::string kPng = "\x89PNG\r\n\x1A\n\x00\x00\x00\x0DIHDR"s;

TEST(ImageFileTest, DetectsTypeFromContent) {
  struct Case {
    std::string name;
    std::string content;
    std::optional<std::string> type;
  };
  const std::vector<Case> cases = {
      {"png.jpg", kPng, "image/png"},
      {"png-signature-only", "\x89PNG\r\n\x1A\n"s, "image/png"},
      {"png-truncated", "\x89PNG\r\n\x1A"s, std::nullopt},
      {"photo", "\xFF\xD8\xFF\xE0\x00\x10JFIF"s, "image/jpeg"},
      {"gif87", "GIF87a\x01\x00"s, "image/gif"},
      {"gif89", "GIF89a", "image/gif"},
      {"gif-other-version", "GIF90a", std::nullopt},
      {"webp", "RIFF\x24\x00\x00\x00WEBPVP8 "s, "image/webp"},
      {"riff-wave", "RIFF\x24\x00\x00\x00WAVEfmt "s, std::nullopt},
      {"bmp", "BM\x36\x00"s, "image/bmp"},
      {"svg-with-prolog", "\xEF\xBB\xBF  <?xml version=\"1.0\"?>\n<svg xmlns=\"x\"/>"s, "image/svg+xml"},
      {"svg-capitals-deep", std::string(60000, 'x') + "<SVG WIDTH=\"1\">", "image/svg+xml"},
      {"svg-beyond-sniff-window", std::string(65536, ' ') + "<svg>", std::nullopt},
      {"plain-text", "just some notes", std::nullopt},
      {"empty", "", std::nullopt},
  };
  testing::TempDir dir;
  for (const Case& c : cases) {
    // The window is 65536 bytes: a tag after 60000 characters is found, while one after 65536
    // blanks starts at the first byte not read.
    EXPECT_EQ(DetectImageMimeTypeFromContent(dir.WriteFile(c.name, c.content)), c.type) << c.name;
  }
}

TEST(ImageFileTest, UnreadablePathsHaveNoType) {
  testing::TempDir dir;
  EXPECT_EQ(DetectImageMimeTypeFromContent(dir / "missing.png"), std::nullopt);
  // A directory yields no bytes, so it must end up like an unreadable file.
  EXPECT_EQ(DetectImageMimeTypeFromContent(dir.path()), std::nullopt);
  EXPECT_EQ(ValidateImageFile(dir / "missing.png", ""), std::nullopt);
}

TEST(ImageFileTest, ValidatesDeclaredType) {
  struct Case {
    std::string declared;
    std::optional<std::string> result;
  };
  // Types must match as a whole: neither the longer "image/png-ish" nor the bare "image" is
  // accepted for a PNG.
  const std::vector<Case> cases = {
      {"image/png", "image/png"},
      {"", "image/png"},
      {"image/*", "image/png"},
      {"  IMAGE/PNG ; charset=binary", "image/png"},
      {"Image/Png;", "image/png"},
      {"image/jpeg", std::nullopt},
      {"image/png-ish", std::nullopt},
      {"image", std::nullopt},
  };
  testing::TempDir dir;
  const auto png = dir.WriteFile("picture.jpg", kPng);
  for (const Case& c : cases) {
    EXPECT_EQ(ValidateImageFile(png, c.declared), c.result) << "declared '" << c.declared << "'";
  }
  const auto text = dir.WriteFile("notes.png", "not an image");
  // An empty declaration accepts any image, but not a file that is no image, even one named .png.
  EXPECT_EQ(ValidateImageFile(text, ""), std::nullopt);
  EXPECT_EQ(ValidateImageFile(text, "image/png"), std::nullopt);
}

}  // namespace
}  // namespace borvik
