// The expert store page without a screen: its list states, activation, search and filter tracking, the grid model
// (applied as a delta, update flags asked at each build), summoning in its order with the two-frame hand-over, the
// role file update and the detail dialog.
#include "account/experts/expert_store_controller.h"

#include <functional>
#include <stdexcept>

#include <QSignalSpy>

#include <gtest/gtest.h>

#include "account/experts/expert_detail_controller.h"
#include "account/experts/expert_store_test_support.h"
#include "testing/qt_printers.h"

namespace dorvane {
namespace {

using namespace Qt::StringLiterals;
using testing::expert;
using testing::kExperts;
using testing::runTask;
using testing::StoreWorld;

// Walks the page through loading, error, retry, data, an empty list and a second error, counting
// the reported exceptions on the way. The count goes 1, 1, 2: only a change into the error state
// adds one.
TEST(ExpertStoreControllerTest, PageStatesFollowTheList) {
  StoreWorld w;
  EXPECT_EQ(w.store->pageState(), ExpertStoreController::Spinner) << "loading with no earlier result";
  w.nextError = u"网络异常"_s;
  w.activate();
  EXPECT_EQ(w.store->pageState(), ExpertStoreController::Error);
  EXPECT_EQ(w.store->errorText(), u"网络异常"_s);
  ASSERT_EQ(w.tracker.exceptions.size(), 1u);
  EXPECT_EQ(w.tracker.exceptions[0].level, u"错误"_s);
  EXPECT_EQ(w.tracker.exceptions[0].type, u"专家列表加载失败"_s);
  EXPECT_EQ(w.tracker.exceptions[0].message, u"网络异常"_s);
  EXPECT_EQ(w.tracker.exceptions[0].pageName, u"vellomir_expert_store_entry"_s);

  // A retry that fails again keeps the error view and reports nothing new; the view stays while a retry runs.
  w.refreshAndWait();
  EXPECT_EQ(w.tracker.exceptions.size(), 1u) << "an error that follows an error is not reported again";
  w.nextError.reset();
  // The closed gate holds the retry in flight, so the state during loading can be seen; the
  // earlier error is still what the page shows.
  w.fetchGate.close();
  w.store->refresh();
  EXPECT_EQ(w.store->pageState(), ExpertStoreController::Error);
  w.fetchGate.open();
  testing::waitUntil([&] { return !w.holders->expertList().isLoading(); });
  EXPECT_EQ(w.store->pageState(), ExpertStoreController::List);
  EXPECT_EQ(w.gridIds(), QStringList({u"e1"_s, u"e2"_s, u"e3"_s}));

  // An empty list: no tags, a count of 0 (the empty panel).
  w.nextList = {};
  w.refreshAndWait();
  EXPECT_EQ(w.store->pageState(), ExpertStoreController::List);
  EXPECT_TRUE(w.store->tags().isEmpty());
  EXPECT_EQ(w.store->shownCount(), 0);
  // Failing again after data: a change into the error state is reported again.
  w.nextError = u"超时"_s;
  w.refreshAndWait();
  EXPECT_EQ(w.tracker.exceptions.size(), 2u);
}

// Each row gives a series of navigation items and the page views and fetches it should cause. The
// first item plays the page's start, which setNavigationItem treats apart from later switches.
TEST(ExpertStoreControllerTest, PageViewsEachVisitListFetchedOnTheFirst) {
  struct Case {
    const char* label;
    std::vector<NavigationItem> items;
    int framesBetween;
    int pageViews;
    int fetches;
  };
  const Case cases[] = {
      {"shown first: after the first frame", {NavigationItem::expert}, 1, 1, 1},
      {"not shown: nothing", {NavigationItem::chat}, 1, 0, 0},
      {"switched to twice", {NavigationItem::chat, NavigationItem::expert, NavigationItem::skillStore,
                             NavigationItem::expert}, 1, 2, 1},
      {"shown first, then back again", {NavigationItem::expert, NavigationItem::chat, NavigationItem::expert}, 1, 2, 1},
  };
  for (const Case& c : cases) {
    StoreWorld w;
    for (NavigationItem item : c.items) {
      w.store->setNavigationItem(item);
      // A frame must pass after each switch, because the fetch, and on a first call also the page
      // view, waits for one.
      w.frames.presentFrames(c.framesBetween);
    }
    // The row that never shows the page starts no fetch, so its list would stay loading; fetches
    // == 0 ends the wait for it.
    testing::waitUntil([&] { return !w.holders->expertList().isLoading() || w.fetches == 0; });
    EXPECT_EQ(static_cast<int>(w.tracker.eventsNamed(u"$$_page_start"_s).size()), c.pageViews) << c.label;
    EXPECT_EQ(w.fetches, c.fetches) << c.label;
  }
}

// The second change comes 300 ms after the first and restarts the 500 ms wait, so the event is due
// at 800 ms: nothing at 799, one event at 800.
TEST(ExpertStoreControllerTest, SearchIsTrackedAfterAPauseOfHalfASecond) {
  StoreWorld w;
  w.activate();
  w.store->setQuery(u"合"_s);
  w.clock.advance(std::chrono::milliseconds(300));
  // The trailing blank stays in the query but is trimmed from the tracked keyword, as the expected
  // properties below show.
  w.store->setQuery(u"合同 "_s);
  EXPECT_EQ(w.gridIds(), QStringList({u"e1"_s})) << "the grid follows every change";
  w.clock.advance(std::chrono::milliseconds(499));
  EXPECT_TRUE(w.tracker.eventsNamed(u"vellomir_expert_store_search"_s).empty());
  w.clock.advance(std::chrono::milliseconds(1));
  auto searches = w.tracker.eventsNamed(u"vellomir_expert_store_search"_s);
  ASSERT_EQ(searches.size(), 1u);
  EXPECT_EQ(searches[0].properties.dump(), R"({"vellomir_search_keyword":"合同"})");
  EXPECT_EQ(searches[0].pageName, u"vellomir_expert_store_entry"_s);

  // Blanks filter nothing and send nothing; the clear button sends nothing of its own.
  w.store->setQuery(u"   "_s);
  EXPECT_EQ(w.store->shownCount(), 3);
  w.clock.advance(std::chrono::seconds(2));
  w.store->clearQuery();
  EXPECT_EQ(w.store->query(), u""_s);
  w.clock.advance(std::chrono::seconds(2));
  EXPECT_EQ(w.tracker.eventsNamed(u"vellomir_expert_store_search"_s).size(), 1u);
}

TEST(ExpertStoreControllerTest, TagsFilterAndAreTracked) {
  StoreWorld w;
  w.activate();
  EXPECT_EQ(w.store->tags(), QStringList({u"合同"_s, u"劳动"_s}));
  // The first two experts both carry this tag, though it is not the first one of e2; filtering
  // looks at all tags, while a summon reports only the first.
  w.store->tapTag(u"合同"_s);
  EXPECT_EQ(w.gridIds(), QStringList({u"e1"_s, u"e2"_s}));
  w.store->tapTag(u"合同"_s);
  EXPECT_FALSE(w.store->hasSelectedTag()) << "tapping the selected tag shows all";
  EXPECT_EQ(w.store->shownCount(), 3);
  w.store->tapTag(u"劳动"_s);
  w.store->tapTag(u""_s);
  QStringList domains;
  for (const auto& event : w.tracker.eventsNamed(u"vellomir_expert_store_filter_click"_s)) {
    domains.append(QString::fromStdString(event.properties["vellomir_expert_domain"].get<std::string>()));
  }
  // Four taps give four events. The second tap on the same tag and the tap on the empty tag both
  // report "全部".
  EXPECT_EQ(domains, QStringList({u"合同"_s, u"全部"_s, u"劳动"_s, u"全部"_s}));

  // A selected tag that leaves the list keeps filtering; "全部" clears it.
  w.store->tapTag(u"劳动"_s);
  // Only e2 carried the selected tag, so the new list of e1 and e3 leaves nothing to show. The
  // selection is not dropped when its chip disappears, which is why the count is 0 and not 2.
  w.nextList = {kExperts[0], kExperts[2]};
  w.refreshAndWait();
  EXPECT_EQ(w.store->selectedTag(), u"劳动"_s);
  EXPECT_EQ(w.store->shownCount(), 0);
  w.store->tapTag(u""_s);
  EXPECT_EQ(w.store->shownCount(), 2);
}

// The view keeps its place only if the model changes row by row, so the reset spy must stay at
// zero through sorting, a marker change and a list with a repeated id.
TEST(ExpertStoreControllerTest, TheGridIsUpdatedAsADeltaWithUpdateFlagsAskedAtEachBuild) {
  StoreWorld w;
  w.outdated = {u"e3"_s};
  w.activate();
  ExpertStoreGridModel& grid = w.store->grid();
  ASSERT_EQ(grid.count(), 3);
  EXPECT_TRUE(grid.data(grid.index(2), ExpertStoreGridModel::HasUpdateRole).toBool());
  EXPECT_FALSE(grid.data(grid.index(0), ExpertStoreGridModel::HasUpdateRole).toBool());

  QSignalSpy resets(&grid, &QAbstractItemModel::modelReset);
  QSignalSpy inserted(&grid, &QAbstractItemModel::rowsInserted);
  QSignalSpy removed(&grid, &QAbstractItemModel::rowsRemoved);
  QSignalSpy changed(&grid, &QAbstractItemModel::dataChanged);
  // Set back to zero after the activation, so the 3 below belongs to the one rebuild that the sort
  // starts.
  w.hasUpdateCalls = 0;
  w.store->setSort(static_cast<int>(ExpertSort::hottest));
  EXPECT_EQ(w.gridIds(), QStringList({u"e2"_s, u"e1"_s, u"e3"_s}));
  EXPECT_EQ(w.hasUpdateCalls, 3) << "asked for every shown card when the grid is built";
  w.store->setSort(static_cast<int>(ExpertSort::newest));
  EXPECT_EQ(w.gridIds(), QStringList({u"e1"_s, u"e2"_s, u"e3"_s}));

  // The update flag changes on disk: the next build gives that one card dataChanged.
  removed.clear();
  inserted.clear();
  changed.clear();
  w.outdated.clear();
  // No tag is selected, so this tap changes no filter; it serves to force a rebuild, which asks
  // hasUpdate again and finds e3 up to date.
  w.store->tapTag(u""_s);
  EXPECT_EQ(changed.size(), 1);
  EXPECT_EQ(inserted.size() + removed.size(), 0);
  EXPECT_FALSE(grid.data(grid.index(2), ExpertStoreGridModel::HasUpdateRole).toBool());
  EXPECT_EQ(resets.size(), 0);

  // The backend listing one id twice keeps both cards apart.
  w.nextList = {kExperts[0], kExperts[0], kExperts[1]};
  w.refreshAndWait();
  ASSERT_EQ(grid.count(), 3);
  EXPECT_EQ(grid.rows()[1].key, u"e1#1"_s);
  EXPECT_EQ(resets.size(), 0);
}

TEST(ExpertStoreControllerTest, SummonWritesInOrderAndHandsOverTwoFramesLater) {
  StoreWorld w;
  w.activate();
  w.cases.setSelectedCaseId(u"case-1"_s);
  w.navigation.setCurrentNavigation(NavigationItem::expert);
  // Setting the case and the navigation above may itself write to the log; emptying it leaves only
  // the summon's steps.
  w.log.clear();
  // The routine ends without any frame being presented: the hand-over is only scheduled by then,
  // which the frame steps below rely on.
  const auto summoned = runTask(w.store->summonExpert(kExperts[0], u"这份合同有什么风险？"_s));
  ASSERT_TRUE(summoned.finished && !summoned.failed()) << summoned.errorText();
  const QString chat = QString::number(static_cast<int>(NavigationItem::chat));
  EXPECT_EQ(w.log, QStringList({u"ensure e1"_s, u"summon e1"_s, u"removeDraft"_s, u"case=none"_s, u"key=__draft__"_s,
                                u"freshDraft"_s, u"navigation="_s + chat}));
  // The recent list has no entry in the log, so it is checked on its own; value(0) gives an empty
  // string rather than failing hard if nothing was added.
  EXPECT_EQ(w.holders->recentIds().value(0), u"e1"_s);
  w.frames.presentFrame();
  EXPECT_FALSE(w.holders->pendingDraftExpert()) << "not after one frame";
  w.frames.presentFrame();
  // The entry is written when the pending expert is set and includes the prompt found at that
  // moment, so it would lack the question if the two were set the other way round.
  EXPECT_EQ(w.log.last(), u"pendingExpert=e1 prompt=这份合同有什么风险？"_s) << "the prompt is in place first";
  EXPECT_EQ(w.holders->pendingDraftExpert(), kExperts[0]);

  auto clicks = w.tracker.eventsNamed(u"vellomir_expert_store_card_click"_s);
  ASSERT_EQ(clicks.size(), 1u);
  EXPECT_EQ(clicks[0].properties.dump(), R"({"vellomir_expert_id":"e1","vellomir_expert_domain":"合同"})");
}

// The first log entry tells whether a download was tried: "ensure" for an expert with a role file,
// "summon" straight away for one without.
TEST(ExpertStoreControllerTest, SummonVariants) {
  struct Case {
    const char* label;
    Expert expert;
    bool ensureFails;
    QString firstStep;
    QString clickProperties;
  };
  const Case cases[] = {
      {"no role file: no download", kExperts[1], false, u"summon e2"_s,
       R"({"vellomir_expert_id":"e2","vellomir_expert_domain":"劳动"})"},
      {"a failed download still opens the chat", kExperts[0], true, u"ensure e1"_s,
       R"({"vellomir_expert_id":"e1","vellomir_expert_domain":"合同"})"},
      {"no tags: no domain", kExperts[2], false, u"ensure e3"_s, R"({"vellomir_expert_id":"e3"})"},
  };
  for (const Case& c : cases) {
    StoreWorld w;
    w.ensureFails = c.ensureFails;
    const auto summoned = runTask(w.store->summonExpert(c.expert, std::nullopt));
    ASSERT_TRUE(summoned.finished && !summoned.failed()) << c.label;
    EXPECT_EQ(w.log.value(0), c.firstStep) << c.label;
    EXPECT_TRUE(w.log.contains(u"freshDraft"_s)) << c.label;
    EXPECT_EQ(w.tracker.eventsNamed(u"vellomir_expert_store_card_click"_s).at(0).properties.dump(),
              c.clickProperties.toStdString())
        << c.label;
    w.frames.presentFrames(2);
    EXPECT_EQ(w.holders->pendingDraftExpert(), c.expert) << c.label;
    // A summon without a question must hand over nullopt, not an empty string, so the draft can
    // tell that nothing is to be filled in.
    EXPECT_EQ(w.holders->pendingDraftPrompt(), std::nullopt) << c.label;
  }
}

// A logout deletes the main screen, and with it this page, the expert services and their holders, while a role
// file may still be downloading: what comes after the download must touch none of them.
TEST(ExpertStoreControllerTest, APageGoneDuringTheRoleDownloadEndsTheSummonThere) {
  // Without the logout the holders survive and can be checked for stray writes; with it they are
  // deleted too, so any use of them after the download would touch freed memory.
  for (const bool logout : {false, true}) {
    StoreWorld w;
    w.roleGate.close();
    // The task runs up to the closed gate at once, so the page is deleted while the coroutine is
    // suspended in the download.
    testing::RunningTask<void> summoning(w.store->summonExpert(kExperts[0], u"问题"_s));
    w.store.reset();
    if (logout) w.holders.reset();
    w.roleGate.open();
    testing::waitUntil([&] { return summoning.finished(); });
    EXPECT_EQ(w.log, QStringList({u"ensure e1"_s})) << "no count, no recent list, no chat steps; logout: " << logout;
    // Two frames would be enough for a hand-over, had one been scheduled, so the checks below also
    // rule that out.
    w.frames.presentFrames(2);
    if (!logout) {
      EXPECT_TRUE(w.holders->recentIds().isEmpty());
      EXPECT_FALSE(w.holders->pendingDraftExpert());
    }
  }
}

// The expert services' teardown ends their downloads and resumes whoever awaits one from inside it, while this
// page and its dialog are still there and the holders are already gone: each routine ends there, silently.
TEST(ExpertStoreControllerTest, ServicesGoingDuringAnAwaitEndEveryRoutineThere) {
  struct Case {
    const char* label;
    std::function<QCoro::Task<void>(StoreWorld&)> start;
    QString step;
  };
  // The three routines that await a role file, each with the one step it may log before it is
  // stopped. The dialog's goes through refreshRoleFromDetail and then back into the dialog's own
  // code.
  const Case cases[] = {
      {"summon", [](StoreWorld& w) { return w.store->summonExpert(kExperts[0], u"问题"_s); }, u"ensure e1"_s},
      {"update from the grid", [](StoreWorld& w) { return w.store->updateRole(kExperts[0]); }, u"refresh e1"_s},
      {"update from the dialog",
       [](StoreWorld& w) {
         w.store->openDetail(kExperts[0]);
         return w.store->detail()->handleUpdate();
       },
       u"refresh e1"_s},
  };
  for (const Case& c : cases) {
    StoreWorld w;
    w.roleGate.close();
    testing::RunningTask<void> running(c.start(w));
    // The lifetime ends before the holders go and before the download returns, the same order as
    // in the destructor of ExpertServices. The page itself stays alive, so the QPointer check
    // alone would not stop the routine.
    w.services.end();
    w.holders.reset();
    w.roleGate.open();
    EXPECT_TRUE(running.wait().finished) << c.label;
    EXPECT_FALSE(running.outcome().failed()) << c.label << ": " << running.outcome().errorText();
    w.frames.presentFrames(2);
    EXPECT_EQ(w.log, QStringList({c.step})) << c.label << ": no count, no recent list, no chat steps";
    // Neither the success nor the failure message may appear, as the user is already on the way
    // out.
    EXPECT_FALSE(w.messages.isShowing()) << c.label << ": " << w.messages.text().toStdString();
  }
}

// Covers a success and a failure from the grid. Both replace the message on show, and only the
// success rebuilds the grid.
TEST(ExpertStoreControllerTest, UpdatingARoleFile) {
  StoreWorld w;
  w.outdated = {u"e1"_s};
  w.activate();
  ASSERT_TRUE(w.store->grid().rows()[0].hasUpdate);
  // An older message is put up first, so the wait below ends only when the update has replaced it.
  w.messages.show(u"旧消息"_s);
  w.store->updateRoleAt(0);
  testing::waitUntil([&] { return w.messages.text() != u"旧消息"_s; });
  EXPECT_EQ(w.messages.text(), u"已更新「合同审查」到最新版本"_s);
  EXPECT_FALSE(w.store->grid().rows()[0].hasUpdate) << "the marker goes with the rebuild";

  w.refreshFails = true;
  // Marked as outdated again, since the successful update above took the marker away.
  w.outdated = {u"e1"_s};
  w.store->updateRoleAt(0);
  testing::waitUntil([&] { return w.messages.text() == u"更新失败，请稍后重试"_s; });
  // 3999 ms and then 1 ms more make up kMessageDuration, which pins the end of the message to the
  // millisecond.
  w.clock.advance(std::chrono::milliseconds(3999));
  EXPECT_TRUE(w.messages.isShowing());
  w.clock.advance(std::chrono::milliseconds(1));
  EXPECT_FALSE(w.messages.isShowing()) << "shown for 4 s";
}

// Follows one dialog through update, question and close, then a second through consult, to show
// that both hand over to the same summon.
TEST(ExpertStoreControllerTest, TheDetailDialogSummonsAfterClosingAndTheGridFollowsAnUpdate) {
  StoreWorld w;
  Expert withQuestions = kExperts[0];
  withQuestions.recommendQuestions = {u"合同无效的情形？"_s, u"违约金过高怎么办？"_s};
  withQuestions.version = u"2"_s;
  w.nextList = {withQuestions, kExperts[1]};
  w.outdated = {u"e1"_s};
  w.activate();
  QSignalSpy detailChanges(w.store.get(), &ExpertStoreController::detailChanged);

  w.store->openDetailAt(0);
  ExpertDetailController* detail = w.store->detail();
  ASSERT_TRUE(detail);
  EXPECT_EQ(detail->versionText(), u"v2"_s);
  EXPECT_TRUE(detail->hasUpdate());
  // The update runs through the store's wrapper, which rebuilds the grid before the dialog gets
  // its result; that is why the card's marker is gone while the dialog is still open.
  const auto updated = runTask(detail->handleUpdate());
  ASSERT_TRUE(updated.finished);
  EXPECT_EQ(w.messages.text(), u"已更新到最新版本"_s);
  EXPECT_FALSE(detail->hasUpdate()) << "asked again after the update";
  EXPECT_FALSE(w.store->grid().rows()[0].hasUpdate) << "the grid follows the update as it ends";

  w.log.clear();
  QSignalSpy closeRequests(detail, &ExpertDetailController::closeRequested);
  // The index counts from 0, so 1 is the second recommended question, which must arrive as the
  // pending prompt.
  detail->ask(1);
  EXPECT_EQ(closeRequests.size(), 1);
  // The dialog is let go within the ask call itself, not on a later turn of the event loop.
  EXPECT_FALSE(w.store->detail());
  EXPECT_FALSE(w.store->grid().rows()[0].hasUpdate);
  testing::waitUntil([&] { return w.log.contains(u"freshDraft"_s); });
  w.frames.presentFrames(2);
  EXPECT_EQ(w.holders->pendingDraftPrompt(), u"违约金过高怎么办？"_s);

  w.store->openDetailAt(1);
  w.store->detail()->consult();
  // The log was last emptied before the first summon, so the second one brings the count to 2.
  testing::waitUntil([&] { return w.log.count(u"freshDraft"_s) == 2; });
  w.frames.presentFrames(2);
  EXPECT_EQ(w.holders->pendingDraftExpert(), kExperts[1]);
  EXPECT_EQ(w.holders->pendingDraftPrompt(), std::nullopt) << "the consult button pre-fills nothing";
  // Two openings and two closings, each with one signal.
  EXPECT_EQ(detailChanges.size(), 4);
}

// The dialog may be closed while its update runs: the card's marker goes when the update ends, without a refresh.
TEST(ExpertStoreControllerTest, AnUpdateEndingAfterItsDialogClosedTakesTheMarkerAway) {
  StoreWorld w;
  w.outdated = {u"e1"_s};
  w.activate();
  // Remembered so the end can show that the marker went through a rebuild from the list at hand,
  // not through a new fetch.
  const int fetches = w.fetches;
  w.store->openDetailAt(0);
  w.roleGate.close();
  w.store->detail()->update();
  // Closing rebuilds the grid too, but the download is still held at the gate, so hasUpdate still
  // says yes for e1.
  w.store->detailClosed();
  ASSERT_FALSE(w.store->detail());
  EXPECT_TRUE(w.store->grid().rows()[0].hasUpdate) << "still updating";

  w.roleGate.open();
  // The store's own wrapper outlives the dialog's interest in the result and does this rebuild.
  EXPECT_TRUE(testing::waitUntil([&] { return !w.store->grid().rows()[0].hasUpdate; }));
  EXPECT_EQ(w.fetches, fetches) << "no refresh of the list";
  EXPECT_FALSE(w.messages.isShowing()) << "the closed dialog says nothing";
}

// A double click on a card's consult button, or the dialog's while the card's summon runs: one summon, one role
// download, one count; once it has ended the expert can be summoned again.
TEST(ExpertStoreControllerTest, OneSummonOfAnExpertAtATime) {
  StoreWorld w;
  w.activate();
  w.roleGate.close();
  // Three attempts for e1 by two routes, then one for e3. The guard is kept per expert, so only
  // the repeats of e1 are turned away.
  w.store->consultAt(0);
  w.store->consultAt(0);
  w.store->openDetailAt(0);
  w.store->detail()->consult();
  w.store->consultAt(2);
  // Gives anything queued a chance to run, so a second "ensure e1" would show up in the log if the
  // guard let it through.
  testing::processEvents();
  EXPECT_EQ(w.log, QStringList({u"ensure e1"_s, u"ensure e3"_s})) << "another expert's summon runs meanwhile";

  w.roleGate.open();
  ASSERT_TRUE(testing::waitUntil([&] { return w.log.count(u"freshDraft"_s) == 2; }));
  EXPECT_EQ(w.log.count(u"summon e1"_s), 1);
  // One click event each for e1 and e3: the rejected attempts end before tracking as well.
  EXPECT_EQ(w.tracker.eventsNamed(u"vellomir_expert_store_card_click"_s).size(), 2u);

  // Works only because summonExpert takes the id out of its set once the first summon has ended.
  w.store->consultAt(0);
  EXPECT_TRUE(testing::waitUntil([&] { return w.log.count(u"summon e1"_s) == 2; })) << "summoned again after the first";
}

// Makes the dialog's controller on its own, without a store, to check its texts for sparse data
// and its recovery from a failed download.
TEST(ExpertDetailControllerTest, TextsAndAFailedUpdate) {
  testing::VirtualClock clock;
  MessageBarService messages(clock);
  Expert e = expert(u"e9"_s, u"王律师"_s);
  e.description = u"  "_s;
  e.usedCount = 0;
  bool refreshFails = true;
  // The co_return makes this lambda a coroutine, so the throw is carried by the task and reaches
  // handleUpdate where it awaits, as a real failed download would.
  ExpertDetailController detail(e, {.refreshRoleMarkdown = [&](Expert) -> QCoro::Task<std::optional<QString>> {
                                      if (refreshFails) throw std::runtime_error("503");
                                      co_return std::nullopt;
                                    },
                                    .hasUpdate = [](const Expert&) { return true; },
                                    .messages = messages,
                                    .consult = nullptr,
                                    .askQuestion = nullptr});
  EXPECT_EQ(detail.versionText(), u""_s) << "a blank version shows no chip";
  EXPECT_EQ(detail.usedCountText(), u"0 次咨询"_s);
  EXPECT_EQ(detail.description(), u""_s) << "a blank description shows nothing in the dialog";
  EXPECT_TRUE(detail.expertise().isEmpty());
  QSignalSpy states(&detail, &ExpertDetailController::stateChanged);
  // The task itself must not fail: handleUpdate turns the error into a message and does not pass
  // it on.
  const auto updated = runTask(detail.handleUpdate());
  ASSERT_TRUE(updated.finished && !updated.failed());
  EXPECT_EQ(messages.text(), u"更新失败，请稍后重试"_s);
  EXPECT_FALSE(detail.updating()) << "the button is enabled again";
  EXPECT_EQ(states.size(), 2);
}

}  // namespace
}  // namespace dorvane
