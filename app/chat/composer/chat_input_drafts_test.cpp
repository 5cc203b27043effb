// Input drafts: kept per user in the preferences file, 400 ms after the last change, restored for the user
// logged in; and the order in which the exit sequence's flush writes the chat's stored state.
#include "chat/composer/chat_input_drafts.h"

#include <QFile>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "backend/preferences.h"
#include "chat/core/chat_services.h"
#include "testing/fake_engine_client.h"
#include "testing/log_capture.h"
#include "testing/qt_printers.h"
#include "testing/task_runner.h"
#include "testing/temp_preferences.h"
#include "testing/virtual_clock.h"

namespace dorvane {
namespace {

using std::chrono::milliseconds;
using testing::runTask;

const QString kDraftsKey = QStringLiteral("chat_input_drafts_v1");
const QString kDraft = QStringLiteral("__draft__");

class ChatInputDraftsTest : public ::testing::Test {
 protected:
  // Creates a real, empty file, since drafts drop attachments that do not exist. Closing is left
  // to QFile's destructor.
  void SetUp() override {
    QFile file(files.filePath(QStringLiteral("vertrag.pdf")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    attachment = file.fileName();
  }
  // Only changes the stored user info. A notifier that is already loaded stays bound to its user
  // until it is detached and loaded again.
  void logIn(const char* userInfo) { prefs.setText(QStringLiteral("user_info"), QString::fromUtf8(userInfo)); }
  // A new notifier over the same preferences, much as after a restart of the app.
  std::unique_ptr<ChatInputDraftsNotifier> loaded() {
    auto drafts = std::make_unique<ChatInputDraftsNotifier>(prefs.preferences(), clock);
    runTask(drafts->loadForCurrentUser());
    return drafts;
  }
  // Advancing the clock fires the save timer; processing events then lets the write it started
  // finish.
  void settle() {
    clock.advance(milliseconds(400));
    testing::processEvents();
  }

  testing::VirtualClock clock;
  testing::TempPreferences prefs;
  QTemporaryDir files;
  QString attachment;
  // Declared last because it is built from files and clock, and so is destroyed before them.
  testing::LogCapture log{files.path(), clock};
};

TEST_F(ChatInputDraftsTest, TheNewChatsInputIsStoredUnderTheUser) {
  logIn(R"({"data":{"uid":42}})");
  // Another user's entry is in place from the start, to show that each write leaves it alone.
  prefs.setText(kDraftsKey, QStringLiteral(R"({"7":{"__draft__":{"text":"von sieben","attachments":[]}}})"));
  auto drafts = loaded();
  // The numeric uid 42 becomes the text "42", which is also the key in the stored object.
  EXPECT_EQ(drafts->userId(), QStringLiteral("42"));
  // Not the draft key, so it is ignored and does not turn up in the stored text below.
  drafts->upsert(QStringLiteral("s-123"), {QStringLiteral("in einem Gespräch"), {}});
  drafts->upsert(kDraft, {QStringLiteral(" Frist "), {attachment, QStringLiteral("/gone/file.txt")}});
  // One millisecond short of the delay: the stored value must still be the old one.
  clock.advance(milliseconds(399));
  testing::processEvents();
  EXPECT_EQ(prefs.storedText(kDraftsKey), QStringLiteral(R"({"7":{"__draft__":{"text":"von sieben","attachments":[]}}})"));
  clock.advance(milliseconds(1));
  testing::processEvents();
  // The missing file is left out, while the text keeps its blanks: only the test for emptiness
  // trims it, not the storing.
  EXPECT_EQ(prefs.storedText(kDraftsKey), QStringLiteral(R"({"7":{"__draft__":{"text":"von sieben","attachments":[]}},)") +
                                        QStringLiteral(R"("42":{"__draft__":{"text":" Frist ","attachments":[")") + attachment +
                                        QStringLiteral(R"("]}}})"));
  // Emptied: only this user's entry goes.
  drafts->upsert(kDraft, {QStringLiteral("   "), {}});
  settle();
  EXPECT_EQ(prefs.storedText(kDraftsKey), QStringLiteral(R"({"7":{"__draft__":{"text":"von sieben","attachments":[]}}})"));
}

TEST_F(ChatInputDraftsTest, NoDraftLeftRemovesTheKey) {
  logIn(R"({"data":{"userId":"u1"}})");
  auto drafts = loaded();
  drafts->upsert(kDraft, {QStringLiteral("x"), {}});
  settle();
  EXPECT_TRUE(prefs.isStored(kDraftsKey));
  // u1 is the only user stored, so removing the draft empties the whole object and the key goes
  // with it.
  drafts->remove(kDraft);
  settle();
  EXPECT_FALSE(prefs.isStored(kDraftsKey));
}

TEST_F(ChatInputDraftsTest, RestoresTheUsersDraft) {
  logIn(R"({"data":{"id":"u1"}})");
  // The entry under "__draft__" has blank text and a missing file, so it is not usable and "older"
  // is taken. Its null and blank attachments are skipped, and u2's draft is not considered.
  prefs.setText(kDraftsKey, QStringLiteral(R"({"u1":{"__draft__":{"text":"  ","attachments":["/gone/a.txt"]},)"
                                     R"("older":{"text":"Entwurf","attachments":[null," ",")") +
                          attachment + QStringLiteral(R"("]}},"u2":{"__draft__":{"text":"fremd"}}})"));
  auto drafts = loaded();
  // The blanks around the key are trimmed before the lookup.
  const std::optional<ChatInputDraft> draft = drafts->getDraft(QStringLiteral(" __draft__ "));
  ASSERT_TRUE(draft.has_value());
  EXPECT_EQ(*draft, (ChatInputDraft{QStringLiteral("Entwurf"), {attachment}}));
  EXPECT_EQ(drafts->getDraft(QStringLiteral(" ")), std::nullopt);
  // A file deleted later is left out when the draft is read.
  QFile::remove(attachment);
  // The text alone is still a draft, so it comes back without the attachment.
  EXPECT_EQ(drafts->getDraft(kDraft), (ChatInputDraft{QStringLiteral("Entwurf"), {}}));
}

