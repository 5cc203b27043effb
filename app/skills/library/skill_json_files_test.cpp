/*
 * Pins the exact bytes of the three JSON files and how forgiving their readers are. The writer
 * tests compare whole files, so a changed key order, indentation, escape or final line break fails
 * them. The reader tests feed damaged or oddly typed input and expect defaults instead of errors.
 * Two tests send a writer's output back through its reader, which ties both directions together.
 */
#include "skills/library/skill_json_files.h"

#include <gtest/gtest.h>

#include "testing/qt_printers.h"

namespace dorvane {
namespace {

// The Z at the end of the text makes the result UTC, and ISODateWithMs keeps the milliseconds that
// the expected files show.
QDateTime skillFileUtcTime(const char* iso) { return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODateWithMs); }

TEST(SkillJsonFilesTest, MetadataFileIsWrittenByteForByte) {
  // Filled by position: name, installedAt, source, version, small icon, large icon, skillId,
  // skillName, description_zh. The empty small icon must still appear as a key with "", the quotes
  // in the description must be escaped, and the Chinese text must stay unescaped.
  const SkorrelMetadata metadata{QStringLiteral("合同审查"), 1700000000123,         QStringLiteral("marketplace"),
                                 QStringLiteral("1.2.0"),    QString(),            QStringLiteral("https://x/l.png"),
                                 QStringLiteral("s-1"),      QStringLiteral("contract"), QStringLiteral("审查 \"合同\"")};
  EXPECT_EQ(skorrelMetadataFileBytes(metadata),
            QByteArray("{\n"
                       "  \"name\": \"合同审查\",\n"
                       "  \"installedAt\": 1700000000123,\n"
                       "  \"source\": \"marketplace\",\n"
                       "  \"version\": \"1.2.0\",\n"
                       "  \"icon_small\": \"\",\n"
                       "  \"icon_large\": \"https://x/l.png\",\n"
                       "  \"skillId\": \"s-1\",\n"
                       "  \"skillName\": \"contract\",\n"
                       "  \"description_zh\": \"审查 \\\"合同\\\"\"\n"
                       "}\n"));
}

TEST(SkillJsonFilesTest, SkillsListIsWrittenByteForByte) {
  InstalledSkillInfo stored;
  stored.id = QStringLiteral("contract");
  stored.name = QStringLiteral("合同");
  stored.description = QStringLiteral("审查");
  stored.modifiedAt = skillFileUtcTime("2026-01-02T03:04:05.006Z");
  // The same moment as modifiedAt above, so the createdAt expected for this entry fits either
  // field.
  stored.metadata.installedAt = 1767323045006;  // 2026-01-02T03:04:05.006Z
  // The blanks must be gone in the written file, which expects "s-1".
  stored.metadata.skillId = QStringLiteral("  s-1 ");
  InstalledSkillInfo handCopied;
  handCopied.id = QStringLiteral("local");
  handCopied.name = QStringLiteral("Local");
  // This entry sets neither an install time nor a store id: its createdAt is expected to be the
  // modification time, and its skillId key is left out altogether, not written as "".
  handCopied.modifiedAt = skillFileUtcTime("2025-12-31T23:59:59.000Z");
  EXPECT_EQ(skillsListFileBytes({stored, handCopied}, skillFileUtcTime("2026-01-05T09:00:00.100Z")),
            QByteArray("{\n"
                       "  \"version\": 1,\n"
                       "  \"updatedAt\": \"2026-01-05T09:00:00.100Z\",\n"
                       "  \"skills\": [\n"
                       "    {\n"
                       "      \"id\": \"contract\",\n"
                       "      \"name\": \"合同\",\n"
                       "      \"description\": \"审查\",\n"
                       "      \"createdAt\": \"2026-01-02T03:04:05.006Z\",\n"
                       "      \"skillId\": \"s-1\"\n"
                       "    },\n"
                       "    {\n"
                       "      \"id\": \"local\",\n"
                       "      \"name\": \"Local\",\n"
                       "      \"description\": \"\",\n"
                       "      \"createdAt\": \"2025-12-31T23:59:59.000Z\"\n"
                       "    }\n"
                       "  ]\n"
                       "}"));
  // An empty library still writes the "skills" key, and the empty array stays on one line as [].
  EXPECT_EQ(skillsListFileBytes({}, skillFileUtcTime("2026-01-05T09:00:00.000Z")),
            QByteArray("{\n  \"version\": 1,\n  \"updatedAt\": \"2026-01-05T09:00:00.000Z\",\n  \"skills\": []\n}"));
}

TEST(SkillJsonFilesTest, StateFileIsWrittenByteForByteAndReadBack) {
  const QByteArray bytes = skillsStateFileBytes({QStringLiteral("/h/.vellomir/skills/a/SKILL.md"),
                                                 QStringLiteral("/h/.vellomir/skills/技能/SKILL.md")},
                                                skillFileUtcTime("2026-01-05T09:00:00.000Z"));
  EXPECT_EQ(bytes, QByteArray("{\n"
                              "  \"version\": 1,\n"
                              "  \"updatedAt\": \"2026-01-05T09:00:00.000Z\",\n"
                              "  \"disabled\": [\n"
                              "    \"/h/.vellomir/skills/a/SKILL.md\",\n"
                              "    \"/h/.vellomir/skills/技能/SKILL.md\"\n"
                              "  ]\n"
                              "}"));
  EXPECT_EQ(rawDisabledSkillPaths(bytes),
            QStringList({QStringLiteral("/h/.vellomir/skills/a/SKILL.md"), QStringLiteral("/h/.vellomir/skills/技能/SKILL.md")}));
}

TEST(SkillJsonFilesTest, DamagedStateFilesReadAsNothingDisabled) {
  // The first two fail in the parser. The others parse but carry no usable list: the top level is
  // an array, "disabled" is a string or an object, or the key is absent.
  const char* damaged[] = {"", "not json", "[\"/a\"]", "{\"disabled\": \"/a\"}", "{\"disabled\": {\"a\": 1}}", "{}"};
  for (const char* text : damaged) EXPECT_TRUE(rawDisabledSkillPaths(QByteArray(text)).isEmpty()) << text;
  // One odd entry does not spoil the list: " /a " is trimmed, the number 3 is kept as "3", and the
  // empty, blank and null entries are dropped. The unfamiliar version number is not looked at.
  EXPECT_EQ(rawDisabledSkillPaths(QByteArray(R"({"version": 7, "disabled": [" /a ", "", "  ", null, 3, "/b"]})")),
            QStringList({QStringLiteral("/a"), QStringLiteral("3"), QStringLiteral("/b")}));
}

// One input with the three fields the loop compares; what the reader makes of the other fields is
// not checked here.
struct MetadataReadCase {
  const char* json;
  qint64 installedAt;
  const char* skillId;
  const char* name;
};

TEST(SkillJsonFilesTest, MetadataIsReadLeniently) {
  // The first six rows go through the forms of installedAt: integer, decimal text, fraction cut
  // off, a word, a number beyond 64 bits, and null. The last three are about skillId: a
  // marketplace skill without one takes "store-name", a skillId of its own wins over skillName,
  // and with the source "local" it stays empty.
  const MetadataReadCase cases[] = {
      {R"({"installedAt": 1700000000000})", 1700000000000, "", ""},
      {R"({"installedAt": "1700000000001"})", 1700000000001, "", ""},
      {R"({"installedAt": 1700000000002.9})", 1700000000002, "", ""},
      {R"({"installedAt": "soon"})", 0, "", ""},
      {R"({"installedAt": 1e300})", 0, "", ""},
      {R"({"installedAt": null, "name": "  padded  "})", 0, "", "padded"},
      {R"({"name": 12, "source": "marketplace", "skillName": "store-name"})", 0, "store-name", "12"},
      {R"({"source": "marketplace", "skillId": " id ", "skillName": "store-name"})", 0, "id", ""},
      {R"({"source": "local", "skillName": "store-name"})", 0, "", ""},
  };
  for (const MetadataReadCase& c : cases) {
    const auto metadata = skorrelMetadataFromFileBytes(QByteArray(c.json));
    ASSERT_TRUE(metadata.has_value()) << c.json;
    EXPECT_EQ(metadata->installedAt, c.installedAt) << c.json;
    EXPECT_EQ(metadata->skillId, QString::fromUtf8(c.skillId)) << c.json;
    EXPECT_EQ(metadata->name, QString::fromUtf8(c.name)) << c.json;
  }
  // An array is valid JSON but not an object; the second text already fails in the parser. Both
  // must give nothing, not a record full of defaults.
  EXPECT_FALSE(skorrelMetadataFromFileBytes(QByteArray("[1]")).has_value());
  EXPECT_FALSE(skorrelMetadataFromFileBytes(QByteArray("{broken")).has_value());
}

TEST(SkillJsonFilesTest, MetadataSurvivesARoundTrip) {
  // The skillId is empty while skillName is set, which is stable only because the source is
  // "local": with "marketplace" the reader would fill in "k" and the second file would differ from
  // the first.
  const SkorrelMetadata metadata{QStringLiteral("n"), 5, QStringLiteral("local"), QStringLiteral("v"),
                                 QStringLiteral("s"), QStringLiteral("l"), QString(), QStringLiteral("k"),
                                 QStringLiteral("d")};
  const auto read = skorrelMetadataFromFileBytes(skorrelMetadataFileBytes(metadata));
  ASSERT_TRUE(read.has_value());
  // Comparing the bytes covers each field the file holds in one check.
  EXPECT_EQ(skorrelMetadataFileBytes(*read), skorrelMetadataFileBytes(metadata));
}

}  // namespace
}  // namespace dorvane
