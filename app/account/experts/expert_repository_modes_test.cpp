// The experts' role files are the user's alone: the file 0600 and the folders from ~/.vellomir down 0700, also
// where an older version left them readable by everyone.
#include <QDir>

#include <gtest/gtest.h>

#include "account/experts/expert_repository.h"
#include "account/experts/expert_test_world.h"
#include "testing/file_modes.h"
#include "testing/task_runner.h"

namespace dorvane {
namespace {

using testing::ExpertWorld;
using testing::fileModeOf;

// Runs one download through the repository in a test home, first with no folders and then with two
// left at 0755, and reads the modes back from disk.
TEST(ExpertRepositoryModesTest, ARoleFileAndItsFoldersAreTheOwnersOnly) {
  for (const bool olderFolders : {false, true}) {
    SCOPED_TRACE(olderFolders ? "folders an older version made" : "nothing there yet");
    // Under umask 022 a plain create gives 0644 files and 0755 folders, so the 0600 and 0700
    // expected below cannot come from the process default.
    testing::ScopedUmask mask(022);
    ExpertWorld w;
    const QString base = QDir(w.home.path()).filePath(QStringLiteral(".vellomir"));
    if (olderFolders) {
      ASSERT_TRUE(QDir().mkpath(base + QStringLiteral("/experts")));
      ASSERT_TRUE(testing::setFileMode(base, 0755));
      ASSERT_TRUE(testing::setFileMode(base + QStringLiteral("/experts"), 0755));
    }
    w.seedFile("e1/role.md", "# 角色");
    const Expert expert{.id = QStringLiteral("e1"), .name = QStringLiteral("王律师"),
                        .roleFileUrl = w.fileUrl(QStringLiteral("e1/role.md")), .version = QStringLiteral("1")};

    const auto ensured = testing::runTask(w.repository.ensureRoleMarkdown(expert));
    ASSERT_FALSE(ensured.failed()) << ensured.errorText();
    EXPECT_EQ(fileModeOf(w.roleFile(QStringLiteral("e1"), QStringLiteral("role_v1.md"))), 0600u);
    // The e1 folder is new in both rounds; the two above it exist beforehand in the second round,
    // so there the check shows that modes already on disk are tightened from 0755 to 0700.
    for (const QString& folder : {base, base + QStringLiteral("/experts"), base + QStringLiteral("/experts/e1")}) {
      EXPECT_EQ(fileModeOf(folder), 0700u) << folder.toStdString();
    }
  }
}

}  // namespace
}  // namespace dorvane
