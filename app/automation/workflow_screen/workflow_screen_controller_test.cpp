/*
 * Drives the screen controller through the shared fixture, with the picker's answers and the
 * engine's replies set by each test, and checks what reaches the editor state, the message bar,
 * the log and the tracker. Load and save tests set a picker answer, wait for the flow to end and
 * then compare the graph or the written file. Run tests select a model and install a graph first,
 * since a run missing either one ends before any node gets a status. The panel test runs no flow:
 * it changes the selection and calls the commit methods directly.
 */
#include "automation/workflow_screen/workflow_screen_controller.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>

#include "automation/workflow_screen/workflow_screen_test_support.h"
#include "backend/json_text.h"

namespace dorvane {
namespace {

using namespace Qt::StringLiterals;
using testing::kChain;
using testing::kWithLlm;
using testing::runTask;

using WorkflowScreenControllerTest = testing::WorkflowScreenTestBase;

// ---- load

TEST_F(WorkflowScreenControllerTest, LoadInstallsTheGraphAtTheDefaultViewportAndClearsTheSelection) {
  // The old graph starts with a selected node, a selected edge, a hover id and a run status, so
  // the checks after the load can tell what was cleared from what was left alone.
  install(kWithLlm);
  state.setSelectedNodeIds({u"ask"_s});
  state.setSelectedEdgeId(u"e1"_s);
  state.setHoverNodeId(u"out"_s);
  state.setNodeRunStatus({{u"a"_s, u"success"_s}});
  QSignalSpy loading(&controller, &WorkflowScreenController::loadingChanged);

  load(writeFile(u"chain.json"_s, QString::fromUtf16(kChain).toUtf8()));

  ASSERT_EQ(picker.openRequests.size(), 1);
  EXPECT_FALSE(picker.openRequests[0].multiple);
  EXPECT_EQ(picker.openRequests[0].nameFilters, QStringList{u"JSON (*.json)"_s});
  EXPECT_EQ(loading.count(), 2) << "on, then off";
  EXPECT_EQ(state.graph().id(), u"chain"_s);
  EXPECT_EQ(state.graph().nodes().size(), 3);
  // The save test finds scale 2.5 on this same graph once it is installed, so 1.0 here comes from
  // the load resetting the viewport and not from the graph's own text.
  EXPECT_EQ(state.graph().viewport().scale, 1.0);
  EXPECT_EQ(state.graph().viewport().offsetX, 0.0);
  EXPECT_EQ(state.graph().viewport().offsetY, 0.0);
  EXPECT_TRUE(state.selectedNodeIds().isEmpty());
  EXPECT_EQ(state.selectedEdgeId(), std::nullopt);
  EXPECT_EQ(state.draftConnection(), std::nullopt);
  EXPECT_EQ(state.hoverNodeId(), u"out"_s) << "hover is left as it is";
  EXPECT_EQ(state.nodeRunStatus().value(u"a"_s), u"success"_s) << "statuses stay until the next run";
  EXPECT_EQ(controller.countersText(), u"节点 3  连线 2"_s);
  EXPECT_TRUE(shown.isEmpty());
}

TEST_F(WorkflowScreenControllerTest, ACancelledPanelChangesNothing) {
  install(kChain);
  // An empty list and a path of blanks both count as cancelling. The checks after the loop cover
  // both passes, because nothing is reset between them.
  for (const QStringList& answer : {QStringList(), QStringList{u"  "_s}}) {
    picker.filesAnswer = answer;
    const auto done = runTask(controller.loadWorkflow());
    ASSERT_TRUE(done.finished && !done.failed());
    EXPECT_FALSE(controller.isLoading());
  }
  EXPECT_EQ(state.graph().id(), u"chain"_s);
  EXPECT_TRUE(shown.isEmpty());
  EXPECT_TRUE(tracker.exceptions.empty());
  EXPECT_TRUE(log.lines.isEmpty());
}

TEST_F(WorkflowScreenControllerTest, AFailedLoadKeepsTheGraphAndReportsByKind) {
  struct Case {
    const char* name;
    // Null and empty differ here: only a null array means that no file is written, which isNull()
    // tells apart from a file of zero bytes.
    QByteArray bytes;  // null: no file at that path
    QString message;
    QString logLine;  // "<LEVEL> <line>", the path appended where it names it
    bool withPath;
    QString tracked;  // empty: the error's own text (only checked to be non-empty)
  };
  // The rows fall into three groups. Text that is no usable workflow gives a WARNING with the path
  // and its own message; JSON of an unexpected shape gives an ERROR without the path and a general
  // message; a file that can't be read gives an ERROR with the path. "no nodes" also holds a step,
  // which shows that an empty "nodes" list does not fall back to "steps". "not utf-8" contains the
  // byte 0xFF, which cannot occur in UTF-8, and is reported as a read failure, not as a format
  // error.
  const Case cases[] = {
      {"array", "[1,2]", u"加载失败，请稍后重试"_s, u"ERROR 加载工作流失败"_s, false, QString()},
      {"neither key", R"({"name":"x","links":[]})", u"不支持的工作流文件格式"_s, u"WARNING 工作流文件格式不合法: "_s, true,
       u"不支持的工作流文件格式"_s},
      {"no nodes", R"({"nodes":[],"steps":[{"type":"input"}]})", u"工作流文件中没有可渲染节点"_s,
       u"WARNING 工作流文件格式不合法: "_s, true, u"工作流文件中没有可渲染节点"_s},
      {"step list refused", R"({"steps":[{"id":"s","type":"input"},{"id":"s","type":"output"}]})",
       u"存在重复步骤 id: s"_s, u"WARNING 工作流文件格式不合法: "_s, true, u"存在重复步骤 id: s"_s},
      {"wrong kind", R"({"nodes":[{"id":"a","params":[]}]})", u"加载失败，请稍后重试"_s, u"ERROR 加载工作流失败"_s, false,
       QString()},
      {"syntax", R"({"nodes":[)", u"JSON syntax error"_s, u"WARNING 工作流文件格式不合法: "_s, true,
       u"JSON syntax error"_s},
      {"not utf-8", "{\"name\":\"\xff\"}", u"读取文件失败，请检查文件权限或路径"_s, u"ERROR 工作流文件读取失败: "_s, true,
       QString()},
      {"missing", QByteArray(), u"读取文件失败，请检查文件权限或路径"_s, u"ERROR 工作流文件读取失败: "_s, true, QString()},
  };
  install(kChain);
  // A copy, taken before the first case, that all cases compare with. Id and node count alone
  // could match after a reinstall of the same graph, so updatedAt is compared as well.
  const WorkflowGraph before = state.graph();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The checks below expect exactly one message, one log line and one exception, so anything
    // left from the previous case would fail this one.
    messages.clear();
    shown.clear();
    log.lines.clear();
    tracker.exceptions.clear();
    // The "missing" case points at a name that is never written; the other cases write their bytes
    // to a file named after the case.
    const QString path = c.bytes.isNull() ? dir.filePath(u"missing.json"_s)
                                          : writeFile(QString::fromLatin1(c.name) + u".json"_s, c.bytes);
    load(path);
    EXPECT_EQ(shown, QStringList{c.message});
    EXPECT_EQ(log.lines, QStringList{c.withPath ? c.logLine + path : c.logLine});
    // ASSERT, because the next lines index the first exception and must not run on an empty list.
    ASSERT_EQ(tracker.exceptions.size(), 1u);
    EXPECT_EQ(tracker.exceptions[0].level, u"错误"_s);
    EXPECT_EQ(tracker.exceptions[0].type, u"工作流导入失败"_s);
    if (c.tracked.isEmpty()) {
      EXPECT_FALSE(tracker.exceptions[0].message.isEmpty());
    } else {
      EXPECT_EQ(tracker.exceptions[0].message, c.tracked);
    }
    EXPECT_EQ(state.graph().id(), before.id());
    EXPECT_EQ(state.graph().nodes().size(), before.nodes().size());
    EXPECT_EQ(state.graph().updatedAt(), before.updatedAt()) << "the graph was not replaced";
  }
}

// ---- save

TEST_F(WorkflowScreenControllerTest, SaveProposesTheNameAndCompletesTheExtension) {
  install(kChain);
  struct Case {
    QString chosen;
    QString written;
  };
  // "flow" has no extension and becomes "flow.json". "FLOW.JSON" already has it in capitals, so
  // the check must ignore case and leave the name alone; otherwise the file would end up as
  // "FLOW.JSON.json".
  const Case cases[] = {{dir.filePath(u"flow"_s), dir.filePath(u"flow.json"_s)},
                        {dir.filePath(u"FLOW.JSON"_s), dir.filePath(u"FLOW.JSON"_s)}};
  for (const Case& c : cases) {
    picker.saveAnswer = c.chosen;
    const auto done = runTask(controller.saveCurrentWorkflow());
    ASSERT_TRUE(done.finished && !done.failed()) << done.errorText();
    EXPECT_FALSE(controller.isSaving());
    QFile file(c.written);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << c.written.toStdString();
    // Reads the file back through the workflow parser, so the test also proves that a saved file
    // can be loaded again, without depending on the exact layout of the text.
    const WorkflowGraph saved = parseWorkflowDocument(QString::fromUtf8(file.readAll()), WorkflowTime::now(clock));
    EXPECT_EQ(saved.name(), u"三步"_s);
    EXPECT_EQ(saved.viewport().scale, 2.5) << "the viewport as the user left it";
  }
  ASSERT_EQ(picker.saveRequests.size(), 2);
  EXPECT_EQ(picker.saveRequests[0].title, u"保存工作流文件"_s);
  // The proposal is the graph's name "三步" with ".json" added.
  EXPECT_EQ(picker.saveRequests[0].suggestedName, u"三步.json"_s);
  EXPECT_FALSE(QFile::exists(dir.filePath(u"FLOW.JSON.json"_s)));
  EXPECT_TRUE(shown.isEmpty());
}

TEST_F(WorkflowScreenControllerTest, AGraphWithoutANameProposesWorkflowJson) {
  install(uR"({"name":"","nodes":[{"id":"a","type":"input"}]})");
  // A null answer from the save panel means that the user cancelled. The flow still opens the
  // panel, so the proposed name can be checked, and ends without a failure.
  picker.saveAnswer = QString();
  const auto done = runTask(controller.saveCurrentWorkflow());
  ASSERT_TRUE(done.finished && !done.failed());
  ASSERT_EQ(picker.saveRequests.size(), 1);
  EXPECT_EQ(picker.saveRequests[0].suggestedName, u"workflow.json"_s);
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList()) << "cancelled: nothing written";
  EXPECT_TRUE(shown.isEmpty());
}

