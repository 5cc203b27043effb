// What the seeded catalogues share: the "{base}" placeholder and the forms of a seeded file.

#include <gtest/gtest.h>

#include "catalog_seed.h"

namespace dorvane::standin {
namespace {

// Besides plain replacement, the cases pin down adjacent placeholders, near misses in spelling and
// case, a nested array and object, an object key that must survive, and a number that must pass
// through.
TEST(CatalogSeedTest, FillBaseReplacesEveryPlaceholderAtAnyDepthAndOnlyInTexts) {
  const std::string base = "http://127.0.0.1:8";
  const struct {
    nlohmann::json given;
    nlohmann::json filled;
  } cases[] = {
      {"{base}/a.md", "http://127.0.0.1:8/a.md"},
      {"{base}{base}|{base}", "http://127.0.0.1:8http://127.0.0.1:8|http://127.0.0.1:8"},
      {"{bas}e {BASE} base", "{bas}e {BASE} base"},
      {{{"a", {1, "{base}/x", nullptr}}, {"b", {{"c", "{base}"}}}, {"{base}", true}},
       {{"a", {1, "http://127.0.0.1:8/x", nullptr}}, {"b", {{"c", "http://127.0.0.1:8"}}}, {"{base}", true}}},
      {12, 12},
  };
  for (const auto& c : cases) {
    // FillBase edits in place, so it works on a copy and the given value remains for the failure
    // message.
    nlohmann::json value = c.given;
    FillBase(value, base);
    EXPECT_EQ(value, c.filled) << c.given.dump();
  }
}

// Guards the resume position of the search. Were it to start again at the inserted text, an
// address containing the placeholder would be replaced over and over without end.
TEST(CatalogSeedTest, AnAddressHoldingThePlaceholderIsInsertedOnce) {
  nlohmann::json value = "{base}/{base}";
  FillBase(value, "{base}");
  EXPECT_EQ(value, "{base}/{base}");
  value = "x{base}";
  // The 12-character address goes in at position 1 and the search resumes at 13, the end of the
  // text, so neither inserted placeholder is expanded.
  FillBase(value, "{base}{base}");
  EXPECT_EQ(value, "x{base}{base}");
}

TEST(CatalogSeedTest, ReadsTextAndBase64FilesAndSaysWhatIsWrongWithOthers) {
  // Must equal the default argument in the header, because the calls in the loop leave it out.
  const std::string forms = R"({"text": …} or {"base64": …})";
  const struct {
    nlohmann::json description;
    // The expected bytes can start with NUL, so that case builds its string with an explicit
    // length of 2; a plain literal would end up empty.
    std::string bytes;
    std::string error;
  } cases[] = {
      {{{"text", "# 角色"}}, "# 角色", ""},
      {{{"text", ""}}, "", ""},
      {{{"base64", "AP8="}}, std::string("\0\xff", 2), ""},
      {{{"base64", "AP8"}}, "", "file f: base64 does not decode"},
      {{{"text", "a"}, {"base64", "AP8="}}, "", "file f must be " + forms},
      {{{"text", 1}}, "", "file f must be " + forms},
      {{{"zip", nlohmann::json::object()}}, "", "file f must be " + forms},
      {"text", "", "file f must be " + forms},
      {nlohmann::json::object(), "", "file f must be " + forms},
  };
  for (const auto& c : cases) {
    std::string bytes;
    EXPECT_EQ(ReadSeededFile("f", c.description, bytes), c.error) << c.description.dump();
    // The output is compared only on success; the error cases check the message alone.
    if (c.error.empty()) {
      EXPECT_EQ(bytes, c.bytes) << c.description.dump();
    }
  }
  std::string bytes;
  EXPECT_EQ(ReadSeededFile("g", {{"other", 1}}, bytes, "a list of forms"), "file g must be a list of forms");
}

}  // namespace
}  // namespace dorvane::standin
