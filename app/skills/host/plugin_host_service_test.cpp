// The plugin host against the real engine (loaded by the engine client), a temporary HOME with its plugins
// folder and a base directory for plugins_state.json; the order of calls and the time limit with the scripted
// engine client.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "engine_client/borvik_client.h"
#include "skills/host/plugin_host_service.h"
#include "skills/plugins/plugin_state_repository.h"
#include "testing/fake_engine_client.h"
#include "testing/log_capture.h"
#include "testing/qt_printers.h"
#include "testing/task_runner.h"
#include "testing/temporary_home.h"
#include "testing/virtual_clock.h"

namespace dorvane {
namespace {

using namespace std::chrono_literals;
using testing::runTask;

// Plugin folders below a temporary HOME.
class PluginLibraryFolder {
 public:
  explicit PluginLibraryFolder(QString home) : home_(std::move(home)) {}

  QString pluginFolder(const QString& id) const { return home_ + QStringLiteral("/.vellomir/plugins/") + id; }
  QString versionFolder(const QString& id, const QString& version) const {
    return pluginFolder(id) + u'/' + version;
  }

  // A version folder with its manifest; with `withParts`, a skill "draft" and an MCP server "docs" as well.
  QString write(const QString& id, const QString& version, QJsonObject manifest, bool withParts = true) const {
    // The manifest is a copy, so the version and the parts can be added without changing the
    // caller's object. The skill gets a real SKILL.md, while the server exists as a manifest entry
    // alone. The returned folder is what the tests compare with the path the engine reports.
    const QString folder = versionFolder(id, version);
    manifest.insert("version", version);
    if (withParts) {
      manifest.insert("skills", "./skills");
      manifest.insert("mcpServers",
                      QJsonObject{{"docs", QJsonObject{{"type", "stdio"}, {"command", "/bin/false"}}}});
      writeFile(folder + QStringLiteral("/skills/draft/SKILL.md"), "---\nname: draft\ndescription: Entwurf\n---\n");
    }
    writeFile(folder + QStringLiteral("/.zandrel-plugin/plugin.json"), QJsonDocument(manifest).toJson());
    return folder;
  }
  static void writeFile(const QString& path, const QByteArray& content) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    // ASSERT_TRUE leaves the function with a plain return, which is why this helper has to be
    // void. It ends the helper, not the test that called it.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(content);
  }

 private:
  QString home_;
};

QJsonObject manifestNamed(const QString& name) { return QJsonObject{{"name", name}, {"description", name}}; }

class PluginHostServiceTest : public ::testing::Test {
 protected:
  // The engine must be running before the service is used, and both get the same base directory.
  // No plugin is registered here, so each test decides what lies in the library before the engine
  // hears of it.
  void SetUp() override {
    engine_ =
        std::make_unique<BorvikClient>(BorvikClientOptions{.identifier = QStringLiteral("test-app"), .worker = {}});
    const auto started = runTask(engine_->initialize(baseDir(), QDir(baseDir()).filePath(QStringLiteral("app.db"))));
    ASSERT_TRUE(started.finished && started.value()) << started.errorText();
    service_ = std::make_unique<PluginHostService>(*engine_, clock_, baseDir());
  }
  // The service refers to the engine and therefore goes first; only then is the engine shut down.
  // The check covers a set-up that ended before the engine object was made.
  void TearDown() override {
    service_.reset();
    if (engine_) runTask(engine_->shutdown());
  }

  QString baseDir() const { return dir_.filePath(QStringLiteral("base")); }
  QString stateFile() const { return QDir(baseDir()).filePath(QStringLiteral("plugins_state.json")); }

