#pragma once

#include <mutex>
#include <string>
#include <unordered_set>

// The process scopes (see process_scope.h) of one engine context: each session's tool children carry the scope
// "<context>/<session>", and what they leave running, process groups they left included, is ended when the session
// is stopped, deleted or over, or when the context is freed.
namespace borvik {

class SessionProcessScopes {
 public:
  // A context scope of its own, told apart from every other context's by a random name.
  SessionProcessScopes();
  SessionProcessScopes(const SessionProcessScopes&) = delete;
  SessionProcessScopes& operator=(const SessionProcessScopes&) = delete;

  // The scope for a child that a tool of `session_id` starts; remembers that the session started one. An empty
  // session id gives the context's own scope.
  std::string ScopeFor(const std::string& session_id);
  // Ends the processes of the session's scope, when the session ever started one; returns how many were signalled.
  std::size_t EndSession(const std::string& session_id);
  // Ends the processes of every session of the context.
  std::size_t EndAll();

 private:
  const std::string context_scope_;
  std::mutex mutex_;
  std::unordered_set<std::string> sessions_;  // sessions that started a child since their scope was last ended
  bool any_started_ = false;                 // a child was started since EndAll last ran
};

}  // namespace borvik
