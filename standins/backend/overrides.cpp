/*
 * Reads, stores and hands out the answers that tests set, one per request path. FromJson turns a
 * description into an Override, Set stores it under its path, and Take gives a request its copy
 * and counts down the uses. Each Overrides method holds mutex_ for its whole run, so a lookup and
 * its countdown are one step. ToJson and List report the stored state in the field names that
 * FromJson reads.
 */
#include "overrides.h"

namespace dorvane::standin {

// Stops at the first problem. `out` is written only after the last check, so a refused description
// leaves it as it was.
std::string Override::FromJson(const nlohmann::json& description, Override& out) {
  if (!description.is_object()) return "the override must be a JSON object";
  for (const auto& [key, value] : description.items()) {
    if (key != "path" && key != "status" && key != "body" && key != "rawBody" && key != "contentType" &&
        key != "delayMs" && key != "times" && key != "location") {
      return "unknown field: " + key;
    }
  }
  // A missing path becomes null here and so fails the string check below.
  const nlohmann::json path = description.value("path", nlohmann::json());
  if (!path.is_string() || path.get<std::string>().empty() || path.get<std::string>()[0] != '/') {
    return "path must be a request path beginning with \"/\"";
  }
  Override result;
  result.path = path.get<std::string>();
  if (description.contains("status")) {
    const nlohmann::json& status = description["status"];
    if (!status.is_number_integer() || status.get<int>() < 200 || status.get<int>() > 599) {
      return "status must be an HTTP status from 200 to 599";
    }
    result.status = status.get<int>();
    // A status alone is enough to answer with; a body given without one keeps the default status
    // 200.
    result.answers = true;
  }
  if (description.contains("body") && description.contains("rawBody")) return "give body or rawBody, not both";
  if (description.contains("body")) {
    // contains() is also true for an explicit null, so "body": null is stored as a body that is
    // JSON null.
    result.body = description["body"];
    result.answers = true;
  }
  if (description.contains("rawBody")) {
    if (!description["rawBody"].is_string()) return "rawBody must be a text";
    result.raw_body = description["rawBody"].get<std::string>();
    result.answers = true;
  }
  if (description.contains("contentType")) {
    if (!description["contentType"].is_string()) return "contentType must be a text";
    result.content_type = description["contentType"].get<std::string>();
  }
  if (description.contains("location")) {
    if (!description["location"].is_string() || description["location"].get<std::string>().empty()) {
      return "location must be a non-empty text";
    }
    result.location = description["location"].get<std::string>();
  }
  if (description.contains("delayMs")) {
    const nlohmann::json& delay = description["delayMs"];
    if (!delay.is_number_integer() || delay.get<int64_t>() < 0 || delay.get<int64_t>() > 600000) {
      return "delayMs must be a whole number from 0 to 600000";
    }
    result.delay_ms = delay.get<int64_t>();
  }
  if (description.contains("times")) {
    const nlohmann::json& times = description["times"];
    if (!times.is_number_integer() || times.get<int64_t>() < 1) return "times must be a whole number above 0";
    result.remaining = times.get<int64_t>();
  }
  // times, contentType or location alone gives nothing to apply: {"path": "/a", "location": "/b"}
  // is refused, and adding "status": 302 makes it pass.
  if (!result.answers && result.delay_ms == 0) return "give status, body, rawBody or delayMs";
  out = std::move(result);
  return "";
}

nlohmann::json Override::ToJson() const {
  nlohmann::json description = {{"path", path}, {"delayMs", delay_ms}};
  if (answers) description["status"] = status;
  if (body) description["body"] = *body;
  if (raw_body) description["rawBody"] = *raw_body;
  if (!content_type.empty()) description["contentType"] = content_type;
  if (!location.empty()) description["location"] = location;
  if (remaining >= 0) description["times"] = remaining;
  return description;
}

void Overrides::Set(Override override) {
  std::lock_guard lock(mutex_);
  std::string path = override.path;
  by_path_[path] = std::move(override);
}

// The copy is made before the count drops. With times 2 the first call returns remaining 2 and
// stores 1, the second returns 1 and erases the entry, and the third finds nothing. An unlimited
// override holds -1, fails the > 0 test and stays.
std::optional<Override> Overrides::Take(const std::string& path) {
  std::lock_guard lock(mutex_);
  auto it = by_path_.find(path);
  if (it == by_path_.end()) return std::nullopt;
  Override taken = it->second;
  if (it->second.remaining > 0 && --it->second.remaining == 0) by_path_.erase(it);
  return taken;
}

bool Overrides::Remove(const std::string& path) {
  std::lock_guard lock(mutex_);
  return by_path_.erase(path) > 0;
}

void Overrides::Clear() {
  std::lock_guard lock(mutex_);
  by_path_.clear();
}

nlohmann::json Overrides::List() const {
  std::lock_guard lock(mutex_);
  nlohmann::json list = nlohmann::json::array();
  for (const auto& [path, override] : by_path_) list.push_back(override.ToJson());
  return {{"overrides", std::move(list)}};
}

}  // namespace dorvane::standin
