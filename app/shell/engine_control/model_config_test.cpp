// The engine's model configuration and the thinking levels, over a real preferences file and a scripted engine.
#include <gtest/gtest.h>

#include "shell/engine_control/borvik_model_config.h"
#include "testing/qt_printers.h"

#include "backend/preferences.h"
#include "engine_client/lenient_json.h"
#include "shell/engine_control/engine_model_config.h"
#include "shell/engine_control/model_thinking_levels.h"
#include "testing/backend_harness.h"
#include "testing/fake_engine_client.h"
#include "testing/task_runner.h"
#include "testing/tracked_events.h"

namespace dorvane {
namespace {

using testing::runTask;

// The final slash sends the provider tests through the slash-dropping branch of borvikBaseUrl.
const QString kApiRoot = QStringLiteral("http://127.0.0.1:9/lawyer/");
// Holds line breaks inside the key, so the exact comparisons show that normalising leaves them in
// place.
constexpr char kPem[] = "-----BEGIN PUBLIC KEY-----\nMIIBIjANBgkq\nhkiG9w0BAQEF\n-----END PUBLIC KEY-----";

// The tests write the same preference keys the code under test reads, then look at three outcomes:
// the calls recorded by engine_, the text in backend_.log and the tracked exceptions. Preferences
// last for the whole test, so a later step still sees what an earlier one stored unless it is
// overwritten or removed.
class ModelConfigTest : public ::testing::Test {
 protected:
  ModelConfigTest() : backend_({.apiBaseUrl = kApiRoot}) { backend_.start(); }

  Preferences& preferences() { return backend_.services->preferences(); }
  TrackingService& tracking() { return backend_.services->tracking(); }
  void set(const char* key, const QString& value) { runTask(preferences().setString(key, value)); }
  void setModels(const char* json) { set("sorvell_model_list", QString::fromUtf8(json)); }
  void setToken() { set("sorvell_auth_token", "model-token-1"); }
  // The token is passed in directly, so callers need no setToken; a missing public key counts as
  // empty text.
  std::string providerJson() {
    return buildModelProvider(preferences(), "model-token-1", preferences().getString("sorvell_public_key").value_or(""),
                              kApiRoot, tracking())
        .toJson()
        .dump();
  }
  std::string modelsJson() {
    // ordered_json keeps fields in the order they were added, which lets the tests compare whole
    // strings.
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto& model : buildModelDefinitions(preferences(), tracking())) list.push_back(model.toJson());
    return list.dump();
  }
  // Names in call order, so a comparison checks the sequence and also that nothing else was
  // called.
  QStringList operations() const {
    QStringList names;
    for (const auto& call : engine_.calls()) names << call.operation;
    return names;
  }

