// Start-up, the model push and the exit sequence with the real engine library, a temporary home, the stand-in
// backend for logins and model tokens, and the engine's fake chat-completions server for model calls.
#include <backend_server.h>
#include <spdlog/sinks/null_sink.h>
#include <unistd.h>

#include <atomic>

#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QFile>
#include <gtest/gtest.h>

#include "backend/login_service.h"
#include "backend/preferences.h"
#include "backend/sorvell_service.h"
#include "backend/user_service.h"
#include "shell/engine_control/borvik_model_config.h"
#include "testing/fake_chat_server.h"
#include "shell/engine_control/engine_model_config.h"
#include "testing/qt_printers.h"
#include "testing/shell_harness.h"
#include "testing/task_runner.h"
#include "testing/tracked_events.h"

namespace dorvane {
namespace {

using borvik::testing::ChatChunkJson;
using borvik::testing::FakeChatServer;
using borvik::testing::FakeReply;
using testing::runTask;
using testing::ShellHarness;

// The lines' positions in the log, in the order given; -1 for one that is missing.
QList<int> positions(const QStringList& log, const QStringList& fragments) {
  // Only the first line that contains a fragment counts, so a text logged twice is placed at its
  // first appearance.
  QList<int> found;
  for (const QString& fragment : fragments) {
    int at = -1;
    for (int i = 0; i < log.size(); ++i) {
      if (log[i].contains(fragment)) {
        at = i;
        break;
      }
    }
    found << at;
  }
  return found;
}

// Positions must strictly rise, so two fragments found in the same line fail as well. For
// positions 3, -1, 7 the second entry is reported both as missing and as out of order, while the
// third passes, as 7 > -1. Expectations instead of assertions let one run report all the gaps.
void expectInOrder(const QStringList& log, const QStringList& fragments) {
  const QList<int> at = positions(log, fragments);
  for (int i = 0; i < at.size(); ++i) {
    EXPECT_GE(at[i], 0) << "missing: " << fragments[i].toStdString() << "\n" << log.join('\n').toStdString();
    if (i > 0) {
      EXPECT_GT(at[i], at[i - 1]) << fragments[i].toStdString() << " before " << fragments[i - 1].toStdString();
    }
  }
}

// What a start logs with nobody logged in and no skills in the home folder. The zero counts are
// part of the text, so a test that installs a skill needs a list of its own.
const QStringList kEngineStartLines{
    "初始化 Borvik SDK...", "Borvik SDK 初始化成功", "[BorvikProvider] Sorvell API Key 未设置",
    "Borvik 模型配置暂未应用（可能尚未登录），稍后将自动重试", "[SKILL] 已同步 0 个本地技能，本次新增注册 0 个",
    "[MCP] vellomir-mcp registered"};

TEST(StartupEngineTest, AFreshStartComesUpWithoutRuntimes) {
  ShellHarness shell;
  const auto started = runTask(shell.services->startup().run());
  ASSERT_FALSE(started.failed()) << started.errorText();
  // The value tells whether runtimes were there, not whether the start succeeded; failed() above
  // answers that. The next test, with runtimes installed, expects true.
  EXPECT_FALSE(started.value());
  EXPECT_TRUE(shell.services->engine().isInitialized());
  expectInOrder(shell.backend->log.lines(), kEngineStartLines);
  EXPECT_FALSE(shell.backend->log.contains("Borvik runtime"));
  EXPECT_TRUE(QFileInfo::exists(shell.home() + "/.vellomir/vellomir.db"));
  // The window's limits come last.
  EXPECT_EQ(shell.window.operations.last(), "setFrameless true");
  EXPECT_TRUE(testing::trackedExceptions(shell.backend->services->tracking()).isEmpty());
}

TEST(StartupEngineTest, InstalledRuntimesAreHandedToTheEngineBeforeTheRootStarts) {
  ShellHarness shell;
  shell.installScriptRuntimes();
  const auto started = runTask(shell.services->startup().run());
  ASSERT_FALSE(started.failed()) << started.errorText();
  EXPECT_TRUE(started.value());
  // The runtimes are logged after the six common lines, and the plugins after the runtimes.
  expectInOrder(shell.backend->log.lines(), kEngineStartLines + QStringList{"Borvik runtime 注入成功（managed + system）",
                                                                            "[PLUGIN] 已注册 0/0 个本地插件"});
  EXPECT_EQ(shell.services->nodeRepl().nodeExecutable(), shell.nodeExecutable());
  EXPECT_TRUE(testing::trackedExceptions(shell.backend->services->tracking()).isEmpty());
}

// The libraries in the home folder reach the engine: the skills before the local MCP server, the plugins once the
// runtimes are handed over, each with its stored switches.
TEST(StartupEngineTest, InstalledSkillsAndPluginsAreRegisteredWithTheirStoredStates) {
  ShellHarness shell;
  shell.installScriptRuntimes();
  // Creates the missing folders first. The assertion ends only this lambda, which has to return
  // void for it, and the file is closed on the way out, so its content is on disk before start-up
  // reads it.
  const auto writeFile = [](const QString& path, const QByteArray& content) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
  };
  const QString skill = shell.home() + "/.vellomir/skills/fristen";
  writeFile(skill + "/SKILL.md", "---\nname: fristen\ndescription: Fristen berechnen\n---\nBody\n");
  // The stored switch names the full path of SKILL.md, not the skill's name or its folder. It has
  // to be written before run(), as the test expects the skill to come up disabled.
  writeFile(shell.services->baseDir() + "/skills_state.json",
            "{\"version\": 1, \"disabled\": [\"" + skill.toUtf8() + "/SKILL.md\"]}");
  // The folder's last two parts are the plugin's name and version, the same values its manifest
  // carries.
  const QString plugin = shell.home() + "/.vellomir/plugins/akten/1.0.0";
  writeFile(plugin + "/.zandrel-plugin/plugin.json", R"({"name": "akten", "version": "1.0.0"})");

