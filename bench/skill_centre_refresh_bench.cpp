// A skill-centre refresh with 300 installed skills against the real engine: the library is listed, registered with
// the engine (the first refresh adds all 300 folders, later ones find them registered), the switches are read,
// the cards are built from each SKILL.md and a store list of 50 skills is matched against them. Reports each
// refresh's wall time and the longest stall of the GUI thread, measured as the lateness of a 1 ms repeating
// timer. Goal: no stall above 50 ms.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "common/clock.h"
#include "common/fake_file_picker.h"
#include "common/fake_frame_scheduler.h"
#include "common/fake_url_opener.h"
#include "common/message_bar_service.h"
#include "engine_client/borvik_client.h"
#include "skills/centre/skill_centre_backend.h"
#include "skills/centre/skill_centre_controller.h"
#include "skills/host/skill_host_service.h"
#include "skills/library/borvik_skills_repository.h"
#include "testing/fake_event_tracker.h"
#include "testing/task_runner.h"

namespace dorvane {
namespace {

// Both writeSkills and the card check in run() use this count, so a refresh passes only when every
// generated folder comes back as a card.
constexpr int kSkills = 300;
constexpr int kStoreSkills = 50;
constexpr int kRefreshes = 5;

// The real engine's registrations and the real library; the store answers from memory (the bench measures the
// page's own work, not a network).
class BenchBackend final : public SkillCentreBackend {
 public:
  // Store entry i is named after installed skill i * 7, so entries 0 to 42 (names 0 to 294) share
  // a name with an installed skill, while 43 to 49 (301 to 343) have no counterpart. Entry 1, for
  // example, offers 1.1.0 under the name that is installed as 1.0.7.
  explicit BenchBackend(SkillHostService& host) : host_(host) {
    for (int i = 0; i < kStoreSkills; ++i) {
      StoreSkillItem item;
      item.skillId = QStringLiteral("store-%1").arg(i);
      item.skillName = QStringLiteral("技能 %1").arg(i * 7);
      item.latestVersion = QStringLiteral("1.%1.0").arg(i);
      store_.append(item);
    }
  }
  // Has no co_await, so it never suspends: the store's answer adds no waiting to the measured
  // time.
  QCoro::Task<QList<StoreSkillItem>> fetchStoreSkillsList() override {
    QList<StoreSkillItem> items = store_;
    co_return items;
  }
  // This and the next two are plain functions, not coroutines, so the exception leaves the call
  // itself instead of being stored in a task. A refresh that starts to use one of them fails
  // visibly.
  QCoro::Task<StoreSkillDetail> fetchSkillDetail(QString) override { throw std::logic_error("not used"); }
  QCoro::Task<QString> downloadMarkdownFromUrl(QString) override { throw std::logic_error("not used"); }
  QCoro::Task<QByteArray> downloadSkillPackage(StoreSkillDetail) override { throw std::logic_error("not used"); }
  // The forwarding methods hand back the host's own task, without a second coroutine around it
  // that would add to the measured work.
  QCoro::Task<bool> registerInstalled(QList<InstalledSkillInfo> installed) override {
    return host_.registerInstalled(std::move(installed));
  }
  QCoro::Task<QMap<QString, bool>> loadEnabledStates(QList<InstalledSkillInfo> installed) override {
    return host_.loadEnabledStates(std::move(installed));
  }
  QCoro::Task<bool> registerSkill(QString folder) override { return host_.registerSkill(std::move(folder)); }
  QCoro::Task<bool> unregisterSkill(QString folder) override { return host_.unregisterSkill(std::move(folder)); }
  QCoro::Task<bool> setSkillEnabled(QString folder, bool enabled) override {
    return host_.setSkillEnabled(std::move(folder), enabled);
  }
  QCoro::Task<void> removeSkillState(QString folder) override { return host_.removeSkillState(std::move(folder)); }
  QCoro::Task<QList<InstalledSkillInfo>> loadInstalled() override { return library_.loadInstalled(); }
  std::optional<QString> resolveInstalledSkillDirectoryPath(const QString& folder) const override {
    return library_.resolveInstalledSkillDirectoryPath(folder);
  }
  // The install, replace and uninstall calls complete at once with a default Failure and leave the
  // disk alone, so the installed set stays as writeSkills made it.
  QCoro::Task<Failure> installSkillFromZipBytes(QString, QByteArray, SkillInstallMetadata) override { co_return {}; }
  QCoro::Task<Failure> replaceInstalledSkillFromZipBytes(QString, SkillInstallMetadata, QString, QByteArray) override {
    co_return {};
  }
  QCoro::Task<Failure> installFromPickerFile(QString) override { co_return {}; }
  QCoro::Task<Failure> installSkillFromDirectory(QString) override { co_return {}; }
  QCoro::Task<std::optional<ZipSkillPrecheckResult>> precheckZipFromPickerFile(QString) override { co_return {}; }
  QCoro::Task<Failure> uninstallInstalledSkill(QString) override { co_return {}; }
  QCoro::Task<QString> resolveSkillDisplayNameForInstall(QString name, QString) override { co_return name; }

