/*
 * Checks the node_repl service mostly against a real Node.js child: scripts go in through
 * execute() and the JSON result that comes back is compared with exact texts. Time limits run on a
 * virtual clock, while the child itself, its pipes and its files are real. Several tests make a
 * script write raw lines to its own standard output, so that they reach the service's reader as if
 * they were replies. The last group needs no child: it builds folders by hand and checks which of
 * them the clean-up of earlier runs deletes.
 */
#include "cases/mcp/node_repl_service.h"

#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "cases/mcp/node_repl_folders.h"
#include "testing/log_capture.h"
#include "testing/task_runner.h"
#include "testing/virtual_clock.h"

namespace dorvane {
namespace {

using Json = nlohmann::ordered_json;
using testing::RunningTask;
using testing::runTask;

// Gives each test a service of its own, so request ids start at 1 and no global is left over from
// another test. The child starts with the first call, not with the fixture.
class NodeReplServiceTest : public ::testing::Test {
 protected:
  // The executable's path is fixed at build time by a macro, so it is checked again here. Skipping
  // in SetUp also keeps the test body from running. Setting the path after construction is early
  // enough, because it is read only when the child starts.
  void SetUp() override {
    node = QStringLiteral(DORVANE_NODE_EXECUTABLE);
    if (!QFileInfo(node).isExecutable()) GTEST_SKIP() << "node was not found when configuring (scripts/setup installs it)";
    repl.setNodeExecutable(node);
  }

  // Runs one call to its end and returns the tool result. A script that throws still yields a
  // value, with isError set. Rejected arguments make the task itself fail, so tests of those use
  // runTask directly and look at the outcome.
  Json call(Json arguments) {
    auto outcome = runTask(repl.execute(std::move(arguments), std::nullopt));
    return outcome.value();
  }
  // The text is expected as the first content item; images follow it from index 1 on.
  static std::string firstText(const Json& result) { return result["content"][0]["text"].get<std::string>(); }
  // The display metadata a text's marker carries ({} without a marker).
  static Json markerMeta(const std::string& text) {
    const std::string prefix = "[[zandrel-ui-meta:";
    // rfind with position 0 can match only at the beginning, so a marker further inside the text
    // does not count as one.
    if (text.rfind(prefix, 0) != 0) return Json::object();
    // The marker ends with "]]" and a newline. Base64url has no square bracket in its alphabet, so
    // the first match is the end of the marker and not part of the data.
    const size_t end = text.find("]]\n");
    const QByteArray encoded = QByteArray::fromStdString(text.substr(prefix.size(), end - prefix.size()));
    // The marker carries Base64url without padding, and fromBase64 decodes it without the equals
    // signs.
    EXPECT_FALSE(encoded.contains('='));
    return Json::parse(QByteArray::fromBase64(encoded, QByteArray::Base64UrlEncoding).toStdString());
  }

