// The case section's flows over the fake engine, the fake case store and dialog and the recording tracker:
// selecting, opening, creating, editing and deleting cases, deleting and renaming their conversations, the
// default expansion, the busy marks, and flows that outlive the section.
#include <gtest/gtest.h>

#include "chat/core/chat_session_summary.h"
#include "testing/main_screen_harness.h"
#include "testing/task_runner.h"

namespace dorvane {
namespace {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using testing::MainScreenHarness;
using testing::summaryOf;

// Tags are left at their default. Sessions and folder may be omitted, which gives a case without
// conversations or without an index to stop.
CaseInfo caseOf(const QString& id, const QString& name, QStringList sessions = {}, QString folder = {}) {
  return CaseInfo{.id = id, .name = name, .workspaceDir = std::move(folder), .sessionIds = std::move(sessions)};
}

// The key order survives in ordered_json, so comparing the dumped text checks the order of the
// properties as well as their values.
std::string dump(const nlohmann::ordered_json& json) { return json.dump(); }

// Two cases, three conversations in the history, and dialogs answered by the fixture's fields. A
// test sets those fields before it starts a flow, and the handlers read them when the dialog asks.
class CaseGroupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder of case_a has spaces around it and case_b has none at all, so the deletion tests
    // cover both the trimming and the skipped index stop.
    h.cases.setCases({caseOf(u"case_a"_s, u"甲案"_s, {u"s-1"_s, u"s-2"_s}, u" /cases/a "_s),
                      caseOf(u"case_b"_s, u"乙案"_s, {u"s-3"_s})});
    h.make();
    // Each question is logged as "kind:count" before it is answered, so a test can tell how many
    // dialogs were opened and with which count.
    QObject::connect(&h.dialogs(), &ShellDialogs::confirmRequested, [this](int request, int kind, int count) {
      confirms << u"%1:%2"_s.arg(kind).arg(count);
      // With holdConfirm set, the request stays open and the test answers it later through
      // heldConfirm, which keeps the flow suspended at the question.
      if (holdConfirm) {
        heldConfirm = request;
        return;
      }
      h.dialogs().answerConfirm(request, confirm);
    });
    // Records the text the dialog was opened with, then answers at once. An answer left unset is
    // an invalid QVariant, which stands for cancelling.
    QObject::connect(&h.dialogs(), &ShellDialogs::renameRequested, [this](int request, const QString& current) {
      renameShown = current;
      h.dialogs().answerRename(request, renameAnswer);
    });
    // The title of s-2 has spaces around it on purpose: the rename tests expect it trimmed, both
    // in the dialog and in the comparison.
    h.setHistory({{u"s-1"_s, u"合同"_s, 1000}, {u"s-2"_s, u"  起诉状 "_s, 2000}, {u"s-3"_s, u"仲裁"_s, 3000}});
  }
  CaseGroupController& group() { return *h.sidebar().caseGroup(); }
  std::vector<testing::FakeEventTracker::Event> events(const char16_t* id) {
    return h.tracker.eventsNamed(QString::fromUtf16(id));
  }
  // Ids in the order of tracking, which lets a test check the sequence and that nothing else was
  // tracked.
  QStringList eventIds() const {
    QStringList ids;
    for (const auto& event : h.tracker.events) ids << event.id;
    return ids;
  }

  MainScreenHarness h;
  // The answer given to every confirmation that isn't held.
  bool confirm = true;
  bool holdConfirm = false;
  // Meaningful only after a question was asked while holdConfirm was set.
  int heldConfirm = 0;
  QStringList confirms;
  QVariant renameAnswer;
  QString renameShown;
};

// ---- showing --------------------------------------------------------------------------------------------------

TEST(CaseGroupShowing, NotWhileTheListLoadsOrFailedToLoad) {
  MainScreenHarness h;
  h.make();
  // No case list has been delivered yet, which is different from an empty one but equally shows no
  // section.
  EXPECT_FALSE(h.sidebar().hasCases());
  h.cases.setLoadFailed(u"disk I/O error"_s);
  EXPECT_FALSE(h.sidebar().hasCases());
  EXPECT_FALSE(h.sidebar().caseGroup()->isShown());
}

TEST_F(CaseGroupTest, ShownWhileTheListHasCases) {
  EXPECT_TRUE(h.sidebar().hasCases());
  EXPECT_TRUE(group().isShown());
  // An empty list removes the section, so the controller goes through setShown(false).
  h.cases.setCases({});
  EXPECT_FALSE(group().isShown());
  EXPECT_FALSE(h.sidebar().hasCases());
}

