/*
 * Keeps a mutex-guarded, process-wide list of running child loops, each listed under its session
 * manager and parent session id. Add appends an entry and returns a Registration holding the
 * child's address as a token. When that token is released, by destruction or by assignment over
 * it, Remove finds the entry by the address and erases it. ChildrenOf copies shared pointers out
 * under the same mutex, so a caller can go on using a loop after its entry is gone.
 */
#include "agent/running_subagents.h"

#include <algorithm>
#include <utility>

#include "agent/agent_loop.h"

namespace borvik {

RunningSubagents::Registration::~Registration() { Release(); }

RunningSubagents::Registration::Registration(Registration&& other) noexcept
    : token_(std::exchange(other.token_, nullptr)) {}

RunningSubagents::Registration& RunningSubagents::Registration::operator=(Registration&& other) noexcept {
  if (this != &other) {
    // The listing already held ends first; overwriting the token would leave its entry in the
    // table with nothing to remove it.
    Release();
    token_ = std::exchange(other.token_, nullptr);
  }
  return *this;
}

void RunningSubagents::Registration::Release() {
  // The token is cleared before Remove runs, so a moved-from or already released registration
  // removes nothing.
  if (token_) RunningSubagents::Instance().Remove(std::exchange(token_, nullptr));
}

RunningSubagents& RunningSubagents::Instance() {
  // Never destroyed, so a registration released during static destruction still finds it.
  static RunningSubagents* instance = new RunningSubagents();
  return *instance;
}

RunningSubagents::Registration RunningSubagents::Add(const SessionManager* sessions,
                                                     const std::string& parent_session_id,
                                                     std::shared_ptr<AgentLoop> child) {
  // The child loop's address identifies the entry: it stays valid while the entry holds the loop.
  const void* token = child.get();
  // A null child makes no entry and gets an empty registration, whose release does nothing.
  if (!token) return Registration();
  std::lock_guard<std::mutex> lock(mutex_);
  entries_.push_back(Entry{sessions, parent_session_id, std::move(child)});
  return Registration(token);
}

std::vector<std::shared_ptr<AgentLoop>> RunningSubagents::ChildrenOf(const SessionManager* sessions,
                                                                     const std::string& parent_session_id) const {
  std::vector<std::shared_ptr<AgentLoop>> children;
  std::lock_guard<std::mutex> lock(mutex_);
  for (const Entry& entry : entries_) {
    if (entry.sessions == sessions && entry.parent_session_id == parent_session_id) children.push_back(entry.child);
  }
  return children;
}

void RunningSubagents::Remove(const void* token) {
  std::shared_ptr<AgentLoop> released;  // let go of the loop outside the lock
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = std::find_if(entries_.begin(), entries_.end(),
                           [token](const Entry& entry) { return entry.child.get() == token; });
    if (it == entries_.end()) return;
    released = std::move(it->child);
    entries_.erase(it);
  }
}

}  // namespace borvik
