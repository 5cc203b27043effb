// The plugin centre page over the application's own services: the plugin library in a temporary HOME (with
// libzip), the store of the stand-in backend on a free loopback port, and the real engine loaded by the engine
// client. Every change is checked in the plugins folder, in the engine's plugin list and as the page's message.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "common/fake_frame_scheduler.h"
#include "common/fake_url_opener.h"
#include "common/message_bar_service.h"
#include "engine_client/borvik_client.h"
#include "navigation/navigation_state.h"
#include "skills/host/plugin_host_service.h"
#include "skills/plugin_store/plugin_store_controller.h"
#include "skills/plugin_store/plugin_store_services.h"
#include "skills/store/store_download.h"
#include "skills/store/store_standin_test_support.h"
#include "testing/log_capture.h"
#include "testing/qt_printers.h"
#include "testing/task_runner.h"
#include "testing/temporary_home.h"

namespace dorvane {
namespace {

using testing::runTask;
using testing::StoreStandin;

// A plugin manifest as a store package carries it.
std::string packageManifest(const QString& name, const QString& version, QJsonObject extra = {}) {
  extra.insert("name", name);
  extra.insert("version", version);
  extra.insert("skills", "./skills/");
  return QJsonDocument(extra).toJson().toStdString();
}

class PluginStoreLiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QObject::connect(&messages, &MessageBarService::messageShown, [this](const QString& text) { shown << text; });
    engine =
        std::make_unique<BorvikClient>(BorvikClientOptions{.identifier = QStringLiteral("test-app"), .worker = {}});
    const auto started = runTask(engine->initialize(baseDir(), QDir(baseDir()).filePath(QStringLiteral("app.db"))));
    ASSERT_TRUE(started.finished && started.value()) << started.errorText();
    host = std::make_unique<PluginHostService>(*engine, standin.clock(), baseDir());
    controller = std::make_unique<PluginStoreController>(
        makePluginStoreServices(standin.clock(), standin.request(), downloads, *host, opener),
        PluginStoreController::Ports{messages, frames, navigation});
    run(controller->sync());
  }
  void TearDown() override {
    controller.reset();
    host.reset();
    if (engine) runTask(engine->shutdown());
  }

  QString baseDir() const { return dir.filePath(QStringLiteral("base")); }
  QString pluginsFolder() const { return dir.filePath(QStringLiteral("home/.vellomir/plugins")); }
  QString versionFolder(const QString& id, const QString& version) const {
    return pluginsFolder() + u'/' + id + u'/' + version;
  }

  static void run(QCoro::Task<void> task) {
    const auto outcome = runTask(std::move(task));
    EXPECT_TRUE(outcome.finished);
    EXPECT_FALSE(outcome.failed()) << outcome.errorText();
  }
  // Runs a flow that waits on the clock (an uninstall gives the plugin's processes time to end), moving the
  // clock on while the flow waits.
  void runWithClock(QCoro::Task<void> task) {
    testing::RunningTask<void> running(std::move(task));
    for (int step = 0; step < 20 && !running.finished(); ++step) {
      testing::waitUntil([&] { return running.finished(); }, std::chrono::milliseconds(200));
      if (!running.finished()) standin.clock().advance(std::chrono::milliseconds(400));
    }
    const auto& outcome = running.wait();
    EXPECT_TRUE(outcome.finished);
    EXPECT_FALSE(outcome.failed()) << outcome.errorText();
  }
  // The message the page showed since the last call ("" when none); the bar is cleared for the next one.
  QString takeMessage() {
    const QString last = shown.isEmpty() ? QString() : shown.last();
    shown.clear();
    messages.clear();
    return last;
  }
  void seed(const nlohmann::json& description) { ASSERT_EQ(standin.state().store.Seed(description), ""); }

