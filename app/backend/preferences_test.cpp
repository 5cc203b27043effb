/*
 * Checks the order in which preference operations reach a store, and what ends up in the file, the
 * credential store and the log. The first two tests run Preferences through SafePreferencesStore
 * onto a store whose operations the test finishes by hand, so the queue can be inspected between
 * steps. The others build a PreferencesStack over a real file in a temporary folder with a
 * MemoryCredentialStore, some planting file content before ensureHealthy() runs. The log capture
 * lets them check that credentials do not leak into messages.
 */
#include "backend/preferences.h"

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "backend/file_preferences_store.h"
#include "backend/format_error.h"
#include "backend/json_text.h"
#include "backend/preferences_stack.h"
#include "backend/safe_preferences_store.h"
#include "testing/log_capture.h"
#include "testing/qt_printers.h"
#include "testing/task_runner.h"
#include "testing/virtual_clock.h"

namespace dorvane {
namespace {

using testing::runTask;
using testing::RunningTask;

// A platform store whose operations finish only when the test says so, recording when each starts.
class SlowStore : public PreferencesStore {
 public:
  struct Operation {
    QString name;
    // Resolved by the test through finish(); run() stays suspended on it until then.
    Completion<void> finish;
    bool fail = false;
  };

  QCoro::Task<void> setValue(QString key, QVariant value) override { return run(QStringLiteral("set ") + key + u'=' + value.toString()); }
  QCoro::Task<void> remove(QString key) override { return run(QStringLiteral("remove ") + key); }
  QCoro::Task<void> clear() override { return run(QStringLiteral("clear")); }
  QCoro::Task<QVariantMap> getAll() override {
    co_await run(QStringLiteral("getAll"));
    co_return QVariantMap{{QStringLiteral("k"), QStringLiteral("stored")}};
  }

  // Started operations, in start order.
  std::vector<std::shared_ptr<Operation>> started;
  // `index` counts in start order, and at() throws if that operation has not started yet. `fail`
  // must be set before resolve(), because resolving can resume run() at once and run() reads the
  // flag right after its wait.
  void finish(size_t index, bool fail = false) {
    started.at(index)->fail = fail;
    started.at(index)->finish.resolve();
  }
  QStringList names() const {
    QStringList list;
    for (const auto& operation : started) list << operation->name;
    return list;
  }

 private:
  // Records the operation before the first suspension, so `started` shows what has reached the
  // store even while nothing has finished. The operation is shared between the list and this
  // coroutine, so it stays in place when the vector grows.
  QCoro::Task<void> run(QString name) {
    auto operation = std::make_shared<Operation>();
    operation->name = name;
    started.push_back(operation);
    co_await operation->finish;
    if (operation->fail) throw std::runtime_error("store failed: " + name.toStdString());
  }
};

class PreferencesTest : public ::testing::Test {
 protected:
  testing::VirtualClock clock_;
  QTemporaryDir dir_;
  // Takes its folder from dir_ and its time from clock_, so both must be declared before it.
  testing::LogCapture log_{dir_.filePath(QStringLiteral("logs")), clock_};
  QString file_ = dir_.filePath(QStringLiteral("config/dorvane/preferences.json"));

