// The skill store's records read from the store's answers.
#include "skills/store/store_skill_records.h"

#include <gtest/gtest.h>

#include "backend/json_text.h"
#include "testing/qt_printers.h"

namespace dorvane {
namespace {

// The id is read through its text form, so the number 42 becomes "42", while null and blanks count
// as missing. Only objects are records: a list around a good entry and a bare text are both
// refused.
TEST(StoreSkillItemTest, ReadsTrimmedTextFormsAndNeedsASkillId) {
  struct Case {
    const char* name;
    const char* json;
    const char* skillId;  // nullptr: no record
  };
  const Case cases[] = {
      {"complete",
       R"({"skillId":" s1 ","skillName":" 合同审查 ","descriptionZh":"d","iconLargeUrl":"i","latestVersion":"1.0"})",
       "s1"},
      {"numeric id", R"({"skillId":42})", "42"},
      {"missing id", R"({"skillName":"x"})", nullptr},
      {"blank id", R"({"skillId":"  "})", nullptr},
      {"null id", R"({"skillId":null})", nullptr},
      {"a list", R"([{"skillId":"s1"}])", nullptr},
      {"a text", R"("s1")", nullptr},
  };
  for (const Case& c : cases) {
    const std::optional<StoreSkillItem> item = StoreSkillItem::tryParse(Json::parse(c.json));
    // A null pointer marks a case that must give no record, which leaves the empty text free to be
    // an expected value.
    if (c.skillId == nullptr) {
      EXPECT_FALSE(item) << c.name;
      continue;
    }
    ASSERT_TRUE(item) << c.name;
    EXPECT_EQ(item->skillId, QString::fromUtf8(c.skillId)) << c.name;
  }
  // Fields other than the id may be null or absent and read as empty texts without costing the
  // record.
  const StoreSkillItem item = *StoreSkillItem::tryParse(
      Json::parse(R"({"skillId":"s","skillName":" 合同审查 ","latestVersion":1.5,"iconLargeUrl":null})"));
  EXPECT_EQ(item.skillName, QStringLiteral("合同审查"));
  EXPECT_EQ(item.latestVersion, QStringLiteral("1.5"));
  EXPECT_EQ(item.iconLargeUrl, QString());
  EXPECT_EQ(item.descriptionZh, QString());
}

// The size decides whether there is a detail at all, since the id is good in every case of the
// table.
TEST(StoreSkillDetailTest, ArchiveSizeReadsAsAnInteger) {
  struct Case {
    const char* archiveSize;  // the member's JSON, nullptr: absent
    std::optional<qint64> expected;
  };
  // 1536.9 is truncated, not rounded to 1537, but the text "12.5" is refused because a text must
  // hold a whole number. 5000000000 does not fit in 32 bits and so guards the 64-bit path.
  const Case cases[] = {
      {"1024", 1024},
      {"\"2048\"", 2048},
      {"\" 77 \"", 77},
      {"1536.9", 1536},
      {"5000000000", 5000000000},
      {"\"12.5\"", std::nullopt},
      {"\"abc\"", std::nullopt},
      {"null", std::nullopt},
      {"true", std::nullopt},
      {nullptr, std::nullopt},
  };
  for (const Case& c : cases) {
    Json value =
        Json::parse(R"({"skillId":"S1","downloadUrl":" https://cdn/s1.zip ","contentUrl":"https://cdn/s1.md"})");
    // Skipped for the null pointer, so a missing member is tested apart from an explicit JSON
    // null.
    if (c.archiveSize) value["archiveSize"] = Json::parse(c.archiveSize);
    const std::optional<StoreSkillDetail> detail = StoreSkillDetail::tryParse(value);
    const std::string label = c.archiveSize ? c.archiveSize : "absent";
    if (!c.expected) {
      EXPECT_FALSE(detail) << label;
      continue;
    }
    ASSERT_TRUE(detail) << label;
    EXPECT_EQ(detail->archiveSize, *c.expected) << label;
    EXPECT_EQ(detail->downloadUrl, QStringLiteral("https://cdn/s1.zip"));
    EXPECT_EQ(detail->contentUrl, QStringLiteral("https://cdn/s1.md"));
  }
  // A good size does not make up for a missing skill id.
  EXPECT_FALSE(StoreSkillDetail::tryParse(Json::parse(R"({"archiveSize":1})")));
  EXPECT_FALSE(StoreSkillDetail::tryParse(Json::parse(R"([1])")));
}

TEST(StoreSkillDetailTest, KeepsTheDigestForTheDownloadCheck) {
  // The digest is given in capitals with blanks around it, to show that it is both trimmed and
  // lower-cased.
  const auto detail = StoreSkillDetail::tryParse(Json::parse(
      R"({"skillId":"s","archiveSize":3,"archiveSha256":" BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD "})"));
  ASSERT_TRUE(detail);
  EXPECT_EQ(detail->archiveSha256, QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
  // A store answer without a digest still gives a usable detail.
  EXPECT_EQ(StoreSkillDetail::tryParse(Json::parse(R"({"skillId":"s","archiveSize":3})"))->archiveSha256, QString());
}

}  // namespace
}  // namespace dorvane
