// The runner on a scripted engine: the order nodes run in, the texts they pass on, what each node type makes of
// its input, the session each llm node gets, and how failures stop the run.
#include "automation/workflow/workflow_runner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "backend/format_error.h"
#include "backend/local_paths.h"
#include "engine_client/client_records.h"
#include "testing/fake_engine_client.h"
#include "testing/log_capture.h"
#include "testing/qt_printers.h"
#include "testing/task_runner.h"
#include "testing/virtual_clock.h"

namespace dorvane {
namespace workflow_runner_test {

using testing::runTask;

// An omitted title becomes the id, which also makes the id the message of an llm node that has
// neither prompt nor subtitle.
WorkflowNode node(const QString& id, const QString& type, QList<std::pair<QString, QString>> params = {},
                  const QString& title = QString()) {
  WorkflowParams values;
  // withText returns the changed parameters, so the result has to be assigned back on each step.
  for (const auto& [key, value] : params) values = values.withText(key, value);
  return WorkflowNode(id, type, title.isEmpty() ? id : title, QPointF(), values);
}

// The id is built from the two ends, so parallel edges share one: two a to b edges are both "a-b".
// The runner plans by node ids and never reads an edge's id.
WorkflowEdge edge(const QString& from, const QString& to) {
  return WorkflowEdge{from + "-" + to, from, QStringLiteral("out"), to, QStringLiteral("in")};
}

WorkflowGraph graphOf(QList<WorkflowNode> nodes, QList<WorkflowEdge> edges = {}) {
  return WorkflowGraph(1, "wf", "合同流程", std::move(nodes), std::move(edges), {}, WorkflowTime());
}

BorvikAgentResponse reply(const QString& content, bool isApiError = false) {
  BorvikAgentResponse response;
  response.content = content;
  response.isApiError = isApiError;
  return response;
}

// The text sent in a recorded sessionProcessMessage call.
QString sentText(const testing::FakeEngineClient::Call& call) {
  // The first argument is the list of content blocks, and the runner sends a single text block.
  // value(0) and value("text") give an empty text instead of failing when something is absent.
  return call.arguments[0].toList().value(0).toMap().value("text").toString();
}

// Points the system's temporary folder (TMPDIR) at a folder of the test while it lives.
class WorkflowTemporaryFolder {
 public:
  // dir_ is declared first and so is created before TMPDIR changes: it lies in the previous
  // temporary folder, not inside itself.
  WorkflowTemporaryFolder() : previous_(qgetenv("TMPDIR")), hadPrevious_(qEnvironmentVariableIsSet("TMPDIR")) {
    qputenv("TMPDIR", QFile::encodeName(dir_.path()));
  }
  ~WorkflowTemporaryFolder() {
    // A variable that was unset must be unset again; putting back the empty previous_ would leave
    // it set to nothing, which is a different state.
    if (hadPrevious_) {
      qputenv("TMPDIR", previous_);
    } else {
      qunsetenv("TMPDIR");
    }
  }
  QString path() const { return dir_.path(); }
  // Hidden entries are listed too, so a leftover dot file also counts as something not removed.
  QStringList entries() const {
    return QDir(dir_.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
  }

 private:
  QTemporaryDir dir_;
  QByteArray previous_;
  bool hadPrevious_;
};

// run() drives a whole graph and logs its callbacks in events_, while engine_ records the calls
// that reach it. Together they show what ran, in which order, and what was asked of the engine.
class WorkflowRunnerTest : public ::testing::Test {
 protected:
  testing::TaskOutcome<WorkflowRunnerResult> run(const WorkflowGraph& graph) {
    return runTask(WorkflowRunnerService::run(
        graph, [this](const QString& id) { events_.append("start " + id); },
        [this](const QString& id, bool ok) { events_.append((ok ? "ok " : "failed ") + id); },
        QStringLiteral("openai-compatible/m1"), engine_, clock_));
  }

  // Operation names in call order, for checking that a session is created, used and destroyed in
  // that sequence.
  QStringList operations() const {
    QStringList names;
    for (const auto& call : engine_.calls()) names.append(call.operation);
    return names;
  }