TEST(CaseGroupExpansion, AllCasesExpandOnceAfterTheFirstFrame) {
  MainScreenHarness h;
  // Three cases and no expanded set: the situation in which the default expansion applies.
  h.cases.setCases({caseOf(u"case_a"_s, u"甲"_s), caseOf(u"case_b"_s, u"乙"_s), caseOf(u"case_c"_s, u"丙"_s)});
  h.make();
  EXPECT_TRUE(h.cases.expandedCaseIds().isEmpty()) << "not before the frame";
  h.frames.presentFrame();
  EXPECT_EQ(h.cases.expandedCaseIds(), (QSet<QString>{u"case_a"_s, u"case_b"_s, u"case_c"_s}));
  CaseGroupController& group = *h.sidebar().caseGroup();
  // Toggling each expanded case collapses it, which leaves the set empty again, just as it was
  // before the default was applied.
  for (const char16_t* id : {u"case_a", u"case_b", u"case_c"}) group.toggleCase(QString::fromUtf16(id));
  EXPECT_TRUE(h.cases.expandedCaseIds().isEmpty());
  // A changed case list triggers another refresh with an empty set. Only the flag of this showing
  // now prevents a second default expansion.
  h.cases.setCases({caseOf(u"case_d"_s, u"丁"_s), caseOf(u"case_a"_s, u"甲"_s)});
  h.frames.presentFrames(3);
  EXPECT_TRUE(h.cases.expandedCaseIds().isEmpty()) << "collapsed by the user, they stay collapsed";
  // One row for each of the two collapsed cases and no conversation rows.
  EXPECT_EQ(group.rows()->count(), 2);
}

TEST(CaseGroupExpansion, AKeptSetIsLeftAlone) {
  MainScreenHarness h;
  h.cases.setCases({caseOf(u"case_a"_s, u"甲"_s), caseOf(u"case_b"_s, u"乙"_s)});
  // The set is filled before the section exists, as if kept from earlier; the default must not
  // widen it to case_a.
  h.cases.setExpandedCaseIds({u"case_b"_s});
  h.make();
  h.frames.presentFrames(2);
  EXPECT_EQ(h.cases.expandedCaseIds(), QSet<QString>{u"case_b"_s});
}

TEST_F(CaseGroupTest, CollapsingHidesTheCasesButKeepsTheExpandedSet) {
  h.frames.presentFrame();
  // More rows than cases proves that the frame has expanded them; otherwise the zero further down
  // would say less.
  ASSERT_GT(group().rows()->count(), 2);
  group().toggleCollapsed();
  EXPECT_TRUE(group().collapsed());
  EXPECT_EQ(group().rows()->count(), 0);
  EXPECT_EQ(h.cases.expandedCaseIds().size(), 2);
  // Shown again later, the section starts expanded.
  h.cases.setCases({});
  // Going from an empty list to a filled one is a new showing, and setShown resets the collapsed
  // flag.
  h.cases.setCases({caseOf(u"case_a"_s, u"甲案"_s)});
  EXPECT_FALSE(group().collapsed());
}

// ---- selecting and opening ------------------------------------------------------------------------------------

struct SelectCase {
  const char* name;
  // The case selected before the press; none stands for a screen without a case.
  std::optional<QString> selected;
  QString caseId;
  std::optional<std::string> switchTracked;  // the properties, none: no switch tracked
  // The expected writes to the holders, in order. A value that is already in place doesn't appear.
  QStringList writes;
};

class CaseSelectTest : public ::testing::TestWithParam<SelectCase> {};

TEST_P(CaseSelectTest, NewConversationSelectsTheCase) {
  const SelectCase& c = GetParam();
  MainScreenHarness h;
  h.cases.setCases({caseOf(u"case_a"_s, u"甲"_s), caseOf(u"case_b"_s, u"乙"_s)});
  // With case_a already expanded, selecting case_b has to add to the set, while selecting case_a
  // has nothing to write.
  h.cases.setExpandedCaseIds({u"case_a"_s});
  h.cases.setSelectedCaseId(c.selected);
  // A conversation is on screen at first, so the switch to the draft shows up as a write in every
  // variant.
  h.chat.setSessionKey(u"s-9"_s);
  h.make();
  // Created after the setup, so the log holds only what the press itself writes.
  testing::HolderWrites writes(h, true);
  h.sidebar().caseGroup()->newConversation(c.caseId);
  EXPECT_EQ(writes.log, c.writes);
  const auto switches = h.tracker.eventsNamed(u"vellomir_case_switch"_s);
  if (c.switchTracked) {
    ASSERT_EQ(switches.size(), 1u);
    EXPECT_EQ(dump(switches[0].properties), *c.switchTracked);
  } else {
    EXPECT_TRUE(switches.empty());
  }
}

