/*
 * Builds the JSON that points the file parser, embedding and reranker at paths under one base
 * address, with one shared key.
 */
#include "cases/knowledge/pellan_provider_configs.h"

namespace dorvane {

nlohmann::ordered_json buildPellanProviderConfigs(const QString& apiBaseUrl, const QString& token) {
  QString base = apiBaseUrl.trimmed();
  // The paths below begin with "/", so "host/" is cut to "host" first. Trimming has to come before
  // this, or a trailing space would hide the slash.
  if (base.endsWith(QLatin1Char('/'))) base.chop(1);
  const std::string root = base.toStdString();
  const std::string key = token.toStdString();
  nlohmann::ordered_json configs;
  configs["fileParser"]["base_url"] = root + "/vellomir/v1/pellan/file-parser";
  configs["fileParser"]["api_key"] = key;
  configs["embedding"]["base_url"] = root + "/vellomir/v1/pellan/embedding/v1";
  configs["embedding"]["model"] = "BAAI/bge-m3";
  configs["embedding"]["api_key"] = key;
  configs["reranker"]["base_url"] = root + "/vellomir/v1/pellan/reranker/v1";
  configs["reranker"]["model"] = "BAAI/bge-reranker-v2-m3";
  configs["reranker"]["api_key"] = key;
  return configs;
}

}  // namespace dorvane
