// The sidebar's rules: which entry and row are selected, the row markers, the order of the writes of every
// choice, and deleting and renaming conversations.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "chat/core/chat_session_summary.h"
#include "testing/main_screen_harness.h"
#include "testing/task_runner.h"

namespace dorvane {
namespace {

using namespace Qt::StringLiterals;
using testing::MainScreenHarness;
using testing::summaryOf;

// ---- selection ------------------------------------------------------------------------------------------------

struct SelectionCase {
  const char* name;
  NavigationItem item;
  NavigationItem current;
  // Open conversation's key; it matters only when the chat entry is both asked about and current.
  QString key;
  std::optional<QString> selectedCase;
  bool selected;
};

class SelectionTest : public ::testing::TestWithParam<SelectionCase> {};

// The rule is a static function of four values, so the cases need neither a sidebar nor holders.
TEST_P(SelectionTest, EntryHighlight) {
  const SelectionCase& c = GetParam();
  EXPECT_EQ(SidebarController::isNavigationItemSelected(c.item, c.current, c.key, c.selectedCase), c.selected);
}

// The pairs separate the two special entries from the rest: a case id switches off caseChat but
// not legalSearch, and an open conversation switches off chat but not caseChat. A numbered draft
// such as __draft__:3 still counts as a draft.
INSTANTIATE_TEST_SUITE_P(
    Cases, SelectionTest,
    ::testing::Values(
        SelectionCase{"ChatDraft", NavigationItem::chat, NavigationItem::chat, u"__draft__"_s, std::nullopt, true},
        SelectionCase{"ChatNumberedDraft", NavigationItem::chat, NavigationItem::chat, u"__draft__:3"_s, std::nullopt,
                      true},
        SelectionCase{"ChatWithAnOpenConversation", NavigationItem::chat, NavigationItem::chat, u"s-1"_s, std::nullopt,
                      false},
        SelectionCase{"CaseChatWithoutCase", NavigationItem::caseChat, NavigationItem::caseChat, u"__draft__"_s,
                      std::nullopt, true},
        SelectionCase{"CaseChatWithEmptyCaseId", NavigationItem::caseChat, NavigationItem::caseChat, u"s-1"_s, u""_s,
                      true},
        SelectionCase{"CaseChatWithACase", NavigationItem::caseChat, NavigationItem::caseChat, u"__draft__"_s,
                      u"case_1"_s, false},
        SelectionCase{"OtherEntryCurrent", NavigationItem::legalSearch, NavigationItem::legalSearch, u"s-1"_s,
                      u"case_1"_s, true},
        SelectionCase{"NotCurrent", NavigationItem::legalSearch, NavigationItem::chat, u"__draft__"_s, std::nullopt,
                      false}),
    [](const auto& info) { return std::string(info.param.name); });

// The entry stays highlighted for each of the four destinations listed here. appStore is the
// counterexample: selecting it must clear the highlight again.
TEST(Selection, ExpertSkillsEntryCoversItsSubmenu) {
  MainScreenHarness h;
  h.make();
  for (NavigationItem item : {NavigationItem::expert, NavigationItem::skillStore, NavigationItem::pluginStore,
                              NavigationItem::tasks}) {
    h.sidebar().selectItem(static_cast<int>(item));
    EXPECT_TRUE(h.sidebar().expertSkillsSelected()) << static_cast<int>(item);
  }
  h.sidebar().selectItem(static_cast<int>(NavigationItem::appStore));
  EXPECT_FALSE(h.sidebar().expertSkillsSelected());
}

// The two last values sit on either side of the limit of 174 + 4 = 178: at 622 the submenu still
// fits level with the entry, and one pixel lower it flips to 445.
TEST(Selection, SubmenuOpensUpwardNearTheBottom) {
  EXPECT_EQ(SidebarController::submenuY(300, 800), 300);
  EXPECT_EQ(SidebarController::submenuY(622, 800), 622) << "178 pixels left";
  EXPECT_EQ(SidebarController::submenuY(623, 800), 623 - 4 - 174);
}

// ---- row status -----------------------------------------------------------------------------------------------

struct StatusCase {
  const char* name;
  std::optional<ChatSidebarStatus> status;  // none: no summary
  int unread;
  ChatSessionRowStatus expected;
};

class RowStatusTest : public ::testing::TestWithParam<StatusCase> {};

// A session without a summary is passed as a null pointer, the same way refreshRows passes on a
// lookup that finds nothing.
TEST_P(RowStatusTest, FromTheSummary) {
  const StatusCase& c = GetParam();
  std::optional<ChatSessionSummary> summary;
  if (c.status) summary = summaryOf(u"s"_s, *c.status, c.unread);
  EXPECT_EQ(sessionRowStatus(summary ? &*summary : nullptr), c.expected);
}

// Being busy wins over unread messages, and waiting for approval looks like streaming. A failure
// is marked only while it is unread: two unread give the error marker, none gives no marker.
INSTANTIATE_TEST_SUITE_P(
    Cases, RowStatusTest,
    ::testing::Values(StatusCase{"NoSummary", std::nullopt, 0, ChatSessionRowStatus::none},
                      StatusCase{"Idle", ChatSidebarStatus::idle, 0, ChatSessionRowStatus::none},
                      StatusCase{"BusyWithUnread", ChatSidebarStatus::streaming, 3, ChatSessionRowStatus::streaming},
                      StatusCase{"AwaitingApproval", ChatSidebarStatus::awaitingApproval, 0,
                                 ChatSessionRowStatus::streaming},
                      StatusCase{"CompletedUnread", ChatSidebarStatus::completed, 1, ChatSessionRowStatus::unread},
                      StatusCase{"FailedUnread", ChatSidebarStatus::failed, 2, ChatSessionRowStatus::error},
                      StatusCase{"FailedSeen", ChatSidebarStatus::failed, 0, ChatSessionRowStatus::none}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HistoryRows, LabelsStatusTimeAndSelection) {
  MainScreenHarness h;
  h.make();
  const qint64 now = h.clock.now().toMSecsSinceEpoch();
  // Times are in milliseconds since the epoch, so 5 * 60 * 1000 = 300000 back reads as five
  // minutes ago. The second session has time 0 and no title, which gives an empty time text and
  // the untitled label.
  h.setHistory({{u"s-1"_s, u" 合同审查 "_s, now - 5 * 60 * 1000}, {u"s-2"_s, u""_s, 0}});
  h.summaries.upsert(summaryOf(u"s-2"_s, ChatSidebarStatus::failed, 2));
  h.sidebar().openHistoryRow(u"s-2"_s);
  // Fetched after the last action, because opening a row makes the sidebar replace the model's
  // rows.
  const QList<SidebarHistoryRow>& rows = h.sidebar().history()->rows();
  ASSERT_EQ(rows.size(), 2);
  EXPECT_EQ(rows[0].label, u"合同审查");
  EXPECT_EQ(rows[0].timeText, u"5分钟前");
  EXPECT_FALSE(rows[0].selected);
  EXPECT_EQ(rows[1].label, u"未命名对话");
  EXPECT_EQ(rows[1].timeText, u"");
  EXPECT_EQ(rows[1].status, ChatSessionRowStatus::error);
  EXPECT_TRUE(rows[1].selected);
  EXPECT_TRUE(h.sidebar().historyVisible());
  // The chat page is current, but the key is s-2 and not a draft, so the highlight belongs to the
  // row and not to the entry.
  EXPECT_FALSE(h.sidebar().isItemSelected(static_cast<int>(NavigationItem::chat)));
}

TEST(HistoryRows, EmptyListHidesTheSection) {
  MainScreenHarness h;
  h.make();
  h.setHistory({});
  EXPECT_FALSE(h.sidebar().historyVisible());
}

// A refresh that fails keeps the section's title (the list still has its previous value) but shows no rows; a
// first fetch that fails shows neither.
TEST(HistoryRows, AFailedRefreshKeepsTheTitleWithoutRows) {
  MainScreenHarness h;
  h.make();
  h.engine.fail(u"sessionList"_s, u"engine gone"_s);
  h.history.invalidate();
  // The list is fetched asynchronously, so the checks wait until loading ends, whether it ended in
  // a value or an error.
  testing::waitUntil([&] { return !h.history.chatHistorySessions().isLoading(); });
  EXPECT_FALSE(h.sidebar().historyVisible()) << "an error without an earlier value";

  h.setHistory({{u"s-1"_s, u"合同审查"_s, 0}});
  ASSERT_TRUE(h.sidebar().historyVisible());
  // Attached once the good list is in place, so it would catch a title that vanished and came back
  // during the failed refresh, which the final value alone would not show.
  QSignalSpy visibility(&h.sidebar(), &SidebarController::historyVisibleChanged);
  h.engine.fail(u"sessionList"_s, u"engine gone"_s);
  h.history.invalidate();
  testing::waitUntil([&] { return !h.history.chatHistorySessions().isLoading(); });
  // Makes sure the refresh really ended in an error; otherwise the checks below would not be about
  // a failure.
  ASSERT_TRUE(h.history.chatHistorySessions().hasError());
  EXPECT_TRUE(h.sidebar().historyVisible());
  EXPECT_TRUE(visibility.isEmpty());
  EXPECT_EQ(h.sidebar().history()->rows().size(), 0);
}

// ---- write orders ---------------------------------------------------------------------------------------------

struct OrderCase {
  const char* name;
  NavigationItem current;
  QString key;
  std::optional<QString> selectedCase;
  // Run only after the starting state is set and the recording has begun.
  std::function<void(MainScreenHarness&)> action;
  // The writes as log lines, in the order they must happen; a missing, extra or swapped line fails
  // the case.
  QStringList expected;
};

class WriteOrderTest : public ::testing::TestWithParam<OrderCase> {};

TEST_P(WriteOrderTest, InThisOrder) {
  const OrderCase& c = GetParam();
  MainScreenHarness h;
  // The starting state is written before the sidebar is made and before recording starts, so none
  // of it shows up in the log.
  h.navigation.setCurrentNavigation(c.current);
  h.chat.setSessionKey(c.key);
  h.cases.setSelectedCaseId(c.selectedCase);
  h.createdCaseId = u"case_9"_s;
  h.make();
  testing::HolderWrites writes(h);
  c.action(h);
  // Adding a case goes through a coroutine, so the first write may come after the action returns.
  // The limit keeps a case that writes nothing from hanging; it then fails on the comparison.
  testing::waitUntil([&] { return !writes.log.isEmpty(); }, std::chrono::milliseconds(500));
  // The expanded case groups are read, not announced: the set as it stands after the writes.
  if (!h.cases.expandedCaseIds().isEmpty()) {
    // A QSet has no fixed order, so this text is predictable only with a single expanded case, as
    // in AddFirstCase.
    writes.log << u"expanded="_s + QStringList(h.cases.expandedCaseIds().values()).join(u',');
  }
  EXPECT_EQ(writes.log, c.expected);
}

// Builds the action for a table row. The item is captured by value because the action runs long
// after this call has returned.
const auto selectItem = [](NavigationItem item) {
  return [item](MainScreenHarness& h) { h.sidebar().selectItem(static_cast<int>(item)); };
};

// Only leaving a case through the chat entry logs a reset; caseChat clears the case without one.
// Where a value already matches, such as choosing caseChat while on it, or chat with no case
// selected, the log has no line for it. Adding a case selects the case before it changes the
// destination, the reverse of the sidebar's entries.
INSTANTIATE_TEST_SUITE_P(
    Cases, WriteOrderTest,
    ::testing::Values(
        OrderCase{"ChatWhileACaseIsSelected", NavigationItem::caseChat, u"s-3"_s, u"case_1"_s,
                  selectItem(NavigationItem::chat),
                  {u"navigation=新对话"_s, u"case=none"_s, u"key=__draft__"_s, u"reset"_s}},
        OrderCase{"ChatWithoutCaseDoesNotReset", NavigationItem::legalSearch, u"s-3"_s, std::nullopt,
                  selectItem(NavigationItem::chat), {u"navigation=新对话"_s, u"key=__draft__"_s}},
        OrderCase{"CaseChatClearsTheCaseWithoutReset", NavigationItem::chat, u"s-3"_s, u"case_1"_s,
                  selectItem(NavigationItem::caseChat),
                  {u"navigation=案件任务"_s, u"case=none"_s, u"key=__draft__"_s}},
        OrderCase{"CaseChatAgainTriggersNoNavigationWatcher", NavigationItem::caseChat, u"s-3"_s, u"case_1"_s,
                  selectItem(NavigationItem::caseChat), {u"case=none"_s, u"key=__draft__"_s}},
        OrderCase{"OtherEntryWritesOnlyTheDestination", NavigationItem::chat, u"s-3"_s, u"case_1"_s,
                  selectItem(NavigationItem::tasks), {u"navigation=定时任务"_s}},
        OrderCase{"HistoryRow", NavigationItem::caseChat, u"__draft__"_s, u"case_1"_s,
                  [](MainScreenHarness& h) { h.sidebar().openHistoryRow(u"s-7"_s); },
                  {u"navigation=新对话"_s, u"case=none"_s, u"key=s-7"_s}},
        OrderCase{"AddFirstCase", NavigationItem::chat, u"s-3"_s, std::nullopt,
                  [](MainScreenHarness& h) { h.sidebar().addFirstCase(); },
                  {u"case=case_9"_s, u"navigation=案件任务"_s, u"key=__draft__"_s, u"expanded=case_9"_s}}),
    [](const auto& info) { return std::string(info.param.name); });

// No created id is set here, so the dialog ends as cancelled. The click is still tracked once,
// since that happens before the dialog opens.
TEST(AddFirstCase, CancelledDialogWritesNothing) {
  MainScreenHarness h;
  h.make();
  testing::HolderWrites writes(h);
  testing::runTask(h.sidebar().addFirstCase());
  EXPECT_EQ(h.caseDialogs, 1);
  EXPECT_TRUE(writes.log.isEmpty());
  ASSERT_EQ(h.tracker.eventsNamed(u"vellomir_case_add_click"_s).size(), 1u);
}

TEST(HistoryRow, OpeningTracksOnTheSessionPage) {
  MainScreenHarness h;
  h.make();
  h.sidebar().openHistoryRow(u"s-7"_s);
  const auto events = h.tracker.eventsNamed(u"vellomir_session_history_click"_s);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].pageName, u"vellomir_session_create");
  // Compares the serialised text, so the order of the properties is checked along with their
  // values.
  EXPECT_EQ(events[0].properties.dump(), R"({"vellomir_session_id":"s-7","vellomir_is_case_session":false})");
}

// ---- delete ---------------------------------------------------------------------------------------------------

class SidebarDialogTest : public ::testing::Test {
 protected:
  // Dialogs are answered as soon as they are requested, with whatever confirm and renameAnswer
  // hold at that moment, so a test sets them before it starts the task. The open session s-1 is
  // streaming, completed and summarised, which gives a deletion something to clean up in each
  // holder; s-2 is streaming too and shows what must survive.
  void SetUp() override {
    h.make();
    QObject::connect(&h.dialogs(), &ShellDialogs::confirmRequested, [this](int request, int kind, int) {
      ++confirms;
      EXPECT_EQ(kind, ShellDialogs::SessionDelete);
      h.dialogs().answerConfirm(request, confirm);
    });
    QObject::connect(&h.dialogs(), &ShellDialogs::renameRequested, [this](int request, const QString& current) {
      renameShown = current;
      h.dialogs().answerRename(request, renameAnswer);
    });
    h.setHistory({{u"s-1"_s, u"合同"_s}, {u"s-2"_s, u""_s}});
    h.chat.setSessionKey(u"s-1"_s);
    h.chat.setStreamingSessions({u"s-1"_s, u"s-2"_s});
    h.chat.setCompletedSessions({u"s-1"_s});
    h.summaries.upsert(summaryOf(u"s-1"_s, ChatSidebarStatus::idle, 1));
  }

