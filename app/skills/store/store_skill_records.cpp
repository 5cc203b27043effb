/*
 * Turns the store's JSON into skill records, refusing a value by returning nothing. The detail
 * parser first runs the list parser on the same object, so both share one rule for the skill id,
 * and then adds the download fields.
 */
#include "skills/store/store_skill_records.h"

#include <cmath>
#include <limits>

#include "backend/json_text.h"

namespace dorvane {

namespace {

// The text form of a member, trimmed; "" when it is missing or null.
QString storeSkillText(const Json& object, const char* key) { return textOf(member(object, key)).trimmed(); }

// An integer as it stands, another number truncated, anything else its text form read as an integer.
std::optional<qint64> storeSkillInteger(const Json& value) {
  // True for unsigned numbers as well, so values above the signed maximum must be refused before
  // the conversion below.
  if (value.is_number_integer()) {
    if (value.is_number_unsigned() && value.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<qint64>::max())) {
      return std::nullopt;
    }
    return value.get<qint64>();
  }
  if (value.is_number_float()) {
    const double number = std::trunc(value.get<double>());
    // The limits lie just inside the qint64 range (about 9.22e18), because casting a double
    // outside it is undefined behaviour.
    if (!std::isfinite(number) || number < -9.2e18 || number > 9.2e18) return std::nullopt;
    return static_cast<qint64>(number);
  }
  if (value.is_null()) return std::nullopt;
  bool ok = false;
  // The whole text must be a decimal integer: " 77 " gives 77, while "12.5" and "true" give
  // nothing.
  const qint64 parsed = textOf(value).trimmed().toLongLong(&ok, 10);
  if (!ok) return std::nullopt;
  return parsed;
}

}  // namespace

StoreSkillItem StoreSkillDetail::item() const {
  // Filled by position, and all five are QStrings, so reordering the fields of StoreSkillItem
  // would mix them up without a compile error.
  return StoreSkillItem{skillId, skillName, descriptionZh, iconLargeUrl, latestVersion};
}

std::optional<StoreSkillItem> StoreSkillItem::tryParse(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  StoreSkillItem item;
  item.skillId = storeSkillText(value, "skillId");
  if (item.skillId.isEmpty()) return std::nullopt;
  item.skillName = storeSkillText(value, "skillName");
  item.descriptionZh = storeSkillText(value, "descriptionZh");
  item.iconLargeUrl = storeSkillText(value, "iconLargeUrl");
  item.latestVersion = storeSkillText(value, "latestVersion");
  return item;
}

std::optional<StoreSkillDetail> StoreSkillDetail::tryParse(const Json& value) {
  const std::optional<StoreSkillItem> item = StoreSkillItem::tryParse(value);
  if (!item) return std::nullopt;
  const std::optional<qint64> archiveSize = storeSkillInteger(member(value, "archiveSize"));
  if (!archiveSize) return std::nullopt;
  StoreSkillDetail detail;
  detail.skillId = item->skillId;
  detail.skillName = item->skillName;
  detail.descriptionZh = item->descriptionZh;
  detail.iconLargeUrl = item->iconLargeUrl;
  detail.latestVersion = item->latestVersion;
  detail.downloadUrl = storeSkillText(value, "downloadUrl");
  detail.archiveSize = *archiveSize;
  detail.contentUrl = storeSkillText(value, "contentUrl");
  // Lower-cased so that digests differing only in case compare equal.
  detail.archiveSha256 = storeSkillText(value, "archiveSha256").toLower();
  return detail;
}

}  // namespace dorvane
