#include "engine_client/core/session_turn_threads.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace dorvane::engine {

// A queued turn: a field of the class's worker, so not of the anonymous namespace.
namespace session_turn_threads_detail {

struct Turn {
  SessionTurnThreads::Run run;
  SessionTurnThreads::Done done;
  bool hasSessionId = false;
};

}  // namespace session_turn_threads_detail

using QueuedTurn = session_turn_threads_detail::Turn;

namespace {

void failNeverRun(std::deque<QueuedTurn>& turns) {
  for (QueuedTurn& turn : turns) turn.done(TurnOutcome::failed(SessionTurnThreads::kEndedBeforeRun), std::string());
  turns.clear();
}

void join(std::vector<std::thread>& threads) {
  for (std::thread& thread : threads) {
    if (thread.joinable()) thread.join();
  }
}

}  // namespace

struct SessionTurnThreads::Worker {
  std::string key;
  std::deque<QueuedTurn> queue;
  bool running = false;   // a turn is inside run()
  bool ended = false;     // taken out of the table; runs no further turn
  bool finished = false;  // the thread function has returned or is about to
  std::condition_variable wake;
  std::thread thread;
};

struct SessionTurnThreads::State {
  std::mutex mutex;
  std::condition_variable changed;  // a thread finished
  std::map<std::string, std::shared_ptr<Worker>> table;
  std::vector<std::shared_ptr<Worker>> ended;  // ended and not yet joined
  uint64_t ephemeral = 0;

  // With the mutex held: takes the worker out of the table and hands back the turns it will never run.
  std::deque<QueuedTurn> endLocked(std::shared_ptr<Worker> worker) {  // by value: it may be the table's own entry
    std::deque<QueuedTurn> orphans;
    if (worker->ended) return orphans;
    const auto held = table.find(worker->key);
    if (held != table.end() && held->second == worker) table.erase(held);
    worker->ended = true;
    orphans.swap(worker->queue);
    ended.push_back(worker);
    worker->wake.notify_one();
    return orphans;
  }

  // With the mutex held: the threads of ended workers that are done or about to be, taken for joining.
  std::vector<std::thread> takeJoinable(bool includeIdle) {
    std::vector<std::thread> threads;
    auto keep = std::partition(ended.begin(), ended.end(), [&](const std::shared_ptr<Worker>& worker) {
      return !(worker->finished || (includeIdle && !worker->running));
    });
    for (auto it = keep; it != ended.end(); ++it) threads.push_back(std::move((*it)->thread));
    ended.erase(keep, ended.end());
    return threads;
  }

  // With the mutex held, after a turn of `worker` returned: moves or ends the thread as the turn's result says
  // and names the key left idle, if any. Turns that will never run are added to `orphans`.
  std::string settleLocked(const std::shared_ptr<Worker>& worker, bool hasSessionId, const TurnOutcome& outcome,
                           std::deque<QueuedTurn>& orphans) {
    if (worker->ended) return std::string();
    std::string returned;
    if (outcome.success && outcome.result.is_object()) {
      const auto id = outcome.result.find("sessionId");
      if (id != outcome.result.end() && id->is_string()) returned = id->get<std::string>();
    }
    if (returned.empty()) {
      if (!hasSessionId) {
        orphans = endLocked(worker);
        return std::string();
      }
    } else if (returned != worker->key) {
      if (table.count(returned) != 0) {
        // The session already has a thread of its own: keep that one.
        orphans = endLocked(worker);
        return std::string();
      }
      table.erase(worker->key);
      worker->key = returned;
      table.emplace(returned, worker);
    }
    return worker->queue.empty() ? worker->key : std::string();
  }
};

SessionTurnThreads::SessionTurnThreads() : state_(std::make_shared<State>()) {}

SessionTurnThreads::~SessionTurnThreads() {
  endAll(std::chrono::milliseconds(0));
  // Only threads still inside the engine are left; they own what they touch and end on their own.
  std::lock_guard<std::mutex> lock(state_->mutex);
  for (const std::shared_ptr<Worker>& worker : state_->ended) {
    if (worker->thread.joinable()) worker->thread.detach();
  }
}

