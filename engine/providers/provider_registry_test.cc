/*
 * Drives a ProviderRegistry through its whole use: entries are pushed, model references resolved,
 * and providers built and, in some tests, run against a fake chat server. The fixture's registry
 * has the built-in factories and writes to a captured log, so warnings can be compared as text.
 * Tests that need an untouched registry, a null logger or concurrent access make their own.
 * Request headers and bodies received by the server show which configuration a provider was really
 * built from.
 */
#include "providers/provider_registry.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "providers/openai_provider.h"
#include "testing/fake_chat_server.h"
#include "testing/log_capture.h"
#include "testing/test_rsa_key.h"

namespace borvik {
namespace {

using testing::ChatChunkJson;
using testing::FakeChatServer;
using testing::FakeReply;

// The provider text matches no entry id used here, so a resolved model carrying the right id shows
// that ResolveModel overwrote it.
ModelDefinition Model(std::string id, std::string name = "") {
  ModelDefinition model;
  model.id = std::move(id);
  model.name = std::move(name);
  model.provider = "as-configured";
  return model;
}

ProviderEntry Entry(std::string id, std::vector<ModelDefinition> models, std::string base_url = "") {
  ProviderEntry entry;
  entry.id = std::move(id);
  entry.base_url = std::move(base_url);
  entry.models = std::move(models);
  return entry;
}

ChatCompletionRequest HelloRequest() {
  ChatCompletionRequest request;
  request.model = "m1";
  request.messages.push_back(std::make_shared<UserMessage>("hello"));
  return request;
}

// Sets (or unsets, for nullopt) an environment variable for the length of a scope.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
    // The old value is copied before Apply changes the variable, because the text behind getenv
    // may not survive setenv.
    if (const char* old = std::getenv(name_.c_str())) old_ = old;
    Apply(value);
  }
  // When old_ holds no value the variable was not set before, and Apply unsets it again.
  ~ScopedEnv() { Apply(old_); }

