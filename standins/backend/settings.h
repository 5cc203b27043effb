#pragma once

// What a test or the operator may change while the stand-in runs: the release it offers, the minimum client
// version it asks for, and the lifetimes of codes and tokens.

#include <cstdint>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

namespace dorvane::standin {

struct Settings {
  std::string latest_version = "0.0.0";
  int64_t update_size = 256 * 1024;  // bytes of the update file
  bool update_chunked = false;       // the offered address serves the file without a length
  std::string min_client_version;    // "vellomirMinClientVersion" of the user information; empty: none
  int64_t sms_code_ttl_seconds = 300;
  int64_t qr_code_ttl_seconds = 300;
  int64_t model_token_ttl_seconds = 7200;
};

class SettingsStore {
 public:
  static constexpr int64_t kMaxUpdateSize = 64 * 1024 * 1024;

  explicit SettingsStore(Settings initial = {}) : settings_(std::move(initial)) {}

  Settings Get() const;
  // Applies the fields present in `changes` (keys as in ToJson). A field of the wrong kind or out of range
  // rejects the whole change: the text says why; "" when applied.
  std::string Apply(const nlohmann::json& changes);

  static nlohmann::json ToJson(const Settings& settings);

 private:
  mutable std::mutex mutex_;
  Settings settings_;
};

}  // namespace dorvane::standin
