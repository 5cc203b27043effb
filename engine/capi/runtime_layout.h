#pragma once

#include <array>
#include <filesystem>

namespace borvik::sdk {

// The identity files kept in the engine's base directory, in the order they are checked and written.
inline constexpr std::array<const char*, 3> kRequiredFiles = {"SOUL.md", "IDENTITY.md", "USER.md"};

// Makes sure the base directory exists and holds the identity files, writing each missing one from its
// template; existing files are never read or changed. Reports progress on standard output and failures on
// standard error, since the engine's logger does not exist yet. False when the directory or a file could not
// be made. Throws when the file system cannot even be asked whether they exist.
bool EnsureRuntimeLayout(const std::filesystem::path& base_dir);

}  // namespace borvik::sdk