 private:
  void Apply(const std::optional<std::string>& value) {
    if (value) {
      ::setenv(name_.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }
  std::string name_;
  std::optional<std::string> old_;
};

class ProviderRegistryTest : public ::testing::Test {
 protected:
  ProviderRegistryTest() : registry_(log_.logger()) { registry_.RegisterBuiltinFactories(); }

  // log_ is declared before registry_ because members are built in this order and the registry
  // takes its logger from it.
  testing::LogCapture log_;
  ProviderRegistry registry_;
};

TEST_F(ProviderRegistryTest, ResolvesModelReferences) {
  registry_.SetProviderEntry(Entry("openai-compatible", {Model("m1", "Fast"), Model("shared")}));
  registry_.SetProviderEntry(Entry("b", {Model("shared")}));
  registry_.SetProviderEntry(Entry("x", {Model("y/z")}));

  struct Case {
    std::string reference;
    std::optional<std::pair<std::string, std::string>> expected;  // provider id, model id
    std::string warning;
  };
  // A warning is expected only for an unknown provider and an ambiguous name; other misses stay
  // silent. /m1 has an empty provider part and is searched like m1. A reference ending in the
  // slash finds nothing, and M1 fails because names are compared with their case.
  const std::vector<Case> cases = {
      {"openai-compatible/m1", {{"openai-compatible", "m1"}}, ""},
      {"m1", {{"openai-compatible", "m1"}}, ""},
      {"/m1", {{"openai-compatible", "m1"}}, ""},
      {"openai-compatible/Fast", {{"openai-compatible", "m1"}}, ""},
      {"Fast", {{"openai-compatible", "m1"}}, ""},
      {"x/y/z", {{"x", "y/z"}}, ""},
      {"b/shared", {{"b", "shared"}}, ""},
      {"other/m1", std::nullopt, "[warning] Provider 'other' from model 'other/m1' is not configured"},
      {"shared", std::nullopt, "[warning] Model 'shared' matched multiple providers; specify provider explicitly"},
      {"openai-compatible/", std::nullopt, ""},
      {"openai-compatible/missing", std::nullopt, ""},
      {"missing", std::nullopt, ""},
      {"M1", std::nullopt, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reference);
    log_.Clear();
    const std::optional<ResolvedModel> resolved = registry_.ResolveModel(c.reference);
    // Must stop the test on a mismatch, or the code below could read an expected value that is not
    // there.
    ASSERT_EQ(resolved.has_value(), c.expected.has_value());
    if (resolved) {
      EXPECT_EQ(resolved->first, c.expected->first);
      EXPECT_EQ(resolved->second.id, c.expected->second);
      EXPECT_EQ(resolved->second.provider, c.expected->first);
      EXPECT_EQ(resolved->second.QualifiedName(), c.expected->first + "/" + c.expected->second);
    }
    if (c.warning.empty()) {
      EXPECT_TRUE(log_.Lines().empty());
    } else {
      EXPECT_EQ(log_.Lines(), std::vector<std::string>{c.warning});
    }
  }
}

// Both models answer to m1, one by id and one by name. Within one entry that is no ambiguity, and
// max_tokens 1 tells that the first was taken.
TEST_F(ProviderRegistryTest, ResolvesTheFirstMatchingModelOfAnEntry) {
  ModelDefinition second = Model("m2", "m1");
  second.max_tokens = 2;
  ModelDefinition first = Model("m1");
  first.max_tokens = 1;
  registry_.SetProviderEntry(Entry("p", {first, second}));
  const auto resolved = registry_.ResolveModel("m1");
  ASSERT_TRUE(resolved);
  EXPECT_EQ(resolved->second.max_tokens, 1);
}

TEST_F(ProviderRegistryTest, BuildsProvidersOnceAndAfreshAfterAPush) {
  FakeChatServer server;
  ProviderEntry entry = Entry("openai-compatible", {Model("m1")}, server.BaseUrl());
  entry.api_key = "k1";
  entry.timeout = 12;
  registry_.SetProviderEntry(entry);

  std::shared_ptr<LLMProvider> first = registry_.GetProvider("openai-compatible");
  ASSERT_TRUE(first);
  EXPECT_EQ(registry_.GetProvider("openai-compatible"), first);
  // The cast reaches timeout(), which shows that the entry's 12 arrived in place of the default
  // 30.
  auto openai = std::dynamic_pointer_cast<OpenAIProvider>(first);
  ASSERT_TRUE(openai);
  EXPECT_EQ(openai->timeout(), 12);

  entry.api_key = "k2";
  registry_.SetProviderEntry(entry);
  std::shared_ptr<LLMProvider> second = registry_.GetProvider("openai-compatible");
  ASSERT_TRUE(second);
  // first is still held, so the new object cannot have the same address by chance.
  EXPECT_NE(second, first);

  // The provider handed out before the push still works, with what it was built from.
  server.Enqueue(FakeReply::Json(200, ChatChunkJson::Completion("one", "stop")));
  server.Enqueue(FakeReply::Json(200, ChatChunkJson::Completion("two", "stop")));
  EXPECT_EQ(first->ChatCompletion(HelloRequest(), {}, nullptr).content, "one");
  EXPECT_EQ(second->ChatCompletion(HelloRequest(), {}, nullptr).content, "two");
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  // Each provider keeps the key it was built with, even though both were fetched under the same
  // id.
  EXPECT_EQ(requests[0].Header("Authorization"), "Bearer k1");
  EXPECT_EQ(requests[1].Header("Authorization"), "Bearer k2");
}

TEST_F(ProviderRegistryTest, GivesNoProviderWithoutAFactory) {
  registry_.SetProviderEntry(Entry("custom", {Model("m1")}));
  EXPECT_TRUE(registry_.ResolveModel("custom/m1"));  // its models still resolve
  EXPECT_EQ(registry_.GetProvider("custom"), nullptr);
  EXPECT_TRUE(log_.Contains("[error] No factory registered for provider: custom"));

  // A null logger also has to survive the error path, where the message would be written.
  ProviderRegistry bare(nullptr);
  EXPECT_EQ(bare.GetProvider("openai"), nullptr);  // no built-in factories registered
}

TEST_F(ProviderRegistryTest, BuiltInFactoriesUseTheirDefaultEndpoints) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"openai", kDefaultOpenAIBaseUrl},          {"openai-compatible", kDefaultOpenAIBaseUrl},
      {"gemini", kDefaultGeminiBaseUrl},          {"google", kDefaultGeminiBaseUrl},
      {"openrouter", kDefaultOpenRouterBaseUrl},  {"together", kDefaultTogetherBaseUrl},
  };
  for (const auto& [id, url] : cases) {
    SCOPED_TRACE(id);
    // An entry without a base URL gets the factory's default. The second push replaces it and
    // drops the cached provider, so GetProvider builds one with the configured URL.
    registry_.SetProviderEntry(Entry(id, {}));
    auto provider = std::dynamic_pointer_cast<OpenAIProvider>(registry_.GetProvider(id));
    ASSERT_TRUE(provider);
    EXPECT_EQ(provider->base_url(), url);
    EXPECT_EQ(provider->GetProviderName(), "openai");

    registry_.SetProviderEntry(Entry(id, {}, "http://127.0.0.1:9/v1"));
    provider = std::dynamic_pointer_cast<OpenAIProvider>(registry_.GetProvider(id));
    ASSERT_TRUE(provider);
    EXPECT_EQ(provider->base_url(), "http://127.0.0.1:9/v1");
  }
}

