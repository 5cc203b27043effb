// The plugin records read from the store's list and detail answers and from installed manifests.
#include "skills/store/store_plugin_records.h"

#include <gtest/gtest.h>

#include "backend/json_text.h"
#include "testing/qt_printers.h"

namespace dorvane {
namespace {

// Malformed fixture text makes Json::parse throw, so an empty result here means that well-formed
// JSON was refused as a record.
std::optional<StorePluginItem> pluginEntry(const char* json) { return StorePluginItem::tryParse(Json::parse(json)); }
// Runs the same kind of fixture through the detail parser, which, unlike the list parser, reads
// the long description and the capabilities and completes the information rows.
std::optional<StorePluginItem> pluginDetail(const char* json) {
  return StorePluginItem::tryParseDetail(Json::parse(json));
}

// Flattening each row to "label=value" lets one list comparison check the number of rows, their
// order and both of their parts.
QStringList infoRowTexts(const QList<PluginInfoItem>& rows) {
  QStringList texts;
  for (const PluginInfoItem& row : rows) texts << row.label + u'=' + row.value;
  return texts;
}

// Key order is checked by giving two candidates in one object: with "version":"3" and
// "pluginVersion":"2" the result is "2", although "version" is written first. The order comes from
// the parser's list of keys, not from the order in the JSON. Cases with a single candidate check
// the fallback: an entry with only an id uses it as its name, and a missing deletion marker reads
// as "n".
TEST(StorePluginItemTest, EachFieldTakesTheFirstNonEmptyKeyInOrder) {
  struct Case {
    // Picks the member to compare in the chain below; it is not a JSON key.
    const char* field;
    const char* json;
    const char* expected;
  };
  // Every entry has a key; the later keys of a list are shadowed by earlier ones, blanks and nulls skipped.
  const Case cases[] = {
      {"key", R"({"pluginKey":" ","pluginId":null,"id":"k3"})", "k3"},
      {"key", R"({"pluginKey":"k1","pluginId":"k2"})", "k1"},
      {"name", R"({"id":"k","title":"标题","displayName":"显示名"})", "标题"},
      {"name", R"({"id":"k","pluginName":"插件","name":"n"})", "插件"},
      {"name", R"({"id":"k"})", "k"},
      {"description", R"({"id":"k","summary":"摘要","description":"描述"})", "摘要"},
      {"description", R"({"id":"k","shortDescription":"短","summary":"摘要"})", "短"},
      {"packageUrl", R"({"id":"k","fileUrl":"f","downUrl":"d"})", "d"},
      {"packageUrl", R"({"id":"k","downloadUrl":"u","pluginFileUrl":"p"})", "u"},
      {"version", R"({"id":"k","version":"3","pluginVersion":"2"})", "2"},
      {"version", R"({"id":"k","latestVersion":1.5})", "1.5"},
      {"source", R"({"id":"k","sourceType":"st","source":"s"})", "s"},
      {"detailUrl", R"({"id":"k","detailUrl":"d"})", "d"},
      {"isDeleted", R"({"id":"k"})", "n"},
      {"isDeleted", R"({"id":"k","isDeleted":true})", "true"},
      {"developer", R"({"id":"k","developerName":"dn","developer":"d"})", "d"},
      {"category", R"({"id":"k","category":"c","pluginCategory":"pc"})", "pc"},
      {"iconUrl", R"({"id":"k","iconUrl":"i","pluginIconUrl":"pi"})", "pi"},
      {"iconUrl", R"({"id":"k","logoUrl":"l","pluginIconUrl":"pi"})", "l"},
  };
  for (const Case& c : cases) {
    const std::optional<StorePluginItem> item = pluginEntry(c.json);
    // Stops the whole test at the first refused entry, because the lines below dereference the
    // item.
    ASSERT_TRUE(item) << c.json;
    // Copied into a std::string so that the == tests below compare characters; on the bare
    // pointers they would compare addresses.
    const std::string field = c.field;
    // The last branch takes every name not listed above it, so a misspelled field in the table is
    // silently compared with the icon URL. A case for another field needs its own branch here.
    const QString actual = field == "key"           ? item->key
                           : field == "name"        ? item->name
                           : field == "description" ? item->description
                           : field == "packageUrl"  ? item->packageUrl
                           : field == "version"     ? item->version
                           : field == "source"      ? item->source
                           : field == "detailUrl"   ? item->detailUrl
                           : field == "isDeleted"   ? item->isDeleted
                           : field == "developer"   ? item->developer
                           : field == "category"    ? item->category
                                                    : item->iconUrl;
    EXPECT_EQ(actual, QString::fromUtf8(c.expected)) << c.field << " of " << c.json;
  }
}

TEST(StorePluginItemTest, EntriesWithoutAKeyAreNoRecords) {
  EXPECT_FALSE(pluginEntry(R"({"name":"x"})"));
  // All three key candidates are present but blank, empty or null, so being present is not enough.
  EXPECT_FALSE(pluginEntry(R"({"pluginKey":" ","pluginId":"","id":null})"));
  // Valid JSON, but a text and not an object.
  EXPECT_FALSE(pluginEntry(R"("k")"));
  // A list is refused even when its only element would be a good entry; the detail parser does not
  // unwrap it.
  EXPECT_FALSE(pluginDetail(R"([{"id":"k"}])"));
}

TEST(StorePluginItemTest, ANestedSummaryHoldsTheScalarsAndTheEntryTheLists) {
  // Both levels have a "pluginKey", and the nested one wins. Inside the nested object "pluginKey"
  // also comes before "id", which is why "ignored" never shows. The skills stand beside the nested
  // summary and are still found.
  const auto item = pluginEntry(
      R"({"summary":{"pluginKey":"inner","summary":"里面的简介","id":"ignored"},"pluginKey":"outer",
          "skills":[{"name":"review"}],"capabilities":["c"]})");
  ASSERT_TRUE(item);
  EXPECT_EQ(item->key, QStringLiteral("inner"));
  EXPECT_EQ(item->description, QStringLiteral("里面的简介"));
  // A fatal check, since indexing an empty list on the next line would be out of range.
  ASSERT_EQ(item->skills.size(), 1);
  // A skill with nothing but a name uses that name, unchanged, as its key.
  EXPECT_EQ(item->skills[0].key, QStringLiteral("review"));
  // A list entry never has capabilities.
  EXPECT_TRUE(item->capabilities.isEmpty());
  // A text summary is a description candidate.
  EXPECT_EQ(pluginEntry(R"({"id":"k","summary":" 简介 "})")->description, QStringLiteral("简介"));
}

TEST(StorePluginItemTest, ListsDropElementsThatAreNoRecords) {
  // Of the five skills only "a" and "b" survive: the second has neither key nor name, and the text
  // and the null are not objects. One bad element costs only itself; the entry and its other
  // elements stay.
  const auto item = pluginEntry(R"({"id":"k",
      "skills":[{"skillKey":"a"},{"summary":"no key"},"text",null,{"id":"b"}],
      "settings":[{"id":"s","name":"设置"},{"id":"s2"},{"name":"only name","title":"t"}],
      "mcpServers":{"not":"a list"},
      "infoItems":[{"label":"开发者","value":"甲"},{"label":"空","value":" "}]})");
  ASSERT_TRUE(item);
  ASSERT_EQ(item->skills.size(), 2);
  // "b" was the fifth element and is now the second, so the survivors close up and keep their
  // order.
  EXPECT_EQ(item->skills[1].key, QStringLiteral("b"));
  // The second row has no name; the third uses "name" as its id and "name" before "title" as its name.
  ASSERT_EQ(item->settings.size(), 2);
  // Index 1 is the third setting of the fixture, because the nameless "s2" before it was dropped.
  EXPECT_EQ(item->settings[1].name, QStringLiteral("only name"));
  // An object where a list is expected reads as an empty list and does not make the whole entry
  // fail.
  EXPECT_TRUE(item->mcpServers.isEmpty());
  EXPECT_FALSE(item->hasMcpServers());
  // A row whose value is blank after trimming is dropped although its label is usable.
  EXPECT_EQ(infoRowTexts(item->infoItems), QStringList{QStringLiteral("开发者=甲")});
}