// Selecting the same case again leaves out the case and expansion writes and tracks no switch, but
// still moves to the case page and its draft. The origin appears in the properties only when
// another case was selected.
INSTANTIATE_TEST_SUITE_P(
    Cases, CaseSelectTest,
    ::testing::Values(
        SelectCase{"FromNoCase", std::nullopt, u"case_b"_s, R"({"vellomir_to_case_id":"case_b"})",
                   {u"case=case_b"_s, u"navigation=案件任务"_s, u"key=__draft__"_s, u"expanded=case_a,case_b"_s}},
        SelectCase{"FromAnotherCase", u"case_a"_s, u"case_b"_s,
                   R"({"vellomir_to_case_id":"case_b","vellomir_from_case_id":"case_a"})",
                   {u"case=case_b"_s, u"navigation=案件任务"_s, u"key=__draft__"_s, u"expanded=case_a,case_b"_s}},
        SelectCase{"TheSelectedCaseAgain", u"case_a"_s, u"case_a"_s, std::nullopt,
                   {u"navigation=案件任务"_s, u"key=__draft__"_s}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CaseGroupTest, OpeningAConversationTracksThenWritesThree) {
  testing::HolderWrites writes(h, true);
  group().openConversation(u"case_b"_s, u"s-3"_s);
  // There is no expansion entry: opening a conversation leaves the expanded set alone.
  EXPECT_EQ(writes.log, (QStringList{u"case=case_b"_s, u"navigation=案件任务"_s, u"key=s-3"_s}));
  const auto clicks = events(u"vellomir_session_history_click");
  ASSERT_EQ(clicks.size(), 1u);
  EXPECT_EQ(clicks[0].pageName, u"vellomir_session_create");
  EXPECT_EQ(dump(clicks[0].properties), R"({"vellomir_session_id":"s-3","vellomir_is_case_session":true})");
  // The conversation's row is selected, the case's row is not (its draft is not on screen).
  h.frames.presentFrame();
  bool sessionSelected = false;
  for (const CaseGroupRow& row : group().rows()->rows()) {
    if (row.kind == CaseGroupRow::Kind::caseRow) {
      EXPECT_FALSE(row.selected) << row.caseId.toStdString();
    }
    if (row.sessionId == u"s-3") sessionSelected = row.selected;
  }
  EXPECT_TRUE(sessionSelected);
}

// ---- creating -------------------------------------------------------------------------------------------------

TEST_F(CaseGroupTest, TwoQuickPressesOpenOneDialogAndCancellingTracksOnlyTheClick) {
  // The closed gate keeps the first form open, so the second press falls into the time when
  // creating is set.
  h.casePorts.dialogGate.close();
  testing::RunningTask<void> first(group().createCase());
  // Returns at once at the creating check; the single dialog counted below proves it never reached
  // the form.
  testing::RunningTask<void> second(group().createCase());
  EXPECT_TRUE(group().creating());
  EXPECT_EQ(h.casePorts.dialogInitials.size(), 1u);
  h.casePorts.dialogGate.open();
  first.wait();
  second.wait();
  EXPECT_FALSE(group().creating());
  // No dialog answer was set, so the form counts as closed: the click is tracked, but no result
  // follows, and the store isn't called.
  EXPECT_EQ(eventIds(), QStringList{u"vellomir_case_add_click"_s});
  EXPECT_TRUE(h.casePorts.calls.isEmpty());
}

TEST_F(CaseGroupTest, CreatedCaseIsSelectedExpandedAndFirst) {
  h.casePorts.dialogAnswer = CaseDraft{.name = u"丙案"_s, .folder = u"/cases/c"_s, .tags = {u"劳动"_s, u"仲裁"_s}};
  // Starting from a conversation makes the move to the draft visible as a write.
  h.chat.setSessionKey(u"s-1"_s);
  testing::HolderWrites writes(h, true);
  ASSERT_TRUE(testing::runTask(group().createCase()).finished);
  ASSERT_EQ(h.casePorts.calls, QStringList{u"create:丙案"_s});
  // The id is made during creation, so it is read from the list, where the new case comes first.
  const QString id = h.cases.cases().first().id;
  EXPECT_EQ(h.cases.cases().first().name, u"丙案");
  // The expanded set holds only the new case, because no frame has been presented and the default
  // expansion hasn't run.
  EXPECT_EQ(writes.log, (QStringList{u"case="_s + id, u"navigation=案件任务"_s, u"key=__draft__"_s,
                                     u"expanded="_s + id}));
  // Selecting a freshly created case isn't tracked as a switch by the user.
  EXPECT_TRUE(events(u"vellomir_case_switch").empty());
  const auto results = events(u"vellomir_case_create_result");
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].pageName, u"vellomir_case_task");
  // The tags are joined by a comma, and the duration is 0 because the fake clock stands still
  // unless a test advances it.
  EXPECT_EQ(dump(results[0].properties),
            R"({"vellomir_work_dir":"/cases/c","vellomir_case_name":"丙案","vellomir_case_tags":"劳动,仲裁",)"
            R"("vellomir_is_success":true,"vellomir_duration_ms":0})");
  EXPECT_FALSE(group().creating());
  EXPECT_TRUE(h.tracker.exceptions.empty());
}

