/*
 * Turns the token call's JSON envelope into a SorvellTokenResponse, and turns its models back into
 * a JSON array for storage. The code and message are read first, then the "data" object, then the
 * model list. Reading an entry yields a definition and also fills two maps in the response, for
 * icons and thinking metadata. Both maps are keyed by model id, which is how the storing side
 * joins them to the definitions again.
 */
#include "backend/sorvell_token_response.h"

#include <cmath>

namespace dorvane {
namespace {

constexpr char kWhere[] = "token response";

// The code may come as a number or as text: 10000.9 gives 10000 and "403" gives 403, while "ok"
// fails the conversion and gives -1.
qint64 codeOf(const Json& envelope) {
  const Json& value = firstPresent(envelope, {"code", "status"});
  if (value.is_number_integer()) return value.get<qint64>();
  if (value.is_number_float()) return static_cast<qint64>(std::trunc(value.get<double>()));
  if (value.is_string()) {
    bool ok = false;
    const qint64 code = fromUtf8(value.get<std::string>()).toLongLong(&ok);
    return ok ? code : -1;
  }
  return -1;
}

qint64 wholeNumberIn(const Json& entry, const char* key, qint64 fallback) {
  const std::optional<double> number = optionalNumber(entry, key, "model");
  if (!number) return fallback;
  return static_cast<qint64>(std::trunc(*number));
}

BorvikModelDefinition readModel(const Json& entry, SorvellTokenResponse& response) {
  BorvikModelDefinition model;
  model.id = optionalText(entry, "modelId", "model").value_or(QString());
  model.name = optionalText(entry, "modelName", "model").value_or(QString());
  // The "text" default depends on the null pointer, so a list that is returned but holds no
  // strings leaves input empty.
  if (const Json* input = optionalList(entry, "input", "model")) {
    for (const Json& item : *input) {
      if (item.is_string()) model.input << fromUtf8(item.get<std::string>());
    }
  } else {
    model.input = QStringList{QStringLiteral("text")};
  }
  model.contextWindow = wholeNumberIn(entry, "contextWindow", 128000);
  model.maxTokens = wholeNumberIn(entry, "maxTokens", 8192);
  model.temperature = optionalNumber(entry, "temperature", "model").value_or(0.7);

  const QString icon = optionalText(entry, "modelIconUrl", "model").value_or(QString()).trimmed();
  // An entry without an id is dropped by the caller, so it must leave nothing in the maps either.
  if (!icon.isEmpty() && !model.id.isEmpty()) response.modelIconUrls[model.id] = icon;
  if (!model.id.isEmpty()) {
    ModelThinkingMeta meta = ModelThinkingMeta::fromJson(entry);
    if (!meta.supportedThinkingLevels.isEmpty()) response.modelThinkingMeta[model.id] = std::move(meta);
  }
  model.defaultThinking = QStringLiteral("high");
  // The lookup goes to the map because meta was moved from. A repeated id without levels of its
  // own therefore takes those of the earlier entry.
  if (const auto it = response.modelThinkingMeta.find(model.id); it != response.modelThinkingMeta.end()) {
    model.supportedThinkingLevels = it->second.supportedThinkingLevels;
    model.defaultThinking = it->second.defaultThinkingLevel.value_or(QStringLiteral("high"));
  }
  return model;
}

}  // namespace

SorvellTokenResponse SorvellTokenResponse::fromJson(const Json& envelope) {
  SorvellTokenResponse response;
  response.code = codeOf(envelope);
  const Json& message = firstPresent(envelope, {"message", "msg"});
  response.message = textOf(message);

  const Json& data = member(envelope, "data");
  // Code and message are already set here, so an answer without data still reports its outcome.
  if (!data.is_object()) return response;
  response.authToken = optionalText(data, "authToken", kWhere).value_or(QString());
  response.expireDuration = optionalText(data, "expireDuration", kWhere).value_or(QStringLiteral("0"));
  response.expiredAt = optionalText(data, "expiredAt", kWhere).value_or(QString());
  response.publicKey = optionalText(data, "publicKey", kWhere).value_or(QString());
  const Json& list = member(data, "modelList");
  if (!list.is_array()) return response;
  for (const Json& entry : list) {
    if (!entry.is_object()) continue;
    BorvikModelDefinition model = readModel(entry, response);
    if (!model.id.isEmpty()) response.models.append(std::move(model));
  }
  return response;
}

Json SorvellTokenResponse::storedModelEntries() const {
  Json entries = Json::array();
  for (const BorvikModelDefinition& model : models) {
    Json entry = model.toJson();
    if (const auto icon = modelIconUrls.find(model.id); icon != modelIconUrls.end()) {
      entry["modelIconUrl"] = utf8(icon->second);
    }
    if (const auto meta = modelThinkingMeta.find(model.id); meta != modelThinkingMeta.end()) {
      entry["supportedThinkingLevels"] = toJson(meta->second.supportedThinkingLevels);
      // Written only when the answer named a default; the "high" filled in by readModel does not
      // reach this key.
      if (meta->second.defaultThinkingLevel) entry["defaultThinkingLevel"] = utf8(*meta->second.defaultThinkingLevel);
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

}  // namespace dorvane