TEST_F(WorkflowScreenControllerTest, AFailedWriteShowsTheSaveMessage) {
  install(kChain);
  // A plain file takes the place of the parent folder, so the write cannot succeed whatever the
  // permissions of the account that runs the tests.
  writeFile(u"blocker"_s, "a file where a folder should be");
  picker.saveAnswer = dir.filePath(u"blocker/flow.json"_s);
  const auto done = runTask(controller.saveCurrentWorkflow());
  ASSERT_TRUE(done.finished);
  // A failed save is reported twice: the message bar tells the user, and the exception still
  // leaves the task. The saving flag must be off again even on this path, or the page would stay
  // in its saving state.
  EXPECT_TRUE(done.failed()) << "passed on to the uncaught-error handler";
  EXPECT_EQ(shown, QStringList{u"保存失败，请检查文件权限或路径"_s});
  EXPECT_FALSE(controller.isSaving());
  EXPECT_EQ(log.startingWith(u"ERROR "_s), QStringList{u"ERROR 保存工作流失败"_s});
}

// ---- run

TEST_F(WorkflowScreenControllerTest, ARunWritesDurationAndOutputBackAndTheSavedFileHoldsThem) {
  selectModel();
  install(kChain);
  // Keeps a copy of the status map at each change. The final map alone could not show that the run
  // first sets all three nodes to idle.
  QList<QMap<QString, QString>> seen;
  QObject::connect(&state, &WorkflowEditorState::nodeRunStatusChanged,
                   [&] { seen.append(state.nodeRunStatus()); });
  runToEnd();

  ASSERT_FALSE(seen.isEmpty());
  EXPECT_EQ(seen.first(), (QMap<QString, QString>{{u"a"_s, u"idle"_s}, {u"b"_s, u"idle"_s}, {u"c"_s, u"idle"_s}}));
  EXPECT_EQ(state.nodeRunStatus(),
            (QMap<QString, QString>{{u"a"_s, u"success"_s}, {u"b"_s, u"success"_s}, {u"c"_s, u"success"_s}}));
  EXPECT_FALSE(state.isRunning());
  // The text travels along the chain: "a" gives its value "合同", "b" puts the line "x=1" before it,
  // and "c" passes the result of "b" on unchanged.
  EXPECT_EQ(param(u"a"_s, u"output"_s), u"合同"_s);
  EXPECT_EQ(param(u"b"_s, u"output"_s), u"x=1\n合同"_s);
  EXPECT_EQ(param(u"c"_s, u"output"_s), u"x=1\n合同"_s);
  for (const QString& id : {u"a"_s, u"b"_s, u"c"_s}) EXPECT_TRUE(param(id, u"duration"_s).endsWith(u"ms"_s)) << id.toStdString();
  EXPECT_TRUE(tracker.events.empty()) << "a successful run records no event";

  picker.saveAnswer = dir.filePath(u"after-run"_s);
  // The write-back lands in the graph's own node parameters, so an ordinary save afterwards must
  // carry it into the file.
  ASSERT_FALSE(runTask(controller.saveCurrentWorkflow()).failed());
  QFile file(dir.filePath(u"after-run.json"_s));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const Json saved = Json::parse(file.readAll().toStdString());
  ASSERT_EQ(saved["nodes"].size(), 3u);
  for (const Json& n : saved["nodes"]) {
    EXPECT_TRUE(n["params"].contains("duration")) << n.dump();
    EXPECT_TRUE(n["params"].contains("output")) << n.dump();
  }
  EXPECT_EQ(saved["nodes"][2]["params"]["output"], "x=1\n合同");
}

