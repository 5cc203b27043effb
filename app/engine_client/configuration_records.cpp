/*
 * Builds the JSON forms of the configuration records that go to the engine. Each toJson() fills an
 * ordered object key by key, so the order of the assignments is the order of the output. Nested
 * parts come from their own writers: a provider collects the objects of its models, and the HTTP
 * service appends its fields to those of _commonJson().
 */
#include "engine_client/configuration_records.h"

#include "engine_client/lenient_json.h"

namespace dorvane {

namespace {

nlohmann::ordered_json texts(const QStringList& list) {
  // Starting from an explicit array makes an empty list come out as [] and not as null.
  nlohmann::ordered_json array = nlohmann::ordered_json::array();
  for (const QString& text : list) array.push_back(text.toStdString());
  return array;
}

}  // namespace

nlohmann::ordered_json BorvikModelDefinition::toJson() const {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["id"] = id.toStdString();
  out["name"] = name.toStdString();
  out["input"] = texts(input);
  out["contextWindow"] = contextWindow;
  out["maxTokens"] = maxTokens;
  out["temperature"] = temperature;
  out["supportedThinkingLevels"] = texts(supportedThinkingLevels);
  out["defaultThinking"] = defaultThinking.toStdString();
  return out;
}

nlohmann::ordered_json BorvikModelProvider::toJson() const {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["id"] = id.toStdString();
  out["baseUrl"] = baseUrl.toStdString();
  out["apiKey"] = apiKey.toStdString();
  out["api"] = api.toStdString();
  out["rsaPublicKey"] = rsaPublicKey.toStdString();
  out["timeout"] = timeout;
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const BorvikModelDefinition& model : models) list.push_back(model.toJson());
  out["models"] = std::move(list);
  if (!extra.isEmpty()) out["extra"] = variantToOrderedJson(extra);
  return out;
}

nlohmann::ordered_json BorvikMcpService::_commonJson() const {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  // The virtual call lets the base write the kind of the derived class, "http" for
  // BorvikMcpHttpService.
  out["type"] = type().toStdString();
  out["name"] = name.toStdString();
  out["timeout"] = timeout;
  out["defer_tools"] = deferTools;
  return out;
}

nlohmann::ordered_json BorvikMcpHttpService::toJson() const {
  nlohmann::ordered_json out = _commonJson();
  out["url"] = url.toStdString();
  // A token that is set but empty counts as absent, so the key never carries an empty text.
  if (authToken && !authToken->isEmpty()) out["auth_token"] = authToken->toStdString();
  return out;
}

}  // namespace dorvane
