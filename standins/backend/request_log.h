#pragma once

// What the stand-in received, for tests: one record a request (the test API's own requests excepted), its body
// decrypted. Credentials are never kept: the Authorization value and credential fields of bodies are replaced by
// their length, and the record says instead whether the token was valid.

#include <cstdint>
#include <deque>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

namespace dorvane::standin {

class RequestLog {
 public:
  // The oldest records go first when either limit is passed, so a long run does not grow without end.
  static constexpr size_t kCapacity = 2000;
  static constexpr size_t kByteBudget = 64 * 1024 * 1024;

  // Adds `record` (its "seq" is set here), about `bytes` large, and returns its sequence number.
  int64_t Add(nlohmann::json record, size_t bytes);
  // Sets the answer's HTTP status and, for an envelope, its business code.
  void SetAnswer(int64_t seq, int status, const std::string& code);
  // Records after `since`, optionally only of `path`, oldest first.
  nlohmann::json Query(int64_t since, const std::string& path) const;
  void Clear();

 private:
  mutable std::mutex mutex_;
  int64_t next_seq_ = 1;
  struct Entry {
    nlohmann::json record;
    size_t bytes = 0;
  };
  std::deque<Entry> records_;
  size_t bytes_ = 0;
};

// "<redacted, N chars>"
std::string RedactedText(size_t length);
// `value` with the values of "token", "accessToken", "authToken" and "publicKey" at any depth replaced.
nlohmann::json RedactCredentials(const nlohmann::json& value);
// The same, keeping the order of the keys.
nlohmann::ordered_json RedactCredentials(const nlohmann::ordered_json& value);

}  // namespace dorvane::standin
