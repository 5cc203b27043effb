#include "testing/backend_harness.h"

#include <QFile>
#include <gtest/gtest.h>

namespace dorvane::testing {
namespace {

class BackendHarnessTest : public ::testing::Test {
 protected:
  void SetUp() override { previousTmp_ = qgetenv("TMPDIR"); }
  void TearDown() override {
    if (previousTmp_.isNull()) {
      qunsetenv("TMPDIR");
    } else {
      qputenv("TMPDIR", previousTmp_);
    }
  }

  QByteArray previousTmp_;
};

TEST_F(BackendHarnessTest, RefusesToRunWithoutItsFolder) {
  QTemporaryDir parent;
  ASSERT_TRUE(parent.isValid());
  // Where the folder cannot be made (as on a full disk): no harness with empty paths and a random device id.
  QFile notAFolder(parent.filePath(QStringLiteral("not-a-folder")));
  ASSERT_TRUE(notAFolder.open(QIODevice::WriteOnly));
  notAFolder.close();
  qputenv("TMPDIR", QFile::encodeName(notAFolder.fileName()));
  try {
    BackendHarness harness({.apiBaseUrl = QStringLiteral("http://localhost:9/lawyer")});
    ADD_FAILURE() << "the harness ran without a folder";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("no temporary folder"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace dorvane::testing