  // Asks the engine itself, past the service, so a test sees what was really switched and not the
  // display values with stored states laid over them. The map sorts by name, which makes its keys
  // comparable whatever order the engine lists them in.
  QMap<QString, BorvikPluginInfo> enginePlugins() {
    QMap<QString, BorvikPluginInfo> plugins;
    const QList<BorvikPluginInfo> listed = runTask(engine_->pluginList()).value();
    for (const BorvikPluginInfo& plugin : listed) plugins.insert(plugin.name, plugin);
    return plugins;
  }
  StoredPluginStates stored() { return runTask(service_->states().load()).value(); }
  // The callable ignores the current entry and returns a complete new one. The engine is not told,
  // which lets a test make the stored states and the engine differ.
  void store(const QString& name, const StoredPluginState& state) {
    const auto written = runTask(service_->states().updatePlugin(name, [state](StoredPluginState) { return state; }));
    ASSERT_FALSE(written.failed()) << written.errorText();
  }
  // Counts matching lines, for checks that something was logged an exact number of times and not
  // merely at least once.
  int linesContaining(const QString& fragment) const {
    int count = 0;
    for (const QString& line : log_.lines()) count += line.contains(fragment) ? 1 : 0;
    return count;
  }

  // Declaration order matters: the folder comes first because the home, the library and the log
  // take paths inside it, and the service comes last because it refers to the engine and the
  // clock. Destruction runs the other way round.
  QTemporaryDir dir_;
  testing::TemporaryHome temporaryHome_{dir_.filePath(QStringLiteral("home"))};
  PluginLibraryFolder library_{dir_.filePath(QStringLiteral("home"))};
  testing::VirtualClock clock_;
  testing::LogCapture log_{dir_.filePath(QStringLiteral("log")), clock_};
  std::unique_ptr<BorvikClient> engine_;
  std::unique_ptr<PluginHostService> service_;
};

TEST_F(PluginHostServiceTest, StartRegistersThePluginsAppliesStoredStatesAndLeavesARejectedOneAlone) {
  library_.write("alpha", "1.0.0", manifestNamed("alpha"));
  // The second version makes 1.0.0 superseded; the path of 1.1.0 is kept because the log must name
  // exactly that folder.
  const QString alpha = library_.write("alpha", "1.1.0", manifestNamed("alpha"));
  library_.write("beta", "1.0.0", manifestNamed("beta"));
  // The engine refuses a manifest whose homepage is not a text.
  QJsonObject broken = manifestNamed("gamma");
  broken.insert("homepage", 5);
  library_.write("gamma", "1.0.0", broken, false);
  const QString gamma = library_.write("gamma", "2.0.0", broken, false);
  // Alpha's entry differs from the defaults in the plugin switch and in one skill, so both kinds
  // of call have to reach the engine. Beta has no entry and must keep the engine's defaults.
  store("alpha", StoredPluginState{.enabled = false, .skillStates = {{"draft", false}}, .mcpServerStates = {}});
  store("gamma", StoredPluginState{.enabled = false, .skillStates = {}, .mcpServerStates = {}});

  const auto started = runTask(service_->registerInstalled());
  ASSERT_FALSE(started.failed()) << started.errorText();

  const QMap<QString, BorvikPluginInfo> plugins = enginePlugins();
  EXPECT_EQ(plugins.keys(), (QStringList{"alpha", "beta"}));
  EXPECT_FALSE(plugins["alpha"].enabled);
  // The fallback is the opposite of the expected value, so a skill missing from the engine's
  // answer fails the check instead of passing by accident. The other lookups of this kind follow
  // the same pattern.
  EXPECT_EQ(plugins["alpha"].skillStates.value("draft", true), false);
  EXPECT_TRUE(plugins["beta"].enabled);
  EXPECT_EQ(plugins["beta"].skillStates.value("draft", false), true);

  EXPECT_FALSE(QFileInfo::exists(library_.versionFolder("alpha", "1.0.0"))) << "superseded by 1.1.0";
  EXPECT_TRUE(QFileInfo::exists(alpha));
  EXPECT_TRUE(QFileInfo::exists(library_.versionFolder("gamma", "1.0.0"))) << "not cleaned: never registered";
  // Two, for alpha and beta: alpha has two version folders but is added once.
  EXPECT_EQ(linesContaining("[PLUGIN] pluginAdd 成功: "), 2);
  EXPECT_TRUE(log_.contains("[PLUGIN] pluginAdd 成功: alpha @ " + alpha)) << log_.text().toStdString();
  EXPECT_TRUE(log_.contains("[PLUGIN] pluginAdd 失败: gamma @ " + gamma));
  // Five version folders make three plugins, of which the engine took two.
  EXPECT_TRUE(log_.contains("[PLUGIN] 已注册 2/3 个本地插件"));
}

TEST_F(PluginHostServiceTest, AnUpdateUnregistersAndRegistersAgainAndOnlyThenDropsTheOldVersion) {
  library_.write("alpha", "1.0.0", manifestNamed("alpha"));
  // A manifest that is valid JSON but an array, not an object, gives no usable registration.
  PluginLibraryFolder::writeFile(library_.pluginFolder("broken") + "/1.0.0/.zandrel-plugin/plugin.json", "[]");
  // An id without a folder, one with an unusable manifest and one that points out of the plugins
  // folder: each must be answered false by both operations, with nothing left in the engine.
  for (const QString& id : {QStringLiteral("missing"), QStringLiteral("broken"), QStringLiteral("..")}) {
    EXPECT_FALSE(runTask(service_->registerPlugin(id)).value()) << id.toStdString();
    EXPECT_FALSE(runTask(service_->unregisterPlugin(id)).value()) << id.toStdString();
  }
  EXPECT_TRUE(enginePlugins().isEmpty());

  // Stored before the first registration and not touched again, so the checks after each
  // registration show that the entry outlives the removal from the engine.
  store("alpha", StoredPluginState{.enabled = true, .skillStates = {{"draft", false}}, .mcpServerStates = {}});
  EXPECT_TRUE(runTask(service_->registerPlugin("alpha")).value());
  EXPECT_EQ(enginePlugins().value("alpha").skillStates.value("draft", true), false);

  const QString updated = library_.write("alpha", "2.0.0", manifestNamed("alpha"));
  // The removal comes before the new registration because the engine refuses a name it already
  // has, as the last check shows. Version 2.0.0 is already on disk by now, which does no harm
  // since both versions carry the same engine name.
  EXPECT_TRUE(runTask(service_->unregisterPlugin("alpha")).value());
  EXPECT_TRUE(enginePlugins().isEmpty());
  EXPECT_FALSE(runTask(service_->unregisterPlugin("alpha")).value()) << "the engine no longer knows it";
  EXPECT_TRUE(runTask(service_->registerPlugin("alpha")).value());
  EXPECT_EQ(enginePlugins().value("alpha").path, updated);
  EXPECT_EQ(enginePlugins().value("alpha").skillStates.value("draft", true), false);
  // The old folder was still there when 2.0.0 was written and goes with the successful
  // registration of the new version.
  EXPECT_FALSE(QFileInfo::exists(library_.versionFolder("alpha", "1.0.0")));
  EXPECT_FALSE(runTask(service_->registerPlugin("alpha")).value()) << "registered twice";
}

TEST_F(PluginHostServiceTest, SwitchesChangeTheEngineThenTheFile) {
  library_.write("alpha", "1.0.0", manifestNamed("alpha"));
  ASSERT_TRUE(runTask(service_->registerPlugin("alpha")).value());

  EXPECT_TRUE(runTask(service_->setPluginSkillEnabled("alpha", "draft", false)).value());
  EXPECT_TRUE(runTask(service_->setPluginMcpServerEnabled("alpha", "docs", false)).value());
  EXPECT_TRUE(runTask(service_->setPluginEnabled("alpha", false)).value());
  EXPECT_TRUE(log_.contains("[PLUGIN] 停用 成功: alpha"));
  // The engine and the state file are checked separately, since a switch counts as done only when
  // both hold the new value.
  BorvikPluginInfo plugin = enginePlugins().value("alpha");
  EXPECT_FALSE(plugin.enabled);
  EXPECT_EQ(plugin.skillStates.value("draft", true), false);
  EXPECT_EQ(plugin.mcpServerStates.value("docs", true), false);
  const StoredPluginState expected{
      .enabled = false, .skillStates = {{"draft", false}}, .mcpServerStates = {{"docs", false}}};
  ASSERT_TRUE(stored().contains("alpha"));
  EXPECT_EQ(stored().valueOrDefault("alpha"), expected);

  // A part the engine does not know is refused and nothing is stored.
  EXPECT_FALSE(runTask(service_->setPluginSkillEnabled("alpha", "nosuch", false)).value());
  EXPECT_FALSE(runTask(service_->setPluginEnabled("missing", false)).value());
  // The refused skill and the unknown plugin both end before the store step, so the entry must
  // equal the earlier one in full.
  EXPECT_EQ(stored().valueOrDefault("alpha"), expected);

  // Back to the default: the entry goes.
  EXPECT_TRUE(runTask(service_->setPluginEnabled("alpha", true)).value());
  EXPECT_TRUE(runTask(service_->setPluginSkillEnabled("alpha", "draft", true)).value());
  EXPECT_TRUE(runTask(service_->setPluginMcpServerEnabled("alpha", "docs", true)).value());
  EXPECT_TRUE(log_.contains("[PLUGIN] 启用 成功: alpha"));
  EXPECT_FALSE(stored().contains("alpha"));
  plugin = enginePlugins().value("alpha");
  EXPECT_TRUE(plugin.enabled);
  EXPECT_EQ(plugin.skillStates.value("draft", false), true);
  EXPECT_EQ(plugin.mcpServerStates.value("docs", false), true);
}

TEST_F(PluginHostServiceTest, AFailedStoreSetsTheEngineBack) {
  library_.write("alpha", "1.0.0", manifestNamed("alpha"));
  ASSERT_TRUE(runTask(service_->registerPlugin("alpha")).value());
  // A state file that cannot be replaced (root may write anywhere, but not over a folder).
  ASSERT_TRUE(QDir().mkpath(stateFile()));

  // With a folder in place of the state file the engine still accepts the switch and the write
  // fails, which is the one path that needs the undo. The expected log text tells this failure
  // from an engine failure, whose line has a different beginning.
  struct Case {
    const char* part;
    // Held as a callable so that each switch starts in its own turn of the loop and not while the
    // table is being built.
    std::function<QCoro::Task<bool>()> switchOff;
    // Reads the one value the row switches; the fallback is off, so a part that has vanished from
    // the engine does not pass for one that was switched back on.
    std::function<bool(const BorvikPluginInfo&)> engineValue;
    QString logged;
  };
  PluginHostService& service = *service_;
  const Case cases[] = {
      {"plugin", [&] { return service.setPluginEnabled("alpha", false); },
       [](const BorvikPluginInfo& plugin) { return plugin.enabled; }, "[PLUGIN] 保存插件状态失败: alpha"},
      {"skill", [&] { return service.setPluginSkillEnabled("alpha", "draft", false); },
       [](const BorvikPluginInfo& plugin) { return plugin.skillStates.value("draft", false); },
       "[PLUGIN] 保存技能状态失败: alpha/draft"},
      {"mcp", [&] { return service.setPluginMcpServerEnabled("alpha", "docs", false); },
       [](const BorvikPluginInfo& plugin) { return plugin.mcpServerStates.value("docs", false); },
       "[PLUGIN] 保存 MCP 状态失败: alpha/docs"},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.part);
    EXPECT_FALSE(runTask(row.switchOff()).value());
    EXPECT_TRUE(row.engineValue(enginePlugins().value("alpha"))) << "switched back on, as stored";
    EXPECT_TRUE(log_.contains(row.logged)) << log_.text().toStdString();
  }
  // The engine did accept the switch before the store failed, so the success line is right
  // although the operation answered false; the undo itself writes no such line.
  EXPECT_TRUE(log_.contains("[PLUGIN] 停用 成功: alpha"));

