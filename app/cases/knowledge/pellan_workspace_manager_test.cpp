// The workspace manager over the real runtime and the scripted library: switches in order (deferred before the
// runtime is ready, to none too), clients kept per folder, the stop limit on a virtual clock, restarts on a new
// token and nothing left after the ending.
#include "cases/knowledge/pellan_workspace_manager.h"

#include <gtest/gtest.h>

#include "backend/sorvell_service.h"
#include "pellan_test_fixture.h"
#include "testing/temp_preferences.h"

namespace dorvane {
namespace {

using testing::PellanFixture;
using testing::RunningTask;
using testing::runTask;

// The scripted library keeps these paths as plain text and opens nothing on disk.
const QString kFolderA = QStringLiteral("/cases/a");
const QString kFolderB = QStringLiteral("/cases/b");

// The folder of each published state (none for a published none).
void recordPublished(PellanWorkspaceManager& manager,
                                                    std::shared_ptr<std::vector<std::optional<QString>>> log) {
  // The lambda holds its own share of the log. The switching test declares its log after the
  // fixture, so the log goes first, yet the fixture's destructor still runs stopAll, which may
  // publish; the shared pointer keeps the vector alive for that.
  QObject::connect(&manager, &PellanWorkspaceManager::statePublished,
                   [log](const std::optional<PellanKnowledgeUiState>& state) {
                     log->push_back(state ? std::optional<QString>(state->workspaceDir) : std::nullopt);
                   });

}

// With no runtime the manager can only remember a switch. The refresh then starts the runtime and
// applies the last one: in the first row B is followed by a padded A, so A becomes active.
TEST(PellanWorkspaceManagerTest, SwitchesBeforeTheRuntimeIsReadyAreDeferredAndAppliedAfterTheFirstStart) {
  struct Case {
    const char* name;
    std::vector<std::optional<QString>> switches;
    std::optional<QString> applied;
  };
  const std::vector<Case> cases = {
      {"the last folder", {kFolderB, QStringLiteral("  /cases/a ")}, kFolderA},
      {"none after a folder", {kFolderA, std::nullopt}, std::nullopt},
      {"blank is none", {kFolderA, QStringLiteral("   ")}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PellanFixture f;
    testing::TempPreferences prefs;
    for (const auto& folder : c.switches) runTask(f.manager.switchTo(folder));
    // A switch to none is deferred like any other: rows two and three end in none and must report
    // it here too, which is how the earlier folder A is overruled.
    EXPECT_TRUE(f.manager.hasDeferredSwitch());
    EXPECT_EQ(f.manager.activeFolder(), std::nullopt);
    prefs.setText(QString::fromLatin1(kSorvellAuthTokenKey), QStringLiteral(" tok-1 "));
    EXPECT_TRUE(runTask(refreshPellanRuntimeIfNeeded(prefs.preferences(), f.manager)).value());
    EXPECT_EQ(f.manager.token(), QStringLiteral("tok-1"));
    EXPECT_FALSE(f.manager.hasDeferredSwitch());
    EXPECT_EQ(f.manager.activeFolder(), c.applied);
    EXPECT_EQ(f.manager.hasClient(kFolderA), c.applied == kFolderA);
  }
}

TEST(PellanWorkspaceManagerTest, SwitchingFromAToBKeepsAsClientAndStopReleasesIt) {
  PellanFixture f;
  ASSERT_TRUE(f.initialize());
  auto published = std::make_shared<std::vector<std::optional<QString>>>();
  recordPublished(f.manager, published);
  runTask(f.manager.switchTo(kFolderA));
  runTask(f.manager.switchTo(kFolderB));
  EXPECT_TRUE(f.manager.hasClient(kFolderA));
  EXPECT_TRUE(f.manager.hasClient(kFolderB));
  EXPECT_EQ(f.manager.activeFolder(), kFolderB);
  // The start's status event comes first, then the snapshot taken after the switch.
  ASSERT_TRUE(testing::waitUntil([&] {
    // Waiting for the ready phase, not just for a known state, matters. The stub's start event
    // says scanning is true; ending the wait there would let the snapshot be published after the
    // log's size is taken below, and the check that nothing was published would fail.
    const auto known = f.manager.knownState(kFolderB);
    return known && known->phase == QStringLiteral("知识库已就绪");
  }));
  EXPECT_EQ(published->back(), kFolderB);

  const std::size_t before = published->size();
  runTask(f.manager.switchTo(kFolderB));  // already active: nothing, not even a snapshot
  // Runs pending events, so that a publication queued by the repeated switch would show in the
  // count.
  testing::processEvents();
  EXPECT_EQ(published->size(), before);

  runTask(f.manager.stop(kFolderA));
  EXPECT_FALSE(f.manager.hasClient(kFolderA));
  EXPECT_FALSE(f.manager.knownState(kFolderA).has_value());
  EXPECT_EQ(DORVANE_PELLAN_STUB_CALL(pellan_stub_stop_calls)(), 1);
  EXPECT_EQ(f.manager.activeFolder(), kFolderB);
  runTask(f.manager.stop(kFolderB));
  EXPECT_EQ(f.manager.activeFolder(), std::nullopt);
  EXPECT_EQ(published->back(), std::nullopt);
}

TEST(PellanWorkspaceManagerTest, SwitchToNoneLeavesTheClientsRunning) {
  PellanFixture f;
  ASSERT_TRUE(f.initialize());
  runTask(f.manager.switchTo(kFolderA));
  runTask(f.manager.switchTo(std::nullopt));
  EXPECT_EQ(f.manager.activeFolder(), std::nullopt);
  EXPECT_EQ(f.manager.state(), std::nullopt);
  EXPECT_TRUE(f.manager.hasClient(kFolderA));
  EXPECT_EQ(DORVANE_PELLAN_STUB_CALL(pellan_stub_stop_calls)(), 0);
  // The open client answers every later call, not only the first.
  for (int call = 0; call < 3; ++call) EXPECT_EQ(runTask(f.manager.status(kFolderA)).value().workspaceDir, kFolderA);
}

// The tasks are all started before one is waited for, in the order status, switch, stop. Status
// begins opening A, the switch joins that opening and the stop has to let it finish, so the
// library sees one start and one stop, and the status caller still gets its answer.
TEST(PellanWorkspaceManagerTest, ConcurrentCallersShareOneOpeningAndAStopWaitsForIt) {
  PellanFixture f;
  ASSERT_TRUE(f.initialize());
  RunningTask<PellanIndexStatus> status(f.manager.status(kFolderA));
  RunningTask<void> switched(f.manager.switchTo(kFolderA));
  RunningTask<void> stopped(f.manager.stop(kFolderA));
  ASSERT_TRUE(switched.wait().finished);
  ASSERT_TRUE(stopped.wait().finished);
  EXPECT_EQ(status.wait().value().workspaceDir, kFolderA);
  EXPECT_EQ(DORVANE_PELLAN_STUB_CALL(pellan_stub_start_calls)(), 1);
  EXPECT_EQ(DORVANE_PELLAN_STUB_CALL(pellan_stub_stop_calls)(), 1);
  EXPECT_FALSE(f.manager.hasClient(kFolderA));
}

TEST(PellanWorkspaceManagerTest, AStopThatHangsIsAbandonedAfterFiveSecondsAndTheClientReleased) {
  PellanFixture f;
  ASSERT_TRUE(f.initialize());
  runTask(f.manager.switchTo(kFolderA));
  PellanFixture::hold(true);
  RunningTask<void> stopped(f.manager.stop(kFolderA));
  // Waits until the stop is really blocked inside the library. The virtual clock moves only by
  // hand, so the limit cannot run out meanwhile.
  ASSERT_TRUE(testing::waitUntil([] { return PellanFixture::waitingCalls() == 1; }));
  // Checks both sides of the limit: one millisecond short of it the stop must still be waiting,
  // and the last millisecond ends it although the library call has not returned.
  f.clock.advance(PellanWorkspaceManager::kStopLimit - std::chrono::milliseconds(1));
  testing::processEvents();
  EXPECT_FALSE(stopped.finished());
  f.clock.advance(std::chrono::milliseconds(1));
  ASSERT_TRUE(stopped.wait().finished);
  EXPECT_FALSE(f.manager.hasClient(kFolderA));
  EXPECT_EQ(f.manager.activeFolder(), std::nullopt);
  PellanFixture::hold(false);
}

TEST(PellanWorkspaceManagerTest, StatusEventsUpdateTheirFolderOnlyWhenTheyNameIt) {
  PellanFixture f;
  ASSERT_TRUE(f.initialize());
  runTask(f.manager.switchTo(kFolderA));
  testing::waitUntil([&] { return f.manager.knownState(kFolderA).has_value(); });
  const auto fire = DORVANE_PELLAN_STUB_CALL(pellan_stub_emit);
  // Both events carry the same client id, so the folder decides. The first names another folder
  // and must leave A alone; the second names A with blanks around it and must count. The expected
  // text holds 3, so the first event's 4 would not satisfy it.
  fire("pellan.knowledge.status", R"({"clientId":"client-1","workspaceDir":"/cases/other","pendingCount":4})");
  fire("pellan.knowledge.status", R"({"clientId":"client-1","workspaceDir":" /cases/a ","pendingCount":3})");
  const PellanKnowledgeUiState expected{true, QStringLiteral("本地知识库更新中（待处理 3）"), kFolderA};
  EXPECT_TRUE(testing::waitUntil([&] { return f.manager.state() == expected; }));
  EXPECT_EQ(f.manager.knownState(kFolderA), expected);
}

TEST(PellanWorkspaceManagerTest, AFolderThatCannotBeOpenedLeavesNoActiveFolderAndIsTracked) {
  PellanFixture f;
  ASSERT_TRUE(f.initialize());
  // The failure is used up by the next library call that checks for one, here the client's
  // creation, so the later switch meets a working library without a reset.
  DORVANE_PELLAN_STUB_CALL(pellan_stub_fail_next)(-1, "folder gone");
  runTask(f.manager.switchTo(kFolderA));
  EXPECT_EQ(f.manager.activeFolder(), std::nullopt);
  EXPECT_FALSE(f.manager.hasClient(kFolderA));
  ASSERT_EQ(f.faults.size(), 1);
  EXPECT_EQ(f.faults[0],
            QStringLiteral("错误|Failed to create Pellan client: generic error: folder gone|Pellan工作空间切换失败"));
  runTask(f.manager.switchTo(kFolderA));  // a later switch tries again
  EXPECT_TRUE(f.manager.hasClient(kFolderA));
}

TEST(PellanWorkspaceManagerTest, AClientThatFailsToStartIsStoppedBeforeEveryRetry) {
  PellanFixture f;
  ASSERT_TRUE(f.initialize());
  const auto unstopped = DORVANE_PELLAN_STUB_CALL(pellan_stub_unstopped_clients);
  // Unlike the one-time failure, this one stays until it is cleared with status 0. Creation still
  // succeeds, so each attempt leaves a created client that counts as unstopped until it is
  // stopped.
  DORVANE_PELLAN_STUB_CALL(pellan_stub_fail_starts)(-1, "watch limit reached");
  // Each way of asking for the folder opens it again.
  runTask(f.manager.switchTo(kFolderA));
  EXPECT_TRUE(runTask(f.manager.status(kFolderA)).failed());
  EXPECT_TRUE(runTask(f.manager.search(QStringLiteral("q"), {}, kFolderA)).failed());
  EXPECT_EQ(unstopped(), 0);
  // Switch, status and search each create a client, fail to start it and stop it: three stops.
  EXPECT_EQ(DORVANE_PELLAN_STUB_CALL(pellan_stub_stop_calls)(), 3);
  EXPECT_FALSE(f.manager.hasClient(kFolderA));
  // One fault for three failures: the switch reports its own, while status and search hand theirs
  // to the caller.
  EXPECT_EQ(f.faults, QStringList{QStringLiteral("错误|Pellan call failed: generic error (code: -1): watch limit "
                                                 "reached|Pellan工作空间切换失败")});

  // A stop that hangs holds the opening no longer than the stop limit.
  PellanFixture::hold(true);
  RunningTask<PellanIndexStatus> asked(f.manager.status(kFolderA));
  ASSERT_TRUE(testing::waitUntil([] { return PellanFixture::waitingCalls() == 1; }));
  f.clock.advance(PellanWorkspaceManager::kStopLimit);
  EXPECT_TRUE(asked.wait().failed());
  PellanFixture::hold(false);

  DORVANE_PELLAN_STUB_CALL(pellan_stub_fail_starts)(0, nullptr);
  runTask(f.manager.switchTo(kFolderA));
  EXPECT_TRUE(f.manager.hasClient(kFolderA));
  // Lifting the hold lets the abandoned stop finish in the background, at no fixed moment, so the
  // count is waited for. It settles at 1, the client just opened, once the client of the fourth
  // failed attempt is taken off.
  EXPECT_TRUE(testing::waitUntil([&] { return unstopped() == 1; }));
}

TEST(PellanWorkspaceManagerTest, StatusAndSearchNeedAFolderAndAStartedRuntime) {
  PellanFixture f;
  // The runtime is not started in this test, so the message shows which check comes first: a blank
  // folder is refused as no open case, and with a real folder the missing runtime is reported.
  EXPECT_EQ(runTask(f.manager.status(QStringLiteral("  "))).errorText(), "Pellan 工作空间未启动，请先打开案件");
  EXPECT_EQ(runTask(f.manager.search(QStringLiteral("q"), {}, QString())).errorText(),
            "Pellan 工作空间未启动，请先打开案件");
  EXPECT_EQ(runTask(f.manager.status(kFolderA)).errorText(),
            "Pellan is not initialized. Call PellanRuntime.initialize() first.");
}

TEST(PellanWorkspaceManagerTest, RefreshKeepsTheSameTokenAndRestartsOnANewOneBackOnTheActiveFolder) {
  PellanFixture f;
  testing::TempPreferences prefs;
  const QString key = QString::fromLatin1(kSorvellAuthTokenKey);
  EXPECT_FALSE(runTask(refreshPellanRuntimeIfNeeded(prefs.preferences(), f.manager)).value());
  prefs.setText(key, QStringLiteral("tok-1"));
  ASSERT_TRUE(runTask(refreshPellanRuntimeIfNeeded(prefs.preferences(), f.manager)).value());
  runTask(f.manager.switchTo(kFolderA));
  // A restart would have to send requests to the library, so an unchanged last id shows that the
  // second refresh with tok-1 sent none.
  const std::int64_t ids = f.runtime.lastRequestId();
  EXPECT_TRUE(runTask(refreshPellanRuntimeIfNeeded(prefs.preferences(), f.manager)).value());
  EXPECT_EQ(f.runtime.lastRequestId(), ids);  // nothing restarted

  prefs.setText(key, QStringLiteral("tok-2"));
  ASSERT_TRUE(runTask(refreshPellanRuntimeIfNeeded(prefs.preferences(), f.manager)).value());
  EXPECT_EQ(f.manager.token(), QStringLiteral("tok-2"));
  EXPECT_EQ(f.manager.activeFolder(), kFolderA);
  EXPECT_TRUE(f.manager.hasClient(kFolderA));
  // One start is for A under tok-1, the other for A reopened under tok-2. A single live context
  // shows that the first was freed and not just replaced.
  EXPECT_EQ(DORVANE_PELLAN_STUB_CALL(pellan_stub_start_calls)(), 2);
  EXPECT_EQ(PellanFixture::liveContexts(), 1);

  prefs.setText(key, QString());
  EXPECT_FALSE(runTask(refreshPellanRuntimeIfNeeded(prefs.preferences(), f.manager)).value());
  EXPECT_FALSE(f.runtime.isInitialized());
  EXPECT_FALSE(f.manager.initialized());
  EXPECT_EQ(PellanFixture::liveContexts(), 0);
}

TEST(PellanWorkspaceManagerTest, StopAllAndDisposeLeaveNothingBehind) {
  PellanFixture f;
  ASSERT_TRUE(f.initialize());
  runTask(f.manager.switchTo(kFolderA));
  // Asking for B's status opens a client without making B active, so stopAll has two clients to
  // stop, one active and one not.
  runTask(f.manager.status(kFolderB));
  runTask(f.manager.stopAll());
  EXPECT_FALSE(f.manager.hasClient(kFolderA));
  EXPECT_FALSE(f.manager.hasClient(kFolderB));
  EXPECT_EQ(DORVANE_PELLAN_STUB_CALL(pellan_stub_stop_calls)(), 2);
  EXPECT_FALSE(f.manager.isReady());
  EXPECT_TRUE(f.manager.token().isEmpty());
  runTask(f.runtime.dispose());
  EXPECT_EQ(PellanFixture::liveContexts(), 0);
  EXPECT_EQ(DORVANE_PELLAN_STUB_CALL(pellan_stub_live_events)(), 0);
}

TEST(PellanWorkspaceManagerTest, AFailedStartIsTrackedAndAnswersFalse) {
  PellanFixture f;
  // The stub answers initialization with a null context. The manager turns that into false and one
  // tracked fault, and stays not ready.
  DORVANE_PELLAN_STUB_CALL(pellan_stub_refuse_init)(1);
  EXPECT_FALSE(f.initialize());
  EXPECT_EQ(f.faults, QStringList{QStringLiteral("错误|PellanRuntime.initialize 返回 false|Pellan初始化失败")});
  EXPECT_FALSE(f.manager.isReady());
}

}  // namespace
}  // namespace dorvane
