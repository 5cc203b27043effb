#pragma once

// A name made from outside text (a store key, an expert id, a business type, a library folder's name) that becomes
// one segment of a path or of a storage key must not climb out of where it is put: "." and ".." name the folder
// itself or its parent.
#include <optional>

#include <QString>

namespace dorvane {

// True when `name`, as it stands, is a plain name: not empty, not "." or "..", without "/" or "\". Callers clean
// or trim the name first and refuse it when this is false.
bool isPlainName(const QString& name);

// The trimmed text when it is a plain name; nothing otherwise.
std::optional<QString> plainName(const QString& text);

}  // namespace dorvane
