/*
 * Checks the skill centre's free rule functions: the card grid, which store skills are hidden as
 * installed, how store items and installed entries find each other, how display entries are built,
 * and the fallback texts. Small builders fill plain structs, which the tests pass straight to the
 * rules and compare with literal values. Several tables pair an input that must match with a near
 * miss that must not. No state is shared, so the tests can run in any order.
 */
#include "skills/centre/skill_centre_rules.h"

#include <gtest/gtest.h>

namespace dorvane {
namespace {

using namespace Qt::StringLiterals;

StoreSkillItem ruleStoreItem(const QString& id, const QString& name, const QString& version = QString()) {
  StoreSkillItem item;
  item.skillId = id;
  item.skillName = name;
  item.latestVersion = version;
  return item;
}

// The folder name becomes id, while the store's own id goes into metadata.skillId. The matching
// rules treat the two as separate keys, so mixing them up here would test the wrong path.
InstalledSkillInfo ruleInstalled(const QString& folder, const QString& name, const QString& storeId = QString(),
                             const QString& storeName = QString(), bool builtin = false) {
  InstalledSkillInfo skill;
  skill.id = folder;
  skill.name = name;
  skill.builtin = builtin;
  skill.metadata.skillId = storeId;
  skill.metadata.skillName = storeName;
  return skill;
}

SkillEntry ruleEntry(const QString& id, const QString& name, const QString& source, const QString& storeId,
                 const QString& version = QString()) {
  SkillEntry e;
  e.id = id;
  e.name = name;
  e.source = source;
  e.storeSkillId = storeId;
  e.version = version;
  return e;
}

TEST(SkillCentreRulesTest, GridColumnsAndCardWidth) {
  struct Case {
    double width;
    int columns;
    double cardWidth;
  };
  // These widths fit one column per full 290, with a minimum of one, and gaps of 10 taken from the
  // cards afterwards. At 580 there are two columns of (580 - 10) / 2 = 285, so a card may end up
  // narrower than 290. At 859 a third column does not fit yet, giving 849 / 2 = 424.5, and at 870
  // it does, giving 850 / 3 = 283.33.
  const Case cases[] = {{0, 1, 0}, {289, 1, 289}, {290, 1, 290}, {580, 2, 285}, {859, 2, 424.5}, {870, 3, 283.33}};
  for (const Case& c : cases) {
    EXPECT_EQ(skillGridColumns(c.width), c.columns) << c.width;
    EXPECT_NEAR(skillGridCardWidth(c.width), c.cardWidth, 0.01) << c.width;
  }
}

TEST(SkillCentreRulesTest, StoreItemsHiddenByAnyInstalledSkillIncludingBuiltIn) {
  const InstalledSkillKeys keys = installedSkillKeys({
      ruleInstalled(u"local-folder"_s, u"  Contract Review "_s),                     // a name
      ruleInstalled(u"Drafting"_s, u"起草"_s),                                       // a folder name
      ruleInstalled(u"x1"_s, u"x1"_s, u" STORE-7 "_s, u"商店名称"_s),                 // a recorded store id and name
      ruleInstalled(u"builtin-search"_s, u"检索"_s, QString(), QString(), true),      // built-in skills count too
      ruleInstalled(u"blank"_s, u"  "_s),                                            // a blank name is no key
  });
  // The blank name and the absent store ids must leave no empty key behind, since such a key could
  // match a store item whose name is blank.
  EXPECT_FALSE(keys.matchKeys.contains(QString()));
  const QList<StoreSkillItem> items{
      ruleStoreItem(u"a"_s, u"contract review"_s),  // same name, other case
      ruleStoreItem(u"b"_s, u"drafting"_s),         // a folder name
      ruleStoreItem(u"store-7"_s, u"新名字"_s),      // recorded store id
      ruleStoreItem(u"c"_s, u"商店名称"_s),          // recorded store name
      ruleStoreItem(u"d"_s, u"检索"_s),              // built-in
      ruleStoreItem(u"X1"_s, u""_s),                // no name: its id is the key (the folder "x1")
      ruleStoreItem(u"e"_s, u"新技能"_s),
      ruleStoreItem(u"f"_s, u"  "_s),
  };
  QStringList shown;
  // Only e and f survive. The blank name of f matches nothing, and its id is no key either, so it
  // stays on offer.
  for (const StoreSkillItem& item : uninstalledStoreItems(items, keys)) shown << item.skillId;
  EXPECT_EQ(shown, (QStringList{u"e"_s, u"f"_s}));
}

TEST(SkillCentreRulesTest, RemoteAndInstalledMatchByStoreIdOrMarketplaceName) {
  const QList<StoreSkillItem> items{ruleStoreItem(u"s1"_s, u"审查"_s, u"1.2.0"_s),
                                    ruleStoreItem(u"s2"_s, u"Draft"_s, u"2.0.0"_s)};
  struct Case {
    const char* what;
    SkillEntry entry;
    QString remote;  // empty: none
  };
  // The store id is compared trimmed and without regard to case, whatever the source. The name
  // counts only for entries whose source is exactly "marketplace", so a local skill that happens
  // to share a name is not tied to a store item.
  const Case cases[] = {
      {"store id, any case and blanks", ruleEntry(u"f"_s, u"其他"_s, u"local"_s, u" S1 "_s), u"s1"_s},
      {"marketplace skill by name", ruleEntry(u"f"_s, u" draft "_s, u"marketplace"_s, u""_s), u"s2"_s},
      {"a local skill is not matched by name", ruleEntry(u"f"_s, u"draft"_s, u"local"_s, u""_s), u""_s},
      {"source must be exactly marketplace", ruleEntry(u"f"_s, u"draft"_s, u"Marketplace"_s, u""_s), u""_s},
  };
  for (const Case& c : cases) {
    const std::optional<StoreSkillItem> remote = findRemoteSkill(items, c.entry);
    EXPECT_EQ(remote ? remote->skillId : QString(), c.remote) << c.what;
    // The reverse lookup has to agree with the forward one. Where no remote is expected, the entry
    // is tried against the last item, "Draft", whose name does match, so that only the source rule
    // can keep them apart.
    const std::optional<SkillEntry> back =
        findInstalledForStoreItem({c.entry}, c.remote.isEmpty() ? items.last() : *remote);
    EXPECT_EQ(back.has_value(), !c.remote.isEmpty()) << c.what;
  }
}

TEST(SkillCentreRulesTest, CardAndPreviewEntriesFallBackToTheMarkdown) {
  InstalledSkillInfo skill = ruleInstalled(u"folder"_s, u"名称"_s);
  skill.description = u"列表说明"_s;
  skill.metadata.source = u""_s;
  skill.metadata.version = u"3.0.0"_s;
  skill.metadata.iconLarge = u"https://icons/x.png"_s;
  // Name, source and version all differ from or complete the metadata above, so each expectation
  // shows which side supplied the value.
  const QString markdown = u"---\nname: md\nsource: local\nversion: 1.0.0\n---\n正文"_s;
  const SkillEntry card = installedSkillEntry(skill, markdown, std::nullopt);
  EXPECT_EQ(card.name, u"名称"_s);
  EXPECT_EQ(card.description, u"列表说明"_s);
  EXPECT_EQ(card.source, u"local"_s) << "from the front matter when the metadata has none";
  EXPECT_EQ(card.version, u"3.0.0"_s) << "the metadata first";
  EXPECT_EQ(card.body, u"正文"_s);
  EXPECT_TRUE(card.enabled) << "unknown switch state counts as on";
  EXPECT_FALSE(installedSkillEntry(skill, QString(), false).enabled);
  EXPECT_EQ(installedSkillEntry(skill, QString(), false).body, QString()) << "an unreadable SKILL.md";

  StoreSkillDetail detail;
  detail.skillId = u"S-9"_s;
  detail.skillName = u""_s;
  detail.descriptionZh = u"商店说明"_s;
  detail.latestVersion = u"2.1.0"_s;
  // The id passed in and the detail's id differ in case on purpose of the checks below: the entry
  // id is "store:" plus the argument, while storeSkillId keeps the detail's spelling.
  const SkillEntry preview = storePreviewEntry(u"s-9"_s, detail, markdown);
  EXPECT_EQ(preview.id, u"store:s-9"_s);
  EXPECT_EQ(preview.name, u"md"_s) << "the markdown's name when the detail has none";
  EXPECT_EQ(preview.description, u"商店说明"_s);
  EXPECT_EQ(preview.version, u"2.1.0"_s);
  EXPECT_EQ(preview.source, u"local"_s);
  EXPECT_EQ(preview.storeSkillId, u"S-9"_s);
}

TEST(SkillCentreRulesTest, TextFallbacks) {
  EXPECT_EQ(skillDescriptionText(u"  "_s), u"（无描述）"_s);
  EXPECT_EQ(skillDescriptionText(u" 说明 "_s), u"说明"_s);
  EXPECT_EQ(storeSkillTitle(ruleStoreItem(u"id-1"_s, u" "_s)), u"id-1"_s);
  struct Case {
    QString path;
    QString name;
  };
  // The name is what follows the last forward slash. Backslashes are no separators, so a Windows
  // path comes back whole, and a trailing slash leaves an empty name.
  const Case cases[] = {{u"/home/u/技能.zip"_s, u"技能.zip"_s},
                        {u"/home/u/folder"_s, u"folder"_s},
                        {u"C:\\skills\\a.md"_s, u"C:\\skills\\a.md"_s},
                        {u"/home/u/dir/"_s, u""_s}};
  for (const Case& c : cases) EXPECT_EQ(droppedItemName(c.path), c.name) << c.path.toStdString();
}

}  // namespace
}  // namespace dorvane