  // Gives JSON null when the file cannot be opened, which compares unequal to Json::object(); a
  // test expecting an empty object therefore also proves that the file exists.
  Json fileContent() const {
    QFile file(file_);
    if (!file.open(QIODevice::ReadOnly)) return nullptr;
    return parseJsonText(file.readAll());
  }
  // Creates the parent folder first, because QFile does not create folders. The content is flushed
  // when `file` is closed at the end of the scope.
  void plant(const QByteArray& content) const {
    QDir().mkpath(QFileInfo(file_).absolutePath());
    QFile file(file_);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
  }
};

TEST_F(PreferencesTest, OperationsReachTheStoreOneAtATimeInCallOrderAlsoAroundAFailure) {
  SlowStore slow;
  SafePreferencesStore safe(slow);
  Preferences preferences(safe);

  RunningTask<void> first(preferences.setString(QStringLiteral("k"), QStringLiteral("1")));
  RunningTask<void> second(preferences.setString(QStringLiteral("k"), QStringLiteral("2")));
  RunningTask<void> third(preferences.remove(QStringLiteral("other")));
  // The copy changes at once; the store sees only the first operation so far.
  EXPECT_EQ(preferences.getString(QStringLiteral("k")), QStringLiteral("2"));
  // Three calls were made but one operation started: the queue holds the other two back until the
  // first ends.
  ASSERT_EQ(slow.started.size(), 1u);

  // The failure belongs to the first caller alone. The queue moves on, so the second write starts,
  // but it stays unfinished until its own finish().
  slow.finish(0, /*fail=*/true);
  ASSERT_TRUE(first.finished());
  EXPECT_TRUE(first.outcome().failed());
  EXPECT_NE(first.outcome().errorText().find("store failed: set k=1"), std::string::npos);
  ASSERT_EQ(slow.started.size(), 2u);
  EXPECT_FALSE(second.finished());

  slow.finish(1);
  EXPECT_TRUE(second.finished());
  EXPECT_FALSE(second.outcome().failed());
  slow.finish(2);
  EXPECT_TRUE(third.finished());
  EXPECT_EQ(slow.names(), (QStringList{QStringLiteral("set k=1"), QStringLiteral("set k=2"), QStringLiteral("remove other")}));
}

TEST_F(PreferencesTest, DrainWaitsForEveryOperationQueuedBeforeIt) {
  SlowStore slow;
  SafePreferencesStore safe(slow);
  Preferences preferences(safe);
  std::vector<std::unique_ptr<RunningTask<void>>> writes;
  for (int i = 0; i < 10; ++i) {
    writes.push_back(std::make_unique<RunningTask<void>>(preferences.setInt(QStringLiteral("n"), i)));
  }
  // Queued between writes 0 to 9 and the write of 99, so it must wait for the ten before it and
  // not for the one after it.
  RunningTask<void> drained(safe.drain());
  RunningTask<void> later(preferences.setInt(QStringLiteral("n"), 99));
  // Finishes writes 0 to 8; with write 9 still open the drain must not complete.
  for (size_t i = 0; i < 9; ++i) {
    slow.finish(i);
    EXPECT_FALSE(drained.finished()) << i;
  }
  slow.finish(9);
  EXPECT_TRUE(drained.finished());
  EXPECT_FALSE(later.finished());  // queued after the drain
  slow.finish(10);
  EXPECT_TRUE(later.finished());
}

TEST_F(PreferencesTest, ValuesRoundTripThroughTheFileWithTheCredentialsBesideIt) {
  PreferencesStack stack(file_, std::make_unique<MemoryCredentialStore>());
  ASSERT_FALSE(runTask(stack.ensureHealthy()).failed());
  Preferences& preferences = stack.preferences();
  runTask(preferences.setString(QStringLiteral("token"), QStringLiteral("LOGIN-TOKEN")));
  runTask(preferences.setString(QStringLiteral("sorvell_auth_token"), QStringLiteral("MODEL-TOKEN")));
  runTask(preferences.setString(QStringLiteral("token_type"), QStringLiteral("Bearer")));
  runTask(preferences.setBool(QStringLiteral("is_logged_in"), true));
  runTask(preferences.setInt(QStringLiteral("user_points"), 42));
  runTask(preferences.setDouble(QStringLiteral("ratio"), 1.5));
  runTask(preferences.setStringList(QStringLiteral("recent"), {QStringLiteral("甲"), QStringLiteral("乙")}));

  const Json stored = fileContent();
  // Both credential keys are kept out of the file, while token_type is an ordinary value and stays
  // in it.
  EXPECT_FALSE(stored.contains("token"));
  EXPECT_FALSE(stored.contains("sorvell_auth_token"));
  EXPECT_EQ(stored["token_type"], "Bearer");
  struct stat status {};
  ASSERT_EQ(::stat(QFile::encodeName(file_).constData(), &status), 0);
  // The mask drops the file type bits and leaves the permissions: read and write for the owner,
  // nothing for group and others.
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  QFile raw(file_);
  ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
  // Searches the raw bytes, so a credential stored under another key would be found too. The match
  // is case-sensitive: both secret values contain \"TOKEN\", whereas the key token_type does not.
  EXPECT_FALSE(raw.readAll().contains("TOKEN"));

  // A second Preferences over the same store starts without the first one's in-memory copy, so the
  // values checked below must come from the store.
  Preferences reread(stack.safeStore());
  runTask(reread.load());
  EXPECT_EQ(reread.getString(QStringLiteral("token")), QStringLiteral("LOGIN-TOKEN"));
  EXPECT_EQ(reread.getString(QStringLiteral("sorvell_auth_token")), QStringLiteral("MODEL-TOKEN"));
  EXPECT_EQ(reread.getBool(QStringLiteral("is_logged_in")), true);
  EXPECT_EQ(reread.getInt(QStringLiteral("user_points")), 42);
  EXPECT_EQ(reread.getDouble(QStringLiteral("ratio")), 1.5);
  EXPECT_EQ(reread.getStringList(QStringLiteral("recent")), (QStringList{QStringLiteral("甲"), QStringLiteral("乙")}));
  EXPECT_EQ(reread.getString(QStringLiteral("user_points")), std::nullopt);  // another kind of value

  runTask(reread.remove(QStringLiteral("token")));
  // Removing a credential key through Preferences must reach the credential store, not just the
  // file.
  EXPECT_EQ(runTask(stack.credentials().read(QStringLiteral("token"))).value(), std::nullopt);
  runTask(reread.clear());
  // clear() leaves an empty object in the file and also empties the credential store, as the next
  // check shows.
  EXPECT_EQ(fileContent(), Json::object());
  EXPECT_EQ(runTask(stack.credentials().read(QStringLiteral("sorvell_auth_token"))).value(), std::nullopt);
}

TEST_F(PreferencesTest, ACredentialPlantedInTheFileMovesToTheCredentialStore) {
  plant(R"({"sorvell_auth_token":"PLANTED","token":"PLANTED-LOGIN","user_member":true})");
  PreferencesStack stack(file_, std::make_unique<MemoryCredentialStore>());
  ASSERT_FALSE(runTask(stack.ensureHealthy()).failed());
  EXPECT_EQ(stack.preferences().getString(QStringLiteral("sorvell_auth_token")), QStringLiteral("PLANTED"));
  EXPECT_EQ(stack.preferences().getString(QStringLiteral("token")), QStringLiteral("PLANTED-LOGIN"));
  // Loading rewrites the file without the two credentials and keeps the ordinary value.
  EXPECT_EQ(fileContent(), (Json{{"user_member", true}}));
  EXPECT_EQ(runTask(stack.credentials().read(QStringLiteral("sorvell_auth_token"))).value(), QStringLiteral("PLANTED"));
  EXPECT_TRUE(log_.contains(QStringLiteral("[Preferences] 偏好设置文件中发现凭证 sorvell_auth_token，已移入凭证存储")));
  // The message above names the key; the value must not appear in the log.
  EXPECT_FALSE(log_.contains(QStringLiteral("PLANTED")));
}

TEST_F(PreferencesTest, ACorruptFileIsPurgedWithBothCredentialsAndStartGoesOn) {
  auto credentials = std::make_unique<MemoryCredentialStore>();
  // Written before the stack takes ownership of the store, so the purge has old credentials to
  // remove.
  runTask(credentials->write(QStringLiteral("token"), QStringLiteral("old")));
  runTask(credentials->write(QStringLiteral("sorvell_auth_token"), QStringLiteral("old")));
  // Cut off in the middle of `true`, so parsing fails although the token comes earlier in the
  // text.
  plant("{\"token\": \"PLANTED-SECRET\", \"user_info\": tru");
  PreferencesStack stack(file_, std::move(credentials));
  const auto outcome = runTask(stack.ensureHealthy());
  ASSERT_TRUE(outcome.finished);
  EXPECT_FALSE(outcome.failed()) << outcome.errorText();
  EXPECT_TRUE(stack.preferences().isLoaded());
  EXPECT_TRUE(stack.preferences().keys().isEmpty());
  EXPECT_EQ(runTask(stack.credentials().read(QStringLiteral("token"))).value(), std::nullopt);
  EXPECT_EQ(runTask(stack.credentials().read(QStringLiteral("sorvell_auth_token"))).value(), std::nullopt);
  EXPECT_EQ(fileContent(), Json::object());  // rebuilt empty
  EXPECT_TRUE(log_.contains(QStringLiteral("[ERROR] 读取偏好设置失败，数据已损坏")));
  EXPECT_TRUE(log_.contains(QStringLiteral("[FormatException] offset=")));
  EXPECT_TRUE(log_.contains(QStringLiteral("[WARNING] 已删除损坏的偏好设置文件: ") + file_));
  EXPECT_TRUE(log_.contains(QStringLiteral("[WARNING] 偏好设置数据已损坏，已清除并重建")));
  // The parse error is logged with its offset, but the planted text must not come along with it.
  EXPECT_FALSE(log_.contains(QStringLiteral("PLANTED-SECRET")));

  // The application goes on using the store.
  runTask(stack.preferences().setBool(QStringLiteral("is_logged_in"), false));
  EXPECT_EQ(fileContent(), (Json{{"is_logged_in", false}}));
}

TEST_F(PreferencesTest, AFileThatIsNotAnObjectCountsAsCorrupt) {
  // Valid JSON, but an array has no keys to load, so it takes the same path as text that does not
  // parse.
  plant("[1,2,3]");
  PreferencesStack stack(file_, std::make_unique<MemoryCredentialStore>());
  EXPECT_FALSE(runTask(stack.ensureHealthy()).failed());
  EXPECT_EQ(fileContent(), Json::object());
}

TEST_F(PreferencesTest, AnUnreadableFileIsRaisedAndNotPurged) {
  // A folder where the file should be: it exists but cannot be read as a file (root reads any mode).
  ASSERT_TRUE(QDir().mkpath(file_));
  PreferencesStack stack(file_, std::make_unique<MemoryCredentialStore>());
  const auto outcome = runTask(stack.ensureHealthy());
  ASSERT_TRUE(outcome.failed());
  EXPECT_NE(outcome.errorText().find("cannot read the preferences file"), std::string::npos);
  // The folder is still there: this failure is not a FormatError, so ensureHealthy() lets it
  // through without reaching the purge.
  EXPECT_TRUE(QFileInfo(file_).isDir());
  EXPECT_FALSE(log_.contains(QStringLiteral("已删除损坏的偏好设置文件")));
}

}  // namespace
}  // namespace dorvane
