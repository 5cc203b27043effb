#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "chunk_index.h"

namespace pellan {

// The index as stored in a folder's index directory: every file with its size, modification time and chunks.
// Written to a temporary file and renamed over the old one, so a reader sees a whole index or the previous one.
bool saveIndexFile(const std::filesystem::path& file, const std::map<std::string, FileSnapshot>& files,
                   std::string* error);
// Nothing when the file is missing, of another version or damaged in any way.
std::optional<std::map<std::string, FileSnapshot>> loadIndexFile(const std::filesystem::path& file);

}  // namespace pellan
