#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace borvik {

// The image type of a file by its first bytes: "image/png", "image/jpeg", "image/gif", "image/webp",
// "image/bmp" or "image/svg+xml"; no value for other content, an empty file or one that cannot be read.
std::optional<std::string> DetectImageMimeTypeFromContent(const std::filesystem::path& path);

// The detected type when the file is a known image whose type agrees with `declared` (compared without case,
// blanks or parameters; empty or "image/*" accepts any image); otherwise no value.
std::optional<std::string> ValidateImageFile(const std::filesystem::path& path, std::string_view declared);

}  // namespace borvik