TEST_F(WorkflowScreenControllerTest, ASecondRunRequestWhileRunningIsIgnored) {
  selectModel();
  install(kWithLlm);
  BorvikAgentResponse reply;
  reply.content = u"有效"_s;
  engine.respond(u"sessionProcessMessage"_s, QVariant::fromValue(reply));
  // The held engine call keeps the run waiting at "ask", so the test can look at the state and act
  // in the middle of the run.
  engine.hold(u"sessionProcessMessage"_s);
  QSignalSpy running(&controller, &WorkflowScreenController::runningChanged);

  testing::RunningTask<void> first(controller.runWorkflow());
  // Tries both ways in, the invokable the button uses and the awaitable flow. Neither may start a
  // second run or wait for the first one.
  controller.run();
  testing::RunningTask<void> second(controller.runWorkflow());
  EXPECT_TRUE(second.finished()) << "ignored at once";
  EXPECT_TRUE(controller.isRunning());
  // The picture halfway through: "in" is done, "ask" waits for the engine, and "out" cannot start
  // before "ask" has its answer.
  EXPECT_EQ(state.nodeRunStatus().value(u"in"_s), u"success"_s);
  EXPECT_EQ(state.nodeRunStatus().value(u"ask"_s), u"running"_s);
  EXPECT_EQ(state.nodeRunStatus().value(u"out"_s), u"idle"_s);

  // An edit during the run: the write-back goes into the graph current at the end, by id.
  state.setSelectedNodeIds({u"ask"_s});
  // commitTitle works on the node shown in the panel, which is why "ask" had to be selected first.
  controller.commitTitle(u"改过的标题"_s);

  engine.release(u"sessionProcessMessage"_s);
  ASSERT_FALSE(first.wait().failed()) << first.outcome().errorText();
  // One call in total shows that the two ignored requests never reached the engine.
  EXPECT_EQ(engine.callsOf(u"sessionProcessMessage"_s).size(), 1);
  EXPECT_EQ(engine.callsOf(u"sessionProcessMessage"_s)[0].arguments[1].toString(), u"openai-compatible/m2"_s);
  EXPECT_FALSE(controller.isRunning());
  // One signal for the start and one for the end; the ignored requests emit none.
  EXPECT_EQ(running.count(), 2);
  // The new title and the run's output must both be there. Writing back the graph as it was at the
  // start of the run would lose the title.
  EXPECT_EQ(node(u"ask"_s)->title(), u"改过的标题"_s);
  EXPECT_EQ(param(u"ask"_s, u"output"_s), u"有效"_s);
  EXPECT_EQ(param(u"out"_s, u"output"_s), u"有效"_s);
}

