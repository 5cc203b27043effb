/*
 * Runs a whole WorkflowPage on fake services to check what its parts do together. The fixture owns
 * the services and outlives the pages made in its tests, as the page keeps references to them. The
 * tests cover the shared editor state, a run still waiting for the engine when its page is
 * destroyed, and file panels that throw instead of returning a path.
 */
#include "automation/workflow_screen/workflow_page.h"

#include <gtest/gtest.h>

#include "automation/workflow/workflow_editor_state.h"
#include "automation/workflow/workflow_graph_controller.h"
#include "automation/workflow_screen/workflow_file.h"
#include "automation/workflow_screen/workflow_screen_controller.h"
#include "automation/workflow_screen/workflow_screen_test_support.h"

namespace dorvane {
namespace {

using namespace Qt::StringLiterals;

// File panels that fail to open (the desktop's portal went away).
class FailingFilePicker final : public FilePicker {
 public:
  QCoro::Task<QStringList> openFiles(OpenFilesRequest) override {
    throw std::runtime_error("file panel unavailable");
    // Not reached, but co_return is what makes this function a coroutine: the exception is then
    // kept in the task and comes out at the caller's co_await, not at the call itself.
    co_return QStringList();
  }
  QCoro::Task<QString> chooseFolder(QString, QString) override {
    throw std::runtime_error("file panel unavailable");
    co_return QString();
  }
  QCoro::Task<QString> saveFile(SaveFileRequest) override {
    throw std::runtime_error("file panel unavailable");
    co_return QString();
  }
};

class WorkflowPageTest : public ::testing::Test {
 protected:
  WorkflowPageTest() : clock(QDateTime(QDate(2026, 3, 1), QTime(9, 0))), messages(clock) {
    // runWorkflow() returns before it reaches the engine when no model is configured, so the
    // fixture stores a list with one.
    prefs.setText(QString::fromLatin1(kSorvellModelListKey), uR"([{"id":"m1"}])"_s);
    QObject::connect(&messages, &MessageBarService::messageShown, [this](const QString& text) { shown.append(text); });
  }
  std::unique_ptr<WorkflowPage> makePage(FilePicker* panels = nullptr) {
    return std::make_unique<WorkflowPage>(WorkflowPage::Services{.picker = panels ? *panels : picker,
                                                                 .messages = messages,
                                                                 .tracker = tracker,
                                                                 .log = log,
                                                                 .preferences = prefs.preferences(),
                                                                 .engine = engine,
                                                                 .clock = clock});
  }

  // Declared before `messages`, which is constructed from it; members are built in declaration
  // order.
  testing::VirtualClock clock;
  FakeFilePicker picker;
  MessageBarService messages;
  testing::FakeEventTracker tracker;
  testing::RecordingAppLog log;
  testing::TempPreferences prefs;
  testing::FakeEngineClient engine;
  QStringList shown;
};

TEST_F(WorkflowPageTest, ThePartsShareOneEditorState) {
  auto page = makePage();
  EXPECT_EQ(page->screen()->canvas(), page->canvas());
  EXPECT_EQ(&page->canvas()->editorState(), &page->state());
  // The graph goes in through the graph controller and is read back as the screen's counters,
  // which works only if both use the same state.
  page->graph().replaceGraph(parseWorkflowDocument(QString::fromUtf16(testing::kChain), WorkflowTime::now(clock)));
  EXPECT_EQ(page->screen()->countersText(), u"节点 3  连线 2"_s);
}

TEST_F(WorkflowPageTest, ARunThatOutlivesItsPageEndsQuietly) {
  auto page = makePage();
  page->graph().replaceGraph(parseWorkflowDocument(QString::fromUtf16(testing::kWithLlm), WorkflowTime::now(clock)));
  BorvikAgentResponse reply;
  reply.content = u"有效"_s;
  engine.respond(u"sessionProcessMessage"_s, QVariant::fromValue(reply));
  // Holds the reply back, so that the run stays suspended inside the engine call.
  engine.hold(u"sessionProcessMessage"_s);
  testing::RunningTask<void> run(page->screen()->runWorkflow());
  // Makes sure the run has got as far as the engine; without this the page might be destroyed
  // before there was anything to outlive it.
  ASSERT_EQ(engine.waiting(u"sessionProcessMessage"_s), 1);
  // Destroys the controllers and the state under the suspended coroutine. Once released, it finds
  // both of its QPointers null and must end without touching the page.
  page.reset();
  engine.release(u"sessionProcessMessage"_s);
  ASSERT_TRUE(run.wait().finished);
  EXPECT_FALSE(run.outcome().failed()) << run.outcome().errorText();
  EXPECT_TRUE(shown.isEmpty());
  EXPECT_TRUE(tracker.exceptions.empty());
}

TEST_F(WorkflowPageTest, AFailingPanelIsPassedOnAndClearsTheFlag) {
  FailingFilePicker panels;
  auto page = makePage(&panels);
  WorkflowScreenController& screen = *page->screen();

  const auto loaded = testing::runTask(screen.loadWorkflow());
  ASSERT_TRUE(loaded.finished);
  EXPECT_TRUE(loaded.failed());
  // The flag must be down even though the task failed: load() ignores requests while it is set.
  EXPECT_FALSE(screen.isLoading());
  EXPECT_TRUE(shown.isEmpty()) << "the load shows nothing for its panel";
  EXPECT_TRUE(tracker.exceptions.empty());

  const auto saved = testing::runTask(screen.saveCurrentWorkflow());
  ASSERT_TRUE(saved.finished);
  EXPECT_TRUE(saved.failed());
  EXPECT_FALSE(screen.isSaving());
  // Saving opens its panel inside the try block that reports failures, so here the user gets a
  // message as well as the caller the exception.
  EXPECT_EQ(shown, QStringList{u"保存失败，请检查文件权限或路径"_s});
}

}  // namespace
}  // namespace dorvane
