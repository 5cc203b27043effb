#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace borvik {

class AgentLoop;
class SessionManager;

// The child loops of the sub-agent runs in progress, by parent session. The runner owns each child loop and is
// reached only through a tool context, so the Agent, which answers approvals and questions for its sessions,
// finds a child's waiting calls here. Entries are keyed by the session manager that holds the parent session as
// well, so engines sharing a process never see each other's children.
class RunningSubagents {
 public:
  // Keeps a child listed for its lifetime; moving it hands the listing on.
  class Registration {
   public:
    Registration() = default;
    ~Registration();
    Registration(Registration&& other) noexcept;
    Registration& operator=(Registration&& other) noexcept;
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;

   private:
    friend class RunningSubagents;
    explicit Registration(const void* token) : token_(token) {}
    void Release();
    const void* token_ = nullptr;
  };

  // The one table of the process.
  static RunningSubagents& Instance();

  [[nodiscard]] Registration Add(const SessionManager* sessions, const std::string& parent_session_id,
                                 std::shared_ptr<AgentLoop> child);
  // The children running now under `parent_session_id`, oldest first.
  std::vector<std::shared_ptr<AgentLoop>> ChildrenOf(const SessionManager* sessions,
                                                     const std::string& parent_session_id) const;

 private:
  struct Entry {
    const SessionManager* sessions;
    std::string parent_session_id;
    std::shared_ptr<AgentLoop> child;
  };

  void Remove(const void* token);

  mutable std::mutex mutex_;
  std::vector<Entry> entries_;
};

}  // namespace borvik
