// The application as the host program puts it together (AppAssembly: the real engine, the QML window, the main
// screen's controllers and services) against the stand-in backend in this process, torn down while exchanges
// still run. A logout deletes the main screen and with it the expert services, whose network clients end the
// role file downloads still running: nothing that awaited one may run after that, neither the summon of the
// expert store (no count at the backend, no recent list, no chat steps) nor a chat message waiting for its role
// text, whichever way the file comes. The skill and plugin stores' downloads end with it the same way, and their
// installs with them. An exit ends the login screen's exchanges the same way.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QTemporaryDir>

#include <backend_server.h>
#include <spdlog/sinks/null_sink.h>

#include <gtest/gtest.h>

#include "account/experts/expert_store_controller.h"
#include "backend/env_config.h"
#include "backend/login_controller.h"
#include "chat/composer/chat_input_payload.h"
#include "chat/core/chat_send_configuration.h"
#include "chat/screen/chat_screen_registry.h"
#include "chat/workspace/chat_destination.h"
#include "common/message_bar_service.h"
#include "shell/app_assembly.h"
#include "shell/navigation/main_navigation_controller.h"
#include "shell/sidebar/user_menu_controller.h"
#include "skills/centre/skill_centre_controller.h"
#include "skills/plugin_store/plugin_store_controller.h"
#include "testing/hand_fed_http_server.h"
#include "testing/shell_harness.h"
#include "testing/task_runner.h"

namespace dorvane {
namespace {

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;
namespace standin = dorvane::standin;

constexpr char kPhone[] = "13800138000";
constexpr char kProxyPath[] = "/lawyer/fileStorage/s3/download";
constexpr char kSummonPath[] = "/lawyer/vellomir/expert/summon";
constexpr char kQrCodePath[] = "/lawyer/digitalUser/wechat/generateQrCode";

// Sets environment variables while it lives and puts the earlier values back.
class ScopedVariables {
 public:
  ScopedVariables() = default;
  ScopedVariables(const ScopedVariables&) = delete;
  ScopedVariables& operator=(const ScopedVariables&) = delete;
  ~ScopedVariables() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) {
        qputenv(it->first.constData(), *it->second);
      } else {
        qunsetenv(it->first.constData());
      }
    }
  }
  // `value` none: the variable is removed.
  void set(const char* name, std::optional<QByteArray> value) {
    saved_.emplace_back(QByteArray(name), qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt);
    if (value) {
      qputenv(name, *value);
    } else {
      qunsetenv(name);
    }
  }

 private:
  std::vector<std::pair<QByteArray, std::optional<QByteArray>>> saved_;
};

class AssemblyTeardownTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The assembly signs its SMS requests with the build's key; the stand-in must know it.
    const EnvConfig build = EnvConfig::fromBuildSettings();
    if (build.smsSigningKey().isEmpty()) GTEST_SKIP() << "built without an SMS signing key";
    ASSERT_TRUE(build.apiBaseUrl().contains(u"localhost"_s)) << "the build names a backend of its own";
    standin::StandinOptions options;
    options.aes_key = build.aesKey().isEmpty() ? std::string(16, 'k') : build.aesKey().toStdString();
    options.sms_key = build.smsSigningKey().toStdString();
    server = std::make_unique<standin::BackendServer>(
        options, std::make_shared<spdlog::logger>("standin", std::make_shared<spdlog::sinks::null_sink_mt>()));
    // The process's backend address is fixed at its first use, so each test's stand-in listens where the first did.
    static int port = 0;
    port = server->Start(port);

    // Everything the application keeps goes below the test's folder; credentials stay in memory.
    const QString home = root.filePath(u"home"_s);
    QDir().mkpath(home);
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
      const QString folder = root.filePath(QString::fromLatin1(name));
      QDir().mkpath(folder);
      variables.set(name, QFile::encodeName(folder));
    }
    variables.set("HOME", QFile::encodeName(home));
    variables.set("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
    variables.set("DORVANE_STANDIN_PORT", QByteArray::number(port));
    ASSERT_EQ(EnvConfig::current().apiBaseUrl(), u"http://localhost:%1/lawyer/"_s.arg(port))
        << "the process's backend address was fixed before this test";
    testing::installScriptRuntimes(QDir(home).filePath(u".vellomir"_s));

    assembly = std::make_unique<AppAssembly>();
    ASSERT_NE(assembly->window(), nullptr);
  }
  void TearDown() override {
    assembly.reset();
    if (server) server->Stop();
  }

  AppRoot& appRoot() { return assembly->root(); }

  // Starts the application and waits for the login screen.
  void startToTheLoginScreen() {
    assembly->start();
    ASSERT_TRUE(testing::waitUntil([&] { return appRoot().home() == AppRoot::Home::Login && appRoot().login(); }, 60s));
  }
  // Logs in with an SMS code, as the login screen does, and waits for the main screen.
  void logIn() {
    ASSERT_NO_FATAL_FAILURE(startToTheLoginScreen());
    LoginController* login = appRoot().login();
    login->sendCode(QString::fromLatin1(kPhone));
    ASSERT_TRUE(testing::waitUntil([&] { return !server->state().sms.Pending().empty(); }));
    login->toggleAgreement();
    login->loginWithPhone(QString::fromLatin1(kPhone), QString::fromStdString(server->state().sms.Pending().back().code));
    ASSERT_TRUE(testing::waitUntil([&] { return appRoot().home() == AppRoot::Home::Main && appRoot().mainView(); }, 60s));
  }
  // The user menu's "退出登录"; waits until the login screen shows and the main screen has gone, and then until the
  // login screen has its code, so that the exit after the test ends nothing.
  void logOut() {
    QPointer<MainNavigationController> main(appRoot().mainView());
    main->userMenu()->requestLogout();
    ASSERT_TRUE(testing::waitUntil([&] { return appRoot().home() == AppRoot::Home::Login && !main; }, 60s));
    ASSERT_TRUE(testing::waitUntil([&] { return appRoot().login() && !appRoot().login()->qrLoading(); }));
  }

  void holdBack(const std::string& path) {
    standin::Override stall;
    stall.path = path;
    stall.delay_ms = 600000;
    server->state().overrides.Set(stall);
  }
  size_t received(const std::string& path) { return server->state().requests.Query(0, path)["requests"].size(); }

  ExpertStoreController& store() {
    return *qobject_cast<ExpertStoreController*>(appRoot().mainView()->expertStore());
  }
  // The store's expert titled `title` once the list has loaded, with its row in the grid (-1: not shown).
  std::pair<int, Expert> shownExpert(const QString& title) {
    testing::waitUntil([&] { return store().pageState() == ExpertStoreController::List; });
    const QList<Expert> shown = store().shownExperts();
    for (int row = 0; row < shown.size(); ++row) {
      if (shown[row].displayTitle() == title) return {row, shown[row]};
    }
    return {-1, Expert{}};
  }
  // The role files the expert has on disk.
  QStringList roleFiles(const QString& expertId) const {
    return QDir(root.filePath(u"home/.vellomir/experts/"_s + expertId)).entryList(QDir::Files | QDir::Hidden);
  }
  // What the application's log holds so far.
  QString clientLog() const {
    QFile log(root.filePath(u"home/.vellomir/client_logs/client.log"_s));
    return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
  }

  // An install from the store whose package download `files` holds: after the logout the download has ended, the
  // install with it, and nothing is installed in `library` (below ~/.vellomir), shown, logged or reported.
  void expectAStoreInstallEndsWithTheLogout(testing::HandFedHttpServer& files, QCoro::Task<void> install,
                                            const QString& library) {
    const QDir folder(root.filePath(u"home/.vellomir/"_s + library));
    const QStringList installed = folder.entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    testing::RunningTask<void> installing(std::move(install));
    ASSERT_TRUE(files.waitForRequest());

    ASSERT_NO_FATAL_FAILURE(logOut());
    EXPECT_TRUE(files.waitForClose()) << "the download ends with the logout";
    ASSERT_TRUE(installing.wait().finished);
    EXPECT_FALSE(installing.outcome().failed()) << installing.outcome().errorText();
    EXPECT_EQ(folder.entryList(QDir::AllEntries | QDir::NoDotAndDotDot), installed);
    EXPECT_FALSE(assembly->messages().text().contains(u"安装"_s)) << assembly->messages().text().toStdString();
    const QString log = clientLog();
    EXPECT_FALSE(log.contains(u"安装失败"_s) || log.contains(u"安装插件失败"_s)) << log.toStdString();
  }

  QTemporaryDir root;
  ScopedVariables variables;
  std::unique_ptr<standin::BackendServer> server;
  std::unique_ptr<AppAssembly> assembly;
};

TEST_F(AssemblyTeardownTest, ASummonWaitingForARoleFileByStorageKeyEndsWithTheLogout) {
  ASSERT_NO_FATAL_FAILURE(logIn());
  holdBack(kProxyPath);
  const int row = shownExpert(u"合同审查专家"_s).first;
  ASSERT_GE(row, 0);
  store().consultAt(row);
  ASSERT_TRUE(testing::waitUntil([&] { return received(kProxyPath) == 1; }));

  ASSERT_NO_FATAL_FAILURE(logOut());
  EXPECT_EQ(received(kSummonPath), 0u) << "no use is counted after the logout";
  EXPECT_EQ(roleFiles(u"contract-review"_s), QStringList());
}

