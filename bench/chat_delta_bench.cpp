// The GUI thread's work for one streamed text delta of a reply: the typed event reaches the session's
// controller, which merges it into the reply and publishes a new state; the session's summary is synced and
// the timeline's list model moves to the new entries. Measured with 20, 200 and 2,000 entries already in the
// conversation, in one run: a delta must neither copy nor scan the entry list, so 2,000 entries stay within
// 1.5x of 20.
#include <time.h>

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "app_bench_util.h"
#include "conversation/chat_entries_model.h"
#include "chat/core/chat_holders.h"
#include "chat/core/chat_session_controller.h"
#include "chat/core/chat_session_summaries.h"
#include "chat/core/chat_session_summary_sync.h"
#include "testing/chat_test_support.h"
#include "testing/fake_engine_client.h"
#include "testing/task_runner.h"
#include "testing/temp_preferences.h"
#include "testing/virtual_clock.h"

namespace {

using namespace dorvane;
using Steady = std::chrono::steady_clock;

constexpr int kDeltas = 2000;  // a turn's deltas
constexpr int kRounds = 9;     // turns per size, sizes interleaved


// A transcript of `entries` entries: user messages and replies in turn.
QList<QVariantMap> history(int entries) {
  return bench::alternatingHistory(QStringLiteral("s-1"), entries, [](int i, bool) {
    return QStringLiteral("Eintrag %1 mit etwas Text, wie ihn ein Gespräch hat.").arg(i);
  });
}

// One conversation on screen: controller, summary sync and list model, as a chat screen wires them.
class Conversation {
 public:
  explicit Conversation(int entries) {
    ChatSessionController::Services services{&engine_, &clock_, nullptr, nullptr};
    ChatSessionController::Options options;
    options.sessionRef = QStringLiteral("s-1");
    controller_ = ChatSessionController::create(services, options);
    engine_.respond(QStringLiteral("sessionGetHistory"), QVariant::fromValue(history(entries)));
    testing::RunningTask<void> loading(controller_->loadHistory());
    clock_.advance(std::chrono::milliseconds(16));
    loading.wait();
    if (controller_->state()->entries.size() != entries) throw std::runtime_error("history did not load");
    QObject::connect(controller_.get(), &ChatSessionController::stateChanged,
                     [this](const ChatSessionStatePtr&, const ChatSessionStatePtr& state) {
                       sync_.syncChatSessionSummary(*state, folder_);
                       model_.setEntries(state->entries);
                     });
    model_.setEntries(controller_->state()->entries);
    QObject::connect(&model_, &QAbstractItemModel::dataChanged, [this] { ++rowChanges_; });
    // The turn has begun and its reply exists: what follows are the deltas that grow it.
    const testing::ChatEventScript events(QStringLiteral("s-1"), QStringLiteral("c1"));
    engine_.deliverStreamEvent(events.messageStart());
    engine_.deliverStreamEvent(events.text(QStringLiteral("Die Antwort beginnt. ")));
    delta_ = std::make_shared<const BorvikTextDeltaEvent>(
        BorvikSessionContext{QStringLiteral("s-1"), QStringLiteral("c1"), std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        QStringLiteral("weiter "));
  }

  struct Turn {
    std::chrono::nanoseconds cpu{};
    Steady::duration wall{};
    int rowChanges = 0;
  };

  Turn stream() {
    rowChanges_ = 0;
    Turn turn;
    const auto cpuBefore = bench::threadCpuTime();
    const auto started = Steady::now();
    for (int i = 0; i < kDeltas; ++i) emit engine_.streamEvent(delta_);
    turn.wall = Steady::now() - started;
    turn.cpu = bench::threadCpuTime() - cpuBefore;
    turn.rowChanges = rowChanges_;
    return turn;
  }

  int rows() const { return model_.rowCount(); }

 private:
  testing::VirtualClock clock_;
  testing::FakeEngineClient engine_;
  testing::TempPreferences prefs_;
  ChatHolders holders_;
  ChatSessionSummariesNotifier summaries_{prefs_.preferences(), clock_};
  ChatSessionSummarySync sync_{summaries_, holders_};
  ChatEntriesModel model_;
  std::shared_ptr<ChatSessionController> controller_;
  std::optional<QString> folder_ = QStringLiteral("/cases/lease");
  BorvikStreamEventPtr delta_;
  int rowChanges_ = 0;
};

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int sizes[] = {20, 200, 2000};
  std::vector<double> cpuPerDelta[3];
  std::vector<double> wallPerDelta[3];
  int rows[3] = {};
  bool oneChangePerDelta = true;
  for (int round = 0; round <= kRounds; ++round) {
    for (int s = 0; s < 3; ++s) {
      Conversation conversation(sizes[s]);
      const Conversation::Turn turn = conversation.stream();
      rows[s] = conversation.rows();
      oneChangePerDelta = oneChangePerDelta && turn.rowChanges == kDeltas;
      if (round == 0) continue;  // warm-up
      cpuPerDelta[s].push_back(std::chrono::duration<double, std::micro>(turn.cpu).count() / kDeltas);
      wallPerDelta[s].push_back(std::chrono::duration<double, std::micro>(turn.wall).count() / kDeltas);
    }
  }
  std::printf("deltas:                    %d per turn, %d turns per size (after one warm-up turn each)\n", kDeltas, kRounds);
  for (int s = 0; s < 3; ++s) {
    std::printf("%5d entries (%5d rows): GUI-thread CPU per delta median %.2f us (min %.2f, max %.2f); wall %.2f us\n",
                sizes[s], rows[s], median(cpuPerDelta[s]), *std::min_element(cpuPerDelta[s].begin(), cpuPerDelta[s].end()),
                *std::max_element(cpuPerDelta[s].begin(), cpuPerDelta[s].end()), median(wallPerDelta[s]));
  }
  const double ratio = median(cpuPerDelta[2]) / median(cpuPerDelta[0]);
  std::printf("2,000 / 20 entries:        %.2fx (target <= 1.5x)\n", ratio);
  std::printf("row changes:               %s\n", oneChangePerDelta ? "one dataChanged per delta" : "NOT one per delta");
  std::printf("targets:                   %s\n", ratio <= 1.5 && oneChangePerDelta ? "met" : "missed");
  return 0;
}
