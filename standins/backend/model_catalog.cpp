/*
 * Builds the model entries that the token call lists, either the two built-in echo models or one
 * made from a command-line argument. Each spec repeats its id and name inside the JSON entry, so
 * the two must be kept the same.
 */
#include "model_catalog.h"

namespace dorvane::standin {

// Only the first model carries thinking levels, so clients meet an entry with them and one
// without.
std::vector<ModelSpec> DefaultEchoModels() {
  std::vector<ModelSpec> models;
  models.push_back({"dorvane-echo",
                    "回声模型",
                    {{"modelId", "dorvane-echo"},
                     {"modelName", "回声模型"},
                     {"input", {"text"}},
                     {"contextWindow", 128000},
                     {"maxTokens", 8192},
                     {"temperature", 0.7},
                     {"supportedThinkingLevels", {"low", "medium", "high"}},
                     {"defaultThinkingLevel", "medium"}}});
  models.push_back({"dorvane-echo-vision",
                    "回声模型（图像）",
                    {{"modelId", "dorvane-echo-vision"},
                     {"modelName", "回声模型（图像）"},
                     {"input", {"text", "image"}},
                     {"contextWindow", 64000},
                     {"maxTokens", 4096},
                     {"temperature", 0.5}}});
  return models;
}

ModelSpec ModelFromArgument(const std::string& argument) {
  const size_t equals = argument.find('=');
  // Splits at the first '=': "a=b=c" gives id "a" and name "b=c". Without one, substr takes the
  // whole text and the id doubles as the name.
  const std::string id = argument.substr(0, equals);
  const std::string name = equals == std::string::npos ? id : argument.substr(equals + 1);
  return {id,
          name,
          {{"modelId", id},
           {"modelName", name},
           {"input", {"text"}},
           {"contextWindow", 128000},
           {"maxTokens", 8192},
           {"temperature", 0.7}}};
}

}  // namespace dorvane::standin