TEST_F(WorkflowScreenControllerTest, AFailingNodeFailsTheRunWithItsMessageAndTracking) {
  selectModel();
  install(kWithLlm);
  engine.fail(u"sessionProcessMessage"_s, u"Process message failed: agent error (4)"_s);
  runToEnd();

  EXPECT_EQ(shown, QStringList{u"运行失败，请检查节点配置或模型状态"_s});
  // The run stops at the failing node: "in" keeps its success and "out" is never started.
  EXPECT_EQ(state.nodeRunStatus(),
            (QMap<QString, QString>{{u"in"_s, u"success"_s}, {u"ask"_s, u"failed"_s}, {u"out"_s, u"idle"_s}}));
  EXPECT_FALSE(state.isRunning());
  // Results are written back only after the whole run succeeds, so even the finished node "in"
  // gets neither output nor duration.
  EXPECT_EQ(param(u"in"_s, u"output"_s), QString()) << "nothing is written back";
  EXPECT_FALSE(node(u"in"_s)->params().contains(u"duration"_s));
  EXPECT_TRUE(log.contains(u"ERROR 运行工作流失败"_s));
  const auto events = tracker.eventsNamed(u"vellomir_workflow_run_result"_s);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].properties["vellomir_is_success"], false);
  const QString reason = QString::fromStdString(events[0].properties["vellomir_fail_reason"].get<std::string>());
  // Only a part is compared, as the reason may hold more than the engine's text. The exception
  // below must carry exactly the same reason as the event.
  EXPECT_TRUE(reason.contains(u"agent error"_s)) << reason.toStdString();
  ASSERT_EQ(tracker.exceptions.size(), 1u);
  EXPECT_EQ(tracker.exceptions[0].level, u"错误"_s);
  EXPECT_EQ(tracker.exceptions[0].message, reason);
  EXPECT_EQ(tracker.exceptions[0].type, u"工作流运行失败"_s);
}