// An empty _API_KEY still counts as set, so _KEY is not consulted and the key stays empty.
TEST_F(ProviderRegistryTest, TakesTheKeyFromTheEnvironmentWithoutAnEntry) {
  struct Case {
    const char* name;
    std::optional<std::string> api_key_var;
    std::optional<std::string> key_var;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"only _KEY", std::nullopt, "from-key", "from-key"},
      {"_API_KEY wins", "from-api-key", "from-key", "from-api-key"},
      {"an empty _API_KEY ends the search", "", "from-key", ""},
      {"neither", std::nullopt, std::nullopt, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedEnv api_key("OPENROUTER_API_KEY", c.api_key_var);
    ScopedEnv key("OPENROUTER_KEY", c.key_var);
    // Each case needs a fresh registry, because the entry and provider made on first use are kept
    // and would carry the key over.
    ProviderRegistry registry(nullptr);
    registry.RegisterBuiltinFactories();
    auto provider = std::dynamic_pointer_cast<OpenAIProvider>(registry.GetProvider("openrouter"));
    ASSERT_TRUE(provider);
    EXPECT_EQ(provider->api_key(), c.expected);
    EXPECT_EQ(provider->base_url(), kDefaultOpenRouterBaseUrl);
    EXPECT_EQ(provider->timeout(), kDefaultProviderTimeoutSec);
  }
  {
    // A configured entry wins over the environment.
    ScopedEnv api_key("OPENAI-COMPATIBLE_API_KEY", "from-env");
    ProviderEntry entry = Entry("openai-compatible", {});
    entry.api_key = "configured";
    registry_.SetProviderEntry(entry);
    auto provider = std::dynamic_pointer_cast<OpenAIProvider>(registry_.GetProvider("openai-compatible"));
    ASSERT_TRUE(provider);
    EXPECT_EQ(provider->api_key(), "configured");
  }
}