  const auto started = runTask(shell.services->startup().run());
  ASSERT_FALSE(started.failed()) << started.errorText();
  EXPECT_TRUE(started.value());
  BorvikClient& engine = shell.services->engine();
  // The engine is given the skill's own folder, not the skills folder above it.
  EXPECT_EQ(runTask(engine.skillDirectoryList()).value(), QStringList{skill});
  const QList<BorvikSkillInfo> skills = runTask(engine.skillList()).value();
  ASSERT_EQ(skills.size(), 1);
  EXPECT_FALSE(skills[0].enabled) << "stored as disabled";
  const QList<BorvikPluginInfo> plugins = runTask(engine.pluginList()).value();
  ASSERT_EQ(plugins.size(), 1);
  EXPECT_EQ(plugins[0].name, "akten");
  // The disabled skill still counts as registered: the switch changes its enabled flag, not
  // whether it is added.
  expectInOrder(shell.backend->log.lines(),
                {"[SKILL] skillAdd 成功: " + skill, "[SKILL] 已同步 1 个本地技能，本次新增注册 1 个",
                 "[MCP] vellomir-mcp registered", "[PLUGIN] pluginAdd 成功: akten @ " + plugin,
                 "[PLUGIN] 已注册 1/1 个本地插件"});
}

// The newcomer's path of scripts/main: the archives scripts/runtime-archives builds, served by the stand-in, pass
// the bootstrap for real (download, digest, unzip, verify, register) and reach the engine.
TEST(StartupEngineTest, TheLocalArchivesOfScriptsMainPassTheBootstrap) {
  if (!QFileInfo(QStringLiteral("/usr/bin/python3")).isExecutable() || !QFileInfo(QStringLiteral("/usr/bin/node")).isExecutable()) {
    GTEST_SKIP() << "the system's python3 and node are missing (scripts/setup installs them)";
  }
  ShellHarness shell;
  QProcess script;
  script.start(QStringLiteral(DORVANE_SOURCE_DIR "/scripts/runtime-archives"), {shell.root.filePath("archives")});
  // Building the archives may take up to 60,000 ms, that is one minute, before the test gives up.
  ASSERT_TRUE(script.waitForFinished(60000));
  ASSERT_EQ(script.exitCode(), 0) << script.readAllStandardError().toStdString();
  // The script prints the platform key and then the two values that the archive source takes. The
  // split is on spaces alone, so a line end stays on the last word until trimmed() removes it
  // below. The size check guards the three index reads.
  const QStringList printed = QString::fromUtf8(script.readAllStandardOutput()).split(' ', Qt::SkipEmptyParts);
  ASSERT_EQ(printed.size(), 3);

  standin::StandinOptions options;
  options.aes_key = "0123456789abcdef";
  options.sms_key = "sms";
  options.archives_dir = shell.root.filePath("archives").toStdString();
  standin::BackendServer standin(options, std::make_shared<spdlog::logger>("standin", std::make_shared<spdlog::sinks::null_sink_mt>()));
  // Port 0 lets the system choose a free port; the number that comes back goes into the archive
  // address.
  const int port = standin.Start(0);
  RuntimeBootstrapOptions runtimeOptions;
  runtimeOptions.clock = &shell.backend->clock;
  runtimeOptions.environment = shell.environment;
  const RuntimeArchiveSource source{QStringLiteral("http://localhost:%1/archives").arg(port), printed[1], printed[2].trimmed()};
  const QString key = printed[0];
  // Captures copies, so the catalog can be built at any later time without depending on these
  // locals.
  runtimeOptions.catalog = [key, source] { return RuntimePlatformCatalog::forPlatform(key, source); };
  runtimeOptions.temporaryDirectory = shell.root.filePath("tmp");
  // Created here and expected to be empty at the end, which shows that the bootstrap leaves no
  // downloads or half-unpacked files behind.
  QDir().mkpath(runtimeOptions.temporaryDirectory);
  RuntimeBootstrapService runtimes(shell.services->baseDir(), runtimeOptions);

  // The engine has to be running before the runtimes can be applied to it. This start finds none,
  // as the quick check on the next line confirms.
  ASSERT_TRUE(runTask(shell.services->startup().run()).finished);
  EXPECT_FALSE(runTask(runtimes.quickCheckManagedReady()).value());
  const auto result = runTask(runtimes.bootstrap(nullptr));
  ASSERT_FALSE(result.failed()) << result.errorText();
  EXPECT_TRUE(runTask(runtimes.quickCheckManagedReady()).value());
  // Start-up is already over when the bootstrap ends, so its result is handed to the engine, the
  // Node REPL and the plugins in a step of its own.
  runTask(applyRuntimeConfiguration(shell.services->engine(), shell.services->nodeRepl(), shell.services->plugins(),
                                    shell.backend->services->tracking(), result.value()));
  EXPECT_TRUE(shell.backend->log.contains("Borvik runtime 注入成功（managed + system）"));
  EXPECT_TRUE(QDir(runtimeOptions.temporaryDirectory).isEmpty());
  standin.Stop();
}

TEST(StartupEngineTest, WithoutAHomeTheBaseDirectoryIsRelative) {
  QTemporaryDir workingDir;
  // The current directory belongs to the whole process, so it is remembered here and set back for
  // the tests that follow.
  const QString previous = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(workingDir.path()));
  {
    // The inner block ends the shell while the temporary directory is still the current one: its
    // base directory is the relative ".vellomir" and would point elsewhere after the change back.
    ShellHarness shell({.withHome = false});
    EXPECT_EQ(shell.services->baseDir(), ".vellomir");
    const auto started = runTask(shell.services->startup().run());
    ASSERT_FALSE(started.failed()) << started.errorText();
    EXPECT_TRUE(shell.backend->log.contains("无法解析用户目录，Borvik baseDir 将使用默认值"));
    EXPECT_TRUE(shell.services->engine().isInitialized());
    EXPECT_TRUE(QFileInfo::exists(workingDir.filePath(".vellomir/vellomir.db")));
  }
  QDir::setCurrent(previous);
}