TEST_F(WorkflowScreenControllerTest, ACycleLeavesEveryNodeIdle) {
  selectModel();
  // "a" feeds "b" and "b" feeds "a", so there is no node to begin with. The cycle is found before
  // any node starts: both stay idle, the user sees the general message, and the cycle is named
  // only in the tracked exception.
  install(uR"({"nodes":[{"id":"a","type":"code"},{"id":"b","type":"code"}],
    "edges":[{"id":"e1","fromNodeId":"a","toNodeId":"b"},{"id":"e2","fromNodeId":"b","toNodeId":"a"}]})");
  runToEnd();
  EXPECT_EQ(state.nodeRunStatus(), (QMap<QString, QString>{{u"a"_s, u"idle"_s}, {u"b"_s, u"idle"_s}}));
  EXPECT_EQ(shown, QStringList{u"运行失败，请检查节点配置或模型状态"_s});
  ASSERT_EQ(tracker.exceptions.size(), 1u);
  EXPECT_TRUE(tracker.exceptions[0].message.contains(u"流程图存在环路，无法执行"_s));
}

TEST_F(WorkflowScreenControllerTest, WithoutAModelTheRunIsTrackedAndNothingShows) {
  install(kChain);
  QSignalSpy running(&controller, &WorkflowScreenController::runningChanged);
  runToEnd();
  // The model is checked before the run begins, so the running state never changes and the status
  // map stays empty instead of being filled with "idle".
  EXPECT_EQ(running.count(), 0);
  EXPECT_TRUE(state.nodeRunStatus().isEmpty());
  EXPECT_TRUE(shown.isEmpty());
  const auto events = tracker.eventsNamed(u"vellomir_workflow_run_result"_s);
  ASSERT_EQ(events.size(), 1u);
  // Compares the whole property object, so an extra property on the event would fail the test too.
  EXPECT_EQ(events[0].properties, (Json{{"vellomir_is_success", false}, {"vellomir_fail_reason", "模型未配置"}}));
  ASSERT_EQ(tracker.exceptions.size(), 1u);
  EXPECT_EQ(tracker.exceptions[0].level, u"错误"_s);
  EXPECT_EQ(tracker.exceptions[0].message, u"模型未配置"_s);
  EXPECT_EQ(tracker.exceptions[0].type, u"工作流运行失败"_s);
  EXPECT_FALSE(node(u"c"_s)->params().contains(u"output"_s));
}

