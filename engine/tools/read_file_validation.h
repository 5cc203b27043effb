#pragma once

#include <array>
#include <filesystem>
#include <string_view>

// The Read tool's refusals of paths that are not ordinary text files: devices and standard streams, the kernel's
// files, special files, and binary formats. Each check returns normally or throws std::runtime_error for the model.
namespace borvik::file_tool {

inline constexpr std::array<std::string_view, 12> kBlockedDevicePaths = {
    "/dev/zero",   "/dev/random", "/dev/urandom", "/dev/full", "/dev/stdin", "/dev/stdout",
    "/dev/stderr", "/dev/tty",    "/dev/console", "/dev/fd/0", "/dev/fd/1",  "/dev/fd/2",
};

// Lower-case extensions, dot included, of formats that are never read as text.
inline constexpr std::array<std::string_view, 94> kBinaryExtensions = {
    ".png",  ".jpg", ".jpeg",  ".gif",   ".bmp",  ".ico",  ".webp",   ".tiff", ".tif",   ".mp4",    ".mov",
    ".avi",  ".mkv", ".webm",  ".wmv",   ".flv",  ".m4v",  ".mpeg",   ".mpg",  ".mp3",   ".wav",    ".ogg",
    ".flac", ".aac", ".m4a",   ".wma",   ".aiff", ".opus", ".zip",    ".tar",  ".gz",    ".bz2",    ".7z",
    ".rar",  ".xz",  ".z",     ".tgz",   ".iso",  ".exe",  ".dll",    ".so",   ".dylib", ".bin",    ".o",
    ".a",    ".obj", ".lib",   ".app",   ".msi",  ".deb",  ".rpm",    ".pdf",  ".doc",   ".docx",   ".xls",
    ".xlsx", ".ppt", ".pptx",  ".odt",   ".ods",  ".odp",  ".ttf",    ".otf",  ".woff",  ".woff2",  ".eot",
    ".pyc",  ".pyo", ".class", ".jar",   ".war",  ".ear",  ".node",   ".wasm", ".rlib",  ".sqlite", ".sqlite3",
    ".db",   ".mdb", ".idx",   ".psd",   ".ai",   ".eps",  ".sketch", ".fig",  ".xd",    ".blend",  ".3ds",
    ".max",  ".swf", ".fla",   ".lockb", ".dat",  ".data",
};

// Refuses devices, standard streams, the kernel's files below /proc and /sys, and anything that is not a regular
// file.
void ValidateReadableRegularFile(const std::filesystem::path& path, std::string_view display);

// Refuses binary extensions and files whose first bytes look binary (a zero byte, or more than one tenth
// control bytes); a UTF-16 or UTF-32 byte-order mark passes.
void ValidateReadableTextFile(const std::filesystem::path& path, std::string_view display);

}  // namespace borvik::file_tool