  // The state file is still blocked, so the removal fails too; it has to end in a log line and not
  // in an exception.
  runTask(service_->removePluginState("alpha"));
  EXPECT_TRUE(log_.contains("[PLUGIN] 删除插件配置失败: alpha"));
}

TEST_F(PluginHostServiceTest, EffectiveStatesLayTheStoredValuesOverTheEngines) {
  library_.write("alpha", "1.0.0", manifestNamed("alpha"));
  library_.write("beta", "1.0.0", manifestNamed("beta"));
  ASSERT_TRUE(runTask(service_->registerPlugin("alpha")).value());
  ASSERT_TRUE(runTask(service_->registerPlugin("beta")).value());
  // Switched at the engine directly, so beta has no stored entry and the engine's own value must
  // show through.
  ASSERT_TRUE(runTask(engine_->pluginSetMcpServerEnabled("beta", "docs", false)).value());
  // Stored after the engine was set up, so the engine still shows alpha and its skill enabled.
  store("alpha", StoredPluginState{.enabled = false, .skillStates = {{"draft", false}}, .mcpServerStates = {}});

  // Alpha mixes both sources: the plugin switch and draft come from the stored entry, while docs,
  // which the entry does not mention, keeps the engine's value.
  const QMap<QString, PluginComponentStates> expected{
      {"alpha", PluginComponentStates{.enabled = false, .skillStates = {{"draft", false}},
                                      .mcpServerStates = {{"docs", true}}}},
      {"beta", PluginComponentStates{.enabled = true, .skillStates = {{"draft", true}},
                                     .mcpServerStates = {{"docs", false}}}}};
  EXPECT_EQ(runTask(service_->loadPluginComponentStates()).value(), expected);
}

