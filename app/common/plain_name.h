#pragma once

// A name made from outside text (a business type, a library folder's name) that becomes one segment of a path or
// of a storage key must not climb out of where it is put.
#include <optional>

#include <QString>

namespace dorvane {

// The trimmed text when it is a plain name: not empty, not "." or "..", without "/" or "\"; nothing otherwise.
std::optional<QString> plainName(const QString& text);

}  // namespace dorvane
