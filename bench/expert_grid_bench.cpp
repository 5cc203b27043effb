// The expert store's grid with 300 experts, each with a role folder on disk (a temporary HOME): the GUI thread's
// CPU time for building the grid model when the list arrives, for a rebuild that changes nothing (every card asks
// whether its role file has an update, which lists its folder), for a sort switch (rows move) and for a search
// keystroke. Goal: each within a 16 ms frame.
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "account/experts/expert_holders.h"
#include "account/experts/expert_repository.h"
#include "account/experts/expert_store_controller.h"
#include "account/experts/expert_store_grid_model.h"
#include "app_bench_util.h"
#include "backend/expert_paths.h"
#include "cases/case_holders.h"
#include "common/fake_frame_scheduler.h"
#include "common/message_bar_service.h"
#include "navigation/navigation_state.h"
#include "testing/fake_event_tracker.h"
#include "testing/virtual_clock.h"

namespace dorvane {
namespace {

constexpr int kExperts = 300;
constexpr int kRounds = 20;

QList<Expert> benchExperts() {
  QList<Expert> experts;
  for (int i = 0; i < kExperts; ++i) {
    Expert e;
    e.id = QStringLiteral("expert-%1").arg(i);
    e.name = QStringLiteral("专家 %1").arg(i);
    e.title = i % 3 == 0 ? QStringLiteral("资深律师 %1").arg(i) : QString();
    e.description = QStringLiteral("处理第 %1 类纠纷，审查合同条款并给出修改建议。").arg(i);
    e.tags = {QStringLiteral("领域%1").arg(i % 12), QStringLiteral("合同")};
    e.roleFileUrl = QStringLiteral("roles/%1.md").arg(i);
    e.version = QStringLiteral("2");
    e.usedCount = (i * 7919) % 1000;
    experts.append(e);
  }
  return experts;
}

// Every expert's folder holds a role file; every fourth only one of an older version (its card shows the marker).
void writeRoleFolders(const QList<Expert>& experts) {
  for (int i = 0; i < experts.size(); ++i) {
    const Expert& e = experts[i];
    const QString folder = ExpertPaths::expertDirPath(e.id).value();
    QDir().mkpath(folder);
    const QString version = i % 4 == 0 ? QStringLiteral("1") : e.version;
    QFile file(ExpertPaths::roleFilePath(e.id, version).value());
    file.open(QIODevice::WriteOnly);
    file.write("# 角色\n");
  }
}

struct Sample {
  std::vector<double> ms;
  void add(std::chrono::nanoseconds cpu) { ms.push_back(cpu.count() / 1e6); }
  void report(const char* what) {
    std::sort(ms.begin(), ms.end());
    std::printf("%-44s median %7.3f ms  max %7.3f ms  (%zu runs)%s\n", what, ms[ms.size() / 2], ms.back(), ms.size(),
                ms.back() > 16 ? "  ABOVE 16 ms" : "");
  }
};

template <typename Work>
std::chrono::nanoseconds cpuOf(Work work) {
  const auto start = bench::threadCpuTime();
  work();
  return bench::threadCpuTime() - start;
}

int run() {
  QTemporaryDir home;
  qputenv("HOME", home.path().toUtf8());
  const QList<Expert> experts = benchExperts();
  writeRoleFolders(experts);

  testing::VirtualClock clock;
  FakeFrameScheduler frames;
  testing::FakeEventTracker tracker;
  NavigationState navigation;
  CaseHolders cases;
  MessageBarService messages(clock);
  Sample arrive, rebuild, sortSwitch, keystroke;
  for (int round = 0; round < kRounds; ++round) {
    ExpertHolders holders(
        ExpertHolders::Options{.fetchExperts = [&]() -> QCoro::Task<QList<Expert>> { co_return experts; }});
    ExpertStoreController store({.holders = holders,
                                 .backend = {.ensureRoleMarkdown = {},
                                             .refreshRoleMarkdown = {},
                                             .hasUpdate = [](const Expert& e) { return ExpertRepository::hasUpdate(e); },
                                             .summon = {}},
                                 .tracker = tracker,
                                 .clock = clock,
                                 .frames = frames,
                                 .navigation = navigation,
                                 .cases = cases,
                                 .messages = messages,
                                 .draft = {}});
    // The fetch answers at once: the refresh runs through to the grid's 300 inserted cards.
    arrive.add(cpuOf([&] { store.refresh(); }));
    if (store.grid().count() != kExperts) {
      std::fprintf(stderr, "the grid shows %d experts\n", store.grid().count());
      return 1;
    }
    rebuild.add(cpuOf([&] { store.tapTag(QString()); }));
    sortSwitch.add(cpuOf([&] { store.setSort(static_cast<int>(ExpertSort::hottest)); }));
    store.setSort(static_cast<int>(ExpertSort::newest));
    keystroke.add(cpuOf([&] { store.setQuery(QStringLiteral("专家 1")); }));
  }
  std::printf("expert grid, %d experts with role folders\n", kExperts);
  arrive.report("list arrives: 300 cards inserted");
  rebuild.report("rebuild without changes (300 update checks)");
  sortSwitch.report("sort switch (rows move)");
  keystroke.report("search keystroke");
  return 0;
}

}  // namespace
}  // namespace dorvane

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  return dorvane::run();
}