TEST_F(PluginHostServiceTest, AReadForThePageAddsWhatTheEngineLacksAndShowsARefusedPluginOff) {
  const QString alpha = library_.write("alpha", "1.0.0", manifestNamed("alpha"));
  ASSERT_TRUE(runTask(service_->registerPlugin("alpha")).value());
  // Put into the library while the program runs: beta in two versions, and gamma, which the engine refuses.
  library_.write("beta", "1.0.0", manifestNamed("beta"));
  const QString beta = library_.write("beta", "1.1.0", manifestNamed("beta"));
  QJsonObject broken = manifestNamed("gamma");
  broken.insert("homepage", 5);
  library_.write("gamma", "1.0.0", broken, false);
  // Both entries are written before the refresh, because a plugin added by the refresh gets its
  // stored state in the same run.
  store("beta", StoredPluginState{.enabled = true, .skillStates = {{"draft", false}}, .mcpServerStates = {}});
  // Stored as enabled on purpose: the expected result still shows gamma off, because the engine
  // refuses it, while draft keeps its stored value.
  store("gamma", StoredPluginState{.enabled = true, .skillStates = {{"draft", false}}, .mcpServerStates = {}});

  const QMap<QString, PluginComponentStates> expected{
      {"alpha", PluginComponentStates{.enabled = true, .skillStates = {{"draft", true}},
                                      .mcpServerStates = {{"docs", true}}}},
      {"beta", PluginComponentStates{.enabled = true, .skillStates = {{"draft", false}},
                                     .mcpServerStates = {{"docs", true}}}},
      {"gamma", PluginComponentStates{.enabled = false, .skillStates = {{"draft", false}}, .mcpServerStates = {}}}};
  EXPECT_EQ(runTask(service_->refreshPluginComponentStates()).value(), expected);

  const QMap<QString, BorvikPluginInfo> plugins = enginePlugins();
  EXPECT_EQ(plugins.keys(), (QStringList{"alpha", "beta"}));
  EXPECT_EQ(plugins["alpha"].path, alpha);
  // The newer of the two versions is the one registered, although both folders remain.
  EXPECT_EQ(plugins["beta"].path, beta);
  EXPECT_EQ(plugins["beta"].skillStates.value("draft", true), false) << "its stored state was applied";
  EXPECT_TRUE(QFileInfo::exists(library_.versionFolder("beta", "1.0.0"))) << "left for the next start";
  EXPECT_EQ(linesContaining("[PLUGIN] pluginAdd 成功: alpha"), 1) << "a listed plugin is not added again";

  // The second run finds beta in the engine's list and does not add it again. Gamma is still
  // missing, so it is tried and refused once more, and the result stays the same.
  EXPECT_EQ(runTask(service_->refreshPluginComponentStates()).value(), expected);
  EXPECT_EQ(linesContaining("[PLUGIN] pluginAdd 成功: beta"), 1);
}