std::string SessionTurnThreads::allocateEphemeralKey() {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return kEphemeralKeyPrefix + std::to_string(++state_->ephemeral);
}

void SessionTurnThreads::threadMain(std::shared_ptr<State> state, std::shared_ptr<Worker> worker) {
  std::unique_lock<std::mutex> lock(state->mutex);
  for (;;) {
    worker->wake.wait(lock, [&] { return worker->ended || !worker->queue.empty(); });
    if (worker->queue.empty()) break;
    QueuedTurn turn = std::move(worker->queue.front());
    worker->queue.pop_front();
    worker->running = true;
    lock.unlock();

    TurnOutcome outcome;
    try {
      outcome = turn.run();
    } catch (const std::exception& error) {
      outcome = TurnOutcome::failed(error.what());
    } catch (...) {
      outcome = TurnOutcome::failed("unknown error");
    }

    lock.lock();
    worker->running = false;
    std::deque<QueuedTurn> orphans;
    const std::string idleKey = state->settleLocked(worker, turn.hasSessionId, outcome, orphans);
    lock.unlock();
    turn.done(std::move(outcome), idleKey);
    failNeverRun(orphans);
    lock.lock();
  }
  worker->finished = true;
  state->changed.notify_all();
}

void SessionTurnThreads::enqueue(const std::string& key, bool hasSessionId, Run run, Done done) {
  joinFinished();
  std::lock_guard<std::mutex> lock(state_->mutex);
  std::shared_ptr<Worker>& slot = state_->table[key];
  if (slot == nullptr) {
    auto worker = std::make_shared<Worker>();
    worker->key = key;
    try {
      worker->thread = std::thread(&SessionTurnThreads::threadMain, state_, worker);
    } catch (...) {
      state_->table.erase(key);
      throw;
    }
    slot = std::move(worker);
  }
  slot->queue.push_back(QueuedTurn{std::move(run), std::move(done), hasSessionId});
  slot->wake.notify_one();
}

bool SessionTurnThreads::endIfIdle(const std::string& key) {
  std::vector<std::thread> threads;
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    const auto found = state_->table.find(key);
    if (found == state_->table.end()) return false;
    const std::shared_ptr<Worker> worker = found->second;
    if (worker->running || !worker->queue.empty()) return false;
    state_->endLocked(worker);
    threads = state_->takeJoinable(/*includeIdle=*/true);
  }
  join(threads);
  return true;
}

void SessionTurnThreads::end(const std::string& key) {
  std::deque<QueuedTurn> orphans;
  std::vector<std::thread> threads;
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    const auto found = state_->table.find(key);
    if (found == state_->table.end()) return;
    orphans = state_->endLocked(found->second);
    threads = state_->takeJoinable(/*includeIdle=*/true);
  }
  failNeverRun(orphans);
  join(threads);
}

bool SessionTurnThreads::endAll(std::chrono::milliseconds wait) {
  std::deque<QueuedTurn> orphans;
  std::vector<std::thread> threads;
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    while (!state_->table.empty()) {
      std::deque<QueuedTurn> more = state_->endLocked(state_->table.begin()->second);
      std::move(more.begin(), more.end(), std::back_inserter(orphans));
    }
    threads = state_->takeJoinable(/*includeIdle=*/true);
  }
  failNeverRun(orphans);
  join(threads);

  std::unique_lock<std::mutex> lock(state_->mutex);
  state_->changed.wait_for(lock, wait, [&] {
    return std::all_of(state_->ended.begin(), state_->ended.end(),
                       [](const std::shared_ptr<Worker>& worker) { return worker->finished; });
  });
  threads = state_->takeJoinable(/*includeIdle=*/false);
  const bool allReturned = state_->ended.empty();
  lock.unlock();
  join(threads);
  return allReturned;
}

void SessionTurnThreads::joinFinished() {
  std::vector<std::thread> threads;
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    threads = state_->takeJoinable(/*includeIdle=*/false);
  }
  join(threads);
}

std::vector<std::string> SessionTurnThreads::keys() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  std::vector<std::string> keys;
  for (const auto& [key, worker] : state_->table) keys.push_back(key);
  return keys;
}

size_t SessionTurnThreads::threadCount() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->table.size() + state_->ended.size();
}

}  // namespace dorvane::engine