  // Everything in the plugins folder, as "<plugin>/<version>" (and bare plugin folders without a version).
  QStringList onDisk() const {
    QStringList found;
    const QDir plugins(pluginsFolder());
    for (const QString& plugin : plugins.entryList(QDir::Dirs | QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot)) {
      const QStringList versions =
          QDir(plugins.filePath(plugin)).entryList(QDir::Dirs | QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
      if (versions.isEmpty()) found << plugin;
      for (const QString& version : versions) found << plugin + u'/' + version;
    }
    return found;
  }
  // A plugin put into the library by hand (not through the store): its version folder with the manifest.
  QString writePluginFolder(const QString& id, const QString& version, QJsonObject manifest = {}) const {
    const QString folder = versionFolder(id, version);
    manifest.insert("name", id);
    manifest.insert("version", version);
    const QString path = folder + "/.zandrel-plugin/plugin.json";
    EXPECT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(manifest).toJson());
    return folder;
  }
  // The engine's plugins as "<name> <version> <on|off> @ <path>".
  QStringList inEngine() {
    QStringList found;
    const auto listed = runTask(engine->pluginList());
    EXPECT_FALSE(listed.failed()) << listed.errorText();
    if (listed.failed()) return found;
    for (const BorvikPluginInfo& plugin : listed.value()) {
      found << plugin.name + u' ' + plugin.version + (plugin.enabled ? QStringLiteral(" on @ ") : QStringLiteral(" off @ ")) + plugin.path;
    }
    return found;
  }
  // The stored states file's "plugins" member ({} when the file is absent).
  QJsonObject storedStates() const {
    QFile file(QDir(baseDir()).filePath(QStringLiteral("plugins_state.json")));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(file.readAll()).object().value("plugins").toObject();
  }
  StorePluginItem storeItem(const QString& key) const {
    for (const StorePluginItem& item : controller->state().store) {
      if (item.key == key) return item;
    }
    ADD_FAILURE() << "not in the store list: " << key.toStdString();
    return {};
  }
  InstalledPluginInfo installed(const QString& pluginId) const {
    for (const InstalledPluginInfo& info : controller->state().installed) {
      if (info.registration.pluginId == pluginId) return info;
    }
    ADD_FAILURE() << "not installed: " << pluginId.toStdString();
    return {};
  }
  bool cardEnabled(const QString& pluginId) const {
    for (const QVariant& card : controller->installedCards()) {
      if (card.toMap().value("pluginId").toString() == pluginId) return card.toMap().value("enabled").toBool();
    }
    ADD_FAILURE() << "no installed card: " << pluginId.toStdString();
    return false;
  }

  QTemporaryDir dir;
  testing::TemporaryHome temporaryHome{dir.filePath(QStringLiteral("home"))};
  StoreStandin standin;
  StoreDownloads downloads{standin.clock()};
  testing::LogCapture log{dir.filePath(QStringLiteral("log")), standin.clock()};
  MessageBarService messages{standin.clock()};
  FakeFrameScheduler frames;
  NavigationState navigation;
  FakeUrlOpener opener;
  std::unique_ptr<BorvikClient> engine;
  std::unique_ptr<PluginHostService> host;
  std::unique_ptr<PluginStoreController> controller;
  QStringList shown;
};