  MainScreenHarness h;
  bool confirm = true;
  int confirms = 0;
  // Invalid by default, which stands for a dismissed dialog.
  QVariant renameAnswer;
  QString renameShown;
};

TEST_F(SidebarDialogTest, DeletingTheOpenConversation) {
  // The setup has already fetched the list, so the refresh is checked as one call more than this
  // count.
  const int listed = h.engine.callsOf(u"sessionList"_s).size();
  // The spaces around the id check the trimming: the engine and the holders must see s-1.
  ASSERT_TRUE(testing::runTask(h.sidebar().deleteSession(u" s-1 "_s)).finished);
  ASSERT_EQ(h.engine.callsOf(u"sessionDestroy"_s).size(), 1);
  EXPECT_EQ(h.engine.callsOf(u"sessionDestroy"_s)[0].arguments[0], u"s-1"_s);
  EXPECT_EQ(h.chat.sessionKey(), u"__draft__");
  EXPECT_EQ(h.chat.streamingSessions(), QSet<QString>{u"s-2"_s});
  EXPECT_TRUE(h.chat.completedSessions().isEmpty());
  EXPECT_EQ(h.summaries.summaries().find(u"s-1"_s), nullptr);
  EXPECT_EQ(h.engine.callsOf(u"sessionList"_s).size(), listed + 1);
  const auto results = h.tracker.eventsNamed(u"vellomir_session_history_delete_result"_s);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].properties["vellomir_is_success"], true);
  EXPECT_EQ(h.tracker.eventsNamed(u"vellomir_session_history_delete"_s).size(), 1u);
}

