// Credentials in a real Secret Service (run by scripts/with-keyring: a private bus and an unlocked keyring).
#include <QFile>
#include <QProcess>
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

// The service name sets these items apart from those stored under another name, which the first
// test checks with a second name.
const QString kService = QStringLiteral("dorvane-keyring-test");

class SecretServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so nothing is written without a
    // session bus.
    ASSERT_FALSE(qgetenv("DBUS_SESSION_BUS_ADDRESS").isEmpty()) << "run through scripts/with-keyring";
  }
  testing::VirtualClock clock_;
  QTemporaryDir dir_;
  // Declared last because its initializer uses dir_ and clock_; members are built in this order
  // and destroyed in reverse, so the log goes before its folder.
  testing::LogCapture log_{dir_.filePath(QStringLiteral("logs")), clock_};
};

TEST_F(SecretServiceTest, CredentialsLiveInTheKeyringAcrossStores) {
  {
    // This store ends with the block. What `again` reads below can therefore not come from the
    // memory of the store that wrote it.
    SecretServiceCredentialStore store(kService);
    ASSERT_FALSE(runTask(store.write(QStringLiteral("token"), QStringLiteral("登录-SECRET"))).failed());
    EXPECT_EQ(store.reachable(), true);
    EXPECT_EQ(runTask(store.read(QStringLiteral("token"))).value(), QStringLiteral("登录-SECRET"));
    // A key that was never written is a successful read without a value, not a failure.
    EXPECT_EQ(runTask(store.read(QStringLiteral("sorvell_auth_token"))).value(), std::nullopt);
  }
  SecretServiceCredentialStore again(kService);
  EXPECT_EQ(runTask(again.read(QStringLiteral("token"))).value(), QStringLiteral("登录-SECRET"));
  // Another application's items are not ours.
  SecretServiceCredentialStore other(QStringLiteral("someone-else"));
  EXPECT_EQ(runTask(other.read(QStringLiteral("token"))).value(), std::nullopt);
  ASSERT_FALSE(runTask(again.remove(QStringLiteral("token"))).failed());
  EXPECT_EQ(runTask(again.read(QStringLiteral("token"))).value(), std::nullopt);
  EXPECT_FALSE(runTask(again.remove(QStringLiteral("token"))).failed());  // nothing there: still fine
  // The search is for the ASCII part of the stored value, so a log line quoting the credential in
  // full would be found.
  EXPECT_FALSE(log_.contains(QStringLiteral("SECRET")));
}

TEST_F(SecretServiceTest, PreferencesKeepCredentialsInTheKeyringAndAPurgeRemovesThem) {
  const QString file = dir_.filePath(QStringLiteral("preferences.json"));
  {
    PreferencesStack stack(file, std::make_unique<SecretServiceCredentialStore>(kService));
    ASSERT_FALSE(runTask(stack.ensureHealthy()).failed());
    runTask(stack.preferences().setString(QStringLiteral("token"), QStringLiteral("LOGIN-SECRET")));
    runTask(stack.preferences().setString(QStringLiteral("sorvell_auth_token"), QStringLiteral("MODEL-SECRET")));
    runTask(stack.preferences().setString(QStringLiteral("token_type"), QStringLiteral("Bearer")));
    // Drained before the stack goes, since the file is read directly right after this block.
    runTask(stack.drain());
  }
  QFile raw(file);
  ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
  // Both credentials contain "SECRET", so one search over the raw bytes covers the two of them.
  EXPECT_FALSE(raw.readAll().contains("SECRET"));
  raw.close();

  // A second stack on the same file: the file was just shown to lack the credentials, so these
  // values have to come from the keyring.
  PreferencesStack reopened(file, std::make_unique<SecretServiceCredentialStore>(kService));
  ASSERT_FALSE(runTask(reopened.ensureHealthy()).failed());
  EXPECT_EQ(reopened.preferences().getString(QStringLiteral("token")), QStringLiteral("LOGIN-SECRET"));
  EXPECT_EQ(reopened.preferences().getString(QStringLiteral("sorvell_auth_token")), QStringLiteral("MODEL-SECRET"));

  // A damaged file takes both credentials with it.
  ASSERT_TRUE(raw.open(QIODevice::WriteOnly));
  raw.write("{not json");
  raw.close();
  PreferencesStack damaged(file, std::make_unique<SecretServiceCredentialStore>(kService));
  // Damage is repaired rather than reported: the call succeeds and the preferences start out
  // empty.
  ASSERT_FALSE(runTask(damaged.ensureHealthy()).failed());
  EXPECT_TRUE(damaged.preferences().keys().isEmpty());
  // A store of its own asks the keyring directly, so the check does not depend on what the damaged
  // stack holds in memory.
  SecretServiceCredentialStore check(kService);
  EXPECT_EQ(runTask(check.read(QStringLiteral("token"))).value(), std::nullopt);
  EXPECT_EQ(runTask(check.read(QStringLiteral("sorvell_auth_token"))).value(), std::nullopt);
}