// With the scripted engine client: what the engine is sent, in order, and the time limit of its plugin list.
class PluginHostCallsTest : public ::testing::Test {
 protected:
  QTemporaryDir dir_;
  testing::TemporaryHome temporaryHome_{dir_.filePath(QStringLiteral("home"))};
  PluginLibraryFolder library_{dir_.filePath(QStringLiteral("home"))};
  testing::VirtualClock clock_;
  testing::LogCapture log_{dir_.filePath(QStringLiteral("log")), clock_};
  testing::FakeEngineClient engine_;
  PluginHostService service_{engine_, clock_, dir_.filePath(QStringLiteral("base"))};
};

TEST_F(PluginHostCallsTest, AStoredStateIsAppliedPartsFirstAndThePluginsOwnSwitchLast) {
  library_.write("alpha", "1.0.0", manifestNamed("alpha"));
  const auto written = runTask(service_.states().updatePlugin("alpha", [](StoredPluginState) {
    return StoredPluginState{.enabled = false, .skillStates = {{"draft", false}}, .mcpServerStates = {{"docs", false}}};
  }));
  ASSERT_FALSE(written.failed()) << written.errorText();

  ASSERT_FALSE(runTask(service_.registerInstalled()).failed());
  // Turns each recorded call into one line of text. The arguments of pluginAdd are left out
  // because they hold the temporary folder's path and the whole manifest.
  QStringList sent;
  for (const testing::FakeEngineClient::Call& call : engine_.calls()) {
    QStringList words{call.operation};
    if (call.operation != "pluginAdd") {
      for (const QVariant& argument : call.arguments) words << argument.toString();
    }
    sent << words.join(u' ');
  }
  // Comparing the full list checks the order and also that no further call was sent.
  EXPECT_EQ(sent, (QStringList{"pluginAdd", "pluginSetSkillEnabled alpha draft false",
                               "pluginSetMcpServerEnabled alpha docs false", "pluginSetEnabled alpha false"}));
}