// The same id is pushed first with a key, then without one. The second pass must send plain JSON,
// so the key must not linger from the provider built before.
TEST_F(ProviderRegistryTest, EncryptsBodiesForEntriesWithAPublicKey) {
  testing::TestRsaKey key;
  FakeChatServer server;
  for (bool encrypted : {true, false}) {
    SCOPED_TRACE(encrypted ? "with a key" : "without a key");
    ProviderEntry entry = Entry("openai", {Model("m1")}, server.BaseUrl());
    if (encrypted) entry.encryption_public_key = key.PublicPem();
    registry_.SetProviderEntry(entry);
    auto provider = registry_.GetProvider("openai");
    ASSERT_TRUE(provider);
    EXPECT_EQ(provider->encryption_public_key(), entry.encryption_public_key);
    server.Enqueue(FakeReply::Json(200, ChatChunkJson::Completion("ok", "stop")));
    EXPECT_EQ(provider->ChatCompletion(HelloRequest(), {"X-Extra: 1"}, nullptr).content, "ok");

    const auto request = server.Requests().back();
    // Built separately from an equal request, to compare with what the server received: after
    // decryption in one pass, directly in the other.
    const std::string plain = build_openai_payload(HelloRequest(), false).dump();
    if (encrypted) {
      EXPECT_EQ(request.Header("Content-Type"), "application/octet-stream");
      const std::string encrypted_key = request.Header("X-AES-Key").value_or("");
      const std::string encrypted_iv = request.Header("X-AES-IV").value_or("");
      EXPECT_EQ(encrypted_key.size(), 344u);
      EXPECT_EQ(key.DecryptBody(encrypted_key, encrypted_iv, request.body), plain);
      std::vector<std::string> names;
      for (const auto& header : request.headers) names.push_back(header.first);
      EXPECT_THAT(names, ::testing::IsSupersetOf({"Content-Type", "Authorization", "X-Extra", "X-AES-Key"}));
    } else {
      EXPECT_EQ(request.Header("Content-Type"), "application/json");
      EXPECT_FALSE(request.Header("X-AES-Key"));
      EXPECT_EQ(request.body, plain);
    }
  }
}

TEST_F(ProviderRegistryTest, RegisterFactoryReplacesAFactory) {
  auto stub = std::make_shared<OpenAIProvider>("stub", "http://127.0.0.1:9", 1, nullptr);
  int calls = 0;
  // The lambda captures the locals by reference, so the registry may call it only while this test
  // body runs.
  registry_.RegisterFactory("openai", [&](const ProviderEntry& entry, const std::shared_ptr<spdlog::logger>&) {
    ++calls;
    EXPECT_EQ(entry.id, "openai");
    return stub;
  });
  EXPECT_EQ(registry_.GetProvider("openai"), stub);
  // The second call is served from the cache. The returned pointer alone would not show that, as
  // the factory hands out the same stub; the call count does.
  EXPECT_EQ(registry_.GetProvider("openai"), stub);
  EXPECT_EQ(calls, 1);
}

// Four threads resolve and fetch while the main thread pushes 200 entries. m1 is in each pushed
// entry, so readers can find it throughout, and each push drops the cached provider, so building
// and replacing can overlap.
TEST_F(ProviderRegistryTest, ServesReadersWhileConfigurationIsPushed) {
  ProviderRegistry registry(nullptr);
  registry.RegisterBuiltinFactories();
  registry.SetProviderEntry(Entry("openai-compatible", {Model("m1")}));
  std::atomic<bool> stop{false};
  std::atomic<int> served{0};
  std::vector<std::thread> readers;
  for (int i = 0; i < 4; ++i) {
    readers.emplace_back([&] {
      while (!stop) {
        auto resolved = registry.ResolveModel("m1");
        if (!resolved) continue;
        std::shared_ptr<LLMProvider> provider = registry.GetProvider(resolved->first);
        if (provider && provider->GetProviderName() == "openai") ++served;
      }
    });
  }
  for (int i = 0; i < 200; ++i) {
    ProviderEntry entry = Entry("openai-compatible", {Model("m1"), Model("extra" + std::to_string(i))});
    entry.api_key = "k" + std::to_string(i);
    registry.SetProviderEntry(entry);
  }
  while (served.load() < 100) std::this_thread::yield();
  // The flag must be set before joining, as the readers loop until they see it. They must be
  // joined before the locals they capture by reference go away.
  stop = true;
  for (auto& reader : readers) reader.join();
  // The last push, with i at 199, must be the one that stands.
  EXPECT_TRUE(registry.ResolveModel("extra199"));
}

}  // namespace
}  // namespace borvik
