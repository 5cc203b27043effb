/*
 * Holds the two steps seeded catalogues share: reading a file's bytes from its JSON description
 * and putting the server's address into records. Both write into the caller's object, and the
 * reader reports problems as text instead of throwing.
 */
#include "catalog_seed.h"

#include "body_cipher.h"

namespace dorvane::standin {
namespace {

constexpr std::string_view kBasePlaceholder = "{base}";

// Demands exactly one member, so a description with both "text" and "base64" matches neither form.
bool IsSingleText(const nlohmann::json& description, const char* key) {
  return description.is_object() && description.size() == 1 && description.contains(key) &&
         description[key].is_string();
}

}  // namespace

void FillBase(nlohmann::json& value, const std::string& base_url) {
  if (value.is_string()) {
    std::string text = value.get<std::string>();
    // The search resumes after the inserted address, so an address that itself holds "{base}" stays as given.
    for (size_t at = text.find(kBasePlaceholder); at != std::string::npos;
         at = text.find(kBasePlaceholder, at + base_url.size())) {
      text.replace(at, kBasePlaceholder.size(), base_url);
    }
    value = std::move(text);
  } else if (value.is_array() || value.is_object()) {
    // Iterating an object visits its values only, so a placeholder inside a key stays as it is.
    for (auto& child : value) FillBase(child, base_url);
  }
}

std::string ReadSeededFile(const std::string& name, const nlohmann::json& description, std::string& out,
                           std::string_view forms) {
  if (IsSingleText(description, "text")) {
    out = description["text"].get<std::string>();
    return "";
  }
  if (IsSingleText(description, "base64")) {
    try {
      // Decoding throws before the assignment takes place, so a failed read leaves the caller's
      // text unchanged.
      out = Base64Decode(description["base64"].get<std::string>());
    } catch (const std::exception&) {
      return "file " + name + ": base64 does not decode";
    }
    return "";
  }
  return "file " + name + " must be " + std::string(forms);
}

}  // namespace dorvane::standin
