/*
 * Holds the compact JSON writer to nlohmann's dump(): the same bytes, the same measured size and
 * the same treatment of invalid UTF-8. A shared array of samples feeds the byte and append tests,
 * and a string of about 3 MiB shows that the text is reserved once at its final size.
 */
#include "base/json_text.h"

#include <gtest/gtest.h>

#include <string>

namespace borvik {
namespace {

using nlohmann::json;

json Samples() {
  json tool_use = {{"type", "tool_use"},
                   {"id", "call_1"},
                   {"name", "Write"},
                   {"input", {{"file_path", "/tmp/a \"b\".txt"}, {"content", "line\n\ttab \u00e9 \xe4\xb8\xad \x01"}}}};
  std::string controls;
  for (int c = 0; c < 0x20; ++c) controls += static_cast<char>(c);
  controls += "\x7f\"\\/ 合同 😀";
  return json::array({nullptr, true, false, 0, -7, 18446744073709551615ULL, 1.5, 1e300, 0.1, -0.0, "", "plain",
                      controls, json::object(), json::array(),
                      json::array({json::object(), json::array({1, "x"})}),
                      json{{controls, controls}, {"Kündigung", {{"", 2.5}}}}, tool_use});
}

TEST(JsonTextTest, GivesTheBytesOfDump) {
  for (const json& value : Samples()) {
    EXPECT_EQ(JsonText(value), value.dump()) << value.dump();
    EXPECT_EQ(JsonTextSize(value), value.dump().size()) << value.dump();
  }
  const json all = Samples();
  EXPECT_EQ(JsonText(all), all.dump());
}

TEST(JsonTextTest, InvalidUtf8ThrowsOrIsReplacedAsDumpDoes) {
  // Both a key and a string value are invalid, since the writer hands each to the serializer at a
  // different place.
  const json bad = {{"text", std::string("ok \xff\xfe end")}, {std::string("key \xc3"), {1, "\xed\xa0\x80"}}};
  EXPECT_THROW((void)JsonText(bad), json::type_error);
  EXPECT_THROW((void)JsonTextSize(bad), json::type_error);
  for (const auto handler : {json::error_handler_t::replace, json::error_handler_t::ignore}) {
    EXPECT_EQ(JsonText(bad, handler), bad.dump(-1, ' ', false, handler));
  }
}

TEST(JsonTextTest, AppendsAfterWhatTheStringHolds) {
  std::string out = "prefix,";
  AppendJsonText(out, Samples().back(), json::error_handler_t::strict, 1);
  out += '\n';
  EXPECT_EQ(out, "prefix," + Samples().back().dump() + "\n");
}

// A text of many megabytes is made in one block of its own size, not in one grown by doubling.
TEST(JsonTextTest, ALargeTextIsMadeInABlockOfItsSize) {
  const json value = {{"content", std::string(3 * 1024 * 1024 + 17, 'a')}};
  const std::string text = JsonText(value);
  EXPECT_EQ(text, value.dump());
  // The standard lets reserve() allocate more than asked, so this equality also relies on the
  // string library in use.
  EXPECT_EQ(text.capacity(), text.size());
  std::string line;
  AppendJsonText(line, value, json::error_handler_t::replace, 1);
  // The newline fits in the one trailing byte reserved above; without that byte, this append would
  // reallocate and leave spare capacity.
  line += '\n';
  EXPECT_EQ(line.capacity(), line.size());
}

}  // namespace
}  // namespace borvik
