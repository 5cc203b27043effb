#pragma once

// One application the app store offers, as read from an entry of the store's list.
#include <QString>
#include <optional>

#include "backend/json_text.h"

namespace dorvane {

struct StoreAppItem {
  QString appId;
  QString displayName;  // the store's name, or the id when it gave none
  QString description;  // may be empty

  // The item of one list entry, or none: an entry that is not an object, has no download address or has an id
  // that is not 1 to 64 ASCII letters and digits is refused. Every member is read as its text, trimmed.
  static std::optional<StoreAppItem> tryParse(const Json& entry);
  static bool _isValidAppId(const QString& id);

  bool operator==(const StoreAppItem&) const = default;
};

}  // namespace dorvane
