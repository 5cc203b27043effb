/*
 * Runs the folder and permission helpers on real files in a temporary directory and reads the
 * resulting modes back with stat. Modes are set explicitly where a case depends on them, so the
 * results do not hinge on the caller's umask.
 */
#include "base/private_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <system_error>

#include "testing/temp_dir.h"

namespace borvik {
namespace {

namespace fs = std::filesystem;

// -1 equals no real mode, so a missing path fails the comparison.
int PermissionsOf(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? static_cast<int>(info.st_mode & 07777) : -1;
}

TEST(PrivateFilesTest, NewFoldersAreTheOwnersAndExistingOnesKeepTheirModes) {
  testing::TempDir dir;
  // With 022 a folder made with default modes would be 0755, so 0700 below shows that the mode was
  // asked for. The umask is process-wide and is put back afterwards.
  const mode_t saved = ::umask(022);
  fs::create_directory(dir / "shared");
  fs::permissions(dir / "shared", fs::perms(0755));
  std::error_code error;
  // The closing "" adds a trailing slash, covering the empty last part.
  CreatePrivateDirectories(dir / "shared" / "a" / "b" / "", error);
  EXPECT_FALSE(error) << error.message();
  CreatePrivateDirectories(dir / "shared" / "a", error);
  EXPECT_FALSE(error) << "an existing folder is no error";
  ::umask(saved);
  EXPECT_EQ(PermissionsOf(dir / "shared"), 0755);
  EXPECT_EQ(PermissionsOf(dir / "shared" / "a"), 0700);
  EXPECT_EQ(PermissionsOf(dir / "shared" / "a" / "b"), 0700);

  dir.WriteFile("file", "x");
  CreatePrivateDirectories(dir / "file", error);
  EXPECT_EQ(error, std::make_error_code(std::errc::not_a_directory));
  // Here mkdir itself fails with ENOTDIR, while the case above passes the loop on EEXIST and fails
  // the final folder check; both must give the same error.
  CreatePrivateDirectories(dir / "file" / "below", error);
  EXPECT_EQ(error, std::make_error_code(std::errc::not_a_directory));
  EXPECT_THROW(CreatePrivateDirectories(dir / "file" / "below"), fs::filesystem_error);
}

TEST(PrivateFilesTest, NarrowingTakesOnlyTheGroupsAndOthersPermissions) {
  testing::TempDir dir;
  const struct {
    int before;
    int after;
  } cases[] = {{0644, 0600}, {0666, 0600}, {0755, 0700}, {0600, 0600}, {0400, 0400}, {0604, 0600}};
  for (const auto& c : cases) {
    // The name carries the mode in decimal (0644 gives "f420"), which keeps each case's file
    // distinct.
    const fs::path file = dir.WriteFile("f" + std::to_string(c.before), "x");
    fs::permissions(file, fs::perms(c.before));
    EXPECT_TRUE(NarrowToOwner(file));
    EXPECT_EQ(PermissionsOf(file), c.after) << std::oct << c.before;
  }
  EXPECT_TRUE(NarrowToOwner(dir / "missing")) << "nothing there, nothing to do";
}

}  // namespace
}  // namespace borvik