// Session s-1 is open while s-2 is deleted, so the switch to the draft must not happen.
TEST_F(SidebarDialogTest, DeletingAnotherConversationKeepsTheKey) {
  ASSERT_TRUE(testing::runTask(h.sidebar().deleteSession(u"s-2"_s)).finished);
  EXPECT_EQ(h.chat.sessionKey(), u"s-1");
}

TEST_F(SidebarDialogTest, CancelledDeleteTracksNothing) {
  confirm = false;
  ASSERT_TRUE(testing::runTask(h.sidebar().deleteSession(u"s-1"_s)).finished);
  EXPECT_EQ(confirms, 1);
  EXPECT_TRUE(h.engine.callsOf(u"sessionDestroy"_s).isEmpty());
  // Even the event for the deletion itself is sent only after the confirmation, so nothing at all
  // is tracked.
  EXPECT_TRUE(h.tracker.events.empty());
  EXPECT_EQ(h.chat.sessionKey(), u"s-1");
}

TEST_F(SidebarDialogTest, BlankIdOffersNoDelete) {
  ASSERT_TRUE(testing::runTask(h.sidebar().deleteSession(u"  "_s)).finished);
  EXPECT_EQ(confirms, 0);
}

// The engine call fails before the first holder is changed, so the open key and the summary both
// survive. The failure must show up in the result event and as one exception on the session page.
TEST_F(SidebarDialogTest, FailedDeleteIsTrackedAndChangesNothing) {
  h.engine.fail(u"sessionDestroy"_s, u"Destroy session failed: busy"_s);
  ASSERT_TRUE(testing::runTask(h.sidebar().deleteSession(u"s-1"_s)).finished);
  EXPECT_EQ(h.chat.sessionKey(), u"s-1");
  EXPECT_NE(h.summaries.summaries().find(u"s-1"_s), nullptr);
  const auto results = h.tracker.eventsNamed(u"vellomir_session_history_delete_result"_s);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].properties["vellomir_is_success"], false);
  EXPECT_TRUE(results[0].properties.contains("vellomir_fail_reason"));
  ASSERT_EQ(h.tracker.exceptions.size(), 1u);
  EXPECT_EQ(h.tracker.exceptions[0].type, u"会话删除失败");
  EXPECT_EQ(h.tracker.exceptions[0].level, u"错误");
  EXPECT_EQ(h.tracker.exceptions[0].pageName, u"vellomir_session_create");
}