TEST_F(CaseGroupTest, FailedCreationIsTrackedWithItsReasonAndDuration) {
  h.casePorts.dialogAnswer = CaseDraft{.name = u"丙案"_s, .folder = u"/cases/c"_s};
  h.casePorts.failures[u"create"_s] = u"connection refused"_s;
  // The dialog answers at once and the flow then waits in the store, so the time advanced next
  // falls within the measured part.
  h.casePorts.storeGate.close();
  testing::RunningTask<void> creating(group().createCase());
  h.clock.advance(1250ms);
  h.casePorts.storeGate.open();
  creating.wait();
  const auto results = events(u"vellomir_case_create_result");
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].properties["vellomir_is_success"], false);
  // Exactly the 1250 ms by which the clock moved while the store was held.
  EXPECT_EQ(results[0].properties["vellomir_duration_ms"], 1250);
  // "connection refused" is mapped to the network category; the raw text isn't what gets tracked.
  EXPECT_EQ(results[0].properties["vellomir_fail_reason"], "网络异常");
  ASSERT_EQ(h.tracker.exceptions.size(), 1u);
  EXPECT_EQ(h.tracker.exceptions[0].type, u"新建案件失败");
  EXPECT_EQ(h.tracker.exceptions[0].level, u"错误");
  EXPECT_EQ(h.tracker.exceptions[0].message, u"网络异常");
  EXPECT_EQ(h.tracker.exceptions[0].pageName, u"vellomir_case_task");
  EXPECT_TRUE(h.tracker.exceptions[0].hasCause);
  EXPECT_FALSE(h.cases.selectedCaseId().has_value());
  EXPECT_FALSE(group().creating());
}

// ---- editing --------------------------------------------------------------------------------------------------

TEST_F(CaseGroupTest, EditingSavesTheDialogsFieldsAndIgnoresASecondEdit) {
  h.casePorts.dialogAnswer = CaseDraft{.name = u"乙案（二审）"_s, .folder = u"/cases/b2"_s, .tags = {u"民事"_s}};
  // Holds the form open, so the case is busy while the two menu requests come in.
  h.casePorts.dialogGate.close();
  testing::RunningTask<void> editing(group().editCase(u"case_b"_s));
  EXPECT_TRUE(group().isCaseBusy(u"case_b"_s));
  // Both requests are dropped: no confirmation appears, and the count of opened forms stays at
  // one.
  group().requestEdit(u"case_b"_s);
  group().requestDelete(u"case_b"_s);
  EXPECT_TRUE(confirms.isEmpty());
  ASSERT_EQ(h.casePorts.dialogInitials.size(), 1u);
  ASSERT_TRUE(h.casePorts.dialogInitials[0].has_value());
  // The form starts with the current values of the case.
  EXPECT_EQ(h.casePorts.dialogInitials[0]->name, u"乙案");
  h.casePorts.dialogGate.open();
  editing.wait();
  EXPECT_EQ(h.casePorts.calls, QStringList{u"save:case_b"_s});
  // case_b stood second and is now first: saving renews its update time, and the list shows the
  // latest case first.
  const CaseInfo saved = h.cases.cases().first();
  EXPECT_EQ(saved.id, u"case_b");
  EXPECT_EQ(saved.name, u"乙案（二审）");
  EXPECT_EQ(saved.workspaceDir, u"/cases/b2");
  EXPECT_EQ(saved.tags, QStringList{u"民事"_s});
  // The form knows nothing of conversations; they survive because the saved case starts as a copy
  // of the original.
  EXPECT_EQ(saved.sessionIds, QStringList{u"s-3"_s});
  const auto results = events(u"vellomir_case_edit_result");
  ASSERT_EQ(results.size(), 1u);
  // A success carries no fail reason key at all, not an empty one.
  EXPECT_EQ(dump(results[0].properties),
            R"({"vellomir_case_name":"乙案（二审）","vellomir_work_dir":"/cases/b2","vellomir_is_success":true,)"
            R"("vellomir_duration_ms":0})");
  EXPECT_FALSE(group().isCaseBusy(u"case_b"_s));
}

TEST_F(CaseGroupTest, FailedEditIsReported) {
  h.casePorts.dialogAnswer = CaseDraft{.name = u"乙"_s, .folder = u"/cases/b"_s};
  // Only the store fails; the form has already been answered, so the attempt is tracked as a
  // result.
  h.casePorts.failures[u"save"_s] = u"request timed out"_s;
  ASSERT_TRUE(testing::runTask(group().editCase(u"case_b"_s)).finished);
  const auto results = events(u"vellomir_case_edit_result");
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].properties["vellomir_fail_reason"], "超时");
  ASSERT_EQ(h.tracker.exceptions.size(), 1u);
  EXPECT_EQ(h.tracker.exceptions[0].type, u"案件编辑失败");
  EXPECT_EQ(h.cases.cases().first().name, u"甲案") << "the list is unchanged";
  EXPECT_FALSE(group().isCaseBusy(u"case_b"_s));
}

// ---- deleting a case ------------------------------------------------------------------------------------------

