#pragma once

#include <filesystem>
#include <system_error>

// The engine's own files hold the user's data (session titles, case paths, conversations, tool output): they are
// made readable by their owner only, files 0600 in folders 0700, whatever the process's umask allows.
namespace borvik {

// Creates `dir` and its missing parents, each new folder 0700; folders that exist keep their modes. The error,
// as std::filesystem::create_directories gives it; an existing folder is no error.
void CreatePrivateDirectories(const std::filesystem::path& dir, std::error_code& error);
// As above; throws std::filesystem::filesystem_error.
void CreatePrivateDirectories(const std::filesystem::path& dir);

// Takes the group's and others' permissions off an existing file (a file left 0644 becomes 0600); the owner's stay.
// Nothing happens to a path where nothing is; false when the modes could not be read or changed.
bool NarrowToOwner(const std::filesystem::path& file);

}  // namespace borvik