// The stand-in in this process, and a user logged in there whose model-access token is stored.
class ModelPushTest : public ::testing::Test {
 protected:
  // The order matters: the server starts first because its port is part of the application's base
  // address, the application then starts up, and the login comes last. Both sides are given the
  // same two keys.
  void SetUp() override {
    standin::StandinOptions options;
    options.aes_key = aesKey_.toStdString();
    options.sms_key = smsKey_.toStdString();
    // The stand-in's clock reads what the application's virtual clock starts at (SMS requests are signed with it).
    const auto clock = std::make_shared<standin::ManualClock>(testing::VirtualClock().now().toMSecsSinceEpoch());
    standin_ = std::make_unique<standin::BackendServer>(
        options, std::make_shared<spdlog::logger>("standin", std::make_shared<spdlog::sinks::null_sink_mt>()), clock);
    const int port = standin_->Start(0);
    shell_ = std::make_unique<ShellHarness>(testing::ShellHarnessOptions{
        .apiBaseUrl = QStringLiteral("http://localhost:%1/lawyer/").arg(port), .aesKey = aesKey_, .smsKey = smsKey_});
    // Runs before the login and so finds no model token; the tests push the model configuration
    // themselves with refresh().
    ASSERT_TRUE(runTask(shell_->services->startup().run()).finished);
    logIn();
  }
  void TearDown() override {
    // The application goes first, while the server can still answer requests it makes on its way
    // out.
    shell_.reset();
    standin_->Stop();
  }

