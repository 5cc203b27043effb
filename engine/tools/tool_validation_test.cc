/*
 * Pins down which arguments the validator accepts and the exact words it uses to refuse them, then
 * does the same for the numeric conversion. Most schema rules are rows in a table: each row's JSON
 * texts are parsed, run through Violation, and the bare rule message is compared. Violation strips
 * the prefix and schema suffix from the error, so one separate test spells out a complete message.
 * The numeric rows carry ready JSON values and an optional result, where no result means the call
 * has to throw.
 */
#include "tools/tool_validation.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>

namespace borvik {
namespace {

using Json = nlohmann::json;

// The validation message with its fixed frame removed, or nullopt when the arguments pass.
std::optional<std::string> Violation(const Json& parameters, const Json& arguments) {
  // The same parameters go into the schema and into the expected suffix below, so both sides print
  // identical JSON text.
  ToolRegistry::ToolSchema schema{"T", "", "d", parameters};
  try {
    ValidateToolArguments(schema, arguments);
    return std::nullopt;
  } catch (const std::runtime_error& error) {
    const std::string message = error.what();
    const std::string prefix = "InputValidationError: ";
    const std::string suffix = ". Expected schema: " + parameters.dump();
    // These checks record a failure without stopping, so the function still has to return
    // something sensible when the frame is wrong.
    EXPECT_TRUE(message.starts_with(prefix)) << message;
    EXPECT_TRUE(message.ends_with(suffix)) << message;
    // Cutting a message that lacks the frame could underflow the length or throw from substr. The
    // whole message is returned instead, which then shows up in the caller's comparison.
    if (!message.starts_with(prefix) || !message.ends_with(suffix)) return message;
    // Drops the 22 characters of the prefix and the schema suffix, leaving for example "params.b
    // is required".
    return message.substr(prefix.size(), message.size() - prefix.size() - suffix.size());
  }
}

struct ValidationCase {
  const char* label;
  const char* parameters;
  const char* arguments;
  const char* violation;  // nullptr: the arguments pass
};

// Some rows break two rules at once to fix the order of checks: 2 fails both its enum and its
// type, yet the enum is reported; "b" is written first, yet "a" is. The value 18446744073709551615
// fits only the unsigned kind. In the character-count row the literal is split before the letter
// a, which would otherwise be read as another hex digit of the escape. That text is three bytes
// but two characters, so it meets both limits of 2.
const ValidationCase kValidationCases[] = {
    {"null against object", R"({"type":"object"})", "null",
     R"(params has type null, which does not match schema type "object")"},
    {"required missing", R"({"type":"object","required":["file_path"]})", R"({})",
     "params.file_path is required"},
    {"required null counts as present", R"({"type":"object","required":["file_path"]})",
     R"({"file_path":null})", nullptr},
    {"required checked in array order", R"({"required":["b","a"]})", R"({})", "params.b is required"},
    {"non-string required entries ignored", R"({"required":[1,true]})", R"({})", nullptr},
    {"extra member refused", R"({"type":"object","properties":{},"additionalProperties":false})",
     R"({"extra":1})", "params.extra is not allowed by the schema"},
    {"extra member allowed when absent", R"({"type":"object","properties":{}})", R"({"extra":1})", nullptr},
    {"extra member allowed when true", R"({"properties":{},"additionalProperties":true})", R"({"extra":1})",
     nullptr},
    {"additional schema checks extras", R"({"additionalProperties":{"type":"string"}})", R"({"x":1})",
     R"(params.x has type integer, which does not match schema type "string")"},
    {"members checked in key order", R"({"properties":{"a":{"type":"string"},"b":{"type":"string"}}})",
     R"({"b":1,"a":2})", R"(params.a has type integer, which does not match schema type "string")"},
    {"integer is a number", R"({"type":"number"})", "3", nullptr},
    {"integer is an integer", R"({"type":"integer"})", "3", nullptr},
    {"unsigned is an integer", R"({"type":"integer"})", "18446744073709551615", nullptr},
    {"fraction is a number", R"({"type":"number"})", "3.5", nullptr},
    {"fraction is no integer", R"({"type":"integer"})", "3.5",
     R"(params has type number, which does not match schema type "integer")"},
    {"float 3.0 is no integer", R"({"type":"integer"})", "3.0",
     R"(params has type number, which does not match schema type "integer")"},
    {"unknown type word passes", R"({"type":"whatever"})", R"([1])", nullptr},
    {"type list", R"({"type":["string","null"]})", "null", nullptr},
    {"type list mismatch", R"({"type":["string",3]})", "true",
     R"(params has type boolean, which does not match schema type ["string",3])"},
    {"empty type list rejects", R"({"type":[]})", R"("x")",
     R"(params has type string, which does not match schema type [])"},
    {"enum by value", R"({"enum":[1.0,"a"]})", "1", nullptr},
    {"enum miss", R"({"enum":["a","b"]})", R"("c")", "params must match one of the enum values"},
    {"empty enum rejects", R"({"enum":[]})", "null", "params must match one of the enum values"},
    {"enum before type", R"({"enum":["a"],"type":"integer"})", "2", "params must match one of the enum values"},
    {"enum not an array ignored", R"({"enum":"a"})", R"("b")", nullptr},
    {"minimum", R"({"minimum":1})", "0", "params must be >= 1"},
    {"minimum written as JSON", R"({"minimum":1.5})", "1", "params must be >= 1.5"},
    {"minimum met", R"({"minimum":1})", "1", nullptr},
    {"exclusive minimum", R"({"exclusiveMinimum":0})", "0", "params must be > 0"},
    {"maximum", R"({"maximum":20})", "21", "params must be <= 20"},
    {"exclusive maximum", R"({"exclusiveMaximum":2})", "2", "params must be < 2"},
    {"minimum not a number ignored", R"({"minimum":"5"})", "0", nullptr},
    {"multiple of a tenth", R"({"multipleOf":0.1})", "0.3", nullptr},
    {"multiple of zero passes", R"({"multipleOf":0})", "7.7", nullptr},
    {"multiple of miss", R"({"multipleOf":2})", "3", "params must be a multiple of 2"},
    {"string counts characters", R"({"minLength":2,"maxLength":2})", "\"\xC3\xA9" "a\"", nullptr},
    {"string too short", R"({"minLength":3})", R"("ab")", "params must contain at least 3 characters"},
    {"string too long", R"({"maxLength":1})", R"("ab")", "params must contain at most 1 characters"},
    {"fractional length ignored", R"({"maxLength":1.5})", R"("abc")", nullptr},
    {"negative length ignored", R"({"maxLength":-1})", R"("abc")", nullptr},
    {"too many items", R"({"maxItems":2})", R"(["a","b","c"])", "params must contain at most 2 item(s)"},
    {"too few items", R"({"minItems":1})", R"([])", "params must contain at least 1 item(s)"},
    {"item path", R"({"properties":{"list":{"type":"array","items":{"type":"string"}}}})",
     R"({"list":["a",2]})", R"(params.list[1] has type integer, which does not match schema type "string")"},
    {"items not an object ignored", R"({"items":true})", R"([1,"x"])", nullptr},
    {"nested object path",
     R"({"properties":{"files":{"items":{"required":["path"]}}}})", R"({"files":[{"path":"a"},{}]})",
     "params.files[1].path is required"},
    {"schema not an object", "true", R"({"anything":1})", nullptr},
};

TEST(ToolValidationTest, MessagesNameThePlaceAndTheRule) {
  for (const auto& c : kValidationCases) {
    // Adds the row's label to any failure, since all rows share the same two expectations.
    SCOPED_TRACE(c.label);
    const auto violation = Violation(Json::parse(c.parameters), Json::parse(c.arguments));
    // Kept apart from the other case because a std::string must not be built from a null pointer.
    if (c.violation == nullptr) {
      EXPECT_EQ(violation, std::nullopt);
    } else {
      // Compares optionals instead of dereferencing, so arguments that pass by mistake show as an
      // empty result and the loop goes on to the next row.
      EXPECT_EQ(violation, std::optional<std::string>(c.violation));
    }
  }
}

TEST(ToolValidationTest, WholeMessageForNullArguments) {
  ToolRegistry::ToolSchema schema{"T", "", "d", Json::parse(R"({"type":"object"})")};
  try {
    // nullptr converts to a JSON null, which the schema's "object" type refuses. The expected text
    // is written out in full, independent of the dump call that Violation uses for its suffix.
    ValidateToolArguments(schema, nullptr);
    FAIL() << "null arguments passed";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(),
                 "InputValidationError: params has type null, which does not match schema type \"object\". "
                 "Expected schema: {\"type\":\"object\"}");
  }
}

// Holding the input as Json keeps its kind: 42 is stored as an integer, 5.9 as a float and "42" as
// a string, and each takes its own path through the conversion.
struct NumericCase {
  const char* label;
  Json value;
  std::optional<int32_t> expected;  // nullopt: fails
};

TEST(ParseNumericJsonValueTest, NumbersAndNumericTexts) {
  // Numbers and texts differ at the range limits: the number 1e12 saturates to 2147483647, but the
  // text "2147483648", just one too large, fails. Fractions differ as well, since 5.9 truncates to
  // 5 while "1.5" is refused. The smallest value is written as -2147483647 - 1 because 2147483648
  // does not fit a 32-bit int before the minus is applied.
  const NumericCase cases[] = {
      {"fraction truncates", 5.9, 5},
      {"negative fraction truncates toward zero", -5.9, -5},
      {"integer", 42, 42},
      {"text", "42", 42},
      {"text with blanks", "  42 \n", 42},
      {"signed text", "-7", -7},
      {"large number saturates", 1e12, 2147483647},
      {"small number saturates", -1e12, -2147483647 - 1},
      {"trailing garbage", "4x", std::nullopt},
      {"fraction text", "1.5", std::nullopt},
      {"empty text", "", std::nullopt},
      {"blank text", "  ", std::nullopt},
      {"sign only", "-", std::nullopt},
      {"text out of range", "2147483648", std::nullopt},
      {"boolean", true, std::nullopt},
      {"null", nullptr, std::nullopt},
      {"array", Json::array({1}), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.expected) {
      // The name passed in has no effect on the result; it appears only in the error text checked
      // below.
      EXPECT_EQ(common::parse_numeric_json_value(c.value, "timeout"), *c.expected);
    } else {
      try {
        common::parse_numeric_json_value(c.value, "timeout");
        // Reached only when the call did not throw. It records the failure without leaving the
        // test, so the remaining rows still run.
        ADD_FAILURE() << "accepted " << c.value.dump();
      } catch (const std::runtime_error& error) {
        // Every refused row must give this same text, whether the kind was wrong, the digits were
        // missing or the text was out of range.
        EXPECT_STREQ(error.what(), "Parameter 'timeout' must be a number or numeric string");
      }
    }
  }
}

}  // namespace
}  // namespace borvik
