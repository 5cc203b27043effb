/*
 * Pins down the folder-name and path rules with plain strings; no folder is created, since the
 * functions under test work on text.
 */
#include "skills/plugins/plugin_folder_names.h"

#include <gtest/gtest.h>

namespace dorvane {
namespace {

TEST(PluginFolderNamesTest, AcceptsOnlyNamesThatStayInsideThePluginsFolder) {
  EXPECT_EQ(validatePluginFolderName(QStringLiteral("  contract-kit ")), QStringLiteral("contract-kit"));
  // Only the exact names "." and ".." are refused, so a name that merely starts with dots stays
  // valid.
  EXPECT_EQ(validatePluginFolderName(QStringLiteral("..x")), QStringLiteral("..x"));
  for (const char* bad : {"", "   ", ".", "..", " .. ", "a/b", "a\\b", "/x", "x/"}) {
    EXPECT_FALSE(validatePluginFolderName(QString::fromUtf8(bad))) << bad;
  }
}

struct SanitizeCase {
  const char* text;
  const char* folder;
};

// Each row of the table below runs as a test of its own, so one failing text does not hide the
// others.
class SanitizePluginDirNameTest : public ::testing::TestWithParam<SanitizeCase> {};

TEST_P(SanitizePluginDirNameTest, GivesTheInstallFolderName) {
  const SanitizeCase& c = GetParam();
  EXPECT_EQ(sanitizePluginDirName(QString::fromUtf8(c.text)).toStdString(), c.folder) << c.text;
}

// "../etc" keeps its leading dots because only trailing ones are cut, while ".." loses both and
// becomes empty, a result callers must be ready for.
INSTANTIATE_TEST_SUITE_P(
    Table, SanitizePluginDirNameTest,
    ::testing::Values(SanitizeCase{"My Plugin", "my plugin"}, SanitizeCase{"2.0.", "2.0"},
                      SanitizeCase{"1.0.0...", "1.0.0"}, SanitizeCase{"a<b>c:d\"e", "a_b_c_d_e"},
                      SanitizeCase{"a/\\|?*b", "a_b"}, SanitizeCase{"x__y", "x_y"},
                      SanitizeCase{"tab\there\nnew", "tab_here_new"}, SanitizeCase{"../etc", ".._etc"},
                      SanitizeCase{"..", ""}, SanitizeCase{"  ", ""}, SanitizeCase{"v1 . ", "v1"},
                      SanitizeCase{"合同审查", "合同审查"}));

TEST(PluginFolderNamesTest, DirectChildIsOneLevelBelowAfterNormalising) {
  EXPECT_TRUE(isDirectChildPath(QStringLiteral("/p/x/1.0.0"), QStringLiteral("/p/x")));
  EXPECT_TRUE(isDirectChildPath(QStringLiteral("/p/x/./1.0.0/"), QStringLiteral("/p/x/")));
  EXPECT_TRUE(isDirectChildPath(QStringLiteral("/p/x/y/../1.0.0"), QStringLiteral("/p/x")));
  EXPECT_FALSE(isDirectChildPath(QStringLiteral("/p/x"), QStringLiteral("/p/x")));
  EXPECT_FALSE(isDirectChildPath(QStringLiteral("/p/x/1.0.0/bin"), QStringLiteral("/p/x")));
  // "/p/x/../y" normalises to "/p/y", whose parent is "/p"; comparing the raw text would wrongly
  // see a path below "/p/x".
  EXPECT_FALSE(isDirectChildPath(QStringLiteral("/p/x/../y"), QStringLiteral("/p/x")));
  // A shared text prefix is not enough: the parent of "/p/xy" is "/p".
  EXPECT_FALSE(isDirectChildPath(QStringLiteral("/p/xy"), QStringLiteral("/p/x")));
}

}  // namespace
}  // namespace dorvane
