/*
 * Issues random tokens tied to a login and an expiry time, and holds them in a mutex-guarded map
 * until they expire or are revoked.
 */
#include "model_tokens.h"

#include "secure_random.h"

namespace dorvane::standin {

ModelToken ModelTokens::Issue(const std::string& user_id, const std::string& login_token, int64_t lifetime_ms) {
  const int64_t now = clock_.NowMs();
  ModelToken issued{"sk-" + RandomHex(24), user_id, now + lifetime_ms};
  std::lock_guard lock(mutex_);
  // Sweeps out expired entries here because IsValid only reads, so the map does not grow with dead
  // tokens.
  std::erase_if(tokens_, [&](const auto& entry) { return entry.second.expires_at_ms <= now; });
  tokens_[issued.token] = Entry{user_id, login_token, issued.expires_at_ms};
  return issued;
}

bool ModelTokens::IsValid(const std::string& token) const {
  std::lock_guard lock(mutex_);
  auto it = tokens_.find(token);
  // At the expiry time itself the token is already invalid, matching the `<= now` of the sweep.
  return it != tokens_.end() && clock_.NowMs() < it->second.expires_at_ms;
}

void ModelTokens::RevokeForLogin(const std::string& login_token) {
  std::lock_guard lock(mutex_);
  std::erase_if(tokens_, [&](const auto& entry) { return entry.second.login_token == login_token; });
}

size_t ModelTokens::RevokeAll() {
  std::lock_guard lock(mutex_);
  const size_t count = tokens_.size();
  tokens_.clear();
  return count;
}

}  // namespace dorvane::standin
