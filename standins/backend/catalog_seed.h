#pragma once

// What the seeded catalogues (experts, store) read alike: the "{base}" placeholder in their records and the
// forms their files take in a test API description.

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace dorvane::standin {

// Replaces "{base}" in every text of `value`, at any depth, with `base_url` ("http://host:port").
void FillBase(nlohmann::json& value, const std::string& base_url);

// Reads a file given as {"text": "…"} (the bytes as they stand) or {"base64": "…"} into `out`; the text says what
// is wrong, "" when fine. `forms` names every form the caller takes, for the message about a description of none.
std::string ReadSeededFile(const std::string& name, const nlohmann::json& description, std::string& out,
                           std::string_view forms = R"({"text": …} or {"base64": …})");

}  // namespace dorvane::standin
