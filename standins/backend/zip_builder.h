#pragma once

// A minimal zip writer for the store's sample packages: every entry stored uncompressed, no folders of its own
// (a path with "/" makes them implicit), no extra fields.

#include <string>
#include <utility>
#include <vector>

namespace dorvane::standin {

// `entries`: (path inside the archive, content) in the order they are written. Returns the archive's bytes.
std::string BuildStoredZip(const std::vector<std::pair<std::string, std::string>>& entries);

}  // namespace dorvane::standin