  // Walks through a whole login: request a code, read it from the server's state, log in with it,
  // store the login token, fetch the user id, and trade both for the model token. Each step needs
  // the one before. A failed assertion leaves only this function, but as it is called from SetUp,
  // GoogleTest then skips the test body.
  void logIn() {
    BackendServices& backend = *shell_->backend->services;
    const Json sent = runTask(backend.login().fetchSendCodeVellomir(Json{{"userPhone", "13800138000"}})).value();
    ASSERT_EQ(sent["code"], "10000");
    // Takes the code from the server's memory in place of a received text message.
    const auto pending = standin_->state().sms.Pending();
    ASSERT_FALSE(pending.empty());
    const Json answer = runTask(backend.login().fetchAccountLogin(Json{{"userPhone", "13800138000"},
                                                                       {"verificationCode", pending.back().code},
                                                                       {"registerChannel", "CLIENT_OFFICIAL"}}))
                            .value();
    loginToken_ = QString::fromStdString(answer["data"].value("token", ""));
    // getUserInfo is given no token, so the login has to be stored before it is called.
    shell_->backend->storeLogin(QString::fromStdString(answer["data"].value("tokenType", "")), loginToken_);
    const Json info = runTask(backend.user().getUserInfo()).value();
    const QString userId = QString::fromStdString(info["data"].value("userId", ""));
    // The refresh answers only whether it worked; the token itself is read back from the
    // preferences, where BorvikModelConfig is given access to it too.
    ASSERT_TRUE(runTask(backend.sorvell().forceRefreshToken(loginToken_, nullptr, userId)).value());
    modelToken_ = backend.preferences().getString(kSorvellAuthTokenKey).value_or(QString());
    ASSERT_FALSE(modelToken_.isEmpty());
  }
  Preferences& preferences() { return shell_->backend->services->preferences(); }