// ---- rename ---------------------------------------------------------------------------------------------------

struct RenameCase {
  const char* name;
  QString sessionId;
  QVariant answer;  // the dialog's text; invalid: dismissed
  QString shown;    // the dialog's initial text
  std::optional<QString> sent;
};

// The parameter comes through WithParamInterface because SidebarDialogTest already derives from
// testing::Test; TestWithParam would bring in that base a second time.
class RenameTest : public SidebarDialogTest, public ::testing::WithParamInterface<RenameCase> {};

TEST_P(RenameTest, SendsOnlyAChangedName) {
  const RenameCase& c = GetParam();
  renameAnswer = c.answer;
  const int listed = h.engine.callsOf(u"sessionList"_s).size();
  ASSERT_TRUE(testing::runTask(h.sidebar().renameSession(c.sessionId)).finished);
  EXPECT_EQ(renameShown, c.shown);
  const auto calls = h.engine.callsOf(u"sessionRename"_s);
  // A name that is not sent means no call at all, not a call with the old name.
  ASSERT_EQ(calls.size(), c.sent ? 1 : 0);
  if (c.sent) {
    EXPECT_EQ(calls[0].arguments, (QVariantList{c.sessionId.trimmed(), *c.sent}));
    EXPECT_EQ(h.engine.callsOf(u"sessionList"_s).size(), listed + 1);
  }
}

