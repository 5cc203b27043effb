/*
 * Checks the workflow file functions from both ends: the names and paths for saving, the reading
 * of real files in a temporary folder, and the parsing of texts written in the tests. The parsing
 * tests pin which top-level key picks the reader and what kind of error a bad text gives, with the
 * exact message where it is a FormatError. The size test follows one refusal from the file to the
 * message for the user, and the last test hands ready-made exceptions to
 * describeWorkflowLoadFailure().
 */
#include "automation/workflow_screen/workflow_file.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "automation/workflow/workflow_graph_json.h"
#include "automation/workflow_screen/workflow_load_failure.h"
#include "backend/format_error.h"
#include "backend/json_text.h"

namespace dorvane {
namespace {

using namespace Qt::StringLiterals;

// A fixed stamp, 2026-03-01T09:00:00 UTC in microseconds, so that no result depends on when the
// tests run.
const WorkflowTime kNow = WorkflowTime::fromMicros(1'772'355'600'000'000);

TEST(WorkflowFileTest, ProposedNameAndSavePath) {
  EXPECT_EQ(proposedWorkflowFileName(QString()), u"workflow.json"_s);
  EXPECT_EQ(proposedWorkflowFileName(u"合同审查流程"_s), u"合同审查流程.json"_s);
  struct Case {
    QString chosen;
    QString written;
  };
  // The ending counts in any letter case, but only at the very end and with its dot:
  // "flow.json.bak" and a file named just "json" both get ".json" appended, and another extension
  // such as ".txt" is kept in front of it.
  const Case cases[] = {
      {u"/tmp/flow"_s, u"/tmp/flow.json"_s},
      {u"/tmp/flow.json"_s, u"/tmp/flow.json"_s},
      {u"/tmp/flow.JSON"_s, u"/tmp/flow.JSON"_s},
      {u"/tmp/flow.Json"_s, u"/tmp/flow.Json"_s},
      {u"/tmp/flow.json.bak"_s, u"/tmp/flow.json.bak.json"_s},
      {u"/tmp/json"_s, u"/tmp/json.json"_s},
      {u"/tmp/流程.txt"_s, u"/tmp/流程.txt.json"_s},
  };
  for (const Case& c : cases) EXPECT_EQ(workflowSavePath(c.chosen), c.written) << c.chosen.toStdString();
}

TEST(WorkflowFileTest, ReadsUtf8AndRefusesWhatIsNotReadableText) {
  QTemporaryDir dir;
  const QString good = dir.filePath(u"good.json"_s);
  {
    // The inner block destroys the QFile, which flushes and closes it before the text is read
    // back.
    QFile file(good);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(u"{\"name\":\"审查\"}"_s.toUtf8());
  }
  EXPECT_EQ(readWorkflowFileText(good), u"{\"name\":\"审查\"}"_s);

  const QString latin1 = dir.filePath(u"latin1.json"_s);
  {
    QFile file(latin1);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Byte E9 is an accented e in Latin-1. In UTF-8 it opens a three-byte sequence, which the
    // quote after it cannot continue, so decoding must fail.
    file.write("{\"name\":\"caf\xe9\"}");
  }
  EXPECT_THROW(readWorkflowFileText(latin1), WorkflowFileReadError);
  EXPECT_THROW(readWorkflowFileText(dir.filePath(u"missing.json"_s)), WorkflowFileReadError);
  // A folder may carry the ".json" ending as well; it has to end in the same error type as a
  // missing file.
  ASSERT_TRUE(QDir(dir.path()).mkdir(u"folder.json"_s));
  EXPECT_THROW(readWorkflowFileText(dir.filePath(u"folder.json"_s)), WorkflowFileReadError);
}

// Whatever file the user picks is read whole: a bound keeps its cost within reach. A valid workflow padded past the
// bound is refused with a message of its own; one that just fits loads.
TEST(WorkflowFileTest, AFileLargerThanTheBoundIsRefusedUnread) {
  QTemporaryDir dir;
  const QByteArray document = R"({"nodes":[{"id":"n","type":"input"}]})";
  // Writes the document and fills up with spaces to exactly `size` bytes. JSON allows white space
  // after the top-level value, so the padded file stays valid and its size is the sole reason it
  // can be refused.
  const auto fileOf = [&dir, &document](const QString& name, qint64 size) {
    QFile file(dir.filePath(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(document);
    file.write(QByteArray(size - document.size(), ' '));
    return file.fileName();
  };
  const QString fits = fileOf(u"fits.json"_s, kWorkflowFileMaxBytes);
  EXPECT_EQ(loadWorkflowFile(fits, kNow).nodes().size(), 1);

  const QString tooLarge = fileOf(u"large.json"_s, kWorkflowFileMaxBytes + 1);
  try {
    loadWorkflowFile(tooLarge, kNow);
    ADD_FAILURE() << "a file over the bound was loaded";
  } catch (const FormatError& error) {
    // The figure comes from the constant: 4 * 1024 * 1024 bytes divided by 1024 * 1024 gives 4.
    // Changing the bound changes this text.
    EXPECT_EQ(error.message(), u"工作流文件过大（超过 4 MB），无法导入"_s);
    // Inside the handler current_exception() is the FormatError just caught, so this shows that
    // its own message reaches the user unchanged.
    EXPECT_EQ(describeWorkflowLoadFailure(std::current_exception(), tooLarge).userMessage, error.message());
  }
}

TEST(WorkflowFileTest, TheDocumentsKeysDecideHowItIsRead) {
  // Both keys: a graph document; the steps are not looked at (they would be refused).
  const WorkflowGraph both = parseWorkflowDocument(
      uR"({"name":"双键","nodes":[{"id":"a","type":"input"}],"steps":[{"type":"bogus"}]})"_s, kNow);
  ASSERT_EQ(both.nodes().size(), 1);
  EXPECT_EQ(both.nodes()[0].id(), u"a"_s);
  EXPECT_EQ(both.name(), u"双键"_s);

  const WorkflowGraph steps =
      parseWorkflowDocument(uR"({"steps":[{"type":"input"},{"type":"llm"},{"type":"output"}]})"_s, kNow);
  ASSERT_EQ(steps.nodes().size(), 3);
  // Three steps give two edges, each step being joined to the next.
  EXPECT_EQ(steps.edges().size(), 2) << "steps without links are chained";
}

TEST(WorkflowFileTest, RefusalsByKind) {
  struct Case {
    QString text;
    // The FormatError's message; empty: another kind of error.
    QString formatMessage;
  };
  // The rows go from missing keys over empty or unusable content to broken JSON; the empty text
  // counts as a syntax error. The rows with an empty message are valid JSON of the wrong kind: a
  // list at the top level, or an object or list where the reader needs the other.
  const Case cases[] = {
      {u"{}"_s, u"不支持的工作流文件格式"_s},
      {uR"({"edges":[]})"_s, u"不支持的工作流文件格式"_s},
      {uR"({"nodes":[]})"_s, u"工作流文件中没有可渲染节点"_s},
      {uR"({"nodes":[1,"x"]})"_s, u"工作流文件中没有可渲染节点"_s},
      {uR"({"steps":[]})"_s, u"steps 不能为空"_s},
      {uR"({"steps":[{"type":"input"}]})"_s, u"流程必须至少包含一个 input 节点和一个 output 节点"_s},
      {u"{\"nodes\": ["_s, u"JSON syntax error"_s},
      {u""_s, u"JSON syntax error"_s},
      {u"[]"_s, QString()},
      {u"[{\"nodes\":[]}]"_s, QString()},
      {uR"({"nodes":{}})"_s, QString()},
      {uR"({"nodes":[{"id":"a","position":[1,2]}]})"_s, QString()},
      {uR"({"steps":{}})"_s, QString()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.toStdString());
    try {
      parseWorkflowDocument(c.text, kNow);
      ADD_FAILURE() << "read without an error";
    } catch (const FormatError& error) {
      // A row that expects another kind of error fails here too, because its empty text does not
      // match the message of a FormatError.
      EXPECT_EQ(error.message(), c.formatMessage);
    } catch (const std::exception& error) {
      EXPECT_TRUE(c.formatMessage.isEmpty()) << "not a format error: " << error.what();
    }
  }
}

TEST(WorkflowFileTest, SavedBytesAreCompactUtf8AndReadBack) {
  const WorkflowGraph graph = parseWorkflowDocument(
      uR"({"id":"g","name":"审查","nodes":[{"id":"a","type":"input","title":"起草","params":{"value":"合同"}}]})"_s, kNow);
  const QByteArray bytes = workflowGraphToJsonText(graph);
  // Pins the order of the first keys as well as their values: the schema version comes before the
  // id and the name.
  EXPECT_TRUE(bytes.startsWith(R"({"schemaVersion":1,"id":"g","name":")")) << bytes.toStdString();
  EXPECT_TRUE(bytes.contains(u"\"name\":\"审查\""_s.toUtf8())) << "non-ASCII written as itself";
  EXPECT_FALSE(bytes.contains('\n'));
  // Reads the saved bytes with the same function that loading uses, so the writer and the reader
  // are held to one format.
  const WorkflowGraph back = parseWorkflowDocument(QString::fromUtf8(bytes), kNow);
  ASSERT_EQ(back.nodes().size(), 1);
  EXPECT_EQ(back.nodes()[0].title(), u"起草"_s);
}

TEST(WorkflowLoadFailureTest, EachKindHasItsLogLineAndMessage) {
  const QString path = u"/home/u/flow.json"_s;
  // make_exception_ptr() builds the stored exception without a throw, so each kind can be
  // described without a file that provokes it.
  const auto unreadable =
      describeWorkflowLoadFailure(std::make_exception_ptr(WorkflowFileReadError("cannot open")), path);
  EXPECT_EQ(unreadable.kind, WorkflowLoadFailure::Kind::unreadable);
  EXPECT_EQ(unreadable.logLine, u"工作流文件读取失败: /home/u/flow.json"_s);
  EXPECT_EQ(unreadable.trackedMessage, u"cannot open"_s);
  EXPECT_EQ(unreadable.userMessage, u"读取文件失败，请检查文件权限或路径"_s);

  const auto format =
      describeWorkflowLoadFailure(std::make_exception_ptr(FormatError(u"不支持的工作流文件格式"_s)), path);
  EXPECT_EQ(format.kind, WorkflowLoadFailure::Kind::badFormat);
  EXPECT_EQ(format.logLine, u"工作流文件格式不合法: /home/u/flow.json"_s);
  EXPECT_EQ(format.trackedMessage, u"不支持的工作流文件格式"_s) << "the message, without the error's type";
  EXPECT_EQ(format.userMessage, u"不支持的工作流文件格式"_s);

  // A JsonTypeError is neither of the two named types and falls to the catch-all: tracking keeps
  // the parser's text, the user sees the general message, and the log line leaves out the path.
  const auto other = describeWorkflowLoadFailure(std::make_exception_ptr(JsonTypeError("nodes: expected a list")), path);
  EXPECT_EQ(other.kind, WorkflowLoadFailure::Kind::other);
  EXPECT_EQ(other.logLine, u"加载工作流失败"_s);
  EXPECT_EQ(other.trackedMessage, u"nodes: expected a list"_s);
  EXPECT_EQ(other.userMessage, u"加载失败，请稍后重试"_s);
}

}  // namespace
}  // namespace dorvane