  testing::BackendHarness backend_;
  testing::FakeEngineClient engine_;
};

TEST_F(ModelConfigTest, TheProviderJsonIsExactAndHasNoExtra) {
  // modelIconUrl has no place in the definition and must not show up in the output. The whole
  // number 1 comes back as 1.0 because temperature is held as a double.
  setModels(R"([{"id":"m1","name":"Model One","input":["text","image"],"contextWindow":200000,"maxTokens":4096,)"
            R"("temperature":1,"supportedThinkingLevels":["low","high"],"defaultThinkingLevel":"high",)"
            R"("modelIconUrl":"https://icons/m1.png"}])");
  set("sorvell_public_key", QString::fromUtf8(kPem));
  EXPECT_EQ(providerJson(),
            R"({"id":"openai-compatible","baseUrl":"http://127.0.0.1:9/lawyer/vellomir/v1","apiKey":"model-token-1",)"
            R"("api":"","rsaPublicKey":"-----BEGIN PUBLIC KEY-----\nMIIBIjANBgkq\nhkiG9w0BAQEF\n-----END PUBLIC KEY-----",)"
            R"("timeout":30,"models":[{"id":"m1","name":"Model One","input":["text","image"],"contextWindow":200000,)"
            R"("maxTokens":4096,"temperature":1.0,"supportedThinkingLevels":["low","high"],"defaultThinking":"high"}]})");
}

TEST_F(ModelConfigTest, ModelDefinitionsTakeDefaultsAndTheFirstOfEachId) {
  // Of five entries one is left: the second repeats m1, the third has a blank id, 7 is no object
  // and the last has no id. The kept m1 names no other field, so the expected text shows the
  // defaults.
  setModels(R"([{"id":"m1"},{"id":"m1","name":"again"},{"id":""},7,{"name":"no id"}])");
  EXPECT_EQ(modelsJson(), R"([{"id":"m1","name":"","input":["text"],"contextWindow":128000,"maxTokens":8192,)"
                          R"("temperature":0.7,"supportedThinkingLevels":[],"defaultThinking":"high"}])");
  // Valid JSON that is not an array gives an empty list by the early return, not through the
  // exception path.
  setModels(R"({"id":"m1"})");
  EXPECT_EQ(modelsJson(), "[]");
  // The number among the inputs is skipped without failing the entry, and 1000.9 is cut to 1000,
  // not rounded to 1001.
  setModels(R"([{"id":"m1","input":["text",3,"audio"],"contextWindow":1000.9}])");
  EXPECT_EQ(modelsJson(), R"([{"id":"m1","name":"","input":["text","audio"],"contextWindow":1000,"maxTokens":8192,)"
                          R"("temperature":0.7,"supportedThinkingLevels":[],"defaultThinking":"high"}])");
}

TEST_F(ModelConfigTest, EffectiveLevelsFollowTheOverrides) {
  struct Case {
    const char* overrides;
    const char* expected;
  };
  // The case without overrides must come first, since nothing clears the preference between
  // rounds. "OFF" is taken in another letter case and becomes "off"; "medium" is not supported, so
  // the default "low" stays; blanks around the id and the level are trimmed, which gives "high".
  const Case cases[] = {{nullptr, "low"}, {R"({"m1":"OFF"})", "off"}, {R"({"m1":"medium"})", "low"},
                        {R"({" m1 ":" high "})", "high"}};
  // Both default fields are present with different values: "low" from defaultThinkingLevel has to
  // win over "high" from defaultThinking.
  setModels(R"([{"id":"m1","supportedThinkingLevels":["off","low","high"],"defaultThinkingLevel":"low",)"
            R"("defaultThinking":"high"}])");
  for (const Case& c : cases) {
    if (c.overrides) set("sorvell_model_thinking_overrides", c.overrides);
    const auto models = buildModelDefinitions(preferences(), tracking());
    ASSERT_EQ(models.size(), 1);
    EXPECT_EQ(models[0].defaultThinking, c.expected) << (c.overrides ? c.overrides : "none");
    // The levels computed on their own must agree with the ones pushed to the engine, as both come
    // from the same two preferences.
    EXPECT_EQ(computeModelThinkingLevels(preferences()).value("m1"), c.expected);
  }
  // A blank backend default does not fall back to the model definition's default.
  setModels(R"([{"id":"m1","supportedThinkingLevels":["low","high"],"defaultThinkingLevel":" ","defaultThinking":"high"}])");
  // The last case left an override of "high", which this model supports; kept, it would hide the
  // result of the blank default. Without it the first level other than off is taken: "low".
  runTask(preferences().remove("sorvell_model_thinking_overrides"));
  EXPECT_EQ(buildModelDefinitions(preferences(), tracking())[0].defaultThinking, "low");
}

// m1 is valid and still lost, because m2 has a text where a number belongs. The push then finds no
// models and stops before the engine is called.
TEST_F(ModelConfigTest, OneBadEntryEmptiesTheListAndThePushFails) {
  setToken();
  setModels(R"([{"id":"m1"},{"id":"m2","contextWindow":"big"}])");
  const auto pushed = runTask(applyBorvikModelConfig(engine_, preferences(), kApiRoot, tracking()));
  EXPECT_FALSE(pushed.value());
  EXPECT_TRUE(backend_.log.contains("[BorvikProvider] 解析模型列表失败: "));
  EXPECT_TRUE(backend_.log.contains("[BorvikProvider] Sorvell 模型列表为空"));
  EXPECT_TRUE(operations().isEmpty());
  const QStringList tracked = testing::trackedExceptions(tracking());
  // The order matters: the parser reports its warning first, then the push reports the empty list
  // as an error.
  ASSERT_EQ(tracked.size(), 2);
  EXPECT_TRUE(tracked[0].startsWith("警告|Borvik模型配置失败|")) << tracked[0].toStdString();
  EXPECT_EQ(tracked[1], "错误|Borvik模型配置失败|Sorvell 模型列表为空");

  // One field of the wrong kind in each of the first five texts; the last is cut off and fails in
  // the parser itself.
  for (const char* bad : {R"([{"id":5}])", R"([{"id":"m","name":false}])", R"([{"id":"m","input":"text"}])",
                          R"([{"id":"m","temperature":"hot"}])", R"([{"id":"m","defaultThinkingLevel":1}])", "[{"}) {
    setModels(bad);
    EXPECT_TRUE(buildModelDefinitions(preferences(), tracking()).isEmpty()) << bad;
  }
  // A level list of the wrong kind only means no levels.
  setModels(R"([{"id":"m","supportedThinkingLevels":"high"}])");
  // The contrast to the texts above: the model is kept and simply has no levels.
  EXPECT_EQ(buildModelDefinitions(preferences(), tracking()).size(), 1);
}

// Each half breaks one condition alone: first the token is there and the engine is not ready, then
// the engine is ready and the token is gone. That way each warning can be tied to its own check.
TEST_F(ModelConfigTest, PushRefusesWithoutAnEngineOrAToken) {
  setModels(R"([{"id":"m1"}])");
  engine_.setInitialized(false);
  setToken();
  EXPECT_FALSE(runTask(applyBorvikModelConfig(engine_, preferences(), kApiRoot, tracking())).value());
  EXPECT_TRUE(backend_.log.contains("[BorvikProvider] 应用模型配置失败: SDK 未初始化"));
  engine_.setInitialized(true);
  runTask(preferences().remove("sorvell_auth_token"));
  EXPECT_FALSE(runTask(applyBorvikModelConfig(engine_, preferences(), kApiRoot, tracking())).value());
  EXPECT_TRUE(backend_.log.contains("[BorvikProvider] Sorvell API Key 未设置"));
  // Both refusals come before the models are built, so there is neither an engine call nor a
  // tracked exception.
  EXPECT_TRUE(operations().isEmpty());
  EXPECT_TRUE(testing::trackedExceptions(tracking()).isEmpty());
}

// The stored key has only markers and white space between them. The push must go on without a key,
// and the token must reach the engine while staying out of the log.
TEST_F(ModelConfigTest, PushLogsTheSummaryButNeverTheSecrets) {
  setToken();
  set("sorvell_public_key", "-----BEGIN PUBLIC KEY-----\n \n-----END PUBLIC KEY-----");
  setModels(R"([{"id":"m1","supportedThinkingLevels":["low","high"]},{"id":"m2"}])");
  EXPECT_TRUE(runTask(applyBorvikModelConfig(engine_, preferences(), kApiRoot, tracking())).value());
  EXPECT_TRUE(backend_.log.contains("[BorvikProvider] Sorvell Public Key 为空，将跳过 RSA 加密"));
  // m1 has no stored default, so its first level other than off, "low", is in force. m2 supports
  // no levels and shows "(none)".
  EXPECT_TRUE(backend_.log.contains(
      "[BorvikProvider] 应用模型配置: provider=openai-compatible, models=2, thinking=[m1=low[low,high], m2=(none)]"));
  EXPECT_FALSE(backend_.log.contains("model-token-1"));
  ASSERT_EQ(operations(), QStringList({"setModelConfig"}));
  // The arguments as the engine received them: the key that held only markers arrives as empty
  // text, not as the stored markers.
  const QVariantMap sent = engine_.calls()[0].arguments[0].toMap();
  EXPECT_EQ(sent.value("rsaPublicKey"), "");
  EXPECT_EQ(sent.value("apiKey"), "model-token-1");
  EXPECT_FALSE(sent.contains("extra"));

  // A refusal and a thrown error both answer false; the tracked texts tell them apart,
  // "setModelConfig 返回 false" for the first and the error's own text for the second.
  engine_.respond("setModelConfig", false);
  EXPECT_FALSE(runTask(applyBorvikModelConfig(engine_, preferences(), kApiRoot, tracking())).value());
  engine_.fail("setModelConfig", "worker gone");
  EXPECT_FALSE(runTask(applyBorvikModelConfig(engine_, preferences(), kApiRoot, tracking())).value());
  EXPECT_TRUE(backend_.log.contains("[BorvikProvider] 设置模型配置失败: worker gone"));
  EXPECT_EQ(testing::trackedExceptions(tracking()),
            QStringList({"错误|Borvik模型配置失败|setModelConfig 返回 false", "错误|Borvik模型配置失败|worker gone"}));
}

TEST(RsaPublicKeyTest, KeepsTheStoredTextOrNothing) {
  EXPECT_EQ(normalizeRsaPublicKey(QString()), "");
  EXPECT_EQ(normalizeRsaPublicKey(" \n "), "");
  // With both markers gone only a line break and a tab are left, which is not key text.
  EXPECT_EQ(normalizeRsaPublicKey("-----BEGIN RSA PUBLIC KEY-----\r\n\t-----END RSA PUBLIC KEY-----"), "");
  EXPECT_EQ(normalizeRsaPublicKey(QStringLiteral("  ") + kPem + "\n"), kPem);
  // Text without markers is accepted as it stands, since the content is not decoded.
  EXPECT_EQ(normalizeRsaPublicKey("MIIB"), "MIIB");
}

TEST_F(ModelConfigTest, ModelReferences) {
  // The id is trimmed before the provider id is put in front; an id of blanks gives empty text
  // instead of a reference ending in a slash.
  EXPECT_EQ(buildBorvikRuntimeModel("  gpt-x  "), "openai-compatible/gpt-x");
  EXPECT_EQ(buildBorvikRuntimeModel("   "), "");
  EXPECT_EQ(borvikBaseUrl("https://host/lawyer/"), "https://host/lawyer/vellomir/v1");
  EXPECT_EQ(borvikBaseUrl("https://host/lawyer"), "https://host/lawyer/vellomir/v1");

  EXPECT_EQ(loadBorvikRuntimeModel(preferences()), std::nullopt);
  // With nothing selected the first usable entry is taken: 3 is skipped and " a " is trimmed to
  // "a".
  setModels(R"([3,{"id":" a "},{"id":"b"}])");
  EXPECT_EQ(loadBorvikRuntimeModel(preferences()), "openai-compatible/a");
  set("sorvell_selected_model_id", " b ");
  EXPECT_EQ(loadBorvikRuntimeModel(preferences()), "openai-compatible/b");
  set("sorvell_selected_model_id", "gone");
  // A selected id that is no longer in the list falls back to the first model.
  EXPECT_EQ(loadBorvikRuntimeModel(preferences()), "openai-compatible/a");
  setModels(R"([{"name":"x"}])");
  // A list whose only entry has no id and a text that cannot be parsed give the same answer: no
  // model, and no exception.
  EXPECT_EQ(loadBorvikRuntimeModel(preferences()), std::nullopt);
  setModels("not json");
  EXPECT_EQ(loadBorvikRuntimeModel(preferences()), std::nullopt);
}

// One object goes through all four kinds of push in turn. The operation list grows from step to
// step, so each comparison also shows what the step before it left out.
TEST_F(ModelConfigTest, AutomationFollowsEveryAcceptedPushButTheStartUpOne) {
  BorvikModelConfig config(engine_, preferences(), kApiRoot, tracking());
  setModels(R"([{"id":"m1"}])");

  // First push before any token: kept false.
  EXPECT_FALSE(runTask(config.firstPush()).value());
  // Kept as false rather than left unset: the first push counts as made even though it was refused
  // for want of a token.
  EXPECT_EQ(config.keptAnswer(), false);
  setToken();
  EXPECT_TRUE(runTask(config.applyAtStartup()).value());
  // The push was accepted, yet no automationStart follows it.
  EXPECT_EQ(operations(), QStringList({"setModelConfig"}));
  // The kept answer stays and nothing is pushed for it again.
  EXPECT_FALSE(runTask(config.firstPush()).value());
  EXPECT_EQ(operations(), QStringList({"setModelConfig"}));
  // A refresh after the token arrived starts automation although the kept answer is false.
  EXPECT_TRUE(runTask(config.refresh()).value());
  EXPECT_EQ(operations(), QStringList({"setModelConfig", "setModelConfig", "automationStart"}));
  EXPECT_TRUE(backend_.log.contains("[BorvikProvider] 启动自动化调度器"));

  // The token refresh's push: nothing follows it.
  EXPECT_TRUE(runTask(config.push()).value());
  EXPECT_EQ(operations(), QStringList({"setModelConfig", "setModelConfig", "automationStart", "setModelConfig"}));

  // Refused by the engine, refresh must not start automation, so the count stays at the one start
  // from before.
  engine_.respond("setModelConfig", false);
  EXPECT_FALSE(runTask(config.refresh()).value());
  EXPECT_EQ(operations().count("automationStart"), 1);

  // The scripted refusal held for one push only, so this one is accepted. Automation then fails to
  // start, which is logged and tracked but does not turn the answer into false.
  engine_.fail("automationStart", "scheduler broken");
  EXPECT_TRUE(runTask(config.refresh()).value());
  EXPECT_TRUE(backend_.log.contains("[BorvikProvider] 启动自动化调度器失败: scheduler broken"));
  EXPECT_EQ(testing::trackedExceptions(tracking()).last(), "错误|自动化调度器启动失败|scheduler broken");
}

TEST_F(ModelConfigTest, TheFirstPushIsKeptAndSharedByConcurrentCallers) {
  BorvikModelConfig config(engine_, preferences(), kApiRoot, tracking());
  setToken();
  setModels(R"([{"id":"m1"}])");
  // Holding the engine's answer keeps the first push open while the second call arrives; without
  // it the second would only read a finished answer.
  engine_.hold("setModelConfig");
  testing::RunningTask first(config.firstPush());
  testing::RunningTask second(config.firstPush());
  testing::processEvents();
  EXPECT_FALSE(first.finished());
  engine_.release("setModelConfig");
  EXPECT_TRUE(first.wait().value());
  EXPECT_TRUE(second.wait().value());
  // Two callers, one push and one automation start: the second waited for the first one's result
  // instead of sending its own.
  EXPECT_EQ(operations(), QStringList({"setModelConfig", "automationStart"}));
  EXPECT_EQ(config.keptAnswer(), true);
}

TEST(ThinkingLevelTest, EffectiveLevelRules) {
  struct Case {
    std::optional<QString> storedDefault;
    std::optional<QString> override;
    QStringList supported;
    std::optional<QString> expected;
  };
  const QStringList lmh{"low", "medium", "high"};
  // Reading the cases in order: a supported override wins over the default; "Off" counts in any
  // letter case, even unlisted, and becomes "off"; "ultra" and "High" are not in the list as
  // written, so "medium" stays. Without a default the first level other than off is taken, and if
  // off is all there is, it is returned as stored. The unsupported default "extreme" gives way to
  // "medium", and a model without levels has no effective level, whatever the override.
  const Case cases[] = {
      {"medium", std::nullopt, lmh, "medium"},
      {"medium", "high", lmh, "high"},
      {"medium", "Off", lmh, "off"},
      {"medium", "ultra", lmh, "medium"},
      {"medium", "High", lmh, "medium"},
      {std::nullopt, std::nullopt, {"off", "low"}, "low"},
      {std::nullopt, std::nullopt, {"OFF"}, "OFF"},
      {"extreme", std::nullopt, {"off", "medium", "high"}, "medium"},
      {"low", "high", {}, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(resolveEffectiveThinkingLevel(c.storedDefault, c.override, c.supported), c.expected)
        << c.supported.join(',').toStdString() << " / " << c.override.value_or("-").toStdString();
  }
  // Levels are trimmed; blank texts and values that are not text are left out, without failing the
  // list.
  EXPECT_EQ(parseSupportedThinkingLevels(Json::parse(R"([" low ","",3,"high"])")), QStringList({"low", "high"}));
  EXPECT_TRUE(parseSupportedThinkingLevels(Json("low")).isEmpty());
}

TEST_F(ModelConfigTest, OverridesReadTrimmedAndDropBlanks) {
  set("sorvell_model_thinking_overrides", R"({" m1 ":" high ","m2":"","m3":null,"":"low","m4":1})");
  // The number 1 is read as the text "1", while the null, the blank level and the blank id are
  // dropped.
  EXPECT_EQ(loadThinkingOverrides(preferences()), (ThinkingLevels{{"m1", "high"}, {"m4", "1"}}));
  // A list instead of an object, a cut-off text and an empty one all count as no overrides.
  for (const char* unreadable : {"[1,2]", "{", ""}) {
    set("sorvell_model_thinking_overrides", unreadable);
    EXPECT_TRUE(loadThinkingOverrides(preferences()).isEmpty()) << unreadable;
  }
  runTask(saveThinkingOverrides(preferences(), {{"m1", "low"}}));
  EXPECT_EQ(preferences().getString("sorvell_model_thinking_overrides"), R"({"m1":"low"})");
  // Saving an empty map removes the key instead of storing an empty object.
  runTask(saveThinkingOverrides(preferences(), {}));
  EXPECT_FALSE(preferences().containsKey("sorvell_model_thinking_overrides"));
}

TEST_F(ModelConfigTest, ComputedLevelsSkipModelsWithoutLevelsAndFailWhole) {
  setModels(R"([{"id":" a ","supportedThinkingLevels":["low"]},{"id":"b"},{"id":"a","supportedThinkingLevels":["x","y"]}])");
  // The ids " a " and "a" meet after trimming and the later entry wins, so "x" replaces "low"; b
  // has no levels and is left out. buildModelDefinitions differs here, as it keeps the first entry
  // of an id.
  EXPECT_EQ(computeModelThinkingLevels(preferences()), (ThinkingLevels{{"a", "x"}}));
  // The wrong kind of value in b also discards the valid level already found for a.
  setModels(R"([{"id":"a","supportedThinkingLevels":["low"]},{"id":"b","defaultThinking":2,"supportedThinkingLevels":["low"]}])");
  EXPECT_TRUE(computeModelThinkingLevels(preferences()).isEmpty());
  EXPECT_TRUE(backend_.log.contains("[ModelThinking] 解析模型思考等级失败: "));
}

TEST_F(ModelConfigTest, SetLevelStoresPublishesAndPushes) {
  int pushes = 0;
  bool answer = true;
  // The callback stands in for the push. It reads answer by reference, so the refusal set further
  // down takes effect on the same notifier.
  ModelThinkingLevelsNotifier levels(preferences(), tracking(), [&]() -> QCoro::Task<bool> {
    ++pushes;
    co_return answer;
  });
  setModels(R"([{"id":"m1","supportedThinkingLevels":["low","high"],"defaultThinkingLevel":"low"},{"id":"m2"}])");
  // Loaded before the signal is connected, so published counts only the changes made by setLevel.
  runTask(levels.reload());
  EXPECT_EQ(levels.levels(), (ThinkingLevels{{"m1", "low"}}));

  QList<ThinkingLevels> published;
  QObject::connect(&levels, &ModelThinkingLevelsNotifier::levelsChanged,
                   [&](const ThinkingLevels&, const ThinkingLevels& now) { published << now; });
  // Four refusals ahead of any push: "High" does not match "high", m2 supports no levels, m9 is
  // not in the list and the last id is blank.
  EXPECT_FALSE(runTask(levels.setLevel("m1", "High")).value());
  EXPECT_FALSE(runTask(levels.setLevel("m2", "high")).value());
  EXPECT_FALSE(runTask(levels.setLevel("m9", "off")).value());
  EXPECT_FALSE(runTask(levels.setLevel(" ", "off")).value());
  EXPECT_EQ(pushes, 0);

  // "off" is accepted although m1 lists only low and high; the trimmed id and the lower-case level
  // are what gets stored.
  EXPECT_TRUE(runTask(levels.setLevel(" m1 ", "OFF")).value());
  EXPECT_EQ(levels.levelFor("m1"), "off");
  EXPECT_EQ(preferences().getString("sorvell_model_thinking_overrides"), R"({"m1":"off"})");
  EXPECT_EQ(pushes, 1);
  // Already in force: nothing saved, nothing pushed.
  runTask(preferences().remove("sorvell_model_thinking_overrides"));
  // The stored override was removed just before, so its continued absence proves that setting the
  // level already in force writes nothing.
  EXPECT_TRUE(runTask(levels.setLevel("m1", "off")).value());
  EXPECT_EQ(pushes, 1);
  EXPECT_FALSE(preferences().containsKey("sorvell_model_thinking_overrides"));

  answer = false;
  // The answer is that of the push, but a refusal does not undo the change: the new level stays in
  // force and stays saved.
  EXPECT_FALSE(runTask(levels.setLevel("m1", "high")).value());
  EXPECT_EQ(levels.levelFor("m1"), "high");
  EXPECT_EQ(preferences().getString("sorvell_model_thinking_overrides"), R"({"m1":"high"})");
  EXPECT_TRUE(backend_.log.contains("[ModelThinking] setLevel 后 setModelConfig 失败: model=m1 level=high"));
  EXPECT_EQ(testing::trackedExceptions(tracking()).last(),
            "错误|Borvik模型配置失败|思考等级变更后 setModelConfig 失败: m1=high");
  // One signal for "off" and one for "high"; the refused calls and the repeated "off" sent none.
  EXPECT_EQ(published.size(), 2);
}

TEST_F(ModelConfigTest, SetLevelThroughTheProviderPushesTheNewLevel) {
  setToken();
  setModels(R"([{"id":"m1","supportedThinkingLevels":["low","high"],"defaultThinkingLevel":"low"}])");
  // Declared before the notifier, so it is destroyed after it and the reference in the callback
  // stays valid.
  BorvikModelConfig config(engine_, preferences(), kApiRoot, tracking());
  ModelThinkingLevelsNotifier levels(preferences(), tracking(), [&config] { return config.refresh(); });
  runTask(levels.reload());
  EXPECT_TRUE(runTask(levels.setLevel("m1", "high")).value());
  ASSERT_EQ(operations(), QStringList({"setModelConfig", "automationStart"}));
  // The push rebuilds the models from the preferences, so "high" arrives only if setLevel saved
  // the override before pushing.
  const QVariantList models = engine_.calls()[0].arguments[0].toMap().value("models").toList();
  EXPECT_EQ(models[0].toMap().value("defaultThinking"), "high");
}

TEST_F(ModelConfigTest, StoredLevelsAreTrimmedAndBlanksDropped) {
  setModels(R"([{"id":"m1"},{"id":"m1","name":"second"},{"id":""},7,)"
            R"({"id":"m2","name":"Two","input":["text","image",3],"contextWindow":64000.9,"maxTokens":4096,)"
            R"("temperature":0.2,"supportedThinkingLevels":["off"," low ",""],"defaultThinkingLevel":" low "}])");
  const auto models = buildModelDefinitions(preferences(), tracking());
  ASSERT_EQ(models.size(), 2);
  EXPECT_EQ(models[0].id, "m1");
  EXPECT_EQ(models[0].name, "");
  // No levels and no default are stored for m1, so the fallback "high" is sent.
  EXPECT_EQ(models[0].defaultThinking, "high");
  EXPECT_EQ(models[1].input, QStringList({"text", "image"}));
  EXPECT_EQ(models[1].contextWindow, 64000);
  EXPECT_EQ(models[1].maxTokens, 4096);
  EXPECT_DOUBLE_EQ(models[1].temperature, 0.2);
  // The blank level is dropped and " low " trimmed. The stored default is trimmed as well, and so
  // matches the list and stays "low".
  EXPECT_EQ(models[1].supportedThinkingLevels, QStringList({"off", "low"}));
  EXPECT_EQ(models[1].defaultThinking, "low");
  // The empty text returns before parsing, "{}" after it for not being an array.
  for (const char* none : {"", "{}"}) {
    setModels(none);
    EXPECT_TRUE(buildModelDefinitions(preferences(), tracking()).isEmpty()) << none;
  }
}

TEST(EngineModelConfigTest, BaseAddressKeepsTheLawyerPathWithOrWithoutItsSlash) {
  // With or without the final slash, exactly one slash stands before the added path.
  EXPECT_EQ(borvikBaseUrl(QStringLiteral("https://api.example.com/lawyer/")), "https://api.example.com/lawyer/vellomir/v1");
  EXPECT_EQ(borvikBaseUrl(QStringLiteral("http://localhost:18461/lawyer")), "http://localhost:18461/lawyer/vellomir/v1");
}

TEST(RsaPublicKeyTest, MarkersAroundBlankLinesAreNoKey) {
  EXPECT_EQ(normalizeRsaPublicKey(QStringLiteral("  ")), "");
  EXPECT_EQ(normalizeRsaPublicKey(QStringLiteral("-----BEGIN PUBLIC KEY-----\n\n-----END PUBLIC KEY-----\n")), "");
  const QString pem = QStringLiteral("-----BEGIN PUBLIC KEY-----\nMIIB\nIjAN\n-----END PUBLIC KEY-----");
  // White space outside the markers is trimmed away, while the line breaks within the key stay as
  // stored.
  EXPECT_EQ(normalizeRsaPublicKey(u'\n' + pem + QStringLiteral("  \n")), pem);
}

}  // namespace
}  // namespace dorvane