 private:
  // Not owned: the host must outlive this backend, which run() ensures by declaring it first.
  SkillHostService& host_;
  BorvikSkillsRepository library_;
  QList<StoreSkillItem> store_;
};

void writeSkills(const QString& skillsFolder) {
  QByteArray body;
  for (int line = 0; line < 40; ++line) body += "- 第 " + QByteArray::number(line) + " 条：逐条核对合同条款与法条引用。\n";
  for (int i = 0; i < kSkills; ++i) {
    // Padded to three digits, so 7 gives skill-007 and the folders sort by name in numeric order.
    const QString folder = skillsFolder + QStringLiteral("/skill-%1").arg(i, 3, 10, QLatin1Char('0'));
    QDir().mkpath(folder);
    QFile file(folder + QStringLiteral("/SKILL.md"));
    file.open(QIODevice::WriteOnly);
    file.write("---\nname: 技能 " + QByteArray::number(i) + "\ndescription: 第 " + QByteArray::number(i) +
               " 个技能的说明\nversion: 1.0." + QByteArray::number(i) + "\nsource: local\n---\n# 用法\n" + body);
  }
}

// Returns 1 when the engine does not start or a refresh fails; a missed stall goal is printed but
// does not change the exit code.
int run() {
  // Declared first and so destroyed last: the folder is removed only after the engine and the
  // controller are gone.
  QTemporaryDir dir;
  const QString home = dir.filePath(QStringLiteral("home"));
  const QString base = dir.filePath(QStringLiteral("base"));
  // Set before the engine and the library are created, so that a home directory looked up through
  // HOME is the temporary one and not the user's.
  setenv("HOME", QFile::encodeName(home).constData(), 1);
  writeSkills(home + QStringLiteral("/.vellomir/skills"));

  BorvikClient engine(BorvikClientOptions{.identifier = QStringLiteral("bench"), .worker = {}});
  const auto started = testing::runTask(engine.initialize(base, base + QStringLiteral("/app.db")));
  // value() is read only once the task has finished; the order of the two tests matters.
  if (!started.finished || !started.value()) {
    std::fprintf(stderr, "the engine did not start: %s\n", started.errorText().c_str());
    return 1;
  }
  SkillHostService host(engine, systemClock(), base);
  auto backend = std::make_shared<BenchBackend>(host);
  // The fakes and the message service are declared before the controller that is given them, so
  // they outlive it.
  FakeFrameScheduler frames;
  MessageBarService messages(systemClock());
  FakeUrlOpener opener;
  FakeFilePicker picker;
  testing::FakeEventTracker tracker;
  SkillCentreController controller({.clock = systemClock(),
                                    .frames = frames,
                                    .messages = messages,
                                    .opener = opener,
                                    .picker = picker,
                                    .tracker = tracker,
                                    .backend = backend});

  // The lateness of a 1 ms timer is how long the GUI thread was busy with something else.
  QElapsedTimer sinceTick;
  qint64 longestStallMs = 0;
  QTimer ticker;
  ticker.setTimerType(Qt::PreciseTimer);
  ticker.setInterval(1);
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    // restart() returns the time since the previous tick; less the 1 ms interval, that is the
    // lateness. Ticks 61 ms apart count as a 60 ms stall, ticks 1 ms apart as 0.
    longestStallMs = std::max(longestStallMs, sinceTick.restart() - 1);
  });

  std::printf("skill centre refresh, %d installed skills, %d store skills, real engine\n", kSkills, kStoreSkills);
  int failures = 0;
  qint64 worstStall = 0;
  for (int round = 0; round < kRefreshes; ++round) {
    longestStallMs = 0;
    // Restarted in every round before the ticker, so the first tick does not count the time spent
    // between rounds.
    sinceTick.start();
    ticker.start();
    QElapsedTimer total;
    total.start();
    // The ticker can fire only while events are processed during this call; after five minutes the
    // refresh counts as failed.
    const auto done = testing::runTask(controller.syncSkillListsWithDiskAndRemote(), std::chrono::minutes(5));
    const qint64 totalMs = total.elapsed();
    ticker.stop();
    // A refresh that ends without an error but with a different number of cards is a failure too.
    // The remaining rounds still run.
    if (!done.finished || done.failed() || controller.installedEntries().size() != kSkills) {
      std::fprintf(stderr, "refresh %d failed: %s (%lld cards)\n", round, done.errorText().c_str(),
                   static_cast<long long>(controller.installedEntries().size()));
      ++failures;
    }
    worstStall = std::max(worstStall, longestStallMs);
    std::printf("  refresh %d%s: %6lld ms total, longest GUI stall %4lld ms\n", round + 1,
                round == 0 ? " (registers all)" : "               ", static_cast<long long>(totalMs),
                static_cast<long long>(longestStallMs));
  }
  // The comparison is strict: 49 ms meets the goal, 50 ms does not.
  std::printf("longest GUI stall over all refreshes: %lld ms (goal < 50 ms): %s\n", static_cast<long long>(worstStall),
              worstStall < 50 ? "met" : "NOT met");
  // Shut down while the event loop can still be run and before the temporary folder with its
  // database is removed.
  testing::runTask(engine.shutdown());
  return failures == 0 ? 0 : 1;
}

}  // namespace
}  // namespace dorvane

int main(int argc, char** argv) {
  // Must precede the QGuiApplication, which picks its platform plugin on construction; offscreen
  // needs no display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  return dorvane::run();
}