TEST(StorePluginItemTest, DeletionMarkers) {
  // The markers are JSON fragments: those with inner quotes are texts, while 1 and true are a
  // number and a boolean. They show that the marker is read through its text form, trimmed, and
  // that a capital "Y" counts.
  for (const char* marker : {R"("Y")", R"(" true ")", "1", "true"}) {
    // The concatenation has to start from a std::string, since two character pointers cannot be
    // added. The named variable keeps the text alive for c_str() below.
    const std::string json = std::string(R"({"id":"k","isDeleted":)") + marker + "}";
    EXPECT_TRUE(pluginEntry(json.c_str())->isDeletedInStore()) << marker;
  }
  for (const char* marker : {R"("n")", "false", "0", R"("")"}) {
    const std::string json = std::string(R"({"id":"k","isDeleted":)") + marker + "}";
    EXPECT_FALSE(pluginEntry(json.c_str())->isDeletedInStore()) << marker;
  }
}

TEST(StorePluginItemTest, DetailDescriptionCapabilitiesAndInformationRows) {
  // The long description wins over the short one and is trimmed. Null and empty capabilities are
  // dropped, and the blank category must not produce a row.
  const auto built = pluginDetail(R"({"pluginKey":"k","shortDescription":"短","longDescription":" 长的介绍 ",
      "capabilities":[" 审查 ",null,"","比对"],"pluginDeveloper":"法务组","latestVersion":"1.0","category":" "})");
  ASSERT_TRUE(built);
  EXPECT_EQ(built->description, QStringLiteral("长的介绍"));
  EXPECT_EQ(built->capabilities, (QStringList{QStringLiteral("审查"), QStringLiteral("比对")}));
  // The rows are built from the record's own fields in a fixed order: capabilities joined with
  // "、", then developer, then version.
  EXPECT_EQ(infoRowTexts(built->infoItems), (QStringList{QStringLiteral("功能=审查、比对"),
                                                         QStringLiteral("开发者=法务组"), QStringLiteral("版本=1.0")}));
  // Without a long description the list entry's rule applies.
  EXPECT_EQ(pluginDetail(R"({"pluginKey":"k","shortDescription":"短"})")->description, QStringLiteral("短"));

  // The fixture's row uses "name" and "content", which are accepted in place of "label" and
  // "value". The capabilities row is put in front of the given rows.
  const auto given =
      pluginDetail(R"({"pluginKey":"k","capabilities":["审查"],"infoItems":[{"name":"来源","content":"商店"}]})");
  EXPECT_EQ(infoRowTexts(given->infoItems), (QStringList{QStringLiteral("功能=审查"), QStringLiteral("来源=商店")}));
  // The given label is recognised as a capabilities row after trimming and without regard to case,
  // so no second such row is added. The row keeps its own spelling and its value "x".
  const auto labelled =
      pluginDetail(R"({"pluginKey":"k","capabilities":["审查"],"infoItems":[{"label":" CAPABILITIES ","value":"x"}]})");
  EXPECT_EQ(infoRowTexts(labelled->infoItems), QStringList{QStringLiteral("CAPABILITIES=x")});
  // A list entry keeps its rows as given, without completion.
  EXPECT_TRUE(pluginEntry(R"({"pluginKey":"k","pluginDeveloper":"d"})")->infoItems.isEmpty());
}

