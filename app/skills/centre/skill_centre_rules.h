#pragma once

// The skill centre's rules, free of any screen: which store skills count as installed, which store skill an
// installed one came from, whether it has an update, how the card grids lay out and what the cards and the upload
// dialog show.
#include <optional>

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include "skills/centre/skill_entry.h"
#include "skills/library/skill_records.h"
#include "skills/store/store_skill_records.h"

namespace dorvane {

// The trimmed text, lower-cased.
QString skillMatchKey(const QString& text);
// The match key of the item's name, or of its id when the name is blank.
QString storeSkillMatchKey(const StoreSkillItem& item);

// The match keys of every installed skill, built-in ones included; the empty text is never a member.
struct InstalledSkillKeys {
  QSet<QString> matchKeys;  // names, folder names and recorded store names
  QSet<QString> storeIds;   // recorded store skill ids
};
InstalledSkillKeys installedSkillKeys(const QList<InstalledSkillInfo>& installed);

// A store item counts as installed when its id is among the store ids or its match key among the match keys.
bool isStoreItemInstalled(const StoreSkillItem& item, const InstalledSkillKeys& keys);
// The store items that are not installed, in store order.
QList<StoreSkillItem> uninstalledStoreItems(const QList<StoreSkillItem>& items, const InstalledSkillKeys& keys);
// The store item an installed entry came from: same store id, or, for a "marketplace" entry, the same name.
std::optional<StoreSkillItem> findRemoteSkill(const QList<StoreSkillItem>& items, const SkillEntry& entry);
// The installed entry standing for a store item (the same match, from the other side).
std::optional<SkillEntry> findInstalledForStoreItem(const QList<SkillEntry>& entries, const StoreSkillItem& item);

// Builds an installed card from the listing, its SKILL.md text and its enabled flag (true when unknown).
SkillEntry installedSkillEntry(const InstalledSkillInfo& skill, const QString& skillMdText,
                               std::optional<bool> enabled);
// The preview of a store skill from its detail and its downloaded markdown.
SkillEntry storePreviewEntry(const QString& itemSkillId, const StoreSkillDetail& detail, const QString& markdown);

// Card grids: max(1, ⌊(width + 10) / 290⌋) columns, each (width − 10 × (columns − 1)) / columns wide.
inline constexpr double kSkillCardSpacing = 10;
inline constexpr double kSkillCardHeight = 112;
int skillGridColumns(double availableWidth);
double skillGridCardWidth(double availableWidth);

// The trimmed text, or "（无描述）".
QString skillDescriptionText(const QString& description);
// A store card's title: the trimmed name, else the id.
QString storeSkillTitle(const StoreSkillItem& item);
// The name of a dropped item: its path's last segment after "/", trimmed; else the last one after "\".
QString droppedItemName(const QString& path);

// For QML: grid layout and text fallbacks.
class SkillCentreRules : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

 public:
  using QObject::QObject;
  Q_INVOKABLE static int gridColumns(double width) { return skillGridColumns(width); }
  Q_INVOKABLE static double cardWidth(double width) { return skillGridCardWidth(width); }
  Q_INVOKABLE static QString descriptionText(const QString& description) { return skillDescriptionText(description); }
};

}  // namespace dorvane
