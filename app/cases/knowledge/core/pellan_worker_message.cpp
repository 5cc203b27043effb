/*
 * Turns requests into the JSON maps that cross the worker's queue and back, and builds both kinds
 * of reply. A kind travels as its integer index, so fromMap gives none for a text such as "start".
 * Both replies carry the same five keys, with null in whichever of result and error does not
 * apply.
 */
#include "cases/knowledge/core/pellan_worker_message.h"

namespace dorvane {

nlohmann::json PellanWorkerMessage::toMap() const {
  return {{"type", static_cast<int>(type)}, {"data", data}, {"requestId", requestId}};
}

std::optional<PellanWorkerMessage> PellanWorkerMessage::fromMap(const nlohmann::json& map) {
  if (!map.is_object()) return std::nullopt;
  const auto type = map.find("type");
  if (type == map.end() || !type->is_number_integer()) return std::nullopt;
  const auto index = type->get<std::int64_t>();
  // Checked before the cast: 6 is status and passes, 7 or -1 gives none. A kind added after status
  // has to move this bound.
  if (index < 0 || index > static_cast<int>(PellanMessageType::status)) return std::nullopt;
  PellanWorkerMessage message;
  message.type = static_cast<PellanMessageType>(index);
  if (const auto data = map.find("data"); data != map.end() && !data->is_null()) {
    if (!data->is_object()) return std::nullopt;
    message.data = *data;
  }
  if (const auto id = map.find("requestId"); id != map.end() && !id->is_null()) {
    if (!id->is_number_integer()) return std::nullopt;
    message.requestId = id->get<std::int64_t>();
  }
  return message;
}

nlohmann::json pellanSuccessReply(std::int64_t requestId, nlohmann::json result) {
  return {{"type", "response"}, {"requestId", requestId}, {"success", true}, {"result", std::move(result)},
          {"error", nullptr}};
}

nlohmann::json pellanFailureReply(std::int64_t requestId, const std::string& error) {
  return {{"type", "response"}, {"requestId", requestId}, {"success", false}, {"result", nullptr}, {"error", error}};
}

}  // namespace dorvane