  QString node;
  // Declared before the service, which keeps a pointer to it: members are destroyed in reverse
  // order, so the clock outlives the service and its timers.
  testing::VirtualClock clock;
  NodeReplService repl{NodeReplOptions{.clock = &clock, .baseDir = QString()}};
};

TEST_F(NodeReplServiceTest, RunsCodeAndReportsOutputCompletionValueAndErrors) {
  struct Case {
    const char* code;
    const char* text;  // the whole text, or its beginning when `prefixOnly`
    bool isError;
    bool prefixOnly = false;
  };
  // Printed output comes first, then the completion value after "=> ", written the way Node
  // inspects values: the string x appears as 'x' with quotes. Without output and without a value
  // the text is "(no output)". Standard error is merged into the same text in the order written.
  // For prefixOnly rows whatever follows the error message is left unchecked.
  const std::vector<Case> cases = {
      {"return 1 + 1", "=> 2", false},
      {"let quiet = 1;", "(no output)", false},
      {"console.log('hi', {a: 1}); console.error(2); return 'x'", "hi { a: 1 }\n2\n=> 'x'", false},
      {"nodeRepl.write('w'); return await Promise.resolve([1])", "w\n=> [ 1 ]", false},
      {"return nodeRepl.requestMeta", "=> { toolName: 'node_repl' }", false},
      {"console.log('before'); throw new Error('boom')", "before\nError: boom", true, true},
      {"throw 7", "7", true},
      {"nodeRepl.setResponseMeta([1])", "TypeError: setResponseMeta expects an object.", true, true},
      {"nodeRepl.emitImage('data:;base64,')",
       "TypeError: emitImage expects a data URL, Buffer, or { data, mimeType }.", true, true},
      {"await nodeRepl.createElicitation({})", "Error: nodeRepl.createElicitation is not supported by Zandrel yet.",
       true, true},
      {"return (await import('node:path')).basename('/a/b.txt')", "=> 'b.txt'", false},
  };
  // The rows share one child and run in order, so a row must not leave a global behind that a
  // later one could notice.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    const Json result = call(Json{{"code", c.code}});
    EXPECT_EQ(result["isError"], c.isError);
    const std::string text = firstText(result);
    if (c.prefixOnly) {
      EXPECT_EQ(text.rfind(c.text, 0), 0u) << text;
    } else {
      EXPECT_EQ(text, c.text);
    }
  }
}

// A missing code and one of white space alone are treated alike. Both fail the task instead of
// returning a result with isError, which is how errors inside a script are reported.
TEST_F(NodeReplServiceTest, EmptyCodeIsAnArgumentError) {
  for (const Json& arguments : {Json::object(), Json{{"code", "  \n"}}}) {
    auto outcome = runTask(repl.execute(arguments, std::nullopt));
    ASSERT_TRUE(outcome.failed());
    EXPECT_EQ(outcome.errorText(), "code is required");
  }
}

// Only what is put on globalThis outlives a call: kept is 41 and the next call returns 41 + 1 =
// 42, while the const of the same script is gone. When the script ends its own process, the
// waiting call is answered with the exit message, and the next call gets a new child in which kept
// is undefined.
TEST_F(NodeReplServiceTest, GlobalsPersistUntilTheProcessExits) {
  EXPECT_EQ(firstText(call(Json{{"code", "globalThis.kept = 41; const local = 1;"}})), "(no output)");
  EXPECT_EQ(firstText(call(Json{{"code", "return kept + 1"}})), "=> 42");
  EXPECT_EQ(firstText(call(Json{{"code", "return typeof local"}})), "=> 'undefined'");
  const Json exited = call(Json{{"code", "process.exit(3)"}});
  EXPECT_EQ(firstText(exited), "node 进程已退出");
  EXPECT_EQ(exited["isError"], true);
  EXPECT_EQ(firstText(call(Json{{"code", "return typeof kept"}})), "=> 'undefined'");
}

TEST_F(NodeReplServiceTest, DisplayTitleMetadataAndImagesTravelInTheMarker) {
  // The title is given with a space on each side and is expected trimmed in the marker.
  const Json titled = call(Json{{"code", "return 1"}, {"displayTitle", " 登录并加购商品 "}});
  const std::string text = firstText(titled);
  EXPECT_EQ(markerMeta(text), Json::parse(R"({"title":"登录并加购商品"})"));
  // Adding 3 steps over the two brackets and the newline, which leaves the ordinary text unchanged
  // behind the marker.
  EXPECT_EQ(text.substr(text.find("]]\n") + 3), "=> 1");

  // Metadata from three sources meets here. The step set by setResponseMeta wins over the 'old' of
  // the display global, surface is kept from that global, and the title comes from the call's
  // arguments. The emitted images add the artifact entry.
  const Json merged = call(Json{
      {"code",
       "globalThis.__zandrelRuntimeDisplayMeta = {surface: 'browser', step: 'old'};"
       "nodeRepl.setResponseMeta({step: 'new'});"
       "nodeRepl.emitImage('data:image/jpeg;base64,QUJD\\nREVG');"
       "nodeRepl.emitImage(Buffer.from('hi'));"
       "nodeRepl.emitImage({data: ' eHl6 ', mimeType: ' '});"},
      {"displayTitle", "截图"}});
  // Objects of ordered_json compare their members in order, so this pins the order of the keys as
  // well as their values.
  EXPECT_EQ(markerMeta(firstText(merged)),
            Json::parse(R"({"surface":"browser","step":"new","title":"截图","artifact":"image"})"));
  const Json& content = merged["content"];
  // One text item and three images, in the order they were emitted.
  ASSERT_EQ(content.size(), 4u);
  // The line break inside the Base64 data is passed on as it is; only the type is taken out of the
  // data URL.
  EXPECT_EQ(content[1], Json::parse(R"({"type":"image","data":"QUJD\nREVG","mimeType":"image/jpeg"})"));
  // A bare Buffer is encoded by the module, "hi" becoming aGk=, and counts as a PNG because it
  // names no type.
  EXPECT_EQ(content[2], Json::parse(R"({"type":"image","data":"aGk=","mimeType":"image/png"})"));
  // Data given as an object is trimmed, and a blank mimeType falls back to image/png just as an
  // absent one does.
  EXPECT_EQ(content[3], Json::parse(R"({"type":"image","data":"eHl6","mimeType":"image/png"})"));

  // The display global of one call does not leak into the next.
  EXPECT_EQ(firstText(call(Json{{"code", "return 2"}})), "=> 2");
  // Empty metadata must add no marker at all, or plain results would begin with an empty one.
  EXPECT_EQ(NodeReplService::_withDisplayMetadata(QStringLiteral("t"), Json::object()), QStringLiteral("t"));
}

// The first script never settles, so only the clock can end its call. The default limit is 65000
// ms: at 64999 the call must still wait, and one more millisecond must finish it with an error
// result.
TEST_F(NodeReplServiceTest, ACallWithoutReplyTimesOutOnTheClockAndItsLateReplyIsIgnored) {
  RunningTask<Json> slow(repl.execute(Json{{"code", "await new Promise(() => {})"}}, std::nullopt));
  // A second call is answered while the first still waits, which shows that replies are matched by
  // id and not by turn. It also makes sure the child is up before the clock is moved.
  EXPECT_EQ(firstText(call(Json{{"code", "return 'meanwhile'"}})), "=> 'meanwhile'");
  clock.advance(std::chrono::milliseconds(64999));
  // Handles events that are due, so that a timer firing too early would show in the next check.
  testing::processEvents();
  EXPECT_FALSE(slow.finished());
  clock.advance(std::chrono::milliseconds(1));
  ASSERT_TRUE(slow.wait().finished);
  EXPECT_EQ(firstText(slow.outcome().value()), "node_repl timeout");
  EXPECT_EQ(slow.outcome().value()["isError"], true);
}

TEST_F(NodeReplServiceTest, UndecodableOutputBytesBecomeReplacementCharactersAndStrayLinesAreIgnored) {
  // The first request has the id 1: the script answers it itself with a broken byte, after a stray line.
  const Json result = call(Json{
      {"code",
       "process.stdout.write('not a reply\\n');"
       "process.stdout.write(Buffer.concat([Buffer.from('{\"id\":1,\"ok\":true,\"text\":\"a'), Buffer.from([0xff]),"
       " Buffer.from('b\"}\\n')]));"
       "return 'late'"}});
  // The byte 0xff is never valid in UTF-8 and becomes U+FFFD, whose bytes are EF BF BD. The
  // literal is split before the b because a hexadecimal escape would otherwise take that letter as
  // one more digit.
  EXPECT_EQ(firstText(result), "a\xEF\xBF\xBD" "b");
  // The script's own return sends a second reply for id 1, whose call is already settled. The next
  // call must get its own answer and not that 'late'.
  EXPECT_EQ(firstText(call(Json{{"code", "return 3"}})), "=> 3");
}

TEST_F(NodeReplServiceTest, OutputLinesBeyondTheLimitAreDroppedAndTheCallTheyAnswerFailsAtOnce) {
  // A limit of 1 MiB, or 1048576 bytes, keeps the outputs small: lines of 2 and 3 MiB go over it,
  // while a reply with 1000000 letters still fits together with its JSON around it. Its size is
  // then 1000000 plus 5, for the newline and "=> 1".
  NodeReplService limited{NodeReplOptions{.clock = &clock, .maxLineBytes = 1024 * 1024, .baseDir = QString()}};
  limited.setNodeExecutable(node);
  const auto run = [&](const char* code) {
    return runTask(limited.execute(Json{{"code", code}}, std::nullopt)).value();
  };

  // The reply itself: its call fails with the reason, without waiting for the time limit.
  const Json tooLong = run("console.log('x'.repeat(2 * 1024 * 1024))");
  EXPECT_EQ(firstText(tooLong), "node_repl 输出过长（超过 1 MiB），已丢弃");
  EXPECT_EQ(tooLong["isError"], true);
  // A stray line before a reply: only the line is dropped.
  EXPECT_EQ(firstText(run("process.stdout.write('y'.repeat(3 * 1024 * 1024) + '\\n'); return 5")), "=> 5");
  // A reply just within the limit arrives whole.
  EXPECT_EQ(firstText(run("console.log('z'.repeat(1000 * 1000)); return 1")).size(), 1000u * 1000u + 5u);
}

// Each Chinese character takes three bytes in UTF-8, so it is spread over several writes with a
// pause after each. Decoding every piece by itself would give replacement characters, so the bytes
// have to be gathered up to the line's end first.
TEST_F(NodeReplServiceTest, AReplyArrivingByteByByteIsReadWhole) {
  // The first request has the id 1: the script answers it itself, one byte a write, splitting a character too.
  const Json result = call(Json{
      {"code",
       "const reply = Buffer.from(JSON.stringify({id: 1, ok: true, text: '中文 reply'}) + '\\n');"
       "for (let i = 0; i < reply.length; ++i) {"
       "  process.stdout.write(reply.subarray(i, i + 1));"
       "  await new Promise((resolve) => setTimeout(resolve, 1));"
       "}"
       "return 'late'"}});
  EXPECT_EQ(firstText(result), "中文 reply");
  EXPECT_EQ(firstText(call(Json{{"code", "return 3"}})), "=> 3");
}

TEST_F(NodeReplServiceTest, OutputThatAnswersNothingIsReadOffThisThreadAndLoggedAsAFewLinesACountAndASample) {
  QTemporaryDir scratch;
  // The log goes to a folder of this test, so the lines counted below are only those written while
  // the capture exists.
  testing::LogCapture log(scratch.filePath(QStringLiteral("logs")), clock);
  const QString written = scratch.filePath(QStringLiteral("written"));
  // After its reply the script writes 200,000 lines that answer nothing, and a line of standard error, and says
  // so in a file once all of it has gone into the pipes (far more than they hold: someone has read it).
  const Json result = call(Json{
      {"code", "const fs = await import('node:fs');"
               "setImmediate(async () => {"
               "  for (let i = 0; i < 200000; ++i) process.stdout.write('noise ' + i + '\\n');"
               "  process.stderr.write('warned\\n');"
               "  if (process.stdout.writableLength > 0) await new Promise((r) => process.stdout.once('drain', r));"
               "  fs.writeFileSync(" + Json(written.toStdString()).dump() + ", 'done');"
               "});"
               "return 1"}});
  // The noise is started with setImmediate, so the reply of this call is not held up by it.
  EXPECT_EQ(firstText(result), "=> 1");
  // Meanwhile this thread handles no event.
  QElapsedTimer waited;
  // Real time and not the virtual clock, as the wait is for a real process. The loop must not
  // handle events: the point is that the pipes are emptied while this thread is busy. If reading
  // depended on its event loop, the pipes would fill up and the file would not appear within the
  // 60 seconds.
  waited.start();
  while (!QFileInfo::exists(written) && waited.elapsed() < 60000) std::this_thread::yield();
  ASSERT_TRUE(QFileInfo::exists(written));

  // The next reply brings the count of the lines not logged one by one.
  EXPECT_EQ(firstText(call(Json{{"code", "return 2"}})), "=> 2");
  const QStringList lines = log.lines().filter(QStringLiteral("[NODE_REPL]"));
  // The exact number of lines is left open; what matters is that 200000 lines of noise do not
  // become as many log lines.
  EXPECT_LE(lines.size(), 20) << lines.join(u'\n').toStdString();
  const QString text = lines.join(u'\n');
  // The first stray line is logged in full, which the newline after "noise 0" makes certain.
  EXPECT_TRUE(text.contains(QStringLiteral("[NODE_REPL] 无法解析输出: noise 0\n"))) << text.toStdString();
  // The summary counts the first line too, 200000 in all, and shows the latest as a sample:
  // counting from 0, that is number 199999.
  EXPECT_TRUE(text.contains(QStringLiteral("[NODE_REPL] 无法解析的输出共 200000 行")) &&
              text.contains(QStringLiteral("最近一行: noise 199999")))
      << text.toStdString();
  // Standard error has its own wording in the log and is not counted among the lines that could
  // not be parsed.
  EXPECT_TRUE(text.contains(QStringLiteral("[NODE_REPL] warned"))) << text.toStdString();
}

// Both calls are made before the child can have reported its start, and equal process ids show
// that they were served by one child. The second half stops the service while a child is still
// starting: the waiting call must end with the exit message, and a later call must be able to
// start another child.
TEST_F(NodeReplServiceTest, CallsMadeWhileTheChildStartsShareItAndStoppingEndsThem) {
  RunningTask<Json> first(repl.execute(Json{{"code", "return process.pid"}}, std::nullopt));
  RunningTask<Json> second(repl.execute(Json{{"code", "return process.pid"}}, std::nullopt));
  ASSERT_TRUE(first.wait().finished);
  ASSERT_TRUE(second.wait().finished);
  EXPECT_EQ(first.outcome().value()["isError"], false);
  EXPECT_EQ(firstText(first.outcome().value()), firstText(second.outcome().value()));

  repl.stop();
  // No event has been handled since this call started the child: it has not reported its start yet.
  RunningTask<Json> starting(repl.execute(Json{{"code", "return 1"}}, std::nullopt));
  EXPECT_FALSE(starting.finished());
  repl.stop();
  ASSERT_TRUE(starting.wait().finished);
  EXPECT_EQ(firstText(starting.outcome().value()), "node 进程已退出");
  EXPECT_EQ(firstText(call(Json{{"code", "return 'fresh'"}})), "=> 'fresh'");
}

// Here the call waits on a promise that never settles, and the clock is not moved, so nothing but
// stop() can end it. The service stays usable and starts a new child for the next call.
TEST_F(NodeReplServiceTest, StoppingEndsTheChildAndFailsWaitingCalls) {
  RunningTask<Json> waiting(repl.execute(Json{{"code", "await new Promise(() => {})"}}, std::nullopt));
  testing::processEvents();
  repl.stop();
  ASSERT_TRUE(waiting.wait().finished);
  EXPECT_EQ(firstText(waiting.outcome().value()), "node 进程已退出");
  EXPECT_EQ(firstText(call(Json{{"code", "return 'fresh'"}})), "=> 'fresh'");
}

// Uses no fixture, so it runs on machines without Node too. A missing runtime is reported inside
// the result, and the definition is available before any executable is set.
TEST(NodeReplServiceWithoutNode, ReportsTheMissingRuntimeAsAToolError) {
  NodeReplService repl;
  auto outcome = runTask(repl.execute(Json{{"code", "1"}}, std::nullopt));
  EXPECT_EQ(outcome.value()["content"][0]["text"], "node_repl error: Node runtime 未配置");
  EXPECT_EQ(outcome.value()["isError"], true);
  EXPECT_EQ(repl.definition()["name"], "node_repl");
}

// The file is created without permission to execute it, so the start fails after both calls have
// begun to wait for it. Each of them must get the error; if only the first were told, the second
// would wait on.
TEST(NodeReplServiceWithoutNode, AnExecutableThatCannotStartIsAToolErrorForEveryCallWaitingForIt) {
  QTemporaryDir folder;
  const QString notExecutable = folder.filePath(QStringLiteral("node"));
  QFile file(notExecutable);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();
  NodeReplService repl;
  repl.setNodeExecutable(notExecutable);
  RunningTask<Json> first(repl.execute(Json{{"code", "1"}}, std::nullopt));
  RunningTask<Json> second(repl.execute(Json{{"code", "2"}}, std::nullopt));
  for (RunningTask<Json>* call : {&first, &second}) {
    ASSERT_TRUE(call->wait().finished);
    const std::string text = call->outcome().value()["content"][0]["text"].get<std::string>();
    EXPECT_EQ(text.rfind("node_repl error: ", 0), 0u) << text;
    // Something has to follow the prefix, though the wording of the reason is left open because it
    // comes from the system.
    EXPECT_GT(text.size(), std::string("node_repl error: ").size());
    EXPECT_EQ(call->outcome().value()["isError"], true);
  }
}

TEST_F(NodeReplServiceTest, AtItsStartTheServiceRemovesFoldersOfEndedRunsAndNamesItsOwnAfterItsProcess) {
  QTemporaryDir temp;
  // The number after the prefix is the process id. 4194305 is one above the highest id, so no
  // running process can be its owner.
  const QString stale = temp.filePath(QStringLiteral("dorvane-node-repl-4194305-99-stale1"));
  ASSERT_TRUE(QDir().mkpath(stale + QStringLiteral("/inner")));
  // A temporary folder of its own keeps the count of folders under the test's control and away
  // from those of other runs.
  NodeReplService fresh{NodeReplOptions{.clock = &clock, .baseDir = QString(), .tempDir = temp.path()}};
  fresh.setNodeExecutable(node);
  // The folders are removed on a pool thread, so the constructor may return before the stale one
  // is gone and the test has to wait for it.
  EXPECT_TRUE(testing::waitUntil([&] { return !QFileInfo::exists(stale); }));

  const Json where = runTask(fresh.execute(Json{{"code", "return process.argv[1]"}}, std::nullopt)).value();
  // The text has the form => '/path/module.mjs'. Dropping 4 characters at the front and 1 at the
  // end leaves the bare path.
  const QFileInfo module(QString::fromStdString(firstText(where)).mid(4).chopped(1));
  // The first absolutePath is the module's folder, the second the folder around it, which must be
  // the tempDir given in the options.
  EXPECT_EQ(QFileInfo(module.absolutePath()).absolutePath(), QFileInfo(temp.path()).absoluteFilePath());
  EXPECT_TRUE(module.dir().dirName().startsWith(QStringLiteral("dorvane-node-repl-%1-").arg(::getpid())))
      << module.dir().dirName().toStdString();
  // While this process runs, its folder stays.
  removeStaleNodeReplFolders(temp.path());
  EXPECT_TRUE(module.exists());
}

TEST_F(NodeReplServiceTest, TheModuleFileIsPrivateAndALinkInItsPlaceIsRefused) {
  call(Json{{"code", "return 1"}});
  const Json where = call(Json{{"code", "return process.argv[1]"}});
  std::string path = firstText(where).substr(4);
  path = path.substr(0, path.size() - 1);  // without the quotes
  const QFileInfo file(QString::fromStdString(path));
  EXPECT_EQ(file.fileName(), QStringLiteral("zandrel_node_repl.mjs"));
  // The mask selects reading and writing by group and others; zero means that none of these bits
  // is set.
  EXPECT_EQ(file.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther), 0);
  EXPECT_EQ(QFileInfo(file.absolutePath()).permissions() & (QFile::ExeGroup | QFile::ExeOther | QFile::ReadOther), 0);

