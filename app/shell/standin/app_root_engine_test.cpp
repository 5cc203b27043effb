// The application root with the real engine, after a login at the stand-in backend (in this process): the
// model-access token's provider reaches the engine, and a turn with the stored model streams the stand-in echo
// model's answer.
#include <fcntl.h>
#include <unistd.h>

#include <QFile>
#include <QTemporaryDir>

#include <backend_server.h>
#include <spdlog/sinks/null_sink.h>

#include <gtest/gtest.h>

#include "common/fake_frame_scheduler.h"
#include "common/fake_url_opener.h"
#include "engine_client/borvik_client.h"
#include "shell/app_root.h"
#include "shell/backend_ports.h"
#include "shell/engine_control/borvik_engine_control.h"
#include "shell/lifecycle/app_session_steps.h"
#include "testing/backend_harness.h"
#include "testing/shell_harness.h"
#include "testing/fake_update_service.h"
#include "testing/qt_printers.h"
#include "testing/task_runner.h"

namespace dorvane {
namespace {

using namespace std::chrono_literals;
namespace standin = dorvane::standin;

constexpr char kPhone[] = "13800138000";

// Copies what the process writes to standard error (the engine logs there) into a file while it lives.
class StderrCapture {
 public:
  StderrCapture() {
    path_ = dir_.filePath(QStringLiteral("stderr.txt"));
    const int file = ::open(QFile::encodeName(path_).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    saved_ = ::dup(STDERR_FILENO);
    ::dup2(file, STDERR_FILENO);
    ::close(file);
  }
  ~StderrCapture() { restore(); }
  // Stops capturing and answers what was written.
  QString text() {
    restore();
    QFile file(path_);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
  }

 private:
  void restore() {
    if (saved_ < 0) return;
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
    saved_ = -1;
  }

  QTemporaryDir dir_;
  QString path_;
  int saved_ = -1;
};

class AppRootEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
      standin::StandinOptions options;
    options.aes_key = aesKey.toStdString();
    options.sms_key = smsKey.toStdString();
    // The stand-in reads the time the client's virtual clock shows, so signed SMS requests are current to it.
    server = std::make_unique<standin::BackendServer>(
        options, std::make_shared<spdlog::logger>("standin", std::make_shared<spdlog::sinks::null_sink_mt>()),
        std::make_shared<standin::ManualClock>(QDateTime(QDate(2026, 1, 5), QTime(9, 0), Qt::UTC).toMSecsSinceEpoch()));
    const int port = server->Start(0);
    shell = std::make_unique<testing::ShellHarness>(testing::ShellHarnessOptions{
        .apiBaseUrl = QStringLiteral("http://localhost:%1/lawyer/").arg(port), .aesKey = aesKey, .smsKey = smsKey});
    shell->backend->start();
    // Both managed runtimes in place: the start-up hands them over and the login screen follows.
    shell->installScriptRuntimes();
    ports = std::make_unique<BackendPorts>(*shell->backend->services);
    engine = std::make_unique<BorvikEngineControl>(shell->services->engine());
    root = std::make_unique<AppRoot>(
        AppRoot::Services{.backend = *ports,
                          .tracker = *ports,
                          .log = *ports,
                          .preferences = *ports,
                          .tokens = *ports,
                          .engine = *engine,
                          .updates = updates,
                          .clock = shell->backend->clock,
                          .lifecycle = shell->services->lifecycle(),
                          .session = shellSessionSteps(*shell->backend->services, *shell->services, nullptr),
                          .openUrl = [this](QUrl url) { return opener.openUrl(std::move(url)); },
                          .showMessage = [this](const QString& text, std::chrono::milliseconds) { messages.append(text); },
                          .hideMessage = [] {},
                          .closeOverlays = [] {}},
        QStringLiteral("1.0.0"));
    root->setFrameScheduler(&frames);
  }
  void TearDown() override {
    root.reset();
    engine.reset();
    ports.reset();
    shell.reset();
    server->Stop();
  }

  QByteArray aesKey = testing::randomKey(16);
  QByteArray smsKey = testing::randomKey(27);
  std::unique_ptr<standin::BackendServer> server;
  std::unique_ptr<testing::ShellHarness> shell;
  std::unique_ptr<BackendPorts> ports;
  std::unique_ptr<BorvikEngineControl> engine;
  testing::FakeUpdateService updates;
  FakeUrlOpener opener;
  FakeFrameScheduler frames;
  QStringList messages;
  std::unique_ptr<AppRoot> root;
};

TEST_F(AppRootEngineTest, LoginPushesTheProviderAndATurnStreamsTheEchoModel) {
  StderrCapture engineLog;
  ASSERT_TRUE(testing::runTask(root->start()).finished);
  ASSERT_EQ(root->home(), AppRoot::Home::Login);
  BorvikClient& client = shell->services->engine();
  ASSERT_TRUE(client.isInitialized());

  // The SMS login as the user makes it on the login screen.
  LoginController* login = root->login();
  login->sendCode(QString::fromLatin1(kPhone));
  ASSERT_TRUE(testing::waitUntil([&] { return !server->state().sms.Pending().empty(); }, 10s))
      << messages.join(u'|').toStdString();
  const QString code = QString::fromStdString(server->state().sms.Pending().back().code);
  login->toggleAgreement();
  login->loginWithPhone(QString::fromLatin1(kPhone), code);
  ASSERT_TRUE(testing::waitUntil([&] { return root->home() == AppRoot::Home::Main; }, 20s)) << messages.join(u'|').toStdString();
  shell->backend->settle();

  // The stored selection names a model the stand-in serves; the engine took the provider built from it.
  const QString modelId = shell->backend->services->preferences().getString(QStringLiteral("sorvell_selected_model_id")).value_or(QString());
  ASSERT_FALSE(modelId.isEmpty());
  const QString log = engineLog.text();
  EXPECT_TRUE(log.contains(QStringLiteral("Model provider updated: id=openai-compatible, models="))) << log.toStdString();

  // A turn with the stored model: the echo model repeats the user's own words (not the context and reminders the
  // engine wraps around them), streamed as text deltas.
  const QString session = testing::runTask(client.sessionCreate(QStringLiteral("Akte"), shell->home())).value();
  ASSERT_FALSE(session.isEmpty());
  QString streamed;
  const auto subscription = client.subscribeSessionStream(session, [&streamed](const BorvikStreamEventPtr& event) {
    if (const auto* delta = event->as<BorvikTextDeltaEvent>()) streamed += delta->delta;
  });
  const QString message = QStringLiteral("请帮我检索 合同法 第52条");
  const auto turn = testing::runTask(client.sessionProcessMessage({BorvikContentBlock::textBlock(message)},
                                                                   QStringLiteral("openai-compatible/") + modelId, session),
                                     60s);
  ASSERT_TRUE(turn.finished);
  ASSERT_FALSE(turn.failed()) << turn.errorText();
  EXPECT_FALSE(turn.value().isApiError) << turn.value().content.toStdString();
  EXPECT_EQ(turn.value().content, message);
  testing::processEvents();
  EXPECT_EQ(streamed, turn.value().content);
}

}  // namespace
}  // namespace dorvane
