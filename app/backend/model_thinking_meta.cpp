/*
 * Reads one model entry leniently inside the list, where odd items are skipped, and strictly at
 * the top, where a wrong type throws.
 */
#include "backend/model_thinking_meta.h"

namespace dorvane {

ModelThinkingMeta ModelThinkingMeta::fromJson(const Json& entry) {
  ModelThinkingMeta meta;
  if (const Json* levels = optionalList(entry, "supportedThinkingLevels", "model")) {
    for (const Json& level : *levels) {
      if (!level.is_string()) continue;
      const QString text = fromUtf8(level.get<std::string>()).trimmed();
      if (!text.isEmpty()) meta.supportedThinkingLevels << text;
    }
  }
  // A missing level and a blank one both become empty here, so neither is stored.
  const QString defaultLevel = optionalText(entry, "defaultThinkingLevel", "model").value_or(QString()).trimmed();
  if (!defaultLevel.isEmpty()) meta.defaultThinkingLevel = defaultLevel;
  return meta;
}

}  // namespace dorvane