TEST_F(WorkflowScreenControllerTest, AnEmptyGraphDoesNotRun) {
  // With a model selected, the empty graph is the only reason left not to run. Unlike a missing
  // model, this is not tracked as a failure.
  selectModel();
  runToEnd();
  EXPECT_TRUE(state.nodeRunStatus().isEmpty());
  EXPECT_TRUE(tracker.events.empty());
  EXPECT_TRUE(shown.isEmpty());
}

// ---- the properties panel

TEST_F(WorkflowScreenControllerTest, ThePanelFollowsTheSelectionAndStoresOnCommit) {
  // "a" and "b" share a title so that a switch between them can't be noticed by the title alone.
  // The value of "b" is a number and "c" has no parameters, which covers the value's text form and
  // its absence.
  install(uR"({"nodes":[{"id":"a","type":"input","title":"同名","params":{"value":"甲"}},
                         {"id":"b","type":"llm","title":"同名","params":{"value":7}},
                         {"id":"c","type":"output","title":"丙"}],
               "edges":[{"id":"e1","fromNodeId":"a","toNodeId":"b"},{"id":"e2","fromNodeId":"b","toNodeId":"c"}]})");
  EXPECT_FALSE(controller.hasPanelNode());
  QSignalSpy panel(&controller, &WorkflowScreenController::panelChanged);

  state.setSelectedNodeIds({u"a"_s, u"b"_s});
  EXPECT_EQ(controller.panelNodeId(), u"a"_s) << "the first selected id";
  EXPECT_EQ(controller.panelValue(), u"甲"_s);
  const int revision = controller.panelRevision();
  state.setSelectedNodeIds({u"b"_s});
  EXPECT_EQ(controller.panelNodeId(), u"b"_s);
  EXPECT_EQ(controller.panelNodeType(), u"llm"_s);
  EXPECT_EQ(controller.panelTitle(), u"同名"_s);
  EXPECT_EQ(controller.panelValue(), u"7"_s) << "the value's text form";
  EXPECT_GT(controller.panelRevision(), revision) << "a switch to an equal title still refreshes the fields";
  state.setSelectedNodeIds({u"c"_s});
  EXPECT_EQ(controller.panelValue(), QString()) << "no value parameter";
  // The panel looks only at the first id. It does not move on to "a", although that node exists.
  state.setSelectedNodeIds({u"gone"_s, u"a"_s});
  EXPECT_FALSE(controller.hasPanelNode()) << "the first id has no node";
  // Four selection changes each changed the shown node: none to "a", "a" to "b", "b" to "c", and
  // "c" to none. More signals than that are allowed.
  EXPECT_GE(panel.count(), 4);

  state.setSelectedNodeIds({u"b"_s});
  controller.commitTitle(u"  新标题  "_s);
  EXPECT_EQ(node(u"b"_s)->title(), u"新标题"_s);
  EXPECT_EQ(controller.panelTitle(), u"新标题"_s);
  controller.commitTitle(u"   "_s);
  EXPECT_EQ(node(u"b"_s)->title(), u"新标题"_s) << "a blank title is ignored";
  controller.commitValue(u"  带空格 "_s);
  EXPECT_EQ(node(u"b"_s)->params().text(u"value"_s), u"  带空格 "_s) << "stored as typed";
  // Clearing the field stores an empty value and keeps the parameter, so an empty panelValue does
  // not tell whether the parameter exists.
  controller.commitValue(QString());
  EXPECT_TRUE(node(u"b"_s)->params().contains(u"value"_s));
  EXPECT_EQ(controller.panelValue(), QString());

  // "b" is the middle of the chain and both edges touch it, so three nodes and two edges become
  // two nodes and none.
  controller.deleteNode();
  EXPECT_EQ(node(u"b"_s), nullptr);
  EXPECT_TRUE(state.graph().edges().isEmpty()) << "its edges went with it";
  EXPECT_TRUE(state.selectedNodeIds().isEmpty());
  EXPECT_FALSE(controller.hasPanelNode());
  EXPECT_EQ(controller.countersText(), u"节点 2  连线 0"_s);
}

}  // namespace
}  // namespace dorvane