TEST_F(CaseGroupTest, PartlyFailedSessionsStillDeleteTheCaseAndStopItsIndex) {
  h.summaries.upsert(summaryOf(u"s-1"_s, ChatSidebarStatus::idle, 1));
  h.summaries.upsert(summaryOf(u"s-2"_s, ChatSidebarStatus::idle, 1));
  // The answers are used in order: the destroy of s-1 succeeds and that of s-2 fails.
  h.engine.respond(u"sessionDestroy"_s, QVariant());
  h.engine.fail(u"sessionDestroy"_s, u"Session is busy"_s);
  ASSERT_TRUE(testing::runTask(group().deleteCase(u"case_a"_s)).finished);
  // The 2 is the number of conversations in case_a, which the dialog needs for its message.
  EXPECT_EQ(confirms, QStringList{u"%1:2"_s.arg(ShellDialogs::CaseTaskDelete)});
  const auto destroyed = h.engine.callsOf(u"sessionDestroy"_s);
  ASSERT_EQ(destroyed.size(), 2);
  EXPECT_EQ(destroyed[0].arguments[0], u"s-1"_s);
  EXPECT_EQ(destroyed[1].arguments[0], u"s-2"_s);
  EXPECT_EQ(h.summaries.summaries().find(u"s-1"_s), nullptr);
  EXPECT_EQ(h.summaries.summaries().find(u"s-2"_s), nullptr) << "removed after a failed destroy too";
  // The store deletion goes ahead despite the failed conversation, and the folder reaches the
  // index stop without its spaces.
  EXPECT_EQ(h.casePorts.calls, (QStringList{u"delete:case_a"_s, u"stop:/cases/a"_s}));
  EXPECT_EQ(h.cases.cases().size(), 1);
  const auto results = events(u"vellomir_case_delete_result");
  ASSERT_EQ(results.size(), 1u);
  // The case is gone, yet the result says failed, because one of its conversations could not be
  // destroyed.
  EXPECT_EQ(dump(results[0].properties), R"({"vellomir_case_name":"甲案","vellomir_is_success":false,)"
                                         R"("vellomir_duration_ms":0,"vellomir_fail_reason":"会话删除失败"})");
  ASSERT_EQ(h.tracker.exceptions.size(), 1u);
  EXPECT_EQ(h.tracker.exceptions[0].type, u"案件删除失败");
  EXPECT_EQ(h.tracker.exceptions[0].message, u"会话删除失败");
  EXPECT_FALSE(h.tracker.exceptions[0].hasCause) << "only sessions failed";
  // The two events follow each other directly: nothing is tracked for the single conversation in
  // between.
  EXPECT_EQ(eventIds().indexOf(u"vellomir_case_delete"_s) + 1, eventIds().indexOf(u"vellomir_case_delete_result"_s));
}

struct DeleteScreenCase {
  const char* name;
  std::optional<QString> selected;
  QString key;
  // The expected writes after case_a is deleted; an empty list means that the screen stays as it
  // was.
  QStringList writes;
};

// Takes the cases and dialogs from the fixture and adds only the state of the screen as a
// parameter.
class CaseDeleteScreenTest : public CaseGroupTest, public ::testing::WithParamInterface<DeleteScreenCase> {};

TEST_P(CaseDeleteScreenTest, SelectionAndConversationAfterTheDeletion) {
  const DeleteScreenCase& c = GetParam();
  h.navigation.setCurrentNavigation(NavigationItem::caseChat);
  h.cases.setSelectedCaseId(c.selected);
  h.chat.setSessionKey(c.key);
  // Counted before the deletion, so the check is about one additional reading, whatever the setup
  // has already caused.
  const int listed = h.engine.callsOf(u"sessionList"_s).size();
  // Starts after the selection and the key are in place; their own writes stay out of the log.
  testing::HolderWrites writes(h);
  ASSERT_TRUE(testing::runTask(group().deleteCase(u"case_a"_s)).finished);
  EXPECT_EQ(writes.log, c.writes);
  EXPECT_EQ(h.engine.callsOf(u"sessionList"_s).size(), listed + 1) << "the engine's list is read again";
  EXPECT_EQ(events(u"vellomir_case_delete_result")[0].properties["vellomir_is_success"], true);
  EXPECT_TRUE(h.tracker.exceptions.empty());
}