TEST_F(PluginStoreLiveTest, InstallUpdateSwitchOffAndOnAndUninstallAStorePlugin) {
  ASSERT_EQ(controller->installedCount(), 0);
  ASSERT_TRUE(onDisk().isEmpty());

  // Install from the store's sample package.
  run(controller->installPlugin(storeItem("contract-kit")));
  EXPECT_EQ(takeMessage(), "插件安装成功");
  const QString first = versionFolder("contract-kit", "1.0.0");
  EXPECT_EQ(onDisk(), QStringList{"contract-kit/1.0.0"});
  EXPECT_TRUE(QFileInfo(first + "/skills/review/SKILL.md").isFile());
  EXPECT_EQ(inEngine(), QStringList{"contract-kit 1.0.0 on @ " + first});
  EXPECT_EQ(controller->installedCount(), 1);
  EXPECT_TRUE(cardEnabled("contract-kit"));

  // The store offers a newer version.
  seed({{"plugins",
         {{{"pluginKey", "contract-kit"},
           {"pluginName", "合同工具箱"},
           {"latestVersion", "1.1.0"},
           {"isDeleted", "n"},
           {"package", "contract-kit-1.1.0.zip"}}}},
        {"files",
         {{"contract-kit-1.1.0.zip",
           {{"zip",
             {{".zandrel-plugin/plugin.json", packageManifest("contract-kit", "1.1.0")},
              {"skills/review/SKILL.md", "---\nname: contract-review\ndescription: 审查\n---\n"},
              {"skills/compare/SKILL.md", "---\nname: contract-compare\ndescription: 比对\n---\n"}}}}}}}});
  run(controller->sync(true));
  run(controller->installPlugin(storeItem("contract-kit"), true));
  EXPECT_EQ(takeMessage(), "插件已更新");
  const QString second = versionFolder("contract-kit", "1.1.0");
  EXPECT_EQ(onDisk(), QStringList{"contract-kit/1.1.0"}) << "the old version folder goes";
  EXPECT_TRUE(QFileInfo(second + "/skills/compare/SKILL.md").isFile());
  EXPECT_EQ(inEngine(), QStringList{"contract-kit 1.1.0 on @ " + second});
  EXPECT_EQ(controller->installedCount(), 1);

  // An update offered again without a newer version finishes quietly.
  run(controller->installPlugin(storeItem("contract-kit"), true));
  EXPECT_EQ(takeMessage(), "");
  EXPECT_EQ(onDisk(), QStringList{"contract-kit/1.1.0"});

  // Off: in the engine and stored; on: back to the default, the stored entry goes.
  run(controller->setPluginEnabled(installed("contract-kit"), false));
  EXPECT_EQ(takeMessage(), "");
  EXPECT_EQ(inEngine(), QStringList{"contract-kit 1.1.0 off @ " + second});
  EXPECT_EQ(storedStates().value("contract-kit").toObject().value("enabled"), QJsonValue(false));
  EXPECT_FALSE(cardEnabled("contract-kit"));
  run(controller->setPluginEnabled(installed("contract-kit"), true));
  EXPECT_EQ(takeMessage(), "");
  EXPECT_EQ(inEngine(), QStringList{"contract-kit 1.1.0 on @ " + second});
  EXPECT_FALSE(storedStates().contains("contract-kit"));
  EXPECT_TRUE(cardEnabled("contract-kit"));

  // Switched off once more, then uninstalled: folder, registration and stored states go.
  run(controller->setPluginEnabled(installed("contract-kit"), false));
  ASSERT_TRUE(storedStates().contains("contract-kit"));
  runWithClock(controller->uninstallPlugin(installed("contract-kit")));
  EXPECT_EQ(takeMessage(), "");
  EXPECT_EQ(onDisk(), QStringList{});
  EXPECT_EQ(inEngine(), QStringList{});
  EXPECT_FALSE(storedStates().contains("contract-kit"));
  EXPECT_EQ(controller->installedCount(), 0);

  // A later install starts from the engine's defaults.
  run(controller->installPlugin(storeItem("contract-kit")));
  EXPECT_EQ(takeMessage(), "插件安装成功");
  EXPECT_EQ(inEngine(), QStringList{"contract-kit 1.1.0 on @ " + second});
}

TEST_F(PluginStoreLiveTest, TheCardSwitchReachesAPluginInstalledUnderItsCleanedKey) {
  // The store's key is lower-cased for the folder: "Case-Kit" lives in "case-kit".
  seed({{"plugins",
         {{{"pluginKey", "Case-Kit"},
           {"pluginName", "案件工具"},
           {"latestVersion", "1.0.0"},
           {"isDeleted", "n"},
           {"package", "case-kit.zip"}}}},
        {"files", {{"case-kit.zip", {{"zip", {{".zandrel-plugin/plugin.json", packageManifest("Case-Kit", "1.0.0")}}}}}}}});
  run(controller->sync());
  run(controller->installPlugin(storeItem("Case-Kit")));
  EXPECT_EQ(takeMessage(), "插件安装成功");
  ASSERT_EQ(onDisk(), QStringList{"case-kit/1.0.0"});

  // The card hands over what it holds, as the list view does.
  const QVariantMap card = controller->installedCards().value(0).toMap();
  controller->switchInstalledPlugin(card.value("pluginId").toString(), !card.value("enabled").toBool());
  ASSERT_TRUE(testing::waitUntil([&] { return !cardEnabled("case-kit"); }));
  EXPECT_EQ(takeMessage(), "");
  EXPECT_EQ(inEngine(), QStringList{"Case-Kit 1.0.0 off @ " + versionFolder("case-kit", "1.0.0")});
  EXPECT_EQ(storedStates().value("Case-Kit").toObject().value("enabled"), QJsonValue(false));
}