TEST_F(ChatInputDraftsTest, WithoutAUserNothingIsStoredOrRestored) {
  // An entry under the empty id: if a missing user were treated as the user "", this draft would
  // be restored or overwritten.
  prefs.setText(kDraftsKey, QStringLiteral(R"({"":{"__draft__":{"text":"x"}}})"));
  // No user info, a blank uid, data that is no object, and text that does not parse: all four must
  // give no user.
  for (const char* info : {"", R"({"data":{"uid":"  "}})", R"({"data":[]})", "{"}) {
    SCOPED_TRACE(info);
    logIn(info);
    auto drafts = loaded();
    EXPECT_EQ(drafts->userId(), std::nullopt);
    EXPECT_TRUE(drafts->drafts().isEmpty());
    drafts->upsert(kDraft, {QStringLiteral("getippt"), {}});
    EXPECT_TRUE(drafts->drafts().isEmpty());
    // The flush runs without a user as well and returns before it writes.
    runTask(drafts->flushPendingSave());
    EXPECT_EQ(prefs.storedText(kDraftsKey), QStringLiteral(R"({"":{"__draft__":{"text":"x"}}})"));
  }
}

// A stored value that does not decode is logged and written anew instead of blocking every later save.
TEST_F(ChatInputDraftsTest, AnUndecodableStoredValueIsOverwritten) {
  logIn(R"({"data":{"uid":42}})");
  prefs.setText(kDraftsKey, QStringLiteral("{not json"));
  auto drafts = loaded();
  // The failed read is logged, but the user is bound and the load counts as finished, so the
  // upsert below is accepted.
  EXPECT_TRUE(log.contains(QStringLiteral("[ChatInputDraft] 读取失败: ")));
  drafts->upsert(kDraft, {QStringLiteral("neu"), {}});
  settle();
  EXPECT_EQ(prefs.storedText(kDraftsKey), QStringLiteral(R"({"42":{"__draft__":{"text":"neu","attachments":[]}}})"));
  // The second warning comes from save(), which parses the stored value again before writing over
  // it.
  EXPECT_TRUE(log.contains(QStringLiteral("[ChatInputDraft] 已存草稿无法解析，将被覆盖: ")));
}

