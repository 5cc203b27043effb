// The experts' role files: fetched once, read from disk afterwards, "" for every failure, and never outside
// the role folder whatever the expert's id.
#include "account/experts/expert_repository.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "testing/fake_event_tracker.h"
#include "testing/task_runner.h"

namespace dorvane {
namespace {

struct RoleFiles {
  QTemporaryDir dir;
  int downloads = 0;
  bool failing = false;
  testing::FakeEventTracker tracker;
  ExpertRepository repository{{.roleFolder = dir.filePath(QStringLiteral("roles")),
                               .download = [this](QString url) { return download(url); },
                               .tracker = &tracker}};

  QCoro::Task<QByteArray> download(QString url) {
    ++downloads;
    if (failing) throw std::runtime_error("HTTP 503");
    co_return (QStringLiteral("# 角色\n") + url).toUtf8();
  }
  QString read(const Expert& expert) { return testing::runTask(repository.readRoleMarkdown(expert)).value(); }
};

TEST(ExpertRepositoryTest, FetchesOnceThenReadsFromDisk) {
  RoleFiles f;
  const Expert expert{"lawyer-1", "律师", "张三", "https://host/roles/1.md"};
  EXPECT_EQ(f.read(expert), QStringLiteral("# 角色\nhttps://host/roles/1.md"));
  EXPECT_EQ(f.read(expert), QStringLiteral("# 角色\nhttps://host/roles/1.md"));
  EXPECT_EQ(f.downloads, 1);
}

TEST(ExpertRepositoryTest, NoRoleFileAddressReadsEmptyWithoutDownload) {
  RoleFiles f;
  EXPECT_EQ(f.read(Expert{"e", "", "E", "  "}), QString());
  EXPECT_EQ(f.downloads, 0);
  EXPECT_FALSE(testing::runTask(f.repository.ensureRoleFile(Expert{"e", "", "E", ""})).value().has_value());
}

TEST(ExpertRepositoryTest, FailedDownloadReadsEmptyIsTrackedAndRetriedLater) {
  RoleFiles f;
  const Expert expert{"e", "", "E", "https://host/e.md"};
  f.failing = true;
  EXPECT_EQ(f.read(expert), QString());
  ASSERT_EQ(f.tracker.exceptions.size(), 1u);
  EXPECT_EQ(f.tracker.exceptions[0].type, QStringLiteral("专家角色文件下载失败"));
  EXPECT_TRUE(testing::runTask(f.repository.ensureRoleFile(expert)).failed());
  f.failing = false;
  EXPECT_FALSE(f.read(expert).isEmpty());
  EXPECT_EQ(f.downloads, 3);
}

TEST(ExpertRepositoryTest, AnIdNeverNamesAFileOutsideTheRoleFolder) {
  RoleFiles f;
  const QString folder = QDir(f.dir.filePath(QStringLiteral("roles"))).absolutePath();
  for (const QString& id : {QStringLiteral("../escape"), QStringLiteral(".."), QStringLiteral("a/b"), QStringLiteral("/etc/x")}) {
    const Expert expert{id, "", id, "https://host/x.md"};
    const QString path = f.repository.roleFilePath(expert);
    EXPECT_EQ(QFileInfo(path).absolutePath(), folder) << id.toStdString();
    EXPECT_FALSE(f.read(expert).isEmpty()) << id.toStdString();
  }
  EXPECT_FALSE(QFile::exists(f.dir.filePath(QStringLiteral("escape.md"))));
}

}  // namespace
}  // namespace dorvane