  QByteArray aesKey_ = testing::randomKey(16);
  QByteArray smsKey_ = testing::randomKey(27);
  std::unique_ptr<standin::BackendServer> standin_;
  std::unique_ptr<ShellHarness> shell_;
  // Two different tokens: this one proves the login and buys the model token below, which alone
  // goes along with model calls.
  QString loginToken_;
  QString modelToken_;
};

// Standard error (where the engine logs) goes to a file while it lives.
class StandardErrorCapture {
 public:
  // Redirects the descriptor rather than the stream, so output that is written straight to it is
  // caught too. The flush sends earlier text to the old target first.
  explicit StandardErrorCapture(const QString& path) {
    fflush(stderr);
    // The duplicate keeps the old target open; dup2 below would otherwise close the last way back
    // to it.
    saved_ = dup(STDERR_FILENO);
    file_ = fopen(QFile::encodeName(path).constData(), "w");
    dup2(fileno(file_), STDERR_FILENO);
  }
  // The order undoes the constructor: flush while the descriptor still leads to the file, point it
  // back at the old target, then close the duplicate and the file. Without the flush, buffered
  // text would land in the old target.
  ~StandardErrorCapture() {
    fflush(stderr);
    dup2(saved_, STDERR_FILENO);
    close(saved_);
    fclose(file_);
  }

 private:
  int saved_ = -1;
  FILE* file_ = nullptr;
};