TEST_F(PluginHostCallsTest, APluginListLaterThanThreeSecondsGivesNoStates) {
  // The scripted engine keeps the answer back until it is released, so the virtual clock alone
  // decides when the wait ends.
  engine_.hold(QStringLiteral("pluginList"));
  testing::RunningTask<QMap<QString, PluginComponentStates>> loading(service_.loadPluginComponentStates());
  // The stored states are loaded before the list is asked for; moving the clock earlier could
  // spend the time before the limit has begun to run.
  ASSERT_TRUE(testing::waitUntil([&] { return engine_.waiting(QStringLiteral("pluginList")) == 1; }));
  // One millisecond short of the 3000 ms limit: the task must still be waiting, and the step of 1
  // ms further down reaches the limit exactly.
  clock_.advance(2999ms);
  // Gives a limit that fired too early the chance to finish the task before the check.
  testing::processEvents();
  EXPECT_FALSE(loading.finished());
  clock_.advance(1ms);
  EXPECT_TRUE(loading.wait().value().isEmpty());
  EXPECT_TRUE(log_.contains("[PLUGIN] pluginList failed while reading component states: "));
  // Lets the late answer arrive after the task has ended, to run through the case in which nobody
  // waits for it any more.
  engine_.release(QStringLiteral("pluginList"));
  testing::processEvents();
}

TEST_F(PluginHostCallsTest, AnEngineThatHasNotStartedRegistersNothing) {
  library_.write("alpha", "1.0.0", manifestNamed("alpha"));
  // This client was never initialized, so adding a plugin throws instead of answering false. The
  // log line expected below is therefore the one from the exception handler in addAll, not the
  // refusal line written by add.
  BorvikClient idle;
  PluginHostService service(idle, clock_, dir_.filePath(QStringLiteral("base")));
  // The exception stays with the single plugin: the start-up as a whole must finish normally and
  // report none of one registered.
  ASSERT_FALSE(runTask(service.registerInstalled()).failed());
  EXPECT_TRUE(log_.contains("[PLUGIN] pluginAdd failed: alpha"));
  EXPECT_TRUE(log_.contains("[PLUGIN] 已注册 0/1 个本地插件"));
  EXPECT_TRUE(QFileInfo::exists(library_.versionFolder("alpha", "1.0.0")));
}

}  // namespace
}  // namespace dorvane