TEST_F(AssemblyTeardownTest, ASummonWaitingForARoleFileByAddressEndsWithTheLogout) {
  // The address answers only when the test says so.
  testing::HandFedHttpServer files;
  const std::string address = files.url(u"/roles/labor.md"_s).toString().toStdString();
  EXPECT_EQ(server->state().experts.Seed(
                {{"experts", {{{"expertId", "labor"}, {"expertTitle", "劳动争议专家"}, {"expertName", "王律师"},
                               {"roleFileUrl", address}, {"version", "2"}}}}}),
            "");
  ASSERT_NO_FATAL_FAILURE(logIn());
  const int row = shownExpert(u"劳动争议专家"_s).first;
  ASSERT_GE(row, 0);
  store().consultAt(row);
  ASSERT_TRUE(files.waitForRequest());

  ASSERT_NO_FATAL_FAILURE(logOut());
  EXPECT_TRUE(files.waitForClose()) << "the download ends with the logout";
  EXPECT_EQ(received(kSummonPath), 0u) << "no use is counted after the logout";
  EXPECT_EQ(roleFiles(u"labor"_s), QStringList());
}

TEST_F(AssemblyTeardownTest, AChatMessageWaitingForItsRoleTextIsNotSentAfterTheLogout) {
  ASSERT_NO_FATAL_FAILURE(logIn());
  holdBack(kProxyPath);
  const Expert expert = shownExpert(u"合同审查专家"_s).second;
  ASSERT_TRUE(expert.hasRoleFile());
  auto* destination = qobject_cast<ChatDestination*>(appRoot().mainView()->chatDestination());
  ASSERT_NE(destination, nullptr);
  ChatScreen* draft = nullptr;
  ASSERT_TRUE(testing::waitUntil([&] {
    destination->screens().forEachScreen([&](ChatScreen& screen) {
      if (screen.isDraftView()) draft = &screen;
    });
    return draft != nullptr;
  }));

  // The expert chosen in the chat fetches its role file; the message waits for the role text.
  draft->configuration().selectExpert(expert);
  testing::RunningTask<bool> sending(
      draft->configuration().send(*buildChatInputPayload(u"帮我审查这份租赁合同"_s, {})));
  ASSERT_TRUE(testing::waitUntil([&] { return received(kProxyPath) == 2; }));

  ASSERT_NO_FATAL_FAILURE(logOut());
  ASSERT_TRUE(sending.finished()) << "ended with the logout, before anything reached the engine";
  EXPECT_FALSE(sending.outcome().failed()) << sending.outcome().errorText();
  EXPECT_FALSE(sending.outcome().result.value_or(true)) << "nothing is sent for a logged-out screen";
}

TEST_F(AssemblyTeardownTest, ASkillPackageDownloadHeldPastALogoutEndsWithIt) {
  testing::HandFedHttpServer files;
  EXPECT_EQ(server->state().store.Seed(
                {{"skills", {{{"skillId", "held-skill"}, {"skillName", "审查清单"}, {"latestVersion", "1.0.0"},
                              {"downloadUrl", files.url(u"/held-skill.zip"_s).toString().toStdString()},
                              {"archiveSize", 4096}}}}}),
            "");
  ASSERT_NO_FATAL_FAILURE(logIn());
  auto* skills = qobject_cast<SkillCentreController*>(appRoot().mainView()->skillCentre());
  ASSERT_NE(skills, nullptr);
  StoreSkillItem item;
  item.skillId = u"held-skill"_s;
  item.skillName = u"审查清单"_s;
  expectAStoreInstallEndsWithTheLogout(files, skills->downloadStoreSkill(item), u"skills"_s);
}

TEST_F(AssemblyTeardownTest, APluginPackageDownloadHeldPastALogoutEndsWithIt) {
  testing::HandFedHttpServer files;
  ASSERT_NO_FATAL_FAILURE(logIn());
  auto* plugins = qobject_cast<PluginStoreController*>(appRoot().mainView()->pluginStore());
  ASSERT_NE(plugins, nullptr);
  StorePluginItem item;
  item.key = u"held-kit"_s;
  item.name = u"取证工具"_s;
  item.version = u"1.0.0"_s;
  item.packageUrl = files.url(u"/held-kit.zip"_s).toString();
  expectAStoreInstallEndsWithTheLogout(files, plugins->installPlugin(item), u"plugins"_s);
}

TEST_F(AssemblyTeardownTest, AnExitWhileTheLoginScreenFetchesItsCodeEndsCleanly) {
  holdBack(kQrCodePath);
  ASSERT_NO_FATAL_FAILURE(startToTheLoginScreen());
  ASSERT_TRUE(testing::waitUntil([&] { return received(kQrCodePath) == 1; }));
  EXPECT_TRUE(appRoot().login()->qrLoading());
  // The host's exit: the window, the root with its screens, then the services whose clients end the exchange.
  assembly.reset();
}

}  // namespace
}  // namespace dorvane
