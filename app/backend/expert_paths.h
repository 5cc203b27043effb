#pragma once

// Where the user's own libraries live: the skills, plugins and experts folders sit below ".vellomir" in the
// folder named by HOME alone (without HOME there are none).
#include <optional>

#include <QString>

namespace dorvane::ExpertPaths {

// The HOME variable, trimmed; nothing when it is unset or blank.
std::optional<QString> userHomeDirectory();

}  // namespace dorvane::ExpertPaths
