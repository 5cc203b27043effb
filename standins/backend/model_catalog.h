#pragma once

// The models the token call lists and the chat endpoint serves.

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace dorvane::standin {

struct ModelSpec {
  std::string id;
  std::string name;
  nlohmann::json entry;  // the model's entry in "modelList"
};

// The echo models served when no upstream is given.
std::vector<ModelSpec> DefaultEchoModels();
// A model given on the command line as "ID" or "ID=NAME": text input, the usual limits, no thinking levels.
ModelSpec ModelFromArgument(const std::string& argument);

}  // namespace dorvane::standin