// A locked keyring that nobody can unlock (the unlock prompt cannot be shown, as when the user dismisses it)
// refuses every call. The credentials stay in memory for the run and nothing fails. This test comes last: the
// keyring of this run stays locked after it.
TEST_F(SecretServiceTest, ALockedKeyringKeepsTheCredentialsInMemoryForTheRun) {
  // Arguments of a gdbus call to the service's Lock method; the last one is an array of object
  // paths in GVariant text form, here with the login collection alone.
  const QStringList lock{QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("--dest"),
                         QStringLiteral("org.freedesktop.secrets"), QStringLiteral("--object-path"),
                         QStringLiteral("/org/freedesktop/secrets"), QStringLiteral("--method"),
                         QStringLiteral("org.freedesktop.Secret.Service.Lock"),
                         QStringLiteral("['/org/freedesktop/secrets/collection/login']")};
  // Without this exit status the keyring might still be open, and the expectations below would
  // test the wrong state.
  ASSERT_EQ(QProcess::execute(QStringLiteral("gdbus"), lock), 0);

  SecretServiceCredentialStore store(kService);
  ASSERT_FALSE(runTask(store.write(QStringLiteral("token"), QStringLiteral("LOCKED-SECRET"))).failed());
  // Reachable and refused are separate answers: the service is there and replies, but turns the
  // call down. remembers() is false because the value will not survive the run.
  EXPECT_EQ(store.reachable(), true);
  EXPECT_TRUE(store.refused());
  EXPECT_FALSE(store.remembers());
  EXPECT_TRUE(log_.contains(QStringLiteral("[WARNING] [Credentials] Secret Service 拒绝了 store token")));
  // The keyring refused this value, so the read is served from the store's memory.
  EXPECT_EQ(runTask(store.read(QStringLiteral("token"))).value(), QStringLiteral("LOCKED-SECRET"));
  ASSERT_FALSE(runTask(store.write(QStringLiteral("sorvell_auth_token"), QStringLiteral("MODEL-SECRET"))).failed());
  EXPECT_EQ(runTask(store.read(QStringLiteral("sorvell_auth_token"))).value(), QStringLiteral("MODEL-SECRET"));
  // Removal has to clear the copy in memory as well, or the next read would still find the token.
  ASSERT_FALSE(runTask(store.remove(QStringLiteral("token"))).failed());
  EXPECT_EQ(runTask(store.read(QStringLiteral("token"))).value(), std::nullopt);
  EXPECT_FALSE(log_.contains(QStringLiteral("SECRET")));

  // A store that meets the locked keyring at its first read finds nothing, and nothing fails.
  SecretServiceCredentialStore reading(kService);
  const auto read = runTask(reading.read(QStringLiteral("token")));
  ASSERT_FALSE(read.failed());
  EXPECT_EQ(read.value(), std::nullopt);
}

}  // namespace
}  // namespace dorvane
