#pragma once

#include <optional>

#include <QString>
#include <QStringList>

#include "backend/json_text.h"

namespace dorvane {

// A model's thinking levels as the token call lists them.
struct ModelThinkingMeta {
  QStringList supportedThinkingLevels;
  std::optional<QString> defaultThinkingLevel;

  // From a model entry: the text items of "supportedThinkingLevels", trimmed, empty ones dropped (other items
  // skipped; empty when absent), and "defaultThinkingLevel" trimmed (none when absent or empty). JsonTypeError
  // when "supportedThinkingLevels" is present but not a list, or "defaultThinkingLevel" present but not a text.
  static ModelThinkingMeta fromJson(const Json& entry);

  bool operator==(const ModelThinkingMeta&) const = default;
};

}  // namespace dorvane