// A numbered draft key such as "__draft__:2" counts as a draft. s-3 belongs to case_b, so it stays
// on screen while the selection is cleared. When case_a isn't selected nothing is written, not
// even for a draft, since that draft belongs to the selected case.
INSTANTIATE_TEST_SUITE_P(
    Cases, CaseDeleteScreenTest,
    ::testing::Values(
        DeleteScreenCase{"ItsConversationOnScreen", u"case_a"_s, u"s-2"_s, {u"case=none"_s, u"key=__draft__"_s, u"reset"_s}},
        DeleteScreenCase{"ItsDraftOnScreen", u"case_a"_s, u"__draft__:2"_s,
                         {u"case=none"_s, u"key=__draft__"_s, u"reset"_s}},
        DeleteScreenCase{"SelectedWithAnotherConversation", u"case_a"_s, u"s-3"_s, {u"case=none"_s}},
        DeleteScreenCase{"NotSelected", u"case_b"_s, u"__draft__"_s, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CaseGroupTest, AFailedStoreDeletionEndsTheAttempt) {
  h.casePorts.failures[u"delete"_s] = u"database is locked"_s;
  h.cases.setSelectedCaseId(u"case_a"_s);
  ASSERT_TRUE(testing::runTask(group().deleteCase(u"case_a"_s)).finished);
  // The index of a case that still exists must keep running.
  EXPECT_EQ(h.casePorts.calls, QStringList{u"delete:case_a"_s}) << "no index stop";
  // The selection is reset only after the store has deleted the case.
  EXPECT_EQ(h.cases.selectedCaseId(), u"case_a"_s);
  const auto results = events(u"vellomir_case_delete_result");
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].properties["vellomir_fail_reason"], "服务端错误");
  ASSERT_EQ(h.tracker.exceptions.size(), 1u);
  // Unlike failed conversations, a failed store call hands its exception on to the report.
  EXPECT_TRUE(h.tracker.exceptions[0].hasCause);
  EXPECT_FALSE(group().isCaseBusy(u"case_a"_s));
}

TEST_F(CaseGroupTest, AFailedIndexStopIsIgnoredAndACaseWithoutFolderStopsNothing) {
  // The failure concerns the index stop alone, so both deletions must still be tracked as
  // successful.
  h.casePorts.failures[u"stop"_s] = u"no such client"_s;
  ASSERT_TRUE(testing::runTask(group().deleteCase(u"case_a"_s)).finished);
  ASSERT_TRUE(testing::runTask(group().deleteCase(u"case_b"_s)).finished);
  // There is no stop entry after the deletion of case_b, which has no folder.
  EXPECT_EQ(h.casePorts.calls, (QStringList{u"delete:case_a"_s, u"stop:/cases/a"_s, u"delete:case_b"_s}));
  for (const auto& result : events(u"vellomir_case_delete_result")) {
    EXPECT_EQ(result.properties["vellomir_is_success"], true);
  }
}

TEST_F(CaseGroupTest, NotConfirmedChangesNothingAndASecondDeleteWaitsForTheFirst) {
  confirm = false;
  holdConfirm = true;
  // The flow now waits at the confirmation, with the case already marked busy.
  testing::RunningTask<void> deleting(group().deleteCase(u"case_a"_s));
  // Dropped by the busy check, so no second question is logged.
  group().requestDelete(u"case_a"_s);
  EXPECT_EQ(confirms.size(), 1) << "the case is busy";
  h.dialogs().answerConfirm(heldConfirm, false);
  deleting.wait();
  EXPECT_TRUE(h.engine.callsOf(u"sessionDestroy"_s).isEmpty());
  EXPECT_TRUE(h.casePorts.calls.isEmpty());
  // The deletion event is tracked only after a yes, so declining leaves the tracker empty.
  EXPECT_TRUE(h.tracker.events.empty());
  EXPECT_FALSE(group().isCaseBusy(u"case_a"_s));
  // With no conversations the message leaves out the count; with two it names them and warns that
  // they go as well.
  EXPECT_EQ(h.dialogs().confirmTexts(ShellDialogs::CaseTaskDelete, 0)[u"message"_s].toString(),
            u"移除案件任务后无法恢复，确认移除？");
  EXPECT_EQ(h.dialogs().confirmTexts(ShellDialogs::CaseTaskDelete, 2)[u"message"_s].toString(),
            u"该案件任务下有2个会话，移除案件任务后这些会话将被同时删除且无法恢复，确认移除？");
}

TEST_F(CaseGroupTest, ADeletionThatOutlivesTheSectionFinishesWithoutTouchingTheScreen) {
  h.cases.setSelectedCaseId(u"case_a"_s);
  h.chat.setSessionKey(u"s-1"_s);
  // Stops the flow inside the loop over the conversations, after the confirmation and before the
  // store call.
  h.engine.hold(u"sessionDestroy"_s);
  testing::RunningTask<void> deleting(group().deleteCase(u"case_a"_s));
  // Keeps the list, so the section can come back with the same cases, which makes the old and the
  // new showing look alike.
  const QList<CaseInfo> kept = h.cases.cases();
  h.cases.setCases({});  // the sidebar removes the section
  h.cases.setCases(kept);  // and shows it afresh: the flow belongs to the earlier showing
  h.engine.release(u"sessionDestroy"_s);
  deleting.wait();
  // The engine and store steps run to the end although the showing has changed.
  EXPECT_EQ(h.casePorts.calls, (QStringList{u"delete:case_a"_s, u"stop:/cases/a"_s}));
  // The deleted case stays selected: the section is visible again, but the generation has moved on
  // by two, so the old flow may not write to the screen.
  EXPECT_EQ(h.cases.selectedCaseId(), u"case_a"_s);
  EXPECT_EQ(h.chat.sessionKey(), u"s-1");
  // For a case, the result is tracked whether or not the section is still there.
  EXPECT_EQ(events(u"vellomir_case_delete_result").size(), 1u);
}

