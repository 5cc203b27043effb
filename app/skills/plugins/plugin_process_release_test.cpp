/*
 * Checks the folder match against a table of arguments for one folder path; no process is looked
 * up or signalled.
 */
#include "skills/plugins/plugin_process_release.h"

#include <gtest/gtest.h>

namespace dorvane {
namespace {

TEST(PluginProcessReleaseTest, AnArgumentNamesTheFolderOnlyAtAPathBoundary) {
  const QByteArray folder = "/home/u/.vellomir/plugins/kit";
  struct Case {
    const char* argument;
    bool names;
  } cases[] = {
      {"/home/u/.vellomir/plugins/kit", true},
      {"/home/u/.vellomir/plugins/kit/1.0.0/bin/server", true},
      {"--root=/home/u/.vellomir/plugins/kit/1.0.0", true},
      {"/home/u/.vellomir/plugins/kitchen/bin", false},
      {"/home/u/.vellomir/plugins/kit2", false},
      {"/home/u/.vellomir/plugins/kit-old /home/u/.vellomir/plugins/kit", true},
      {"/home/u/.vellomir/plugins", false},
      {"", false},
  };
  // All rows run in one test, so the argument is printed to tell which row failed.
  for (const Case& c : cases) EXPECT_EQ(argumentNamesFolder(c.argument, folder), c.names) << c.argument;
  // An empty text is found at every position, the argument's end included, so only the early
  // return makes this false.
  EXPECT_FALSE(argumentNamesFolder("anything", ""));
}

}  // namespace
}  // namespace dorvane
