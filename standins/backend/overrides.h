#pragma once

// Answers that tests put in place of the stand-in's own, per request path: a status and body (and a Location for a
// redirect), a delay, or both,
// for the next N requests or until removed.

#include <cstdint>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace dorvane::standin {

struct Override {
  std::string path;
  int64_t delay_ms = 0;
  bool answers = false;  // false: only delays the stand-in's own answer
  int status = 200;
  std::optional<nlohmann::json> body;   // sent as compact JSON (encrypted where the path's answers are)
  std::optional<std::string> raw_body;  // sent as it stands, never encrypted
  std::string content_type;             // empty: the default for the body's kind
  std::string location;                 // sent as the Location header when not empty (redirects)
  int64_t remaining = -1;               // requests it still applies to; -1: until removed

  // Reads the test API's description; the text says what is wrong with it, "" when fine.
  static std::string FromJson(const nlohmann::json& description, Override& out);
  nlohmann::json ToJson() const;
};

class Overrides {
 public:
  // Replaces any override of the same path.
  void Set(Override override);
  // The override for `path`, counting this request against its remaining uses.
  std::optional<Override> Take(const std::string& path);
  bool Remove(const std::string& path);
  void Clear();
  nlohmann::json List() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, Override> by_path_;
};

}  // namespace dorvane::standin
