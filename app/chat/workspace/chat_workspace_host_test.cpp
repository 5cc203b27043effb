/*
 * Drives the host with plain values in place of the real holders: the fixture's inputs are what a
 * rebuild reads, and each port call is logged as a string in call order. A test changes the
 * inputs, calls a listener or a rebuild, then compares the kept entries, the shown reference and
 * the log. Steps delayed to the next frame run when the test presents one, so no event loop is
 * needed.
 */
#include "chat/workspace/chat_workspace_host.h"

#include <gtest/gtest.h>

#include "common/fake_frame_scheduler.h"
#include "testing/qt_printers.h"

namespace dorvane {
namespace {

// The shared holders as the host sees them, and what it writes.
struct HostFixture {
  ChatWorkspaceHost::HostInputs inputs;
  QStringList writes;
  FakeFrameScheduler frames;
  // Declared last so that it is destroyed first: the host holds a reference to frames, and its
  // ports use the other members.
  std::unique_ptr<ChatWorkspaceHost> host;

  // Separate from construction, so a test can set the inputs that start() reads.
  void create() {
    ChatWorkspaceHost::Ports ports;
    ports.readInputs = [this] { return inputs; };
    ports.writeSessionKey = [this](const QString& key) {
      writes << "key=" + key;
      // The next rebuild reads the key back, as from a holder, but no onSessionKeyChanged follows
      // as it does in the binding.
      inputs.sessionKey = key;
    };
    ports.dropHomeDraftInput = [this] { writes << "dropDraft"; };
    ports.loadInputDrafts = [this] { writes << "loadDrafts"; };
    ports.markSessionListStale = [this] { writes << "stale"; };
    ports.resetRightSidebar = [this] { writes << "resetSidebar"; };
    ports.trackPage = [this](const QString& page) { writes << "page=" + page; };
    host = std::make_unique<ChatWorkspaceHost>(ports, frames);
    host->start();
  }
  // A group of holder writes, then one rebuild.
  void setKey(const QString& key) {
    const QString previous = inputs.sessionKey;
    inputs.sessionKey = key;
    host->onSessionKeyChanged(previous, key);
    host->rebuild();
  }
  // One "session|controller" string per entry in map order, so a promoted draft shows as
  // "s-bg|__draft__:1" at the end.
  QStringList refs() const {
    QStringList out;
    for (const ChatScreenEntry& e : host->entries()) out << e.sessionRef + "|" + e.controllerRef;
    return out;
  }
};

TEST(ChatWorkspaceHostTest, NormalisesReferences) {
  struct Case {
    const char* in;
    const char* out;
  };
  // Only the per-case form collapses to the home draft; a numbered reference such as "__draft__:3"
  // keeps its number.
  const Case cases[] = {{"", "__draft__"},           {"  ", "__draft__"}, {"__draft__:case:c1", "__draft__"},
                        {" s-1 ", "s-1"},            {"__draft__:3", "__draft__:3"}, {"__draft__", "__draft__"}};
  for (const Case& c : cases) EXPECT_EQ(normalizeChatSessionRef(c.in), c.out) << c.in;
}

TEST(ChatWorkspaceHostTest, DraftReferencesAndSwitching) {
  HostFixture f;
  f.inputs.sessionKey = "  ";
  f.create();
  EXPECT_EQ(f.refs(), QStringList({"__draft__|__draft__:1"}));
  EXPECT_EQ(f.host->activeSessionRef(), "__draft__");
  EXPECT_TRUE(f.writes.contains("loadDrafts"));

  f.setKey("A");
  f.setKey("B");
  // Reopening A must find its entry again: same view key, same place in the order, and still three
  // rows.
  const int viewOfA = f.host->entryFor("A")->viewKey;
  f.setKey("A");
  EXPECT_EQ(f.host->activeViewKey(), viewOfA);
  EXPECT_EQ(f.refs(), QStringList({"__draft__|__draft__:1", "A|A", "B|B"}));
  EXPECT_EQ(f.host->rowCount(), 3);
}

TEST(ChatWorkspaceHostTest, PromotionKeepsTheScreen) {
  HostFixture f;
  f.create();
  const int draftView = f.host->entryFor("__draft__")->viewKey;
  f.writes.clear();
  f.host->handleSessionPromoted("__draft__:1", "s-new");
  // The order matters here: the home draft's input is dropped, then the key moves, then the list
  // is marked stale. The entry keeps its view key, its controller reference and isDraft, so
  // isDraft tells how the screen began and not what its session is now.
  EXPECT_EQ(f.writes, QStringList({"dropDraft", "key=s-new", "stale"}));
  const auto promoted = f.host->entryFor("s-new");
  ASSERT_TRUE(promoted);
  EXPECT_EQ(promoted->viewKey, draftView);
  EXPECT_EQ(promoted->controllerRef, "__draft__:1");
  EXPECT_TRUE(promoted->isDraft);
  EXPECT_EQ(f.host->activeSessionRef(), "s-new");
  EXPECT_EQ(f.host->rowCount(), 1);

  // The next new conversation gets the next controller reference.
  f.setKey("__draft__");
  EXPECT_EQ(f.host->entryFor("__draft__")->controllerRef, "__draft__:2");
  f.host->handleSessionPromoted("s-x", " s-x ");  // equal once normalised: nothing
  EXPECT_FALSE(f.host->entryFor("s-x"));
}

TEST(ChatWorkspaceHostTest, PromotionWhileLookingElsewhere) {
  HostFixture f;
  f.create();
  f.setKey("A");
  f.writes.clear();
  // The draft is found by its controller reference. Since A is shown, no key is written and the
  // user stays where they are.
  f.host->handleSessionPromoted("__draft__:1", "s-bg");
  EXPECT_EQ(f.host->activeSessionRef(), "A");
  EXPECT_EQ(f.writes, QStringList({"dropDraft", "stale"}));
  EXPECT_EQ(f.refs(), QStringList({"A|A", "s-bg|__draft__:1"}));

  // A promotion whose draft was replaced creates a plain entry.
  f.host->handleSessionPromoted("__draft__:9", "s-late");
  EXPECT_EQ(f.host->entryFor("s-late")->controllerRef, "s-late");
  // The engine answering with another id moves a session's entry.
  const int viewOfA = f.host->entryFor("A")->viewKey;
  // A is the shown session this time, so the active reference and the key follow it to A2.
  f.host->handleSessionPromoted("A", "A2");
  EXPECT_EQ(f.host->entryFor("A2")->viewKey, viewOfA);
  EXPECT_EQ(f.host->activeSessionRef(), "A2");
  EXPECT_EQ(f.inputs.sessionKey, "A2");
}

TEST(ChatWorkspaceHostTest, FreshDraftAfterTheFrame) {
  HostFixture f;
  f.create();
  f.setKey("A");
  const int firstDraftView = f.host->entryFor("__draft__")->viewKey;
  // An expert summon: the draft's input dropped, key "__draft__", new-session signal + 1, in one turn.
  f.inputs.sessionKey = "__draft__";
  f.host->startFreshDraft();
  f.host->rebuild();
  f.writes.clear();
  f.frames.presentFrame();
  // No key is written because it is already "__draft__"; from B below, the key is written after
  // the input is dropped.
  EXPECT_EQ(f.writes, QStringList({"page=vellomir_session_create", "dropDraft"}));
  const auto draft = f.host->entryFor("__draft__");
  EXPECT_NE(draft->viewKey, firstDraftView);
  EXPECT_EQ(draft->controllerRef, "__draft__:2");
  EXPECT_EQ(f.host->activeSessionRef(), "__draft__");

  // From a session key, the fresh draft writes "__draft__".
  f.setKey("B");
  f.host->startFreshDraft();
  f.writes.clear();
  f.frames.presentFrame();
  EXPECT_EQ(f.writes, QStringList({"dropDraft", "key=__draft__"}));
  f.host->setShown(false);
  f.host->startFreshDraft();
  f.frames.presentFrame();
  // Controller 1 came from the start, 2 and 3 from the two fresh drafts. The hidden host ignores
  // the third request, so there is no 4.
  EXPECT_EQ(f.host->entryFor("__draft__")->controllerRef, "__draft__:3");
}

TEST(ChatWorkspaceHostTest, CleanupKeepsRunningAndTaskSessions) {
  HostFixture f;
  f.create();
  for (const char* key : {"A", "B", "C", "T", "shown"}) f.setKey(key);
  f.inputs.streamingSessions = {"B"};
  f.inputs.taskSessions = {" T "};
  f.inputs.engineSessionIds = std::nullopt;  // loading: nothing released
  f.host->rebuild();
  EXPECT_EQ(f.host->rowCount(), 6);
  // Six rows become five, and only A goes: B is streaming, C is in the engine's list, T is a task
  // session (its padded " T " is normalised before the comparison) and "shown" is the active one.
  f.inputs.engineSessionIds = QList<QString>{"C"};
  f.host->rebuild();
  EXPECT_EQ(f.refs(), QStringList({"__draft__|__draft__:1", "B|B", "C|C", "T|T", "shown|shown"}));

  // Deleting the shown conversation shows the draft at once; the entry goes with the reloaded list.
  f.setKey("__draft__");
  EXPECT_EQ(f.host->activeSessionRef(), "__draft__");
  EXPECT_FALSE(f.host->entryFor("shown"));
}

// The screen registry releases dropped screens from the removal's signal: what it reads then holds only the rows
// that remain (an entry read from a key whose row is gone would be read out of bounds).
TEST(ChatWorkspaceHostTest, ListenersOfARemovalReadOnlyTheRemainingEntries) {
  HostFixture f;
  f.create();
  for (const char* key : {"A", "B", "shown"}) f.setKey(key);
  QList<QStringList> seen;
  QObject::connect(f.host.get(), &QAbstractItemModel::rowsRemoved, f.host.get(), [&f, &seen] {
    EXPECT_EQ(static_cast<int>(f.host->entries().size()), f.host->rowCount());
    seen << f.refs();
  });
  f.inputs.engineSessionIds = QList<QString>{"B"};
  f.host->rebuild();
  // A single snapshot without A: one dropped entry gives one signal, sent when the map order has
  // already lost it.
  EXPECT_EQ(seen, QList<QStringList>({{"__draft__|__draft__:1", "B|B", "shown|shown"}}));
  EXPECT_EQ(f.refs(), QStringList({"__draft__|__draft__:1", "B|B", "shown|shown"}));
}

TEST(ChatWorkspaceHostTest, RecycledTaskSessions) {
  HostFixture f;
  // Set before the start, which gives both task sessions an entry although neither was opened.
  f.inputs.taskSessions = {"T1", "T2"};
  f.create();
  EXPECT_TRUE(f.host->entryFor("T1"));
  f.setKey("T1");
  f.inputs.streamingSessions = {"T2"};
  f.inputs.taskSessions = {};
  f.inputs.sessionKey = "__draft__";
  // The engine list stays none throughout, so the ordinary cleanup releases nothing; it is this
  // call that lets the rebuild drop T1.
  f.host->onTaskSessionsRecycled();
  f.host->rebuild();
  EXPECT_FALSE(f.host->entryFor("T1"));
  EXPECT_TRUE(f.host->entryFor("T2"));  // still running
  EXPECT_EQ(f.host->activeSessionRef(), "__draft__");
}

TEST(ChatWorkspaceHostTest, RightSidebarResetOnlyWhenLeavingASession) {
  struct Case {
    std::optional<QString> previous;
    QString next;
    bool reset;
  };
  // The previous reference decides: none or a draft, numbered or not, never resets. " A " equals
  // "A" once normalised, so that isn't leaving a session.
  const Case cases[] = {{"A", "B", true},           {"A", "__draft__", true}, {"__draft__", "A", false},
                        {std::nullopt, "A", false}, {"A", " A ", false},      {"__draft__:1", "s", false}};
  for (const Case& c : cases) {
    HostFixture f;
    f.create();
    f.writes.clear();
    f.host->onSessionKeyChanged(c.previous, c.next);
    EXPECT_EQ(f.writes.contains("resetSidebar"), c.reset) << c.previous.value_or("none").toStdString() << "->" << c.next.toStdString();
  }
}

TEST(ChatWorkspaceHostTest, PageTrackingAndEmptyCaseGuide) {
  HostFixture f;
  f.create();
  // Lets the steps delayed by the start run, so the log below holds only what the navigation calls
  // cause.
  f.frames.presentFrame();
  f.writes.clear();
  using Item = NavigationItem;
  for (Item item : {Item::chat, Item::chat, Item::caseChat, Item::caseChat, Item::expert, Item::chat}) {
    f.host->onNavigationChanged(item);
  }
  // Repeating a destination logs nothing. The first caseChat logs the case page, expert logs none,
  // and coming back to chat logs the session page again.
  EXPECT_EQ(f.writes, QStringList({"page=vellomir_case_task", "page=vellomir_session_create"}));

  // The guide needs both caseChat and no selected case, so choosing c1 alone hides it.
  f.inputs.navigation = Item::caseChat;
  f.host->rebuild();
  EXPECT_TRUE(f.host->showsEmptyCaseGuide());
  f.inputs.selectedCaseId = "c1";
  f.host->rebuild();
  EXPECT_FALSE(f.host->showsEmptyCaseGuide());
}

}  // namespace
}  // namespace dorvane
