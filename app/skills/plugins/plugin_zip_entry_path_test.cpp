/*
 * Runs a table of stored zip entry names through the normalizer and compares the resulting path,
 * or checks that the entry is skipped.
 */
#include "skills/plugins/plugin_zip_entry_path.h"

#include <gtest/gtest.h>

namespace dorvane {
namespace {

struct EntryCase {
  const char* name;
  const char* path;  // nullptr: skipped
};

class PluginZipEntryPathTest : public ::testing::TestWithParam<EntryCase> {};

TEST_P(PluginZipEntryPathTest, MapsTheStoredNameToAPathInsideTheVersionFolder) {
  const EntryCase& c = GetParam();
  const std::optional<QString> path = normalizePluginZipEntryPath(QString::fromUtf8(c.name));
  if (c.path == nullptr) {
    EXPECT_FALSE(path) << c.name << " -> " << path.value_or(QString()).toStdString();
  } else {
    // The marker turns a name that was wrongly refused into a readable mismatch.
    EXPECT_EQ(path.value_or(QStringLiteral("<skipped>")).toStdString(), c.path) << c.name;
  }
}

// "a/../../x" first loses "a/..", which leaves "../x" and is refused. "/../x" loses its leading
// slash and ends the same way, while "a/.." cancels to nothing and is refused as empty. A folder
// entry such as "bin/" keeps its name without the slash.
INSTANTIATE_TEST_SUITE_P(
    Table, PluginZipEntryPathTest,
    ::testing::Values(EntryCase{"plugin.json", "plugin.json"},
                      EntryCase{".zandrel-plugin/plugin.json", ".zandrel-plugin/plugin.json"},
                      EntryCase{"bin/", "bin"}, EntryCase{"/etc/x", "etc/x"}, EntryCase{"///etc/x", "etc/x"},
                      EntryCase{"a\\b.txt", "a/b.txt"}, EntryCase{"  a/./b//c  ", "a/b/c"},
                      EntryCase{"a/b/../c", "a/c"}, EntryCase{"../x", nullptr}, EntryCase{"a/../../x", nullptr},
                      EntryCase{"..", nullptr}, EntryCase{"..\\x", nullptr}, EntryCase{"/../x", nullptr},
                      EntryCase{"./", nullptr}, EntryCase{"a/..", nullptr}, EntryCase{"", nullptr},
                      EntryCase{"   ", nullptr}, EntryCase{"/", nullptr}, EntryCase{"..a/b", "..a/b"},
                      EntryCase{"技能/说明.md", "技能/说明.md"}));

}  // namespace
}  // namespace dorvane
