/*
 * Checks the parsing, id and level rules on small literal inputs. Parsing is fed raw JSON text,
 * while the other rules get options built in place, so an expected value can be read off its own
 * case. The level table runs two functions over the same option, the current level and the level
 * that switching on selects, which shows where they part.
 */
#include "chat/composer/chat_model_option.h"

#include <gtest/gtest.h>

#include "testing/qt_printers.h"

namespace dorvane {
namespace {

// Three of the six entries survive. The second m1 is dropped although its name differs, the blank
// id is dropped after trimming, and the bare string is passed over because it is not an object.
TEST(ChatModelOptionTest, StoredList) {
  const QList<ChatModelOption> options = parseChatModelOptions(QStringLiteral(R"([
    {"id":" m1 ","name":" One ","modelIconUrl":" http://i/1.png ","input":["text"," Image ",""],
     "supportedThinkingLevels":["off"," low ",""],"defaultThinkingLevel":" low "},
    {"id":"m1","name":"duplicate"},
    {"id":"  "},
    "not an object",
    {"id":"m2","defaultThinkingLevel":"  ","defaultThinking":"high"},
    {"id":"m3","defaultThinking":" medium "}
  ])"));
  ASSERT_EQ(options.size(), 3);
  EXPECT_EQ(options[0].id, "m1");
  EXPECT_EQ(options[0].name, "One");
  EXPECT_EQ(options[0].iconUrl, "http://i/1.png");
  EXPECT_EQ(options[0].inputs, QStringList({"text", "Image"}));
  // The stored text is "Image", so this also checks that the comparison ignores case.
  EXPECT_TRUE(options[0].supportsImage());
  EXPECT_EQ(options[0].supportedThinkingLevels, QStringList({"off", "low"}));
  EXPECT_EQ(options[0].defaultThinkingLevel, QString("low"));
  EXPECT_EQ(options[1].inputs, QStringList({"text"}));
  EXPECT_FALSE(options[1].supportsImage());
  EXPECT_EQ(options[1].defaultThinkingLevel, std::nullopt);  // the second key only when the first is absent
  EXPECT_EQ(options[1].label(), "m2");
  EXPECT_EQ(options[2].defaultThinkingLevel, QString("medium"));

  // These end empty by different routes: blank text returns early, "{}" is not an array, "[oops"
  // fails to parse, and the two others are valid arrays whose only entry has a value of the wrong
  // type.
  for (const char* bad : {"", "{}", "[{\"id\":5}]", "[{\"id\":\"a\",\"input\":\"image\"}]", "[oops"}) {
    EXPECT_TRUE(parseChatModelOptions(QString::fromUtf8(bad)).isEmpty()) << bad;
  }
}

// One entry with a value of the wrong type (the backend's answer is stored as it came) costs only that entry.
TEST(ChatModelOptionTest, AnEntryWithAValueOfTheWrongTypeIsSkippedAlone) {
  // The broken entries each fail on a different field or type, and m2 after them shows that the
  // loop carries on past an exception.
  const QList<ChatModelOption> options = parseChatModelOptions(QStringLiteral(R"([
    {"id":"m1","name":"One"},
    {"id":"bad-name","name":7},
    {"id":{"nested":true}},
    {"id":"bad-input","input":"image"},
    {"id":"bad-level","defaultThinkingLevel":["high"]},
    {"id":"m2","name":"Two"}
  ])"));
  ASSERT_EQ(options.size(), 2);
  EXPECT_EQ(options[0].id, "m1");
  EXPECT_EQ(options[1].id, "m2");
}

TEST(ChatModelOptionTest, InitialModel) {
  const QList<ChatModelOption> options = {ChatModelOption::substitute("a"), ChatModelOption::substitute("b")};
  EXPECT_EQ(resolveInitialModelId(options, QString("openai-compatible/b")), "b");
  // "gone" is not in the list, so the first option is taken instead.
  EXPECT_EQ(resolveInitialModelId(options, QString("openai-compatible/gone")), "a");
  EXPECT_EQ(resolveInitialModelId(options, std::nullopt), "a");
  // With no options there is nothing to match against, so the trimmed last part of the reference
  // comes back.
  EXPECT_EQ(resolveInitialModelId({}, QString("p/x ")), "x");
  EXPECT_EQ(resolveInitialModelId({}, std::nullopt), "");
}

// The id is fixed to "m", which is the key the live-list checks use to address this option.
ChatModelOption thinking(QStringList levels, std::optional<QString> level = std::nullopt) {
  ChatModelOption option = ChatModelOption::substitute("m");
  option.supportedThinkingLevels = std::move(levels);
  option.defaultThinkingLevel = std::move(level);
  return option;
}

TEST(ChatModelOptionTest, ThinkingLevels) {
  struct Case {
    const char* name;
    ChatModelOption option;
    std::optional<QString> current;
    QString onLevel;
  };
  // A current level of nullopt means the model cannot think, which differs from "off". In the
  // "off" cases the two expected values part: the current level stays "off" while switching on
  // picks "low". With only "off" listed both are "off".
  const Case cases[] = {
      {"no default: first non-off", thinking({"off", "low", "high"}), QString("low"), "low"},
      {"off", thinking({"off", "low", "high"}, QString("OFF")), QString("off"), "low"},
      {"off not listed", thinking({"low", "high"}, QString("off")), QString("off"), "low"},
      {"only off", thinking({"off"}), QString("off"), "off"},
      {"listed level", thinking({"off", "low", "high"}, QString("high")), QString("high"), "high"},
      {"unlisted level", thinking({"low", "high"}, QString("max")), QString("low"), "low"},
      {"cannot think", thinking({}), std::nullopt, "off"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(resolveThinkingLevelForModel(c.option), c.current) << c.name;
    EXPECT_EQ(fallbackOnThinkingLevel(c.option), c.onLevel) << c.name;
  }
  EXPECT_EQ(thinking({"off", " low ", "", "OFF", "high"}).intensityLevels(), QStringList({"low", "high"}));
}

TEST(ChatModelOptionTest, LevelLabels) {
  struct Case {
    const char* level;
    const char* label;
  };
  // The last two cases cover text outside the known levels: " custom " comes back trimmed, but
  // blank text comes back unchanged, spaces included.
  const Case cases[] = {{"off", "关"},  {" Low ", "低"},  {"minimal", "低"}, {"MEDIUM", "中"},  {"high", "高"},
                        {"max", "超高"}, {"XHigh", "超高"}, {"ultra", "超高"}, {" custom ", "custom"}, {"  ", "  "}};
  for (const Case& c : cases) EXPECT_EQ(thinkingLevelLabel(c.level), c.label) << c.level;
}

TEST(ChatModelOptionTest, ModelIdsAndLiveList) {
  EXPECT_EQ(normalizeModelId(" openai-compatible/ gpt "), "gpt");
  EXPECT_EQ(normalizeModelId("  "), "");
  EXPECT_TRUE(isSameModelId("openai-compatible/m", "m"));
  EXPECT_TRUE(isThinkingOff(std::nullopt));
  EXPECT_TRUE(isThinkingOff(QString(" Off ")));
  EXPECT_FALSE(isThinkingOff(QString("low")));
  ChatModelOption named = ChatModelOption::substitute("m");
  named.name = "Named";
  // The label "Named" proves that the listed option was found, since a substitute has no name and
  // would show its id.
  EXPECT_EQ(selectedModelOption({named}, "openai-compatible/m").label(), "Named");
  // No option matches, so a substitute appears, with the provider part already removed from its
  // id.
  EXPECT_EQ(selectedModelOption({named}, "p/x").id, "x");

  const QList<ChatModelOption> base = {thinking({"off", "low"}, QString("low"))};
  EXPECT_EQ(liveChatModels(base, {}), base);
  EXPECT_EQ(liveChatModels(base, {{"m", "off"}})[0].defaultThinkingLevel, QString("off"));
  // A choice stored for another model must leave this one's default alone.
  EXPECT_EQ(liveChatModels(base, {{"other", "off"}})[0].defaultThinkingLevel, QString("low"));
}

}  // namespace
}  // namespace dorvane
