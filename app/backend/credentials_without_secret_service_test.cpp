// No Secret Service on the session bus: credentials stay in memory for the run, never in the preferences file.
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "backend/preferences_stack.h"
#include "backend/secret_service_credential_store.h"
#include "testing/log_capture.h"
#include "testing/qt_printers.h"
#include "testing/task_runner.h"
#include "testing/virtual_clock.h"

namespace dorvane {
namespace {

using testing::runTask;

TEST(CredentialsWithoutSecretServiceTest, StayInMemoryWithAWarningAndNeverInTheFile) {
  // This program talks to no session bus anywhere else, so pointing it at none is safe.
  qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/dorvane-test-bus");
  testing::VirtualClock clock;
  QTemporaryDir dir;
  testing::LogCapture log(dir.filePath(QStringLiteral("logs")), clock);
  const QString file = dir.filePath(QStringLiteral("preferences.json"));
  {
    QFile planted(file);
    ASSERT_TRUE(planted.open(QIODevice::WriteOnly));
    planted.write(R"({"token":"PLANTED-SECRET","token_type":"Bearer"})");
  }
  auto store = std::make_unique<SecretServiceCredentialStore>(QStringLiteral("dorvane-test"));
  SecretServiceCredentialStore* credentials = store.get();
  PreferencesStack stack(file, std::move(store));
  ASSERT_FALSE(runTask(stack.ensureHealthy()).failed());
  EXPECT_EQ(credentials->reachable(), false);
  EXPECT_FALSE(credentials->remembers());
  EXPECT_TRUE(log.contains(QStringLiteral("[WARNING] [Credentials] Secret Service 不可用，登录凭证仅保存在内存中")));

  // The planted credential moved out of the file into memory.
  EXPECT_EQ(stack.preferences().getString(QStringLiteral("token")), QStringLiteral("PLANTED-SECRET"));
  runTask(stack.preferences().setString(QStringLiteral("sorvell_auth_token"), QStringLiteral("MODEL-SECRET")));
  EXPECT_EQ(runTask(credentials->read(QStringLiteral("sorvell_auth_token"))).value(), QStringLiteral("MODEL-SECRET"));
  runTask(stack.drain());
  QFile raw(file);
  ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
  const QByteArray content = raw.readAll();
  EXPECT_FALSE(content.contains("SECRET"));
  EXPECT_TRUE(content.contains("token_type"));
  EXPECT_FALSE(log.contains(QStringLiteral("SECRET")));
}

}  // namespace
}  // namespace dorvane
