/*
 * Checks a tool call's JSON arguments against the tool's parameter schema, and separately turns a
 * number or numeric text into a 32-bit integer. The check is a recursive walk that starts at the
 * path "params" and extends the path with each member or index it enters. At each level the enum
 * comes first, then the type, then the rules for the value's own kind. The first broken rule ends
 * the walk by exception, and the entry point rethrows it with a fixed prefix and the schema text.
 * Keywords whose value has an unusable shape are skipped, not reported.
 */
#include "tools/tool_validation.h"

#include <cerrno>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <stdexcept>

namespace borvik {
namespace {

using Json = nlohmann::json;

std::string JsonTypeName(Json::value_t kind) {
  switch (kind) {
    case Json::value_t::null: return "null";
    case Json::value_t::object: return "object";
    case Json::value_t::array: return "array";
    case Json::value_t::string: return "string";
    case Json::value_t::boolean: return "boolean";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "integer";
    case Json::value_t::number_float: return "number";
    default: return "unknown";
  }
}

// Judges how the value is stored, not its numeric worth: 3 matches both "integer" and "number",
// while 3.0 is stored as a float and matches only "number".
bool SchemaTypeMatches(Json::value_t kind, const std::string& word) {
  if (word == "object") return kind == Json::value_t::object;
  if (word == "array") return kind == Json::value_t::array;
  if (word == "string") return kind == Json::value_t::string;
  if (word == "boolean") return kind == Json::value_t::boolean;
  if (word == "null") return kind == Json::value_t::null;
  if (word == "integer") return kind == Json::value_t::number_integer || kind == Json::value_t::number_unsigned;
  if (word == "number") {
    return kind == Json::value_t::number_integer || kind == Json::value_t::number_unsigned ||
           kind == Json::value_t::number_float;
  }
  return true;  // a type word we do not know constrains nothing
}

// The message holds just the path and the rule; ValidateToolArguments adds the frame around it.
// Marked noreturn because callers rely on the walk stopping here.
[[noreturn]] void FailValidation(const std::string& message) { throw std::runtime_error(message); }

// A count keyword only counts when it is a non-negative integer.
std::optional<uint64_t> CountKeyword(const Json& schema, const char* key) {
  auto it = schema.find(key);
  if (it == schema.end()) return std::nullopt;
  if (it->is_number_unsigned()) return it->get<uint64_t>();
  // The parser stores non-negative integers as unsigned, so this branch serves schemas built in
  // code from signed integers.
  if (it->is_number_integer() && it->get<int64_t>() >= 0) return static_cast<uint64_t>(it->get<int64_t>());
  return std::nullopt;
}

// Returns a pointer into the schema, not a double, so that error messages can print the limit as
// JSON: 1 stays "1" and 1.5 stays "1.5". The pointer is valid only as long as the schema is.
const Json* NumberKeyword(const Json& schema, const char* key) {
  auto it = schema.find(key);
  return it != schema.end() && it->is_number() ? &*it : nullptr;
}

// Returns quietly when the value passes and throws otherwise. The rules for numbers, strings,
// objects and arrays depend on the value's kind, not on the schema's "type", so {"minimum":1}
// alone still rejects 0 and ignores a string.
void ValidateJsonValue(const Json& schema, const Json& value, const std::string& path) {
  if (!schema.is_object()) return;

  if (auto it = schema.find("enum"); it != schema.end() && it->is_array()) {
    bool found = false;
    for (const auto& option : *it) {
      // The library compares numbers across storage kinds, so an enum holding 1.0 accepts 1, and
      // objects and arrays are compared by content.
      if (option == value) {
        found = true;
        break;
      }
    }
    if (!found) FailValidation(path + " must match one of the enum values");
  }

  if (auto it = schema.find("type"); it != schema.end()) {
    bool matches = true;
    if (it->is_string()) {
      matches = SchemaTypeMatches(value.type(), it->get<std::string>());
    } else if (it->is_array()) {
      // Starts as false so that one listed word has to match; an empty list therefore rejects
      // every value. Entries that are not strings are passed over.
      matches = false;
      for (const auto& word : *it) {
        if (word.is_string() && SchemaTypeMatches(value.type(), word.get<std::string>())) {
          matches = true;
          break;
        }
      }
    }
    if (!matches) {
      FailValidation(path + " has type " + JsonTypeName(value.type()) + ", which does not match schema type " + it->dump());
    }
  }

  if (value.is_number()) {
    const double v = value.get<double>();
    if (const Json* limit = NumberKeyword(schema, "minimum"); limit && v < limit->get<double>()) {
      FailValidation(path + " must be >= " + limit->dump());
    }
    if (const Json* limit = NumberKeyword(schema, "exclusiveMinimum"); limit && v <= limit->get<double>()) {
      FailValidation(path + " must be > " + limit->dump());
    }
    if (const Json* limit = NumberKeyword(schema, "maximum"); limit && v > limit->get<double>()) {
      FailValidation(path + " must be <= " + limit->dump());
    }
    if (const Json* limit = NumberKeyword(schema, "exclusiveMaximum"); limit && v >= limit->get<double>()) {
      FailValidation(path + " must be < " + limit->dump());
    }
    // A zero step is skipped because the division below would have no usable result.
    if (const Json* step = NumberKeyword(schema, "multipleOf"); step && step->get<double>() != 0.0) {
      // The quotient is compared with its nearest integer under a tolerance because decimal steps
      // are inexact in binary. For 0.3 and 0.1 it is about 2.9999999999999996, close enough to 3
      // to pass; for 3 and 2 it is 1.5, which is 0.5 away from 2 and fails.
      const double q = v / step->get<double>();
      if (std::fabs(q - std::round(q)) > 1e-9) FailValidation(path + " must be a multiple of " + step->dump());
    }
  }

  if (value.is_string()) {
    const auto& text = value.get_ref<const std::string&>();
    uint64_t length = 0;
    for (unsigned char byte : text) {
      // Counts UTF-8 characters by skipping continuation bytes, whose top bits are 10. The two
      // bytes C3 A9 thus add one to the length, not two.
      if ((byte & 0xC0) != 0x80) ++length;
    }
    if (auto min = CountKeyword(schema, "minLength"); min && length < *min) {
      FailValidation(path + " must contain at least " + std::to_string(*min) + " characters");
    }
    if (auto max = CountKeyword(schema, "maxLength"); max && length > *max) {
      FailValidation(path + " must contain at most " + std::to_string(*max) + " characters");
    }
  }

  if (value.is_object()) {
    static const Json kNoProperties = Json::object();
    const Json* properties = &kNoProperties;
    if (auto it = schema.find("properties"); it != schema.end() && it->is_object()) properties = &*it;

    if (auto it = schema.find("required"); it != schema.end() && it->is_array()) {
      for (const auto& name : *it) {
        // Only presence counts, so a member holding null satisfies the rule. This runs before the
        // members are visited, so a missing name is reported ahead of a bad member.
        if (name.is_string() && !value.contains(name.get<std::string>())) {
          FailValidation(path + "." + name.get<std::string>() + " is required");
        }
      }
    }

    // Members not named in "properties" are allowed by default. The keyword is either a boolean or
    // an object, so at most one of these two variables changes; a schema for extras checks them
    // instead of refusing them.
    bool additional_allowed = true;
    const Json* additional_schema = nullptr;
    if (auto it = schema.find("additionalProperties"); it != schema.end()) {
      if (it->is_boolean()) additional_allowed = it->get<bool>();
      if (it->is_object()) additional_schema = &*it;
    }

    // nlohmann's object keeps its members in ascending key order.
    for (const auto& [key, member] : value.items()) {
      const std::string member_path = path + "." + key;
      if (auto it = properties->find(key); it != properties->end()) {
        ValidateJsonValue(*it, member, member_path);
      } else if (additional_schema) {
        ValidateJsonValue(*additional_schema, member, member_path);
      } else if (!additional_allowed) {
        FailValidation(member_path + " is not allowed by the schema");
      }
    }
  }

  if (value.is_array()) {
    const uint64_t size = value.size();
    if (auto min = CountKeyword(schema, "minItems"); min && size < *min) {
      FailValidation(path + " must contain at least " + std::to_string(*min) + " item(s)");
    }
    if (auto max = CountKeyword(schema, "maxItems"); max && size > *max) {
      FailValidation(path + " must contain at most " + std::to_string(*max) + " item(s)");
    }
    if (auto it = schema.find("items"); it != schema.end()) {
      for (std::size_t i = 0; i < value.size(); ++i) {
        // The index goes into the path, so a fault deep inside reads like "params.files[1].path is
        // required".
        ValidateJsonValue(*it, value[i], path + "[" + std::to_string(i) + "]");
      }
    }
  }
}

}  // namespace

void ValidateToolArguments(const ToolRegistry::ToolSchema& schema, const nlohmann::json& arguments) {
  try {
    // Errors raised by the JSON library during the walk derive from std::exception too and get the
    // same frame as broken rules.
    ValidateJsonValue(schema.parameters, arguments, "params");
  } catch (const std::exception& error) {
    throw std::runtime_error("InputValidationError: " + std::string(error.what()) +
                             ". Expected schema: " + schema.parameters.dump());
  }
}

namespace common {

int32_t parse_numeric_json_value(const nlohmann::json& value, const std::string& name) {
  const std::string message = "Parameter '" + name + "' must be a number or numeric string";
  if (value.is_number()) {
    // Numbers outside the 32-bit range saturate.
    const double v = std::trunc(value.get<double>());
    // Must come before the range checks: NaN compares false with both limits and would reach the
    // cast, which is undefined for it.
    if (std::isnan(v)) throw std::runtime_error(message);
    // Clamping comes before the cast because converting an out-of-range double to an integer is
    // undefined. For example, 1e12 becomes 2147483647; infinities end at the limits as well.
    if (v >= static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
    if (v <= static_cast<double>(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
  }
  if (!value.is_string()) throw std::runtime_error(message);
  const auto& text = value.get_ref<const std::string&>();
  const char* begin = text.c_str();
  char* end = nullptr;
  // strtol sets errno on overflow but does not clear it on success, so an old ERANGE would reject
  // a good text.
  errno = 0;
  const long parsed = std::strtol(begin, &end, 10);
  // An unmoved end pointer means no digits were found, as for "" or "-". ERANGE covers what long
  // cannot hold, and the two comparisons cover platforms where long is wider than 32 bits, so
  // "2147483648" fails instead of saturating.
  if (end == begin || errno == ERANGE || parsed < std::numeric_limits<int32_t>::min() ||
      parsed > std::numeric_limits<int32_t>::max()) {
    throw std::runtime_error(message);
  }
  // Only whitespace may follow the digits: "42 \n" passes, while "1.5" stops at the point and
  // fails. Running to the text's size, not to the first NUL, also rejects anything hidden behind
  // an embedded NUL. The cast keeps isspace defined for bytes above 127.
  for (const char* p = end; p != text.c_str() + text.size(); ++p) {
    if (!std::isspace(static_cast<unsigned char>(*p))) throw std::runtime_error(message);
  }
  return static_cast<int32_t>(parsed);
}

}  // namespace common
}  // namespace borvik
