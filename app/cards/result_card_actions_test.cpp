/*
 * Drives openResultCard with sidebar, workspace and message objects and with fakes for the opener,
 * clipboard and frames. The fixture wires them into one CardServices and gathers the messages
 * shown, so a test can look at the possible outcomes: paths handed to the opener, changes in the
 * sidebar, and notices. The opener answers through a gated coroutine, which lets a test act
 * between the request and its answer. The document tests process events before their final checks,
 * so that queued work has run.
 */
#include "cards/result_card_actions.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>

#include "cards/card_services.h"
#include "cards/cron_session_workspace_dirs.h"
#include "cards/right_sidebar_state.h"
#include "cards/session_workspace_dir.h"
#include "common/fake_clipboard.h"
#include "common/fake_frame_scheduler.h"
#include "common/fake_url_opener.h"
#include "common/message_bar_service.h"
#include "testing/qt_printers.h"
#include "testing/task_gate.h"
#include "testing/virtual_clock.h"

namespace dorvane {
namespace {

// An opener whose answer waits until the test opens its gate.
class GatedUrlOpener : public FakeUrlOpener {
 public:
  // The path is noted before the wait, so a test can see the request while the answer is still
  // held back.
  QCoro::Task<bool> openPath(QString path) override {
    openedPaths << path;
    co_await gate.pass();
    co_return answer;
  }
  testing::TaskGate gate;
};

// Members are built in this order and destroyed in reverse: clock and cron must stand before the
// objects constructed from them, and services after those it is given.
struct CardActionsFixture {
  testing::VirtualClock clock;
  GatedUrlOpener opener;
  MessageBarService messages{clock};
  FakeClipboard clipboard;
  FakeFrameScheduler frames;
  RightSidebarState sidebar;
  CronSessionWorkspaceDirs cron;
  SessionWorkspaceDir workspace{clock, cron};
  CardServices services{{.clock = clock,
                         .opener = opener,
                         .messages = messages,
                         .clipboard = clipboard,
                         .frames = frames,
                         .sidebar = sidebar,
                         .workspace = workspace}};
  QStringList shown;
  CardActionsFixture() {
    QObject::connect(&messages, &MessageBarService::messageShown, [this](const QString& text) { shown << text; });
    workspace.setSessionCaseFolder(QStringLiteral("/cases/a"));
  }
};

// Builds a card without the parser, which would trim the type, so a type with spaces around it
// reaches the code under test unchanged.
ResultCardDataPtr actionCard(const QString& id, const QString& type, const QVariant& detail = QVariant()) {
  auto made = std::make_shared<ResultCardData>();
  made->id = id;
  made->cardType = type;
  made->detail = detail;
  return made;
}

TEST(ResultCardActionsTest, ACardWithADetailViewOpensSelectedInTheShownResultTab) {
  CardActionsFixture f;
  // Starting on another tab makes the later tab check prove a real switch.
  f.sidebar.setTab(RightSidebarTab::workspace);
  const ResultCardDataPtr c = actionCard("c1", "Case_Search");
  openResultCard(f.services, c, nullptr);
  // Opening the same card again must not list it twice; the next check expects a single entry.
  openResultCard(f.services, c, nullptr);
  EXPECT_EQ(f.sidebar.openedCards(), QList<ResultCardDataPtr>{c});
  EXPECT_EQ(f.sidebar.selectedCard(), c);
  EXPECT_EQ(f.sidebar.tab(), RightSidebarTab::skillResult);
  EXPECT_TRUE(f.sidebar.visible());
  EXPECT_TRUE(f.opener.openedPaths.isEmpty());
}

TEST(ResultCardActionsTest, ACardWithoutADetailViewOnlySaysSo) {
  CardActionsFixture f;
  openResultCard(f.services, actionCard("m", "memo"), nullptr);
  EXPECT_EQ(f.shown, QStringList{QStringLiteral("暂不支持查看该类型的结果详情")});
  EXPECT_TRUE(f.sidebar.openedCards().isEmpty());
  EXPECT_FALSE(f.sidebar.visible());
}

TEST(ResultCardActionsTest, AWrittenRecordsCardOpensItsDocumentInTheWorkingFolder) {
  // Stands for a JSON null: the key is present but holds nothing, which must lead on to the next
  // key just as a missing one does.
  const QVariant null = QVariant::fromValue(nullptr);
  struct Case {
    const char* name;
    QVariant detail;
    QStringList opened;
  };
  // Relative paths land under the fixture's folder /cases/a. The absolute one stays outside it and
  // is merely tidied: "/tmp//x/../c.docx" loses the double slash and the step through x.
  const Case cases[] = {
      {"relative path", QVariantMap{{"path", "out/起诉状.docx"}}, {"/cases/a/out/起诉状.docx"}},
      {"url when detail and path are null", QVariantMap{{"detail", null}, {"path", null}, {"url", "b.docx"}},
       {"/cases/a/b.docx"}},
      {"absolute path only normalised", QStringLiteral("/tmp//x/../c.docx"), {"/tmp/c.docx"}},
      {"no usable path", QVariantMap{{"name", "d.docx"}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CardActionsFixture f;
    openResultCard(f.services, actionCard("w", " written_records ", c.detail), nullptr);
    QCoreApplication::processEvents();
    EXPECT_EQ(f.opener.openedPaths, c.opened);
    EXPECT_TRUE(f.shown.isEmpty());
    EXPECT_FALSE(f.sidebar.visible()) << "the document opens outside the sidebar";
    EXPECT_TRUE(f.sidebar.openedCards().isEmpty());
  }
}

TEST(ResultCardActionsTest, AnOpenerThatCannotStartIsReportedOnlyWhileTheCardIsOnScreen) {
  for (const bool viewStays : {true, false}) {
    SCOPED_TRACE(viewStays ? "view stays" : "view gone");
    CardActionsFixture f;
    f.opener.answer = false;
    f.opener.gate.close();
    auto view = std::make_unique<QObject>();
    openResultCard(f.services, actionCard("w", "written_records", QStringLiteral("a.docx")), view.get());
    // openResultCard has already returned while one caller still waits at the gate, which proves
    // that it did not wait for the answer.
    ASSERT_EQ(f.opener.gate.waiting(), 1) << "the action does not wait for the opener";
    // The view goes away between the request and the failed answer, so the notice must be dropped.
    if (!viewStays) view.reset();
    f.opener.gate.open();
    QCoreApplication::processEvents();
    EXPECT_EQ(f.shown, viewStays ? QStringList{QStringLiteral("无法打开文件")} : QStringList());
  }
}

TEST(ResultCardActionsTest, QmlOpensCardsOfTheSessionById) {
  CardActionsFixture f;
  f.sidebar.setSessionCards({actionCard("a", "legal_consult"), actionCard("b", "fact_search")});
  f.services.openResultCard(QVariantMap{{"id", "b"}}, nullptr);
  EXPECT_EQ(f.sidebar.selectedCardId(), QStringLiteral("b"));
  // An id that matches no session card must leave the selection as it was and show no message.
  f.services.openResultCard(QStringLiteral("unknown"), nullptr);
  EXPECT_EQ(f.sidebar.selectedCardId(), QStringLiteral("b"));
  EXPECT_TRUE(f.shown.isEmpty());
}

}  // namespace
}  // namespace dorvane