TEST(StorePluginItemTest, LocalManifestReadsTheInterfaceBeforeTheManifest) {
  // Here "skills" and "mcpServers" are path texts, not lists, so both must read as empty. The
  // interface has no description, which leaves that field to the manifest.
  const Json manifest = Json::parse(R"({"name":"contract-kit","version":"2.0","description":"清单描述",
      "interface":{"displayName":"合同工具箱","capabilities":["审查"],"developerName":"甲","logo":"icons/a.png"},
      "developer":"乙","skills":"./skills/","mcpServers":"./mcp.json"})");
  // After the manifest come the fallback description, the plugin id, the fallback name and the
  // fallback version. All four are texts, so swapped arguments would still compile.
  const StorePluginItem item =
      StorePluginItem::fromLocalManifest(manifest, QStringLiteral("备用描述"), QStringLiteral("contract_kit"),
                                         QStringLiteral("备用名"), QStringLiteral("0.1"));
  // The key is the id passed in, with its underscore, and not the manifest's hyphenated "name".
  EXPECT_EQ(item.key, QStringLiteral("contract_kit"));
  EXPECT_EQ(item.name, QStringLiteral("合同工具箱"));
  EXPECT_EQ(item.description, QStringLiteral("清单描述"));
  EXPECT_EQ(item.version, QStringLiteral("2.0"));
  EXPECT_EQ(item.developer, QStringLiteral("甲"));
  EXPECT_EQ(item.iconUrl, QStringLiteral("icons/a.png"));
  EXPECT_EQ(item.capabilities, QStringList{QStringLiteral("审查")});
  EXPECT_TRUE(item.skills.isEmpty());
  EXPECT_TRUE(item.mcpServers.isEmpty());
  // Local manifests get the same completed rows as a store detail.
  EXPECT_EQ(infoRowTexts(item.infoItems),
            (QStringList{QStringLiteral("功能=审查"), QStringLiteral("开发者=甲"), QStringLiteral("版本=2.0")}));

  // An interface that is not an object is ignored, so the name comes from the manifest, and the
  // missing version from the last argument.
  const StorePluginItem plain = StorePluginItem::fromLocalManifest(
      Json::parse(R"({"name":"kit","interface":"not an object"})"), {}, QStringLiteral("id"), {}, QStringLiteral("1"));
  EXPECT_EQ(plain.name, QStringLiteral("kit"));
  EXPECT_TRUE(plain.capabilities.isEmpty());
  EXPECT_EQ(plain.version, QStringLiteral("1"));
  // No name anywhere and no fallback name: the key.
  EXPECT_EQ(StorePluginItem::fromLocalManifest(Json::object(), {}, QStringLiteral("pid"), {}, {}).name,
            QStringLiteral("pid"));
  // The same manifest as a variant map reads alike.
  QVariantMap map;
  // A plugin id inside the manifest beats the id passed as an argument, here "x".
  map.insert(QStringLiteral("pluginId"), QStringLiteral("store-key"));
  map.insert(QStringLiteral("interface"), QVariantMap{{QStringLiteral("displayName"), QStringLiteral("显示名")}});
  const StorePluginItem fromMap = StorePluginItem::fromLocalManifest(map, {}, QStringLiteral("x"), {}, {});
  EXPECT_EQ(fromMap.key, QStringLiteral("store-key"));
  EXPECT_EQ(fromMap.name, QStringLiteral("显示名"));
}