  testing::VirtualClock clock_;
  testing::FakeEngineClient engine_;
  QStringList events_;
};

// Type "x" is unknown to the runner, so these nodes only pass text on and the cases are about
// order alone. In "first in, first out" the queue starts as r, s; r releases u, then s releases t,
// giving r, s, u, t. With parallel edges b waits for two edges and is queued once, when the second
// is counted off. Dangling edges are ignored, so they hold nothing back.
TEST_F(WorkflowRunnerTest, RunsInDependencyOrderWithTiesInNodeOrder) {
  struct Case {
    const char* name;
    WorkflowGraph graph;
    QStringList starts;
  } const cases[] = {
      {"no edges", graphOf({node("b", "x"), node("a", "x"), node("c", "x")}), {"b", "a", "c"}},
      {"listed c, a, b", graphOf({node("c", "x"), node("a", "x"), node("b", "x")}, {edge("a", "b"), edge("b", "c")}),
       {"a", "b", "c"}},
      {"fan in", graphOf({node("a", "x"), node("b", "x"), node("c", "x")}, {edge("a", "c"), edge("b", "c")}),
       {"a", "b", "c"}},
      {"first in, first out",
       graphOf({node("r", "x"), node("s", "x"), node("t", "x"), node("u", "x")}, {edge("r", "u"), edge("s", "t")}),
       {"r", "s", "u", "t"}},
      {"dangling edges", graphOf({node("b", "x"), node("a", "x")}, {edge("ghost", "a"), edge("b", "ghost")}),
       {"b", "a"}},
      {"parallel edges", graphOf({node("b", "x"), node("a", "x")}, {edge("a", "b"), edge("a", "b")}), {"a", "b"}},
  };
  for (const Case& c : cases) {
    // The fixture is shared by all cases, so the events of the previous one must go first.
    events_.clear();
    const auto outcome = run(c.graph);
    ASSERT_FALSE(outcome.failed()) << c.name << ": " << outcome.errorText();
    QStringList starts;
    for (const QString& event : events_) {
      // 6 is the length of "start ", so what remains is the node id.
      if (event.startsWith("start ")) starts.append(event.mid(6));
    }
    EXPECT_EQ(starts, c.starts) << c.name;
  }
}

TEST_F(WorkflowRunnerTest, InputsAreJoinedInEdgeOrderWithoutBlankOutputs) {
  const QList<WorkflowNode> nodes{node("a", "llm"), node("b", "input", {{"value", "B"}}), node("blank", "code"),
                                  node("c", "x"), node("d", "x")};
  // Two replies are scripted because the graph runs twice and node "a" asks the engine once in
  // each run.
  engine_.respond("sessionProcessMessage", QVariant::fromValue(reply(" A ")));
  engine_.respond("sessionProcessMessage", QVariant::fromValue(reply(" A ")));
  // "blank" is a code node with neither code nor input, so its output is empty and the join leaves
  // it out without an extra line break.
  const auto aThenB = run(graphOf(nodes, {edge("a", "c"), edge("blank", "c"), edge("b", "c")}));
  EXPECT_EQ(aThenB.value().outputs.value("c"), " A \nB") << "joined untrimmed, the blank one dropped";
  // The same nodes with the edges swapped: the text order follows the edge list, not the node
  // list. The edge from "ghost" is dropped while planning.
  const auto bThenA = run(graphOf(nodes, {edge("b", "c"), edge("a", "c"), edge("ghost", "c")}));
  EXPECT_EQ(bThenA.value().outputs.value("c"), "B\n A ");
  EXPECT_EQ(bThenA.value().outputs.value("d"), "") << "no incoming edges, the empty text";
  // Nodes with an empty output still get an entry, so all five nodes appear in both maps.
  EXPECT_EQ(bThenA.value().outputs.size(), 5);
  EXPECT_EQ(bThenA.value().durations.size(), 5);
}

// Calls runNode directly, without a graph. The mixed-case types "Input" and "CODE" show that the
// type is compared in lower case. Parameters are trimmed (" v " gives "v"), while input that is
// passed on keeps its spaces (" 5 " stays " 5 ").
TEST_F(WorkflowRunnerTest, WhatEachNodeTypeMakesOfItsInput) {
  struct Case {
    const char* name;
    WorkflowNode node;
    QString input;
    QString output;
  } const cases[] = {
      {"input takes its value", node("n", "input", {{"value", " v "}, {"subtitle", "s"}}), "in", "v"},
      {"input falls back to its subtitle", node("n", "Input", {{"value", "   "}, {"subtitle", "hello"}}), "in", "hello"},
      {"code puts its code first", node("n", "code", {{"code", "x=1"}}), "5", "x=1\n5"},
      {"code alone", node("n", "CODE", {{"code", " x=1 "}}), "", "x=1"},
      {"code without code passes on", node("n", "code"), " 5 ", " 5 "},
      {"output passes its input on", node("n", "output", {{"value", "v"}}), "in", "in"},
      {"output falls back to its value", node("n", "output", {{"value", " v "}}), "", "v"},
      {"unknown types pass on", node("n", "shell", {{"value", "v"}}), "in", "in"},
  };
  for (const Case& c : cases) {
    const auto outcome = runTask(WorkflowRunnerService::runNode(c.input, c.node, "m", "wf", engine_));
    EXPECT_EQ(outcome.value(), c.output) << c.name;
  }
  EXPECT_TRUE(engine_.calls().isEmpty()) << "only llm nodes reach the engine";
}

// The type "LLM" in capitals is accepted as well. The prompt wins over the subtitle "s", is
// trimmed, and the output of "in" follows it under its own heading.
TEST_F(WorkflowRunnerTest, AnLlmNodeTalksInASessionOfItsOwnAndLeavesIt) {
  engine_.respond("sessionCreate", QStringLiteral("s-7"));
  engine_.respond("sessionProcessMessage", QVariant::fromValue(reply("风险：无")));
  const auto outcome = run(graphOf({node("in", "input", {{"value", "合同"}}),
                                    node("ask", "LLM", {{"prompt", " 找出风险 "}, {"subtitle", "s"}}),
                                    node("out", "output")},
                                   {edge("in", "ask"), edge("ask", "out")}));
  ASSERT_FALSE(outcome.failed()) << outcome.errorText();
  EXPECT_EQ(operations(), (QStringList{"sessionCreate", "sessionProcessMessage", "sessionDestroy"}));
  const auto create = engine_.callsOf("sessionCreate")[0];
  EXPECT_EQ(create.arguments[0], "合同流程");
  // The second argument is the session's working folder, which the runner places below the
  // temporary folder.
  EXPECT_NE(create.arguments[1], QDir::cleanPath(buildDefaultWorkspaceDirectory(clock_.now())))
      << "not a new folder in the user's documents";
  const auto message = engine_.callsOf("sessionProcessMessage")[0];
  EXPECT_EQ(sentText(message), "找出风险\n\n输入:\n合同");
  EXPECT_EQ(message.arguments[1], "openai-compatible/m1");
  // The id returned by sessionCreate has to be the one used for both the message and the removal.
  EXPECT_EQ(message.arguments[2], "s-7");
  EXPECT_EQ(engine_.callsOf("sessionDestroy")[0].arguments[0], "s-7");
  EXPECT_EQ(outcome.value().outputs.value("out"), "风险：无");
}

// An llm node's working folder is the run's own: private, below the temporary folder, and gone after the node with
// whatever the session left in it, whether the node succeeded or failed; a link in it is removed, not followed.
TEST_F(WorkflowRunnerTest, AnLlmNodesWorkingFolderIsPrivateAndGoesWithTheNode) {
  // Created before TMPDIR is redirected, so it is outside the folder whose entries are checked at
  // the end of each pass.
  QTemporaryDir outside;
  QFile kept(outside.filePath("kept.txt"));
  ASSERT_TRUE(kept.open(QIODevice::WriteOnly));
  kept.write("keep");
  kept.close();
  for (const bool fails : {false, true}) {
    // A fresh folder for each pass, so whatever is listed in it later was left by this pass.
    WorkflowTemporaryFolder temporary;
    engine_.respond("sessionCreate", QStringLiteral("s-1"));
    if (fails) {
      engine_.fail("sessionProcessMessage", QStringLiteral("agent error (4)"));
    } else {
      engine_.respond("sessionProcessMessage", QVariant::fromValue(reply("ok")));
    }
    // Holding the reply keeps the node suspended after its session was created. That is the only
    // moment at which the test can fill the working folder before the runner removes it.
    engine_.hold("sessionProcessMessage");
    testing::RunningTask<QString> running(
        WorkflowRunnerService::runNode("in", node("ask", "llm"), "m", "wf", engine_));
    ASSERT_TRUE(testing::waitUntil([&] { return engine_.waiting("sessionProcessMessage") == 1; }));
    // Recorded calls pile up over both passes, so the current one is the last.
    const QString folder = engine_.callsOf("sessionCreate").last().arguments[1].toString();
    EXPECT_TRUE(folder.startsWith(temporary.path() + "/dorvane-workflow-")) << folder.toStdString();
    EXPECT_TRUE(folder.endsWith("/workflow")) << "one project for every node's transcript";
    // The runner makes the parent folder and hands the engine the path of "workflow" below it. The
    // permissions are checked on that parent, which shields everything inside: neither group nor
    // others may read, write or enter.
    const QString root = QFileInfo(folder).path();
    EXPECT_EQ(QFileInfo(root).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup |
                                               QFile::WriteOther | QFile::ExeGroup | QFile::ExeOther),
              QFile::Permissions());
    // What the session's agent leaves there (the engine makes the folder itself).
    ASSERT_TRUE(QDir().mkpath(folder + "/out/deep"));
    QFile note(folder + "/out/deep/note.md");
    ASSERT_TRUE(note.open(QIODevice::WriteOnly));
    note.close();
    // Were the removal to follow this link, it would delete kept.txt in the outside folder.
    ASSERT_TRUE(QFile::link(outside.path(), folder + "/out/link"));

    engine_.release("sessionProcessMessage");
    const auto& outcome = running.wait();
    EXPECT_EQ(outcome.failed(), fails);
    // No entry at all may remain: the private parent must go too, not just its "workflow"
    // subfolder.
    EXPECT_TRUE(temporary.entries().isEmpty()) << temporary.entries().join(", ").toStdString();
    EXPECT_TRUE(QFileInfo::exists(kept.fileName())) << "a link's target is left alone";
  }
}

// In the first case the blank prompt counts as missing and the trimmed subtitle is used. In the
// second there are no parameters and no input, so the message is the bare title with no input
// heading.
TEST_F(WorkflowRunnerTest, TheLlmMessageFallsBackToSubtitleThenTitle) {
  struct Case {
    WorkflowNode node;
    QString input;
    QString sent;
  } const cases[] = {
      {node("n", "llm", {{"prompt", " "}, {"subtitle", " 摘要 "}}), "x", "摘要\n\n输入:\nx"},
      {node("n", "llm", {}, " 标题 "), "", " 标题 "},
  };
  for (const Case& c : cases) {
    // The output doesn't matter here, but value() is still read; the messages are compared
    // afterwards from the recorded calls.
    runTask(WorkflowRunnerService::runNode(c.input, c.node, "m", "wf", engine_)).value();
  }
  const auto sends = engine_.callsOf("sessionProcessMessage");
  ASSERT_EQ(sends.size(), 2);
  EXPECT_EQ(sentText(sends[0]), cases[0].sent);
  EXPECT_EQ(sentText(sends[1]), cases[1].sent) << "the title as stored, untrimmed";
}

// The runner catches the engine's exception, destroys the session, removes the folder and only
// then rethrows. This order is why sessionDestroy shows up although the message failed.
TEST_F(WorkflowRunnerTest, AFailingNodeIsReportedThenStopsTheRunAndItsSessionIsStillRemoved) {
  engine_.fail("sessionProcessMessage", QStringLiteral("agent error (4)"));
  const auto outcome = run(graphOf({node("in", "input"), node("ask", "llm"), node("out", "output")},
                                   {edge("in", "ask"), edge("ask", "out")}));
  ASSERT_TRUE(outcome.failed());
  EXPECT_THROW(std::rethrow_exception(outcome.error), BorvikSdkException) << "the engine's failure, unchanged";
  EXPECT_EQ(outcome.errorText(), "agent error (4)");
  // "out" has no events because the run stops at "ask".
  EXPECT_EQ(events_, (QStringList{"start in", "ok in", "start ask", "failed ask"}));
  EXPECT_EQ(operations(), (QStringList{"sessionCreate", "sessionProcessMessage", "sessionDestroy"}));
}

// Here the engine call itself succeeds and only the reply is flagged. Its content becomes the
// error text rather than the node's output, so "out" never receives it.
TEST_F(WorkflowRunnerTest, AnApiErrorReplyFailsTheNodeWithItsContent) {
  engine_.respond("sessionProcessMessage", QVariant::fromValue(reply("401 invalid key", true)));
  const auto outcome = run(graphOf({node("ask", "llm"), node("out", "output")}, {edge("ask", "out")}));
  ASSERT_TRUE(outcome.failed());
  EXPECT_THROW(std::rethrow_exception(outcome.error), WorkflowNodeError);
  EXPECT_EQ(outcome.errorText(), "401 invalid key");
  EXPECT_EQ(events_, (QStringList{"start ask", "failed ask"}));
  // The session is destroyed before the flag is looked at, so an API error leaves none behind.
  EXPECT_EQ(engine_.callsOf("sessionDestroy").size(), 1);
}

TEST_F(WorkflowRunnerTest, ASessionThatCannotBeCreatedFailsTheNodeWithoutAMessage) {
  // An empty id is how the runner recognizes a session that was not created.
  engine_.respond("sessionCreate", QString());
  const auto outcome = run(graphOf({node("ask", "llm")}));
  ASSERT_TRUE(outcome.failed());
  EXPECT_EQ(outcome.errorText(), "Create session failed.");
  // With no session there is nothing to destroy, so neither a message nor a removal follows.
  EXPECT_EQ(operations(), QStringList{"sessionCreate"});
  EXPECT_EQ(events_, (QStringList{"start ask", "failed ask"}));
}

// Destroying the session is cleanup: its exception is caught and logged as a warning with the
// session id, and the node keeps the reply it already has.
TEST_F(WorkflowRunnerTest, AFailedRemovalIsLoggedAndTheReplyStillCounts) {
  QTemporaryDir logDir;
  testing::LogCapture log(logDir.path(), clock_);
  engine_.respond("sessionCreate", QStringLiteral("s-1"));
  engine_.respond("sessionProcessMessage", QVariant::fromValue(reply("ok")));
  engine_.fail("sessionDestroy", QStringLiteral("Destroy session failed: timeout"));
  const auto outcome = run(graphOf({node("ask", "llm")}));
  EXPECT_EQ(outcome.value().outputs.value("ask"), "ok");
  EXPECT_TRUE(log.contains("s-1")) << log.text().toStdString();
  EXPECT_TRUE(log.contains("Destroy session failed: timeout")) << log.text().toStdString();
}

// Three ways in which planning fails. A two-node ring never has a node without incoming edges. The
// self-loop leaves b waiting for itself, so only a and c are ordered, 2 of 3. Two nodes named "a"
// give one key for two nodes and are refused with the same message.
TEST_F(WorkflowRunnerTest, CyclesAndSharedIdsFailBeforeAnyNodeStarts) {
  const WorkflowGraph cases[] = {
      graphOf({node("a", "input"), node("b", "x")}, {edge("a", "b"), edge("b", "a")}),
      graphOf({node("a", "input"), node("b", "x"), node("c", "x")}, {edge("a", "b"), edge("b", "b")}),
      graphOf({node("a", "input"), node("a", "output")}),
  };
  for (const WorkflowGraph& graph : cases) {
    const auto outcome = run(graph);
    ASSERT_TRUE(outcome.failed());
    EXPECT_THROW(std::rethrow_exception(outcome.error), FormatError);
    // Rethrown once more to read message(), which needs the concrete exception type.
    try {
      std::rethrow_exception(outcome.error);
    } catch (const FormatError& error) {
      EXPECT_EQ(error.message(), "流程图存在环路，无法执行");
    }
  }
  // Planning comes before the first callback and the first engine call, so both records stay empty
  // over all three cases.
  EXPECT_TRUE(events_.isEmpty());
  EXPECT_TRUE(engine_.calls().isEmpty());
}

TEST_F(WorkflowRunnerTest, ADurationIsTheNodesTimeOnTheClock) {
  engine_.hold("sessionProcessMessage");
  // Both callbacks are left empty, which the runner allows: it tests each one before calling it.
  testing::RunningTask<WorkflowRunnerResult> running(WorkflowRunnerService::run(
      graphOf({node("in", "input"), node("ask", "llm")}, {edge("in", "ask")}), {}, {}, "m", engine_, clock_));
  ASSERT_TRUE(testing::waitUntil([&] { return engine_.waiting("sessionProcessMessage") == 1; }));
  // Time moves only while "ask" waits for its reply. "in" has already finished, so it shows 0ms,
  // and 1234 ms becomes 1.234 s, shown as "1.23s".
  clock_.advance(std::chrono::milliseconds(1234));
  engine_.release("sessionProcessMessage");
  const auto& outcome = running.wait();
  EXPECT_EQ(outcome.value().durations.value("in"), "0ms");
  EXPECT_EQ(outcome.value().durations.value("ask"), "1.23s");
}

// The number of decimals is chosen before rounding: 9999 ms is 9.999 s, below 10, so it keeps two
// decimals and rounds up to "10.00s", while 10000 ms gets one and reads "10.0s".
TEST(WorkflowDurationTest, MillisecondsUnderASecondThenSecondsWithTwoOrOneDecimals) {
  const std::pair<qint64, const char*> cases[] = {
      {0, "0ms"}, {999, "999ms"}, {1000, "1.00s"}, {1234, "1.23s"}, {9994, "9.99s"},
      {9999, "10.00s"}, {10000, "10.0s"}, {12345, "12.3s"}, {125000, "125.0s"},
  };
  for (const auto& [millis, text] : cases) EXPECT_EQ(formatWorkflowDuration(millis), text) << millis;
}

}  // namespace workflow_runner_test
}  // namespace dorvane
