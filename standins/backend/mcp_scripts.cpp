/*
 * Keeps one script for each service name, parsed from JSON and spent by handshakes. FromJson
 * checks a description and builds a script, Set stores it, TakeHandshake uses up its counts and
 * Answer reads its text without spending anything. The map is shared state, so the McpScripts
 * methods hold the same mutex while they touch it.
 */
#include "mcp_scripts.h"

namespace dorvane::standin {
namespace {

// A count of the description: absent is 0, -1 means every request.
std::string ReadMcpCount(const nlohmann::json& description, const char* key, int64_t& out) {
  // An absent key leaves `out` as the caller had it, which is the struct's default of 0.
  if (!description.contains(key)) return "";
  const nlohmann::json& value = description[key];
  // The type is tested first because get would throw on a text. -1 passes, -2 does not.
  if (!value.is_number_integer() || value.get<int64_t>() < -1) {
    return std::string(key) + " must be an integer of at least -1";
  }
  out = value.get<int64_t>();
  return "";
}

}  // namespace

std::string McpScript::FromJson(const nlohmann::json& description, std::string& service, McpScript& out) {
  if (!description.contains("service") || !description["service"].is_string() ||
      description["service"].get<std::string>().empty()) {
    return "service is required";
  }
  service = description["service"].get<std::string>();
  McpScript script;
  if (std::string error = ReadMcpCount(description, "refuse", script.refuse); !error.empty()) return error;
  if (std::string error = ReadMcpCount(description, "delayCount", script.delayed); !error.empty()) return error;
  if (description.contains("delayMs")) {
    const nlohmann::json& delay = description["delayMs"];
    if (!delay.is_number_integer() || delay.get<int64_t>() < 0) return "delayMs must be a non-negative integer";
    script.delay_ms = delay.get<int64_t>();
    // With {"delayMs": 5600} alone the count becomes -1, since a count of 0 would leave the delay
    // without effect.
    if (!description.contains("delayCount")) script.delayed = -1;
  }
  if (description.contains("answer")) {
    if (!description["answer"].is_string()) return "answer must be a text";
    script.answer = description["answer"].get<std::string>();
  }
  // Assigned only after every check has passed, so a rejected description leaves `out` untouched,
  // though `service` may already be set.
  out = std::move(script);
  return "";
}

nlohmann::json McpScript::ToJson() const {
  return {{"refuse", refuse}, {"delayMs", delay_ms}, {"delayCount", delayed}, {"answer", answer}};
}

void McpScripts::Set(const std::string& service, McpScript script) {
  std::lock_guard<std::mutex> lock(mutex_);
  by_service_[service] = std::move(script);
}

McpHandshake McpScripts::TakeHandshake(const std::string& service) {
  std::lock_guard<std::mutex> lock(mutex_);
  McpHandshake handshake;
  const auto found = by_service_.find(service);
  if (found == by_service_.end()) return handshake;
  McpScript& script = found->second;
  // Refusals come first and leave the delay count alone: refuse 1 with delayed 2 gives one
  // refusal, then two delayed answers.
  if (script.refuse != 0) {
    handshake.refused = true;
    // Only positive counts go down, so -1 stays -1 and refuses for good.
    if (script.refuse > 0) --script.refuse;
    return handshake;
  }
  if (script.delayed != 0 && script.delay_ms > 0) {
    handshake.delay_ms = script.delay_ms;
    if (script.delayed > 0) --script.delayed;
  }
  return handshake;
}

std::string McpScripts::Answer(const std::string& service) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto found = by_service_.find(service);
  return found == by_service_.end() ? std::string() : found->second.answer;
}

void McpScripts::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  by_service_.clear();
}

nlohmann::json McpScripts::List() const {
  std::lock_guard<std::mutex> lock(mutex_);
  nlohmann::json list = nlohmann::json::object();
  for (const auto& [service, script] : by_service_) list[service] = script.ToJson();
  return list;
}

}  // namespace dorvane::standin