TEST_F(PluginStoreLiveTest, APluginFolderAddedWhileRunningIsLoadedByTheRefreshAndItsSwitchWorks) {
  const QString added = writePluginFolder("hand-kit", "1.0.0");
  // The engine refuses a manifest whose homepage is not a text: nothing of that plugin runs.
  writePluginFolder("odd-kit", "1.0.0", {{"homepage", 5}});
  ASSERT_EQ(inEngine(), QStringList{});

  run(controller->sync());
  EXPECT_EQ(inEngine(), QStringList{"hand-kit 1.0.0 on @ " + added});
  EXPECT_EQ(controller->installedCount(), 2);
  EXPECT_TRUE(cardEnabled("hand-kit"));
  EXPECT_FALSE(cardEnabled("odd-kit")) << "shown as the engine has it: not running";

  const QVariantMap card = [&] {
    for (const QVariant& each : controller->installedCards()) {
      if (each.toMap().value("pluginId") == "hand-kit") return each.toMap();
    }
    return QVariantMap();
  }();
  controller->switchInstalledPlugin(card.value("pluginId").toString(), false);
  ASSERT_TRUE(testing::waitUntil([&] { return !cardEnabled("hand-kit"); }));
  EXPECT_EQ(takeMessage(), "");
  EXPECT_EQ(inEngine(), QStringList{"hand-kit 1.0.0 off @ " + added});
  EXPECT_EQ(storedStates().value("hand-kit").toObject().value("enabled"), QJsonValue(false));

  // Another refresh adds nothing twice and shows the switch where the engine has it.
  run(controller->sync());
  EXPECT_EQ(inEngine(), QStringList{"hand-kit 1.0.0 off @ " + added});
  EXPECT_FALSE(cardEnabled("hand-kit"));
  EXPECT_EQ(takeMessage(), "");
}

TEST_F(PluginStoreLiveTest, AFailedInstallLeavesNothingOnDiskNorInTheEngine) {
  const std::string review = "---\nname: review\ndescription: 审查\n---\n";
  struct Case {
    const char* name;
    std::optional<std::string> package;       // none: the record names no package
    nlohmann::json file;                      // the package as the stand-in holds it
    std::optional<StoreStandin::FileAnswer> answer;  // put in place of the stand-in's own for the package
    QString message;
  };
  const nlohmann::json good = {
      {"zip", {{".zandrel-plugin/plugin.json", packageManifest("broken-kit", "1.0.0")}, {"skills/a/SKILL.md", review}}}};
  const Case cases[] = {
      {"no package address", std::nullopt, good, std::nullopt, "该插件暂时没有可用安装包"},
      {"package missing", "p404.zip", good, StoreStandin::answer(404, "gone"), "安装插件失败: 下载失败：HTTP 404 状态异常"},
      {"server error", "p500.zip", good, StoreStandin::answer(500, "boom"), "安装插件失败: 下载失败：HTTP 500 状态异常"},
      {"empty body", "empty.zip", good, StoreStandin::answer(200), "安装插件失败: 插件包内容为空"},
      // The zip library words this one itself.
      {"damaged zip", "damaged.zip", {{"text", "PK\x03\x04 not really a zip"}}, std::nullopt, ""},
      {"no manifest", "bare.zip", {{"zip", {{"skills/a/SKILL.md", review}}}}, std::nullopt,
       "安装插件失败: 插件包缺少 .zandrel-plugin/plugin.json"},
      {"manifest not JSON", "text.zip", {{"zip", {{".zandrel-plugin/plugin.json", "{name: broken-kit"}}}},
       std::nullopt, "安装插件失败: 插件清单格式无效"},
      {"manifest for another plugin", "other.zip",
       {{"zip", {{".zandrel-plugin/plugin.json", packageManifest("other-kit", "1.0.0")}}}}, std::nullopt,
       "安装插件失败: 插件清单 name 与 pluginKey 不一致"},
      // The engine refuses a manifest whose homepage is not a text: the new registration fails.
      {"engine refuses", "refused.zip",
       {{"zip", {{".zandrel-plugin/plugin.json", packageManifest("broken-kit", "1.0.0", {{"homepage", 5}})}}}},
       std::nullopt, "安装插件失败: 插件运行时注册失败"},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    nlohmann::json plugin = {
        {"pluginKey", "broken-kit"}, {"pluginName", "坏插件"}, {"latestVersion", "1.0.0"}, {"isDeleted", "n"}};
    nlohmann::json files = nlohmann::json::object();
    if (row.package) {
      plugin["package"] = *row.package;
      files[*row.package] = row.file;
    }
    seed({{"plugins", nlohmann::json::array({plugin})}, {"files", files}});
    if (row.answer) standin.answerPath(StoreStandin::filePath(QString::fromStdString(*row.package)), *row.answer);
    run(controller->sync(true));

    run(controller->installPlugin(storeItem("broken-kit")));

    const QString message = takeMessage();
    if (row.message.isEmpty()) {
      EXPECT_TRUE(message.startsWith("安装插件失败: ")) << message.toStdString();
    } else {
      EXPECT_EQ(message, row.message);
    }
    EXPECT_EQ(onDisk(), QStringList{});
    EXPECT_EQ(inEngine(), QStringList{});
    EXPECT_EQ(controller->installedCount(), 0);
    EXPECT_TRUE(controller->state().installingKeys.isEmpty());
  }
}

}  // namespace
}  // namespace dorvane