TEST(PluginSkillItemTest, KeyNameAndFieldLists) {
  const auto onlyName = PluginSkillItem::tryParse(Json::parse(R"({"name":"contract-review"})"));
  ASSERT_TRUE(onlyName);
  // The key keeps the raw text while the displayed name is normalized, so the two differ even when
  // they come from the same member.
  EXPECT_EQ(onlyName->key, QStringLiteral("contract-review"));
  EXPECT_EQ(onlyName->name, QStringLiteral("Contract Review"));
  // "skillName" only supplies a name; unlike "name" it cannot stand in for a key.
  EXPECT_FALSE(PluginSkillItem::tryParse(Json::parse(R"({"skillName":"无键","summary":"s"})")));

  // Several fields have two candidates, which pins their order: "skillKey" before "id", "desc"
  // before "skillDesc" and "logo" before "skillIcon".
  const auto full = PluginSkillItem::tryParse(Json::parse(R"({"skillKey":"k","id":"i","skillName":"pdfToText",
      "desc":"d","skillDesc":"sd","skillMd":"# md","skillDescUrl":"u","source":"s","version":1,
      "skillIcon":"si","logo":"l"})"));
  ASSERT_TRUE(full);
  EXPECT_EQ(full->key, QStringLiteral("k"));
  EXPECT_EQ(full->name, QStringLiteral("Pdf To Text"));
  EXPECT_EQ(full->summary, QStringLiteral("d"));
  EXPECT_EQ(full->markdownBody, QStringLiteral("# md"));
  EXPECT_EQ(full->contentUrl, QStringLiteral("u"));
  EXPECT_EQ(full->version, QStringLiteral("1"));
  EXPECT_EQ(full->iconUrl, QStringLiteral("l"));
}