TEST_F(ChatInputDraftsTest, LogoutSavesThenForgetsTheUser) {
  logIn(R"({"data":{"uid":"a"}})");
  auto drafts = loaded();
  drafts->upsert(kDraft, {QStringLiteral("von a"), {}});
  // The clock is not advanced: the draft is saved by the call itself, not by the timer.
  runTask(drafts->flushAndDetach());
  EXPECT_EQ(prefs.storedText(kDraftsKey), QStringLiteral(R"({"a":{"__draft__":{"text":"von a","attachments":[]}}})"));
  EXPECT_TRUE(drafts->drafts().isEmpty());
  EXPECT_EQ(drafts->userId(), std::nullopt);
  // No user is bound any more, so the input is dropped instead of being kept for the next login.
  drafts->upsert(kDraft, {QStringLiteral("niemand"), {}});
  EXPECT_TRUE(drafts->drafts().isEmpty());

  logIn(R"({"data":{"uid":"b"}})");
  // Detaching ended the earlier load, so this call starts a new one and binds b.
  runTask(drafts->loadForCurrentUser());
  EXPECT_EQ(drafts->userId(), QStringLiteral("b"));
  EXPECT_EQ(drafts->getDraft(kDraft), std::nullopt);
  logIn(R"({"data":{"uid":"a"}})");
  // Still bound to b although the info already names a. The save erases only b's entry, which does
  // not exist, so a's draft is there for the next load.
  runTask(drafts->flushAndDetach());
  runTask(drafts->loadForCurrentUser());
  EXPECT_EQ(drafts->getDraft(kDraft), (ChatInputDraft{QStringLiteral("von a"), {}}));
}

TEST(ChatInputDraftTest, ExistingAttachments) {
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("f"));
  QFile(file).open(QIODevice::WriteOnly);
  const QString link = dir.filePath(QStringLiteral("link"));
  const QString broken = dir.filePath(QStringLiteral("broken"));
  // The first link leads to an existing file and counts as existing; the second leads nowhere and
  // is dropped.
  QFile::link(file, link);
  QFile::link(dir.filePath(QStringLiteral("missing")), broken);
  const ChatInputDraft kept{QStringLiteral("t"), {file, link}};
  EXPECT_EQ(kept.withExistingAttachments(), kept);
  // The padded path is kept in trimmed form, while the broken link and the blank path fall away.
  EXPECT_EQ((ChatInputDraft{QStringLiteral("t"), {QStringLiteral(" ") + file + QStringLiteral(" "), broken, QStringLiteral(" ")}}
                 .withExistingAttachments()),
            (ChatInputDraft{QStringLiteral("t"), {file}}));
  EXPECT_TRUE((ChatInputDraft{QStringLiteral("  "), {}}.isEmpty()));
}

// ---- the exit sequence's flush ---------------------------------------------------------------------------------

// A store that writes to memory and records the order of its writes.
class RecordingStore final : public PreferencesStore {
 public:
  QCoro::Task<void> setValue(QString key, QVariant value) override {
    writes << key;
    values.insert(key, value);
    co_return;
  }
  QCoro::Task<void> remove(QString key) override {
    // The "-" marks a removal, so that a removed key cannot pass for a written one.
    writes << QStringLiteral("-") + key;
    values.remove(key);
    co_return;
  }
  QCoro::Task<void> clear() override {
    values.clear();
    co_return;
  }
  QCoro::Task<QVariantMap> getAll() override { co_return values; }

  QStringList writes;
  QVariantMap values;
};

TEST(ChatServicesTest, TheFlushWritesSummariesThenDrafts) {
  testing::VirtualClock clock;
  RecordingStore store;
  // Put straight into the values, so it does not appear among the recorded writes.
  store.values.insert(QStringLiteral("user_info"), QStringLiteral(R"({"data":{"uid":1}})"));
  Preferences preferences(store);
  runTask(preferences.load());
  testing::FakeEngineClient engine;
  ChatServices chat({.client = engine, .clientInitialized = [] { return false; }, .clock = clock, .preferences = preferences});
  // The user has to be bound first, or the upsert below would be ignored and the flush would have
  // no draft to write.
  runTask(chat.drafts().loadForCurrentUser());
  chat.drafts().upsert(kDraft, {QStringLiteral("d"), {}});
  ChatSessionSummary summary;
  summary.sessionId = QStringLiteral("s-1");
  summary.unreadCount = 1;
  chat.summaries().upsert(summary);
  runTask(chat.flushPendingSaves());
  // Both the order and the number count: the summaries once, then the drafts once.
  EXPECT_EQ(store.writes, (QStringList{QStringLiteral("chat_session_summaries_v1"), kDraftsKey}));
  // Well past the 400 ms draft delay: a save timer still running after the flush would add a third
  // write.
  clock.advance(milliseconds(1000));
  testing::processEvents();
  EXPECT_EQ(store.writes.size(), 2) << "nothing was left pending";
}

}  // namespace
}  // namespace dorvane
