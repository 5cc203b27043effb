/*
 * Checks the model push from its helpers up to the whole coroutine. The address, key and list
 * functions are called directly with literal input. The applyModelConfig tests run on a fake
 * engine, preferences, log and tracker, and judge a refusal by what those recorded as well as by
 * the false result. Both initialize the engine first, because an uninitialized one would also give
 * false and hide the gate under test.
 */
#include "shell/engine_model_config.h"
#include "shell/root_model_push.h"

#include <gtest/gtest.h>

#include "testing/fake_engine_control.h"
#include "testing/fake_event_tracker.h"
#include "testing/fake_preferences.h"
#include "testing/qt_printers.h"
#include "testing/recording_app_log.h"
#include "testing/task_runner.h"

namespace dorvane {
namespace {

// The base address may end in a slash or not; either way exactly one slash stands before the added
// path.
TEST(EngineModelConfigTest, BaseAddressKeepsTheLawyerPath) {
  EXPECT_EQ(borvikBaseUrl(QStringLiteral("https://api.example.com/lawyer/")), u"https://api.example.com/lawyer/vellomir/v1");
  EXPECT_EQ(borvikBaseUrl(QStringLiteral("http://localhost:18461/lawyer")), u"http://localhost:18461/lawyer/vellomir/v1");
}

// Blank text and a key frame with nothing inside both become empty, which applyModelConfig treats
// as no key. For a key with content, only the space around it goes and the inner line breaks stay.
TEST(EngineModelConfigTest, PublicKeyWithoutContentIsNone) {
  EXPECT_EQ(normalizeRsaPublicKey(QStringLiteral("  ")), u"");
  EXPECT_EQ(normalizeRsaPublicKey(QStringLiteral("-----BEGIN PUBLIC KEY-----\n\n-----END PUBLIC KEY-----\n")), u"");
  const QString pem = QStringLiteral("-----BEGIN PUBLIC KEY-----\nMIIB\nIjAN\n-----END PUBLIC KEY-----");
  EXPECT_EQ(normalizeRsaPublicKey(u'\n' + pem + QStringLiteral("  \n")), pem);
}

// Of five entries two survive: the second m1 is a duplicate, the third has an empty id and 7 is
// not an object. The first m1 shows the defaults, m2 the stored values.
TEST(EngineModelConfigTest, StoredModelsWithDefaultsFirstOfEachIdKept) {
  const auto models = parseStoredModelList(QStringLiteral(
      R"([{"id":"m1"},{"id":"m1","name":"second"},{"id":""},7,)"
      R"({"id":"m2","name":"Two","input":["text","image",3],"contextWindow":64000.9,"maxTokens":4096,)"
      R"("temperature":0.2,"supportedThinkingLevels":["off"," low ",""],"defaultThinkingLevel":" low "}])"));
  ASSERT_EQ(models.size(), 2);
  EXPECT_EQ(models[0].id, u"m1");
  EXPECT_EQ(models[0].name, u"");
  EXPECT_EQ(models[0].input, QStringList{QStringLiteral("text")});
  EXPECT_EQ(models[0].contextWindow, 128000);
  EXPECT_EQ(models[0].maxTokens, 8192);
  EXPECT_DOUBLE_EQ(models[0].temperature, 0.7);
  EXPECT_TRUE(models[0].supportedThinkingLevels.isEmpty());
  EXPECT_EQ(models[0].defaultThinking, u"high");
  EXPECT_EQ(models[1].input, (QStringList{QStringLiteral("text"), QStringLiteral("image")}));
  // 64000.9 is cut to a whole number, not rounded up.
  EXPECT_EQ(models[1].contextWindow, 64000);
  EXPECT_EQ(models[1].supportedThinkingLevels, (QStringList{QStringLiteral("off"), QStringLiteral("low")}));
  EXPECT_EQ(models[1].defaultThinking, u"low");
  EXPECT_TRUE(parseStoredModelList(QString()).isEmpty());
  EXPECT_TRUE(parseStoredModelList(QStringLiteral("{}")).isEmpty());
  EXPECT_THROW(parseStoredModelList(QStringLiteral("[{")), std::runtime_error);
  // Here the text is valid JSON and the throw comes from the kind of one value.
  EXPECT_THROW(parseStoredModelList(QStringLiteral(R"([{"id":"m","contextWindow":"big"}])")), std::runtime_error);
}

// Model a is well formed, yet it is lost with b: the parser throws before it returns a list, so no
// partial list reaches the engine.
TEST(EngineModelConfigTest, OneMistypedModelEmptiesTheListAndNothingIsPushed) {
  testing::FakeEngineControl engine;
  ASSERT_TRUE(testing::runTask(engine.initialize(QStringLiteral("/b"), QStringLiteral("/b/vellomir.db"))).value());
  testing::FakePreferences preferences;
  preferences.values.insert(QStringLiteral("sorvell_auth_token"), QStringLiteral("secret-token"));
  preferences.values.insert(QStringLiteral("sorvell_model_list"),
                            QStringLiteral(R"([{"id":"a"},{"id":"b","contextWindow":"big"}])"));
  testing::RecordingAppLog log;
  testing::FakeEventTracker tracker;
  EXPECT_FALSE(testing::runTask(applyModelConfig(engine, preferences, QStringLiteral("http://localhost:1/lawyer/"), log,
                                                 tracker))
                   .value());
  EXPECT_TRUE(engine.providers.isEmpty());
  EXPECT_EQ(log.startingWith(QStringLiteral("WARNING [BorvikProvider] 解析模型列表失败: ")).size(), 1);
  EXPECT_TRUE(log.contains(QStringLiteral("WARNING [BorvikProvider] Sorvell 模型列表为空")));
  // The order matters: first the warning for the failed parse, then the error for the list that
  // stayed empty because of it.
  ASSERT_EQ(tracker.exceptions.size(), 2u);
  EXPECT_EQ(tracker.exceptions[0].level, u"警告");
  EXPECT_EQ(tracker.exceptions[1].message, u"Sorvell 模型列表为空");
  // The token was read before the parse failed, so it must not turn up in any line logged on this
  // path.
  for (const QString& line : log.lines) EXPECT_FALSE(line.contains(u"secret-token"));
}

// The preferences are empty, so the push stops at the token, before the model list is read.
TEST(EngineModelConfigTest, NoTokenNoPush) {
  testing::FakeEngineControl engine;
  ASSERT_TRUE(testing::runTask(engine.initialize(QStringLiteral("/b"), QStringLiteral("/b/vellomir.db"))).value());
  testing::FakePreferences preferences;
  testing::RecordingAppLog log;
  testing::FakeEventTracker tracker;
  EXPECT_FALSE(testing::runTask(applyModelConfig(engine, preferences, QStringLiteral("http://localhost:1/lawyer/"), log,
                                                 tracker))
                   .value());
  EXPECT_TRUE(log.contains(QStringLiteral("WARNING [BorvikProvider] Sorvell API Key 未设置")));
  EXPECT_TRUE(engine.providers.isEmpty());
}

}  // namespace
}  // namespace dorvane
