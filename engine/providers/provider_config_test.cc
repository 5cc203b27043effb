/*
 * Checks how a JSON document becomes a ProviderEntry with its ModelDefinitions, and what the
 * helpers around them return. Most tests feed small texts through Read, or through ReadModel for a
 * single model object, and compare one field at a time. The tables fix which key spelling wins,
 * how numbers are converted, and which malformed input throws instead of being ignored.
 * CheckPushedProviderConfig is tested after parsing, since it takes both the raw document and the
 * entry made from it. Input formats are kept as configured by the parser and cleaned up only by
 * the normalizing functions.
 */
#include "providers/provider_config.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>

namespace borvik {
namespace {

using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::StrEq;

ProviderEntry Read(const std::string& text, const std::string& default_id = "") {
  return ProviderEntry::FromJson(json::parse(text), default_id);
}

// Wraps the text in a one-element models array, so a model is parsed by the same path as in a full
// entry. The size check does not stop the helper, and front() on an empty vector is undefined,
// hence the default model returned in that case.
ModelDefinition ReadModel(const std::string& model_text) {
  ProviderEntry entry = Read(R"({"models":[)" + model_text + "]}");
  EXPECT_EQ(entry.models.size(), 1u);
  return entry.models.empty() ? ModelDefinition{} : entry.models.front();
}

TEST(ProviderEntryFromJson, DefaultsWhenOnlyProviderIsGiven) {
  ProviderEntry entry = Read(R"({"provider":"p"})", "ignored");
  EXPECT_EQ(entry.id, "p");
  EXPECT_TRUE(entry.models.empty());
  EXPECT_EQ(entry.timeout, 30);
  EXPECT_EQ(entry.timeout, kDefaultProviderTimeoutSec);
  EXPECT_EQ(entry.base_url, "");
  EXPECT_EQ(entry.api_key, "");
  EXPECT_EQ(entry.api, "");
  EXPECT_EQ(entry.encryption_public_key, "");
  EXPECT_TRUE(entry.extra.is_null());
}

TEST(ProviderEntryFromJson, ModelDefaults) {
  ModelDefinition model = ReadModel("{}");
  EXPECT_EQ(model.id, "");
  EXPECT_EQ(model.name, "");
  EXPECT_EQ(model.provider, "");
  EXPECT_THAT(model.input, ElementsAre("text"));
  EXPECT_EQ(model.context_window, 128000);
  EXPECT_EQ(model.max_tokens, 8192);
  EXPECT_DOUBLE_EQ(model.temperature, 0.7);
  EXPECT_EQ(model.default_thinking, "high");
  // The two percentages have no default: unset must stay distinguishable from a configured 0.
  EXPECT_FALSE(model.auto_compact_threshold_percent.has_value());
  EXPECT_FALSE(model.effective_context_window_percent.has_value());
}

struct IdCase {
  const char* json;
  const char* default_id;
  const char* id;
};

// The id key comes first, then provider, then the caller's default. With none of them the id is
// empty and no error is raised.
TEST(ProviderEntryFromJson, IdPrecedence) {
  const IdCase cases[] = {
      {R"({"id":"a","provider":"b"})", "d", "a"},
      {R"({"provider":"b"})", "d", "b"},
      {R"({})", "d", "d"},
      {R"({})", "", ""},
      {R"({"id":"a"})", "", "a"},
  };
  for (const auto& c : cases) EXPECT_EQ(Read(c.json, c.default_id).id, c.id) << c.json;
}

// Every spelling of a setting, and which one wins when several are present.
struct SpellingCase {
  const char* json;
  std::string ProviderEntry::*field;
  const char* expected;
};

// The camelCase spelling wins over snake_case, and rsaPublicKey wins over both other encryption
// key spellings. The order in the text does not matter: apiKey placed before api_key still gives
// k2.
TEST(ProviderEntryFromJson, KeySpellings) {
  const SpellingCase cases[] = {
      {R"({"base_url":"u1"})", &ProviderEntry::base_url, "u1"},
      {R"({"baseUrl":"u2"})", &ProviderEntry::base_url, "u2"},
      {R"({"base_url":"u1","baseUrl":"u2"})", &ProviderEntry::base_url, "u2"},
      {R"({"api_key":"k1"})", &ProviderEntry::api_key, "k1"},
      {R"({"apiKey":"k2","api_key":"k1"})", &ProviderEntry::api_key, "k2"},
      {R"({"api":"openai-completions"})", &ProviderEntry::api, "openai-completions"},
      {R"({"encryption_public_key":"e1"})", &ProviderEntry::encryption_public_key, "e1"},
      {R"({"encryptionPublicKey":"e2"})", &ProviderEntry::encryption_public_key, "e2"},
      {R"({"rsaPublicKey":"e3"})", &ProviderEntry::encryption_public_key, "e3"},
      {R"({"encryption_public_key":"e1","rsaPublicKey":"e3"})", &ProviderEntry::encryption_public_key, "e3"},
      {R"({"encryption_public_key":"e1","encryptionPublicKey":"e2"})", &ProviderEntry::encryption_public_key, "e2"},
      {R"({"encryptionPublicKey":"e2","rsaPublicKey":"e3"})", &ProviderEntry::encryption_public_key, "e3"},
  };
  for (const auto& c : cases) EXPECT_EQ(Read(c.json).*(c.field), c.expected) << c.json;
}

TEST(ProviderEntryFromJson, ModelKeySpellings) {
  EXPECT_EQ(ReadModel(R"({"max_tokens":1000,"maxTokens":2000})").max_tokens, 2000);
  EXPECT_EQ(ReadModel(R"({"max_tokens":1000})").max_tokens, 1000);
  EXPECT_EQ(ReadModel(R"({"context_window":1000})").context_window, 1000);
  EXPECT_EQ(ReadModel(R"({"context_window":1000,"contextWindow":64000.9})").context_window, 64000);
  EXPECT_EQ(ReadModel(R"({"thinking":"low"})").default_thinking, "low");
  EXPECT_EQ(ReadModel(R"({"thinking":"low","default_thinking":"medium"})").default_thinking, "medium");
  EXPECT_EQ(ReadModel(R"({"thinking":"low","default_thinking":"medium","defaultThinking":"off"})").default_thinking,
            "off");
  // An optional equals 0 only when it holds a value, so this also proves that a configured 0
  // counts as set.
  EXPECT_EQ(ReadModel(R"({"auto_compact_threshold_percent":0})").auto_compact_threshold_percent, 0);
  EXPECT_EQ(ReadModel(R"({"auto_compact_threshold_percent":70,"autoCompactThresholdPercent":80})")
                .auto_compact_threshold_percent,
            80);
  EXPECT_EQ(ReadModel(R"({"effective_context_window_percent":90})").effective_context_window_percent, 90);
  EXPECT_EQ(ReadModel(R"({"effective_context_window_percent":90,"effectiveContextWindowPercent":85})")
                .effective_context_window_percent,
            85);
}

// Fractions are cut toward zero, so -5.9 gives -5 and not -6, and booleans count as 1 and 0.
TEST(ProviderEntryFromJson, NumberConversions) {
  EXPECT_DOUBLE_EQ(ReadModel(R"({"temperature":1})").temperature, 1.0);
  EXPECT_DOUBLE_EQ(ReadModel(R"({"temperature":0.25})").temperature, 0.25);
  EXPECT_EQ(ReadModel(R"({"contextWindow":64000.9})").context_window, 64000);
  EXPECT_EQ(ReadModel(R"({"contextWindow":-5.9})").context_window, -5);
  EXPECT_EQ(ReadModel(R"({"maxTokens":true})").max_tokens, 1);
  EXPECT_EQ(ReadModel(R"({"maxTokens":false})").max_tokens, 0);
  EXPECT_EQ(Read(R"({"timeout":120})").timeout, 120);
  EXPECT_EQ(Read(R"({"timeout":7.5})").timeout, 7);
  // Out-of-range numbers saturate instead of wrapping into a nonsense value.
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  // The four inputs below reach the limits by different number types: 1e300 and its negative are
  // floating point, 18446744073709551615 is the largest unsigned 64-bit value and would wrap to
  // -1, and -5000000000 fits a signed 64-bit integer but would wrap to -705032704.
  constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
  EXPECT_EQ(Read(R"({"timeout":1e300})").timeout, kMax);
  EXPECT_EQ(Read(R"({"timeout":-1e300})").timeout, kMin);
  EXPECT_EQ(Read(R"({"timeout":18446744073709551615})").timeout, kMax);
  EXPECT_EQ(Read(R"({"timeout":-5000000000})").timeout, kMin);
}

TEST(ProviderEntryFromJson, InputFormatsStoredAsConfigured) {
  // An empty list is replaced by the default, so the model still has an input format.
  EXPECT_THAT(ReadModel(R"({"input":[]})").input, ElementsAre("text"));
  EXPECT_THAT(ReadModel(R"({"input":[" Image","TEXT"]})").input, ElementsAre(" Image", "TEXT"));
}

TEST(ProviderEntryFromJson, ExtraAndModelsOfWrongTypeAreIgnored) {
  // models is an object here, not an array, and is skipped without an error.
  // CheckPushedProviderConfig rejects both of these wrong types, which is why it needs the raw
  // document.
  ProviderEntry entry = Read(R"({"extra":"x","models":{"id":"m"}})");
  EXPECT_TRUE(entry.extra.is_null());
  EXPECT_TRUE(entry.models.empty());
  entry = Read(R"({"extra":{"a":[1,2]}})");
  EXPECT_EQ(entry.extra, json::parse(R"({"a":[1,2]})"));
}

TEST(ProviderEntryFromJson, ReadsAFullConfiguration) {
  ProviderEntry entry = Read(R"({
    "id":"acme","baseUrl":"https://api.example.test/v1","apiKey":"k","api":"openai-completions","timeout":12,
    "models":[
      {"id":"m1","name":"Model One","provider":"acme","input":["text","image"],"contextWindow":200000,
       "maxTokens":4096,"temperature":0.2,"defaultThinking":"low"},
      {"id":"m2"}
    ]})");
  EXPECT_EQ(entry.id, "acme");
  EXPECT_EQ(entry.base_url, "https://api.example.test/v1");
  EXPECT_EQ(entry.timeout, 12);
  ASSERT_EQ(entry.models.size(), 2u);
  const ModelDefinition& m1 = entry.models[0];
  EXPECT_EQ(m1.id, "m1");
  EXPECT_EQ(m1.name, "Model One");
  EXPECT_EQ(m1.provider, "acme");
  EXPECT_THAT(m1.input, ElementsAre("text", "image"));
  EXPECT_EQ(m1.context_window, 200000);
  EXPECT_EQ(m1.max_tokens, 4096);
  EXPECT_DOUBLE_EQ(m1.temperature, 0.2);
  EXPECT_EQ(m1.default_thinking, "low");
  EXPECT_EQ(entry.models[1].id, "m2");
}

// The id is the library's error number: in this table 302 means a value of the wrong type and 306
// means value() called on something that is not an object.
struct TypeErrorCase {
  const char* json;
  int id;
  const char* message;  // the library's text after its "[json.exception.type_error.N] " prefix
};

// An explicit null is an error for the keys tried here, not the same as leaving the key out. A
// model that is a plain string fails with 306, like a document that is not an object.
TEST(ProviderEntryFromJson, TypeErrors) {
  const TypeErrorCase cases[] = {
      {R"([])", 306, "cannot use value() with array"},
      {R"("text")", 306, "cannot use value() with string"},
      {R"(null)", 306, "cannot use value() with null"},
      {R"({"models":["m"]})", 306, "cannot use value() with string"},
      {R"({"timeout":"30"})", 302, "type must be number, but is string"},
      {R"({"timeout":null})", 302, "type must be number, but is null"},
      {R"({"id":5})", 302, "type must be string, but is number"},
      {R"({"provider":null})", 302, "type must be string, but is null"},
      {R"({"baseUrl":1})", 302, "type must be string, but is number"},
      // A wrongly typed spelling fails even when the winning spelling is fine.
      {R"({"baseUrl":"u","base_url":1})", 302, "type must be string, but is number"},
      {R"({"rsaPublicKey":"k","encryption_public_key":[]})", 302, "type must be string, but is array"},
      {R"({"api":true})", 302, "type must be string, but is boolean"},
      {R"({"models":[{"input":"text"}]})", 302, "type must be array, but is string"},
      {R"({"models":[{"input":["text",1]}]})", 302, "type must be string, but is number"},
      {R"({"models":[{"temperature":"hot"}]})", 302, "type must be number, but is string"},
      {R"({"models":[{"maxTokens":"1"}]})", 302, "type must be number, but is string"},
      {R"({"models":[{"thinking":1}]})", 302, "type must be string, but is number"},
      {R"({"models":[{"auto_compact_threshold_percent":"5"}]})", 302, "type must be number, but is string"},
      {R"({"models":[{"name":null}]})", 302, "type must be string, but is null"},
  };
  for (const auto& c : cases) {
    try {
      Read(c.json);
      // Reached only when Read does not throw; without it such a case would pass unnoticed.
      ADD_FAILURE() << "no error for " << c.json;
    } catch (const json::type_error& e) {
      EXPECT_EQ(e.id, c.id) << c.json;
      EXPECT_THAT(e.what(), ::testing::EndsWith(c.message)) << c.json;
    }
  }
}

struct PushedConfigCase {
  const char* json;
  std::string error;  // empty: accepted
};

// A pushed configuration is held to stricter rules than FromJson applies. Temperatures 0 and 2 are
// both accepted, so the range includes its ends, while -0.01 and 2.5 are refused. The last case
// has a good model before the bad one, so the check must go on past the first model.
TEST(CheckPushedProviderConfig, RefusesWrongTypesAndValuesOutOfRange) {
  // Shared by inputs that all convert to 0 or less: 0 itself, a negative under the snake_case key,
  // false, and a huge negative number.
  const std::string no_tokens = "Provider p, model m: maxTokens must be greater than 0";
  const PushedConfigCase cases[] = {
      {R"({"id":"p","models":[{"id":"m","maxTokens":1,"temperature":0}]})", ""},
      {R"({"id":"p","models":[{"id":"m","temperature":2}],"extra":{}})", ""},
      {R"({"id":"p"})", ""},
      {R"({"id":"p","models":"m"})", "type must be array, but is string"},
      {R"({"id":"p","models":{"id":"m"}})", "type must be array, but is object"},
      {R"({"id":"p","extra":"x"})", "type must be object, but is string"},
      {R"({"id":"p","extra":null})", "type must be object, but is null"},
      {R"({"id":"p","models":[{"id":"m","maxTokens":0}]})", no_tokens},
      {R"({"id":"p","models":[{"id":"m","max_tokens":-8192}]})", no_tokens},
      {R"({"id":"p","models":[{"id":"m","maxTokens":false}]})", no_tokens},
      {R"({"id":"p","models":[{"id":"m","maxTokens":-1e300}]})", no_tokens},
      {R"({"id":"p","models":[{"id":"m","temperature":-0.01}]})",
       "Provider p, model m: temperature must be between 0 and 2"},
      {R"({"id":"p","models":[{"id":"m"},{"id":"n","temperature":2.5}]})",
       "Provider p, model n: temperature must be between 0 and 2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    const json document = json::parse(c.json);
    // Parsing stands outside the try block: FromJson must accept every document in the table, and
    // the refusal has to come from the check.
    const ProviderEntry entry = ProviderEntry::FromJson(document, "");
    if (c.error.empty()) {
      EXPECT_NO_THROW(CheckPushedProviderConfig(document, entry));
      continue;
    }
    try {
      CheckPushedProviderConfig(document, entry);
      ADD_FAILURE() << "accepted";
    } catch (const std::exception& e) {
      EXPECT_THAT(e.what(), ::testing::EndsWith(c.error));
    }
  }
}

TEST(ProviderEntry, CopiesAreIndependent) {
  ProviderEntry entry = Read(R"({"id":"a","models":[{"id":"m"}]})");
  ProviderEntry copy = entry;
  copy.models[0].id = "changed";
  copy.models.push_back({});
  EXPECT_EQ(entry.models.size(), 1u);
  EXPECT_EQ(entry.models[0].id, "m");
  ProviderEntry& self = entry;
  // Self-assignment must keep the models rather than clear them before copying.
  entry = self;
  EXPECT_EQ(entry.models.size(), 1u);
  EXPECT_EQ(entry.models[0].id, "m");
}

struct NormalizeCase {
  std::vector<std::string> input;
  std::vector<std::string> expected;
};

// Formats are trimmed, lowercased, and stripped of empty ones and duplicates, in order of first
// appearance. " Image" and "image" both become image, so the first case yields image, text. When
// nothing is left, as with a space and a tab, the result is text.
TEST(NormalizeInputFormats, Cases) {
  const NormalizeCase cases[] = {
      {{" Image", "image", "TEXT", ""}, {"image", "text"}},
      {{" ", "\t"}, {"text"}},
      {{}, {"text"}},
      {{"image"}, {"image"}},
      {{"Text ", "text", "AUDIO"}, {"text", "audio"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NormalizeInputFormats(c.input), c.expected);
    ModelDefinition model;
    model.input = c.input;
    EXPECT_EQ(model.NormalizedInputFormats(), c.expected);
  }
  EXPECT_EQ(NormalizeInputFormat("  JPEG\n"), "jpeg");
}

// The id is preferred and the name stands in when the id is empty. The provider and a slash go in
// front only when a provider is set, so a model with only provider p gives p/.
TEST(ModelDefinition, QualifiedName) {
  struct Case {
    const char* id;
    const char* name;
    const char* provider;
    const char* expected;
  };
  const Case cases[] = {
      {"m", "Model", "p", "p/m"}, {"", "Model", "p", "p/Model"}, {"m", "Model", "", "m"}, {"", "Model", "", "Model"},
      {"", "", "", ""},           {"", "", "p", "p/"},
  };
  for (const auto& c : cases) {
    ModelDefinition model;
    model.id = c.id;
    model.name = c.name;
    model.provider = c.provider;
    EXPECT_THAT(model.QualifiedName(), StrEq(c.expected));
  }
}

}  // namespace
}  // namespace borvik