// Every file under `folder` whose bytes hold `secret`.
QStringList filesHolding(const QString& folder, const QString& secret) {
  // Hidden entries are included because the application keeps its data in a folder named
  // .vellomir. Each file is read whole and compared as UTF-8 bytes; one that cannot be opened is
  // passed over. An empty secret would match each readable file, but logIn asserts that the model
  // token is not empty.
  QStringList found;
  QDirIterator files(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (files.hasNext()) {
    QFile file(files.next());
    if (file.open(QIODevice::ReadOnly) && file.readAll().contains(secret.toUtf8())) found << file.fileName();
  }
  return found;
}

TEST_F(ModelPushTest, APushedConfigurationCarriesTheNextTurnToTheBackendWithTheModelToken) {
  FakeChatServer chat;
  chat.Enqueue(FakeReply::Stream().Event(ChatChunkJson::Text("你好")).Event(ChatChunkJson::Finish("stop")).Done());
  // The engine's path is appended to this base: "/lawyer/" plus "vellomir/v1/chat/completions"
  // gives the request target checked below.
  BorvikModelConfig config(shell_->services->engine(), preferences(), QString::fromStdString(chat.Url()) + "/lawyer/",
                           shell_->backend->services->tracking());
  const QString stderrPath = shell_->root.filePath("engine-stderr.log");
  {
    // The capture lives only in this block, so its file is complete and closed when the search for
    // the token reads it. The file lies under the shell's root, which is the folder searched.
    StandardErrorCapture capture(stderrPath);
    ASSERT_TRUE(runTask(config.refresh()).value());
    EngineClient& engine = shell_->services->engine();
    const QString session = runTask(engine.sessionCreate("push", shell_->root.filePath("work"))).value();
    ASSERT_FALSE(session.isEmpty());
    const std::optional<QString> model = loadBorvikRuntimeModel(preferences());
    // The stored model carries the provider in front of the slash; the request's body below holds
    // only the part after it, "dorvane-echo".
    ASSERT_EQ(model, "openai-compatible/dorvane-echo");
    const QList<BorvikContentBlock> content{BorvikContentBlock::textBlock("hello")};
    const auto reply = runTask(engine.sessionProcessMessage(content, *model, session));
    ASSERT_FALSE(reply.failed()) << reply.errorText();
    EXPECT_EQ(reply.value().content, "你好");
  }
  // One turn makes exactly one call; the assertion also guards the read of the first request.
  ASSERT_EQ(chat.request_count(), 1u);
  const auto request = chat.Requests()[0];
  EXPECT_EQ(request.target, "/lawyer/vellomir/v1/chat/completions");
  EXPECT_EQ(request.Header("Authorization"), "Bearer " + modelToken_.toStdString());
  EXPECT_EQ(request.JsonBody().value("model", ""), "dorvane-echo");

  // No log holds the token: neither the application's nor the engine's, nor any file the two wrote.
  EXPECT_FALSE(shell_->backend->log.contains(modelToken_));
  // The login token has no business in the log either, although it never served a model call here.
  EXPECT_FALSE(shell_->backend->log.contains(loginToken_));
  EXPECT_TRUE(filesHolding(shell_->root.path(), modelToken_).isEmpty()) << filesHolding(shell_->root.path(), modelToken_).join(", ").toStdString();
  EXPECT_TRUE(shell_->backend->log.contains("[BorvikProvider] 应用模型配置: provider=openai-compatible, models=2"));
}

TEST_F(ModelPushTest, AnExitDuringATurnAnswersTheWaitingSendAndEndsWithExitApp) {
  // Atomic because the server's wait reads it while the test sets it, and declared before the
  // server so that it outlives the reply that refers to it.
  std::atomic<bool> released{false};
  FakeChatServer chat;
  // The reply stops after "Hel" and goes on only once released is set, or after 60 seconds at
  // most. This keeps the turn open while the application exits.
  chat.Enqueue(FakeReply::Stream()
                   .Event(ChatChunkJson::Text("Hel"))
                   .WaitUntil([&released] { return released.load(); }, std::chrono::seconds(60))
                   .Event(ChatChunkJson::Text("lo"))
                   .Event(ChatChunkJson::Finish("stop"))
                   .Done());
  BorvikModelConfig config(shell_->services->engine(), preferences(), QString::fromStdString(chat.Url()) + "/lawyer/",
                           shell_->backend->services->tracking());
  ASSERT_TRUE(runTask(config.refresh()).value());
  EngineClient& engine = shell_->services->engine();
  const QString session = runTask(engine.sessionCreate("exit", shell_->root.filePath("work"))).value();
  const QList<BorvikContentBlock> content{BorvikContentBlock::textBlock("hello")};
  // Started without waiting for its end: the result is collected after the exit, with send.wait().
  testing::RunningTask send(engine.sessionProcessMessage(content, "openai-compatible/dorvane-echo", session));
  // Makes sure the turn has reached the server; an exit before that would not interrupt a running
  // call.
  ASSERT_TRUE(chat.WaitForRequests(1));

  QStringList host;
  // Records what the application asks of its host. The single "exitApp" expected below shows that
  // the exit ends with this call and makes no other.
  shell_->services->channel().setHostHandler([&host](QString method, QVariantList) -> QCoro::Task<QVariant> {
    host << method;
    co_return QVariant();
  });
  const auto exited = runTask(shell_->services->lifecycle().exitAppFromTray());
  // Set only after the exit has returned, so the exit cannot have waited for the rest of the
  // reply; "lo" never becomes part of the answer.
  released = true;
  ASSERT_TRUE(exited.finished);
  EXPECT_EQ(host, QStringList({"exitApp"}));
  EXPECT_FALSE(shell_->services->engine().isInitialized());
  // The send waiting for the turn has its answer: the clean-up stopped the session first, so the engine ended the
  // turn as interrupted, with what had streamed.
  const auto& answered = send.wait();
  ASSERT_TRUE(answered.finished);
  ASSERT_FALSE(answered.failed()) << answered.errorText();
  EXPECT_EQ(answered.value().content, "Hel");
  EXPECT_EQ(answered.value().stopReason, "pause_turn");
  // The event is looked for among those still tracked, so a count of 0 fits one that was sent
  // already.
  EXPECT_EQ(testing::trackedEventIds(shell_->backend->services->tracking()).count("vellomir_app_exit"), 0)
      << "the exit event went out with the flush";
  EXPECT_FALSE(shell_->backend->log.contains("退出前清理失败"));
}

}  // namespace
}  // namespace dorvane
