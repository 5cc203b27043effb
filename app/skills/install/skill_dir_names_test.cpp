/*
 * Runs the sanitiser over a table of proposed and expected names and checks the two suffix
 * strippers by direct calls, without touching the disk.
 */
#include "skills/install/skill_dir_names.h"

#include <gtest/gtest.h>

#include "testing/qt_printers.h"

// Helpers live in a namespace of this file: the test program compiles its files together.
namespace dorvane::skill_dir_names_test {

TEST(SkillDirNamesTest, ProposedNamesAreSanitised) {
  const struct {
    const char* proposed;
    const char* sanitised;
  } cases[] = {
      {"  A:B?..  ", "a_b_"},  {"...", ""},           {"Contract Review", "contract review"},
      {"a<>|b", "a_b"},        {"tab\there", "tab_here"}, {"a__b", "a_b"},
      {".hidden", "hidden"},   {". .x", "x"},        {"  ..x..  ", "x"},
      {"a/b\\c*d", "a_b_c_d"}, {"中文 技能", "中文 技能"},
  };
  for (const auto& c : cases) {
    // The streamed name tells which row failed.
    EXPECT_EQ(sanitizeSkillDirName(QString::fromUtf8(c.proposed)), QString::fromUtf8(c.sanitised)) << c.proposed;
  }
  EXPECT_EQ(baseNameWithoutZip("Pack.ZIP"), "Pack");
  // Only the last suffix counts: a ".zip" in the middle stays.
  EXPECT_EQ(baseNameWithoutZip("pack.zip.md"), "pack.zip.md");
  EXPECT_EQ(baseNameWithoutMd("notes.Md"), "notes");
}

}  // namespace dorvane::skill_dir_names_test