// Blank text counts as a dismissal, and a name that differs only in outer spaces counts as
// unchanged. The untitled session starts from its label, and its id with a leading space must
// reach the engine trimmed.
INSTANTIATE_TEST_SUITE_P(
    Cases, RenameTest,
    ::testing::Values(RenameCase{"NewName", u"s-1"_s, u"  新名字 "_s, u"合同"_s, u"新名字"_s},
                      RenameCase{"SameAfterTrimming", u"s-1"_s, u" 合同 "_s, u"合同"_s, std::nullopt},
                      RenameCase{"Dismissed", u"s-1"_s, QVariant(), u"合同"_s, std::nullopt},
                      RenameCase{"BlankAnswer", u"s-1"_s, u"   "_s, u"合同"_s, std::nullopt},
                      RenameCase{"UntitledStartsWithTheLabel", u" s-2"_s, u"第一次"_s, u"未命名对话"_s, u"第一次"_s}),
    [](const auto& info) { return std::string(info.param.name); });

// The list is refreshed only after a successful rename, so the count stays the same, and unlike a
// failed deletion the error is not tracked.
TEST_F(SidebarDialogTest, FailedRenameDoesNothingFurther) {
  renameAnswer = u"新名字"_s;
  h.engine.fail(u"sessionRename"_s, u"Rename session failed"_s);
  const int listed = h.engine.callsOf(u"sessionList"_s).size();
  ASSERT_TRUE(testing::runTask(h.sidebar().renameSession(u"s-1"_s)).finished);
  EXPECT_EQ(h.engine.callsOf(u"sessionList"_s).size(), listed);
  EXPECT_TRUE(h.tracker.exceptions.empty());
}

