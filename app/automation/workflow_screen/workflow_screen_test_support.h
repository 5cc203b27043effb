/*
 * Builds the workflow page over fake services and a virtual clock, and gives the tests that derive
 * from it the steps they share. A test puts a graph in place, either straight from JSON or by way
 * of a file the fake picker returns, stores a model choice if it needs one, runs the workflow and
 * reads the nodes back. The state, graph and controller members are references into the one page,
 * so a change made through one is seen through the others.
 */
#pragma once

// The workflow page as the main screen makes it (editor state, graph, canvas and page controllers) over fake
// services, for the page controller's tests and the page's render tests.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "automation/workflow/workflow_editor_state.h"
#include "automation/workflow/workflow_graph_controller.h"
#include "automation/workflow_screen/workflow_file.h"
#include "automation/workflow_screen/workflow_page.h"
#include "automation/workflow_screen/workflow_screen_controller.h"
#include "backend/sorvell_service.h"
#include "common/fake_file_picker.h"
#include "common/message_bar_service.h"
#include "testing/fake_engine_client.h"
#include "testing/fake_event_tracker.h"
#include "testing/recording_app_log.h"
#include "testing/task_runner.h"
#include "testing/temp_preferences.h"
#include "testing/virtual_clock.h"

namespace dorvane::testing {

using namespace Qt::StringLiterals;

// input -> code -> output, with a saved viewport.
inline constexpr char16_t kChain[] = uR"({"id":"chain","name":"三步","nodes":[
  {"id":"a","type":"input","title":"输入","position":{"x":40,"y":140},"params":{"value":"合同"}},
  {"id":"b","type":"code","title":"整理","position":{"x":320,"y":140},"params":{"code":"x=1"}},
  {"id":"c","type":"output","title":"结果","position":{"x":600,"y":140}}],
  "edges":[{"id":"e1","fromNodeId":"a","fromPortId":"out","toNodeId":"b","toPortId":"in"},
           {"id":"e2","fromNodeId":"b","fromPortId":"out","toNodeId":"c","toPortId":"in"}],
  "viewport":{"scale":2.5,"offsetX":-40,"offsetY":12}})";

// input -> llm -> output.
inline constexpr char16_t kWithLlm[] = uR"({"id":"llm","name":"问答","nodes":[
  {"id":"in","type":"input","title":"问题","position":{"x":40,"y":140},"params":{"value":"合同有效吗"}},
  {"id":"ask","type":"llm","title":"回答","position":{"x":320,"y":140},"params":{"prompt":"请回答","subtitle":"回答合同问题"}},
  {"id":"out","type":"output","title":"答复","position":{"x":600,"y":140}}],
  "edges":[{"id":"e1","fromNodeId":"in","fromPortId":"out","toNodeId":"ask","toPortId":"in"},
           {"id":"e2","fromNodeId":"ask","fromPortId":"out","toNodeId":"out","toPortId":"in"}]})";

class WorkflowScreenTestBase : public ::testing::Test {
 protected:
  // Members are initialised in the order the class declares them, not the order of this list. The
  // clock therefore has to be declared before the message bar, the fakes before the page that
  // refers to them, and the page before the three references taken from it.
  WorkflowScreenTestBase()
      : clock(QDateTime(QDate(2026, 3, 1), QTime(9, 0))),
        messages(clock),
        page({.picker = picker,
              .messages = messages,
              .tracker = tracker,
              .log = log,
              .preferences = prefs.preferences(),
              .engine = engine,
              .clock = clock}),
        state(page.state()),
        graph(page.graph()),
        controller(*page.screen()) {
    // Connected after the page is built, so messages shown during its construction are not in the
    // list.
    QObject::connect(&messages, &MessageBarService::messageShown,
                     [this](const QString& text) { shown.append(text); });
  }

  // Bypasses the picker and the controller. The document must be a null-terminated UTF-16 string,
  // since no length is passed.
  void install(const char16_t* document) {
    graph.replaceGraph(parseWorkflowDocument(QString::fromUtf16(document), WorkflowTime::now(clock)));
  }
  void selectModel() {
    // The selected model is the second of the two, so code that simply takes the first entry gives
    // a different answer.
    prefs.setText(QString::fromLatin1(kSorvellModelListKey), uR"([{"id":"m1"},{"id":"m2"}])"_s);
    prefs.setText(QString::fromLatin1(kSorvellSelectedModelIdKey), u"m2"_s);
  }
  // The file is flushed and closed when it goes out of scope on return. A failed open marks the
  // test as failed but still returns the path.
  QString writeFile(const QString& name, const QByteArray& bytes) {
    const QString path = dir.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
  }
  void load(const QString& path) {
    picker.filesAnswer = {path};
    const auto done = runTask(controller.loadWorkflow());
    // A failed ASSERT leaves only this helper; the calling test goes on with its next line.
    ASSERT_TRUE(done.finished && !done.failed()) << done.errorText();
    EXPECT_FALSE(controller.isLoading());
  }
  void runToEnd() {
    const auto done = runTask(controller.runWorkflow());
    ASSERT_TRUE(done.finished && !done.failed()) << done.errorText();
  }
  const WorkflowNode* node(const QString& id) const {
    return state.graph().findNode(id);
  }
  // A missing node gives a marker text, so the comparison fails readably instead of following a
  // null pointer.
  QString param(const QString& id, const QString& key) const {
    const WorkflowNode* n = node(id);
    return n ? n->params().text(key) : u"<no node>"_s;
  }

  QTemporaryDir dir;
  VirtualClock clock;
  FakeFilePicker picker;
  MessageBarService messages;
  FakeEventTracker tracker;
  RecordingAppLog log;
  TempPreferences prefs;
  FakeEngineClient engine;
  // The page as the main screen makes it, with its canvas.
  WorkflowPage page;
  WorkflowEditorState& state;
  WorkflowGraphController& graph;
  WorkflowScreenController& controller;
  QStringList shown;
};

}  // namespace dorvane::testing