TEST(PluginRowsTest, McpServerAndInformationRowsNeedBothParts) {
  // An id alone is not enough, and neither is a title alone; only "name" can fill both parts, as
  // the next case shows.
  EXPECT_FALSE(PluginMcpServerItem::tryParse(Json::parse(R"({"id":"a"})")));
  EXPECT_FALSE(PluginMcpServerItem::tryParse(Json::parse(R"({"title":"a"})")));
  const auto byName = PluginMcpServerItem::tryParse(Json::parse(R"({"name":"条款库","desc":"检索"})"));
  ASSERT_TRUE(byName);
  EXPECT_EQ(byName->id, QStringLiteral("条款库"));
  EXPECT_EQ(byName->name, QStringLiteral("条款库"));
  EXPECT_EQ(byName->description, QStringLiteral("检索"));
  EXPECT_EQ(PluginMcpServerItem::tryParse(Json::parse(R"({"serverId":"s","title":"t"})"))->id, QStringLiteral("s"));

  EXPECT_FALSE(PluginInfoItem::tryParse(Json::parse(R"({"label":"版本"})")));
  // A numeric value is kept in its text form.
  EXPECT_EQ(PluginInfoItem::tryParse(Json::parse(R"({"label":"版本","value":2})"))->value, QStringLiteral("2"));
  // For a setting, "label" is the text of its action and does not compete with "title" for the
  // name.
  const auto setting = PluginSettingItem::tryParse(Json::parse(R"({"settingId":"x","title":"标题","label":"打开"})"));
  ASSERT_TRUE(setting);
  EXPECT_EQ(setting->name, QStringLiteral("标题"));
  EXPECT_EQ(setting->actionLabel, QStringLiteral("打开"));
}

TEST(NormalizePluginSkillNameTest, Table) {
  struct Case {
    const char* in;
    const char* out;
  };
  // Hyphens, underscores and white space separate words, and runs of them collapse. A capital
  // after a small letter or a digit starts a new word, so "v2Beta" gives "V2 Beta", but a run of
  // capitals stays whole, as in "HTMLParser". Only a word's first character is raised, so "9lives"
  // and "审查tool" stay as they are.
  const Case cases[] = {
      {"contract-review_tool", "Contract Review Tool"},
      {"pdfToText", "Pdf To Text"},
      {"合同审查", "合同审查"},
      {"   ", ""},
      {"", ""},
      {"  --a__b  c ", "A B C"},
      {"v2Beta", "V2 Beta"},
      {"HTMLParser", "HTMLParser"},
      {"9lives", "9lives"},
      {"审查tool", "审查tool"},
      {"tab\there", "Tab Here"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(normalizePluginSkillName(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
  }
}

}  // namespace
}  // namespace dorvane
