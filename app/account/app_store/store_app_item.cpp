/*
 * Turns one raw store entry into an item or refuses it, checking the address and id before the
 * optional texts are used.
 */
#include "account/app_store/store_app_item.h"

namespace dorvane {
namespace {

QString trimmedText(const Json& entry, const char* key) { return textOf(member(entry, key)).trimmed(); }

// Compares code units because QChar's own letter test would also accept letters such as é.
bool isAsciiLetterOrDigit(QChar c) {
  const char16_t u = c.unicode();
  return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9');
}

}  // namespace

bool StoreAppItem::_isValidAppId(const QString& id) {
  // The empty check is needed: all_of is true for an empty range.
  if (id.isEmpty() || id.size() > 64) return false;
  return std::all_of(id.begin(), id.end(), isAsciiLetterOrDigit);
}

std::optional<StoreAppItem> StoreAppItem::tryParse(const Json& entry) {
  if (!entry.is_object()) return std::nullopt;
  if (trimmedText(entry, "downUrl").isEmpty()) return std::nullopt;
  const QString id = trimmedText(entry, "appId");
  if (!_isValidAppId(id)) return std::nullopt;
  const QString name = trimmedText(entry, "toolName");
  return StoreAppItem{
      .appId = id, .displayName = name.isEmpty() ? id : name, .description = trimmedText(entry, "toolDec")};
}

}  // namespace dorvane