// ---- conversations --------------------------------------------------------------------------------------------

struct SessionDeleteCase {
  const char* name;
  QString key;
  // The draft if the deleted conversation was on screen, otherwise the same key as before.
  QString expectedKey;
};

class CaseSessionDeleteTest : public CaseGroupTest, public ::testing::WithParamInterface<SessionDeleteCase> {};

TEST_P(CaseSessionDeleteTest, DestroysRemovesAndClearsItsMarks) {
  const SessionDeleteCase& c = GetParam();
  h.navigation.setCurrentNavigation(NavigationItem::caseChat);
  h.cases.setSelectedCaseId(u"case_a"_s);
  h.chat.setSessionKey(c.key);
  // s-3 is there to show that only the deleted conversation loses its mark.
  h.chat.setStreamingSessions({u"s-1"_s, u"s-3"_s});
  h.chat.setCompletedSessions({u"s-1"_s});
  h.summaries.upsert(summaryOf(u"s-1"_s, ChatSidebarStatus::idle, 1));
  // The spaces around the id must be gone before it reaches the engine, the store and the
  // tracking.
  ASSERT_TRUE(testing::runTask(group().deleteSession(u"case_a"_s, u" s-1 "_s)).finished);
  // The question about a conversation carries no count, which arrives here as 0.
  EXPECT_EQ(confirms, QStringList{u"%1:0"_s.arg(ShellDialogs::SessionDelete)});
  ASSERT_EQ(h.engine.callsOf(u"sessionDestroy"_s).size(), 1);
  EXPECT_EQ(h.casePorts.calls, QStringList{u"removeSession:case_a/s-1"_s});
  EXPECT_EQ(h.cases.cases().first().sessionIds, QStringList{u"s-2"_s});
  EXPECT_EQ(h.chat.sessionKey(), c.expectedKey);
  EXPECT_EQ(h.cases.selectedCaseId(), u"case_a"_s) << "the case stays selected";
  EXPECT_EQ(h.chat.streamingSessions(), QSet<QString>{u"s-3"_s});
  EXPECT_TRUE(h.chat.completedSessions().isEmpty());
  EXPECT_EQ(h.summaries.summaries().find(u"s-1"_s), nullptr);
  // The attempt is tracked after the confirmation and the result at the end; there is no third
  // event.
  EXPECT_EQ(eventIds(), (QStringList{u"vellomir_session_history_delete"_s, u"vellomir_session_history_delete_result"_s}));
  EXPECT_EQ(dump(h.tracker.events[1].properties),
            R"({"vellomir_session_id":"s-1","vellomir_is_case_session":true,"vellomir_is_success":true})");
  EXPECT_EQ(h.tracker.events[1].pageName, u"vellomir_session_create");
}

INSTANTIATE_TEST_SUITE_P(Cases, CaseSessionDeleteTest,
                         ::testing::Values(SessionDeleteCase{"OnScreen", u"s-1"_s, u"__draft__"_s},
                                           SessionDeleteCase{"AnotherOnScreen", u"s-2"_s, u"s-2"_s}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CaseGroupTest, AFailedDestroyLeavesTheConversationInItsCase) {
  h.engine.fail(u"sessionDestroy"_s, u"Borvik not initialized. Call BorvikClient.initialize() first"_s);
  h.chat.setSessionKey(u"s-1"_s);
  ASSERT_TRUE(testing::runTask(group().deleteSession(u"case_a"_s, u"s-1"_s)).finished);
  // The engine is called before the store, so its failure leaves the case's list of conversations
  // untouched.
  EXPECT_TRUE(h.casePorts.calls.isEmpty());
  // The conversation still exists and therefore stays on screen.
  EXPECT_EQ(h.chat.sessionKey(), u"s-1");
  const auto results = events(u"vellomir_session_history_delete_result");
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].properties["vellomir_is_success"], false);
  EXPECT_EQ(results[0].properties["vellomir_fail_reason"], "服务端错误");
  ASSERT_EQ(h.tracker.exceptions.size(), 1u);
  EXPECT_EQ(h.tracker.exceptions[0].type, u"会话删除失败");
  EXPECT_EQ(h.tracker.exceptions[0].pageName, u"vellomir_session_create");
  // A failure must release the mark too, otherwise the conversation could be neither deleted nor
  // renamed again in this showing.
  EXPECT_FALSE(group().isSessionBusy(u"s-1"_s));
}

