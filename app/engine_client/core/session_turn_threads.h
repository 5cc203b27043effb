#pragma once

// The threads that run message turns. A turn blocks its thread inside the engine for as long as the agent
// works, so each session key gets a thread of its own: turns of one key run one after the other on that
// thread, turns of different keys at the same time. The thread is kept for the key's later turns until the
// key is ended (idle, session deleted, shut-down). Ending a key never abandons its thread: turns still queued
// fail at once, the running turn is answered when the engine returns, and the thread is joined after that.
// Plain C++ (no Qt), safe to use from any thread.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace dorvane::engine {

// The answer of one turn: its result map, or the error text.
struct TurnOutcome {
  bool success = false;
  nlohmann::json result = nlohmann::json::object();
  std::string error;

  static TurnOutcome succeeded(nlohmann::json result) { return {true, std::move(result), {}}; }
  static TurnOutcome failed(std::string error) { return {false, nlohmann::json::object(), std::move(error)}; }
};

class SessionTurnThreads {
 public:
  // Runs the turn; called on the key's thread.
  using Run = std::function<TurnOutcome()>;
  // Receives the turn's answer, exactly once: on the key's thread after the turn ran, or on the caller of
  // end()/endAll() for a turn that never ran. `idleKey` names the key that now holds the thread with no turn
  // left to run (empty when the thread was ended or has more turns).
  using Done = std::function<void(TurnOutcome outcome, const std::string& idleKey)>;

  static constexpr const char* kEphemeralKeyPrefix = "__borvik_ephemeral_session_";
  static constexpr const char* kEndedBeforeRun = "Session worker ended before the turn ran";

  SessionTurnThreads();
  // Ends every key and joins the threads; a thread still inside the engine is left to finish on its own
  // (see endAll()).
  ~SessionTurnThreads();
  SessionTurnThreads(const SessionTurnThreads&) = delete;
  SessionTurnThreads& operator=(const SessionTurnThreads&) = delete;

  // A fresh key for a turn without a session: the prefix followed by 1, 2, 3, ...
  std::string allocateEphemeralKey();

  // Queues a turn on the key's thread, starting the thread when the key has none. After the turn the thread
  // moves to the session id of the turn's result when that differs from the key (unless that id already has a
  // thread: then this one ends); a turn that had no session id and did not yield one, or failed, ends its
  // thread. Throws std::system_error when a thread cannot be started (nothing is kept then).
  void enqueue(const std::string& key, bool hasSessionId, Run run, Done done);

  // Ends the key's thread if it has no turn running or queued; true when it did.
  bool endIfIdle(const std::string& key);
  // Ends the key's thread whatever it is doing (see the class comment); nothing when the key has none.
  void end(const std::string& key);
  // Ends every key, waits up to `wait` for running turns to return and joins their threads. True when no
  // turn is still running; threads still inside the engine are kept and joined by a later call.
  bool endAll(std::chrono::milliseconds wait);

  // The keys that hold a thread, sorted.
  std::vector<std::string> keys() const;
  // Threads started and not yet joined, ended ones included.
  size_t threadCount() const;

 private:
  struct State;
  struct Worker;

  static void threadMain(std::shared_ptr<State> state, std::shared_ptr<Worker> worker);
  void joinFinished();

  std::shared_ptr<State> state_;
};

}  // namespace dorvane::engine