// ---- dialogs --------------------------------------------------------------------------------------------------

TEST(ShellDialogs, CaseTaskMessageAndOpenRequestsAnsweredOnDestruction) {
  // Without sessions the message leaves the count out; with three it names the number and says
  // they are deleted too.
  EXPECT_EQ(ShellDialogs::caseTaskDeleteMessage(0), u"移除案件任务后无法恢复，确认移除？");
  EXPECT_EQ(ShellDialogs::caseTaskDeleteMessage(3),
            u"该案件任务下有3个会话，移除案件任务后这些会话将被同时删除且无法恢复，确认移除？");
  EXPECT_EQ(ShellDialogs::renameSubmission(u"  名字 "_s), QVariant(u"名字"_s));
  // An invalid value is the same answer a dismissed dialog gives, so a blank name can never be
  // submitted.
  EXPECT_FALSE(ShellDialogs::renameSubmission(u"   "_s).isValid());

  auto dialogs = std::make_unique<ShellDialogs>();
  testing::RunningTask<bool> confirm(dialogs->confirm(ShellDialogs::Replay));
  testing::RunningTask<std::optional<QString>> rename(dialogs->rename(u"x"_s));
  EXPECT_EQ(dialogs->openRequests(), 2);
  // Destroying the dialogs answers what is still open: false for the confirmation and no name for
  // the rename. The waiting coroutines therefore finish as if cancelled instead of staying
  // suspended.
  dialogs.reset();
  ASSERT_TRUE(confirm.finished());
  EXPECT_FALSE(confirm.outcome().value());
  ASSERT_TRUE(rename.finished());
  EXPECT_FALSE(rename.outcome().value().has_value());
}

}  // namespace
}  // namespace dorvane