TEST_F(CaseGroupTest, ASessionDeletionThatOutlivesTheSectionTracksNoResult) {
  h.chat.setSessionKey(u"s-1"_s);
  h.engine.hold(u"sessionDestroy"_s);
  testing::RunningTask<void> deleting(group().deleteSession(u"case_a"_s, u"s-1"_s));
  // The confirmation was answered straight from the signal, so the flow has already set its mark
  // and waits in the engine.
  EXPECT_TRUE(group().isSessionBusy(u"s-1"_s));
  group().requestDeleteSession(u"case_a"_s, u"s-1"_s);
  // Deleting and renaming share the marks of conversations, so one blocks the other as well as
  // itself.
  group().requestRenameSession(u"s-1"_s);
  EXPECT_EQ(confirms.size(), 1);
  EXPECT_TRUE(renameShown.isEmpty()) << "busy: no second action";
  // Removes the section while the engine call is still pending.
  h.cases.setCases({});
  h.engine.release(u"sessionDestroy"_s);
  deleting.wait();
  EXPECT_EQ(h.casePorts.calls, QStringList{u"removeSession:case_a/s-1"_s}) << "the store call still runs";
  // The conversation is gone from its case, but the screen isn't touched by a flow whose showing
  // has ended.
  EXPECT_EQ(h.chat.sessionKey(), u"s-1");
  // Differs from deleting a case, which tracks its result even then: here the flow returns right
  // after the store call.
  EXPECT_TRUE(events(u"vellomir_session_history_delete_result").empty());
}

struct CaseRenameCase {
  const char* name;
  // What the dialog returns; an invalid QVariant means it was closed without a name.
  QVariant answer;
  bool sent;
};

class CaseSessionRenameTest : public CaseGroupTest, public ::testing::WithParamInterface<CaseRenameCase> {};

TEST_P(CaseSessionRenameTest, RenamesOnlyToANewName) {
  const CaseRenameCase& c = GetParam();
  renameAnswer = c.answer;
  const int listed = h.engine.callsOf(u"sessionList"_s).size();
  ASSERT_TRUE(testing::runTask(group().renameSession(u"s-2"_s)).finished);
  // The dialog opens with the title from the history, without the spaces it is stored with.
  EXPECT_EQ(renameShown, u"起诉状");
  const auto renames = h.engine.callsOf(u"sessionRename"_s);
  ASSERT_EQ(renames.size(), c.sent ? 1 : 0);
  if (c.sent) {
    // The engine receives the trimmed name.
    EXPECT_EQ(renames[0].arguments, (QVariantList{u"s-2"_s, c.answer.toString().trimmed()}));
    // A successful rename invalidates the history, so the new title is read from the engine once.
    EXPECT_EQ(h.engine.callsOf(u"sessionList"_s).size(), listed + 1);
  }
  EXPECT_TRUE(h.tracker.exceptions.empty());
}

// The second variant differs from the current title only in its spaces, so it counts as unchanged
// and isn't sent.
INSTANTIATE_TEST_SUITE_P(Cases, CaseSessionRenameTest,
                         ::testing::Values(CaseRenameCase{"Cancelled", QVariant(), false},
                                           CaseRenameCase{"SameTitleSpacesAside", u" 起诉状  "_s, false},
                                           CaseRenameCase{"NewName", u"答辩状"_s, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CaseGroupTest, AFailedRenameIsReportedWithTheEnginesText) {
  renameAnswer = u"答辩状"_s;
  h.engine.fail(u"sessionRename"_s, u"Rename session failed: locked"_s);
  ASSERT_TRUE(testing::runTask(group().renameSession(u"s-2"_s)).finished);
  ASSERT_EQ(h.tracker.exceptions.size(), 1u);
  EXPECT_EQ(h.tracker.exceptions[0].type, u"会话重命名失败");
  // Checked with contains, because the message is the error's own text and may have more around
  // it; no category replaces it here.
  EXPECT_TRUE(h.tracker.exceptions[0].message.contains(u"Rename session failed: locked"_s));
  EXPECT_EQ(h.tracker.exceptions[0].pageName, u"vellomir_session_create");
  EXPECT_FALSE(group().isSessionBusy(u"s-2"_s));
}

TEST_F(CaseGroupTest, ACaseWhoseConversationsAreUnknownShowsTheNote) {
  // s-gone is in no history entry, so the case has a conversation id but nothing that could be
  // listed for it.
  h.cases.setCases({caseOf(u"case_x"_s, u"戊案"_s, {u"s-gone"_s})});
  h.cases.setExpandedCaseIds({u"case_x"_s});
  const QList<CaseGroupRow>& rows = group().rows()->rows();
  // The case's own row and the note beneath it. No frame is needed, since the rows are rebuilt as
  // soon as the holders change.
  ASSERT_EQ(rows.size(), 2);
  EXPECT_EQ(rows[1].kind, CaseGroupRow::Kind::emptyNote);
  EXPECT_EQ(rows[1].label, u"暂无对话");
}

}  // namespace
}  // namespace dorvane
