/*
 * Records under one mutex which sessions were given a scope, so that ending an unused one returns
 * 0 at once, and releases the mutex before EndProcessScope does its work.
 */
#include "tools/session_process_scopes.h"

#include "base/process_scope.h"

namespace borvik {

SessionProcessScopes::SessionProcessScopes() : context_scope_(NewProcessScopeName()) {}

std::string SessionProcessScopes::ScopeFor(const std::string& session_id) {
  std::lock_guard<std::mutex> lock(mutex_);
  any_started_ = true;
  if (session_id.empty()) return context_scope_;
  sessions_.insert(session_id);
  return JoinProcessScope(context_scope_, session_id);
}

std::size_t SessionProcessScopes::EndSession(const std::string& session_id) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Forgotten before the sweep: a child started meanwhile records the session again for the next end.
    if (session_id.empty() || sessions_.erase(session_id) == 0) return 0;
  }
  return EndProcessScope(JoinProcessScope(context_scope_, session_id));
}

std::size_t SessionProcessScopes::EndAll() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!any_started_) return 0;
    any_started_ = false;
    // Ending the context's scope covers its sessions too, so a later EndSession returns 0 until
    // ScopeFor records that session again.
    sessions_.clear();
  }
  return EndProcessScope(context_scope_);
}

}  // namespace borvik
