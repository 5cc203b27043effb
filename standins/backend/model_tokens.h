#pragma once

// Model-access tokens: handed out by the token call in exchange for a login, checked by the chat endpoint.

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "clock.h"

namespace dorvane::standin {

struct ModelToken {
  std::string token;
  std::string user_id;
  int64_t expires_at_ms = 0;
};

class ModelTokens {
 public:
  explicit ModelTokens(const Clock& clock) : clock_(clock) {}

  ModelToken Issue(const std::string& user_id, const std::string& login_token, int64_t lifetime_ms);
  // True for a token issued and neither expired nor revoked.
  bool IsValid(const std::string& token) const;
  // Ends the tokens issued for a login (at logout).
  void RevokeForLogin(const std::string& login_token);
  size_t RevokeAll();

 private:
  struct Entry {
    std::string user_id;
    std::string login_token;
    int64_t expires_at_ms = 0;
  };

  const Clock& clock_;
  mutable std::mutex mutex_;
  std::map<std::string, Entry> tokens_;
};

}  // namespace dorvane::standin
