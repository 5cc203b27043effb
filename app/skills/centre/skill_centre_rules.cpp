/*
 * Matches installed skills with store items and turns both into the entries and texts the page
 * shows, without keeping any state. Matching rests on skillMatchKey(), so names and ids are
 * compared without regard to case or surrounding blanks. For lists, the keys of the installed
 * skills are collected once by installedSkillKeys() and then tested against each store item; the
 * two find functions work on single entries and apply a narrower rule. The entry builders choose
 * between recorded values and the skill's markdown, and the grid functions derive the card width
 * from the column count.
 */
#include "skills/centre/skill_centre_rules.h"

#include <algorithm>
#include <cmath>

#include "skills/centre/skill_markdown_display.h"

namespace dorvane {
namespace {

// Blank texts are left out; otherwise a skill without a store id would put an empty key in the set
// and match a store item whose id is blank.
void insertKey(QSet<QString>& set, const QString& text) {
  const QString key = skillMatchKey(text);
  if (!key.isEmpty()) set.insert(key);
}

// Tests for a truly empty text, so one made of blanks still counts as given.
QString nonEmptyOr(const QString& first, const QString& second) { return first.isEmpty() ? second : first; }

}  // namespace

QString skillMatchKey(const QString& text) { return text.trimmed().toLower(); }

QString storeSkillMatchKey(const StoreSkillItem& item) {
  const QString name = item.skillName.trimmed();
  return skillMatchKey(name.isEmpty() ? item.skillId : name);
}

// A skill named "Notes" in folder "my-notes" without a store record gives the match keys "notes"
// and "my-notes" and no store id.
InstalledSkillKeys installedSkillKeys(const QList<InstalledSkillInfo>& installed) {
  InstalledSkillKeys keys;
  for (const InstalledSkillInfo& skill : installed) {
    insertKey(keys.matchKeys, skill.name);
    insertKey(keys.matchKeys, skill.id);
    insertKey(keys.matchKeys, skill.metadata.skillName);
    insertKey(keys.storeIds, skill.metadata.skillId);
  }
  return keys;
}

// Wider than findRemoteSkill(): a local skill that merely shares the item's name hides it from the
// store list, yet is not treated as having come from it.
bool isStoreItemInstalled(const StoreSkillItem& item, const InstalledSkillKeys& keys) {
  return keys.storeIds.contains(skillMatchKey(item.skillId)) || keys.matchKeys.contains(storeSkillMatchKey(item));
}

QList<StoreSkillItem> uninstalledStoreItems(const QList<StoreSkillItem>& items, const InstalledSkillKeys& keys) {
  QList<StoreSkillItem> result;
  for (const StoreSkillItem& item : items) {
    if (!isStoreItemInstalled(item, keys)) result.append(item);
  }
  return result;
}

std::optional<StoreSkillItem> findRemoteSkill(const QList<StoreSkillItem>& items, const SkillEntry& entry) {
  const QString storeId = skillMatchKey(entry.storeSkillId);
  const bool fromStore = entry.source == QLatin1String("marketplace");
  const QString name = skillMatchKey(entry.name);
  for (const StoreSkillItem& item : items) {
    // Without the check for an empty id, an entry with no store id would match an item whose id is
    // blank.
    if (!storeId.isEmpty() && skillMatchKey(item.skillId) == storeId) return item;
    if (fromStore && skillMatchKey(item.skillName) == name) return item;
  }
  return std::nullopt;
}

std::optional<SkillEntry> findInstalledForStoreItem(const QList<SkillEntry>& entries, const StoreSkillItem& item) {
  const QString itemId = skillMatchKey(item.skillId);
  // For an item without a name this is its id, so a "marketplace" entry named "abc" matches a
  // nameless item with id "ABC".
  const QString itemKey = storeSkillMatchKey(item);
  for (const SkillEntry& entry : entries) {
    const QString storeId = skillMatchKey(entry.storeSkillId);
    if (!storeId.isEmpty() && storeId == itemId) return entry;
    if (entry.source == QLatin1String("marketplace") && skillMatchKey(entry.name) == itemKey) return entry;
  }
  return std::nullopt;
}

SkillEntry installedSkillEntry(const InstalledSkillInfo& skill, const QString& skillMdText,
                               std::optional<bool> enabled) {
  const ParsedSkillMarkdown parsed = parseSkillMarkdownForDisplay(skillMdText);
  SkillEntry entry;
  entry.id = skill.id;
  entry.name = skill.name;
  entry.description = skill.description;
  entry.body = parsed.body;
  // The install record wins over the front matter: a recorded 1.0.0 is shown even when SKILL.md
  // states another version.
  entry.source = nonEmptyOr(skill.metadata.source, parsed.source);
  entry.version = nonEmptyOr(skill.metadata.version, parsed.version);
  entry.builtin = skill.builtin;
  entry.enabled = enabled.value_or(true);
  entry.storeSkillId = skill.metadata.skillId;
  entry.largeIcon = skill.metadata.iconLarge;
  return entry;
}

SkillEntry storePreviewEntry(const QString& itemSkillId, const StoreSkillDetail& detail, const QString& markdown) {
  const ParsedSkillMarkdown parsed = parseSkillMarkdownForDisplay(markdown);
  SkillEntry entry;
  // The prefix keeps a preview apart from an installed skill with the same id: "legal-research"
  // becomes "store:legal-research".
  entry.id = QStringLiteral("store:") + itemSkillId;
  entry.name = nonEmptyOr(detail.skillName, parsed.name);
  entry.description = nonEmptyOr(detail.descriptionZh, parsed.description);
  entry.body = parsed.body;
  entry.source = parsed.source;
  entry.version = detail.latestVersion;
  entry.builtin = false;
  entry.enabled = true;
  entry.storeSkillId = detail.skillId;
  entry.largeIcon = detail.iconLargeUrl;
  return entry;
}

int skillGridColumns(double availableWidth) {
  // A width of 600 gives floor(610 / 290) = 2 columns; 100 gives 0, raised to 1 so that
  // skillGridCardWidth() does not divide by zero.
  return std::max(1, static_cast<int>(std::floor((availableWidth + kSkillCardSpacing) / 290.0)));
}

double skillGridCardWidth(double availableWidth) {
  const int columns = skillGridColumns(availableWidth);
  // Only the gaps between cards are taken off: at 600 with 2 columns, (600 - 10) / 2 = 295.
  return (availableWidth - kSkillCardSpacing * (columns - 1)) / columns;
}

QString skillDescriptionText(const QString& description) {
  const QString trimmed = description.trimmed();
  return trimmed.isEmpty() ? QStringLiteral("（无描述）") : trimmed;
}

QString storeSkillTitle(const StoreSkillItem& item) {
  const QString name = item.skillName.trimmed();
  return name.isEmpty() ? item.skillId : name;
}

QString droppedItemName(const QString& path) {
  const QString name = path.section(QLatin1Char('/'), -1).trimmed();
  if (!name.isEmpty()) return name;
  QString slashed = path;
  slashed.replace(QLatin1Char('\\'), QLatin1Char('/'));
  return slashed.section(QLatin1Char('/'), -1);
}

}  // namespace dorvane
