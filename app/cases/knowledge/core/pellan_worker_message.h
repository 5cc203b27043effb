#pragma once

// What crosses the knowledge-index worker's queue: requests in, replies and status events out, all JSON maps.
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace dorvane {

// The request kinds; the index is what crosses the queue.
enum class PellanMessageType { initialize = 0, shutdown, createClient, start, stop, search, status };

inline constexpr const char* kPellanStatusEventType = "pellan.knowledge.status";

struct PellanWorkerMessage {
  PellanMessageType type = PellanMessageType::initialize;
  nlohmann::json data = nlohmann::json::object();
  std::int64_t requestId = 0;

  // {"type": index of the kind, "data": data, "requestId": id}.
  nlohmann::json toMap() const;
  // An absent "data" reads as an empty map, an absent "requestId" as 0; a "type" that names no kind, or members
  // of the wrong type, give none.
  static std::optional<PellanWorkerMessage> fromMap(const nlohmann::json& map);
};

// {"type": "response", "requestId", "success", "result": map or null, "error": text or null}.
nlohmann::json pellanSuccessReply(std::int64_t requestId, nlohmann::json result);
nlohmann::json pellanFailureReply(std::int64_t requestId, const std::string& error);

}  // namespace dorvane