  // The module is written when a child starts, so the running one has to end before the next call
  // writes it again. The folder is kept across stop(), which lets the test put a link at the very
  // path that will be used.
  repl.stop();
  ASSERT_TRUE(QFile::remove(file.absoluteFilePath()));
  // Writing through the link would succeed, as /dev/null accepts anything, so the error below
  // shows that the link itself was refused.
  ASSERT_TRUE(QFile::link(QStringLiteral("/dev/null"), file.absoluteFilePath()));
  const Json refused = call(Json{{"code", "return 1"}});
  EXPECT_EQ(refused["isError"], true);
  EXPECT_EQ(firstText(refused).rfind("node_repl error: cannot write the module file", 0), 0u) << firstText(refused);
}

}  // namespace
}  // namespace dorvane

namespace dorvane {
namespace {

// Makes a node_repl folder named `name` in `parent` holding a file, a folder and a link to `outside`.
void makeNodeReplFolder(const QDir& parent, const QString& name, const QString& outside) {
  // A failed assertion leaves this helper only; the calling test records the failure and goes on.
  ASSERT_TRUE(parent.mkpath(name + QStringLiteral("/inner")));
  QFile file(parent.filePath(name + QStringLiteral("/inner/module.mjs")));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();
  ASSERT_TRUE(QFile::link(outside, parent.filePath(name + QStringLiteral("/outside"))));
}

TEST(NodeReplFoldersTest, OnlyThisUsersFoldersOfEndedProcessesGoAndNothingIsFollowed) {
  QTemporaryDir temp;
  QTemporaryDir elsewhere;
  const QDir folder(temp.path());
  const QString outsideFile = elsewhere.filePath(QStringLiteral("kept.txt"));
  QFile kept(outsideFile);
  ASSERT_TRUE(kept.open(QIODevice::WriteOnly));
  kept.close();
  // The template ends in XXXXXX, which QTemporaryDir replaces with random letters. Filling it in
  // by hand gives a name this process could really have made.
  const QString own = QFileInfo(nodeReplFolderTemplate(temp.path())).fileName().replace(QStringLiteral("XXXXXX"), QStringLiteral("abcdef"));
  const QString pid = QString::number(::getpid());
  // Process ids never pass 4194304.
  const QString ended = QStringLiteral("4194305");

  enum class Kind { folder, link, file, otherUser };
  struct Case {
    const char* what;
    QString name;
    Kind kind;
    bool removed;
  };
  // The third row has this process's id but 1 as its second number, unlike the row above from the
  // template, so a matching id alone does not keep a folder. Links, plain files, names without a
  // process and folders of other users stay even where the name matches.
  const std::vector<Case> cases = {
      {"this process's", own, Kind::folder, false},
      {"an ended process's", QStringLiteral("dorvane-node-repl-%1-99-aaaaaa").arg(ended), Kind::folder, true},
      {"an id another process has now", QStringLiteral("dorvane-node-repl-%1-1-bbbbbb").arg(pid), Kind::folder, true},
      {"a link to a folder", QStringLiteral("dorvane-node-repl-%1-99-cccccc").arg(ended), Kind::link, false},
      {"a file", QStringLiteral("dorvane-node-repl-%1-99-dddddd").arg(ended), Kind::file, false},
      {"a name without its process", QStringLiteral("dorvane-node-repl-eeeeee"), Kind::folder, false},
      {"another user's", QStringLiteral("dorvane-node-repl-%1-99-ffffff").arg(ended), Kind::otherUser, false},
  };
  const QString linkTarget = elsewhere.filePath(QStringLiteral("target"));
  ASSERT_TRUE(QDir().mkpath(linkTarget + QStringLiteral("/inside")));
  // Only the superuser can make a folder of another user.
  const bool superuser = ::geteuid() == 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QString path = folder.filePath(c.name);
    if (c.kind == Kind::otherUser && !superuser) continue;
    switch (c.kind) {
      case Kind::folder:
      case Kind::otherUser:
        makeNodeReplFolder(folder, c.name, outsideFile);
        break;
      case Kind::link:
        ASSERT_TRUE(QFile::link(linkTarget, path));
        break;
      case Kind::file: {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        break;
      }
    }
    if (c.kind == Kind::otherUser) {
      // The owner is changed last, after the folder has been filled. The id 65534 merely has to
      // differ from that of the superuser running the test.
      ASSERT_EQ(::chown(QFile::encodeName(path).constData(), 65534, 65534), 0);
    }
  }

  removeStaleNodeReplFolders(temp.path());

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    struct stat info {};
    // The folder was not made in this case, so looking for it would wrongly report it as removed.
    if (c.kind == Kind::otherUser && !superuser) continue;
    // lstat looks at the entry itself, so a link is found by its own name whether or not its
    // target still exists.
    const bool present = ::lstat(QFile::encodeName(folder.filePath(c.name)).constData(), &info) == 0;
    EXPECT_EQ(present, !c.removed);
  }
  // Every folder made above holds a link to this file, including the removed ones. It survives
  // only if the removal deletes the links and does not go through them.
  EXPECT_TRUE(QFileInfo::exists(outsideFile));
  EXPECT_TRUE(QFileInfo::exists(linkTarget + QStringLiteral("/inside")));
}

}  // namespace
}  // namespace dorvane
