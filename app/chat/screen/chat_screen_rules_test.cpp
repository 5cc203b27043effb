/*
 * These tests pin the chat screen's rules together with those of the config bar, the popup
 * placement and the run tracking. Most are tables of inputs and expected results that print the
 * failing row's name or input. The placement tests work in window pixels, and their expected
 * numbers follow from the chip's rectangle, the window size and an 8 px margin. The run tracker's
 * test is the stateful one: its calls build on each other, so their order is part of what is
 * tested.
 */
#include "chat/screen/chat_screen_rules.h"

#include <gtest/gtest.h>

#include "chat/composer/chat_config_bar_rules.h"
#include "chat/composer/chat_popup_placement.h"
#include "chat/core/chat_run_tracking.h"
#include "testing/chat_entry_builders.h"
#include "testing/qt_printers.h"
#include "testing/virtual_clock.h"

namespace dorvane {
namespace {

using namespace std::chrono_literals;
using testing::replyEntry;
using testing::systemEntry;
using testing::userEntry;

ChatEntryList entriesOf(std::vector<ChatEntryPtr> entries) { return ChatEntryList(entries); }

// The limit signal must be found inside a longer error text and must win with or without a label.
// The last row shows that "too many tool calls" without "in one reply" is not enough and gives the
// ordinary model text.
TEST(ChatScreenRulesTest, RetryMessage) {
  const QString tooMany = "本次回复的工具调用过多，已停止执行。请缩小任务范围后重试。";
  const struct {
    std::optional<QString> error;
    QString label;
    QString message;
  } cases[] = {
      {std::nullopt, "Dorvane 法律大模型", "模型 Dorvane 法律大模型 错误，请切换模型或重试。"},
      {"[Error: HTTP 500]", "  模型一 ", "模型 模型一 错误，请切换模型或重试。"},
      {"[Error: HTTP 500]", "  ", "模型错误，请切换模型或重试。"},
      {"[Error: Streaming callback failed: stream event: too many tool calls in one reply (more than 10000)]",
       "模型一", tooMany},
      {"too many tool calls in one reply", "", tooMany},
      {"too many tool calls", "模型一", "模型 模型一 错误，请切换模型或重试。"},
  };
  for (const auto& c : cases) EXPECT_EQ(retryRunMessage(c.error, c.label), c.message) << c.error.value_or("none").toStdString();
}

TEST(ChatScreenRulesTest, Title) {
  // The blank title of s-2 still counts as a history match, so its placeholder is expected
  // although a usable user message exists. s-3 is absent from the history and falls through to the
  // entries.
  const QList<ChatHistorySession> history = {{"s-1", "  Engine title "}, {"s-2", "  "}};
  const ChatEntryList entries = entriesOf({userEntry("u0", " \n\t "), userEntry("u1", "  Hello \n\n  world  ")});
  EXPECT_EQ(chatSessionTitle(" s-1 ", history, entries), "Engine title");
  EXPECT_EQ(chatSessionTitle("s-2", history, entries), "未命名对话");
  EXPECT_EQ(chatSessionTitle("s-3", history, entries), "Hello world");
  EXPECT_EQ(chatSessionTitle("s-3", history, {}), "s-3");
  // Cut to 64 units, never through a surrogate pair.
  const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
  // 63 letters plus one emoji make 65 UTF-16 units. A plain cut at 64 would keep half of the
  // surrogate pair, so the title is expected to stop at 63.
  const QString title = chatSessionTitle("s-3", {}, entriesOf({userEntry("u", QString(63, 'a') + emoji)}));
  EXPECT_EQ(title, QString(63, 'a'));
  EXPECT_EQ(chatSessionTitle("s-3", {}, entriesOf({userEntry("u", QString(70, 'b'))})).size(), 64);
}

TEST(ChatScreenRulesTest, ScreenKeyTable) {
  using A = ChatScreenKeyAction;
  struct Case {
    const char* name;
    ChatKeyPress press;
    bool active, searchOpen, replaying;
    A expected;
  };
  // Control and meta both count as the command key. The release row repeats the first row's key
  // with isRelease set, so it proves that the release check comes before the active screen's keys.
  const Case cases[] = {
      {"Ctrl+F opens", {.key = Qt::Key_F, .control = true}, true, false, false, A::openSearch},
      {"Meta+F opens", {.key = Qt::Key_F, .meta = true}, true, false, false, A::openSearch},
      {"inactive screen ignores", {.key = Qt::Key_F, .control = true}, false, false, false, A::none},
      {"Escape closes search", {Qt::Key_Escape}, true, true, false, A::closeSearch},
      {"Enter: next", {Qt::Key_Return}, true, true, false, A::nextMatch},
      {"Shift+Enter: previous", {.key = Qt::Key_Return, .shift = true}, true, true, false, A::previousMatch},
      {"Enter without search", {Qt::Key_Return}, true, false, false, A::none},
      {"Ctrl+Shift+R", {.key = Qt::Key_R, .control = true, .shift = true}, true, false, false, A::toggleReplay},
      {"Meta+Shift+R", {.key = Qt::Key_R, .meta = true, .shift = true}, true, false, false, A::toggleReplay},
      {"Ctrl+R alone", {.key = Qt::Key_R, .control = true}, true, false, false, A::none},
      {"Escape stops a replay", {Qt::Key_Escape}, true, false, true, A::stopReplay},
      {"Escape without replay", {Qt::Key_Escape}, true, false, false, A::none},
      {"release", {.key = Qt::Key_F, .control = true, .isRelease = true}, true, false, false, A::none},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(chatScreenKeyAction(c.press, c.active, c.searchOpen, c.replaying), c.expected) << c.name;
  }
}

TEST(ChatScreenRulesTest, Membership) {
  struct Case {
    const char* json;
    bool member;
  };
  // The rows cover each accepted type and the ways to fail: a word other than "true" or "1", null,
  // "data" that is not an object, and "member" outside "data". "{broken" makes the parser throw,
  // while the empty string returns before parsing.
  const Case cases[] = {
      {R"({"data":{"member":true}})", true},    {R"({"data":{"member":false}})", false},
      {R"({"data":{"member":2}})", true},       {R"({"data":{"member":0}})", false},
      {R"({"data":{"member":"TRUE"}})", true},  {R"({"data":{"member":"1"}})", true},
      {R"({"data":{"member":"yes"}})", false},  {R"({"data":{"member":null}})", false},
      {R"({"data":"x"})", false},               {R"({"member":true})", false},
      {"{broken", false},                       {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(isMemberFromUserInfo(c.json), c.member) << c.json;
}

TEST(ChatScreenRulesTest, CoarseScrollCountsVisibleEntries) {
  // The hidden entry sits between visible ones on purpose. Skipping it puts r1 at index 1 of 3,
  // which gives 450; counting it would make r1 index 2 of 4 and give 600.
  const ChatEntryList entries = entriesOf({userEntry("u1", "a"), systemEntry("hidden", SystemMessageType::compactBoundary),
                                           replyEntry("r1", "b"), replyEntry("r2", "c")});
  EXPECT_EQ(coarseScrollTarget(entries, "u1", 0, 900), 0.0);
  EXPECT_EQ(coarseScrollTarget(entries, "r1", 0, 900), 450.0);
  EXPECT_EQ(coarseScrollTarget(entries, "r2", 0, 900), 900.0);
  EXPECT_EQ(coarseScrollTarget(entries, "hidden", 0, 900), std::nullopt);
  // One visible entry has no span to interpolate over, so the lower extent of 10 is expected.
  EXPECT_EQ(coarseScrollTarget(entriesOf({replyEntry("r", "x")}), "r", 10, 900), 10.0);
}

TEST(ChatConfigBarRulesTest, NamesAndFilters) {
  struct Case {
    const char* path;
    const char* name;
  };
  // A trailing separator must not produce an empty name, the root stays "/", outer blanks are
  // dropped, and backslashes separate as well.
  const Case names[] = {{"/home/u/cases/", "cases"}, {"/", "/"}, {" /a/b ", "b"}, {"C:\\x\\y\\", "y"}, {"", ""}};
  for (const Case& c : names) EXPECT_EQ(folderDisplayName(c.path), c.name) << c.path;
  // Fifteen characters pass unchanged once the outer blanks are trimmed; the sixteenth is replaced
  // by three dots.
  EXPECT_EQ(truncateChatName(" 一二三四五六七八九十一二三四五 "), "一二三四五六七八九十一二三四五");
  EXPECT_EQ(truncateChatName("一二三四五六七八九十一二三四五六"), "一二三四五六七八九十一二三四五...");
  const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
  // Each emoji takes two UTF-16 units, so 15 whole emoji before the dots show that the limit
  // counts characters, not units.
  EXPECT_EQ(truncateChatName(emoji.repeated(16)), emoji.repeated(15) + "...");

  const QList<CaseInfo> cases = {{"c1", "Alpha Contract"}, {"c2", "beta"}, {"c3", "ALPHA"}};
  // The query is trimmed and matched without regard to case, so " al " finds "Alpha Contract" and
  // "ALPHA". A blank query keeps the whole list.
  EXPECT_EQ(filterCasesByName(cases, " al ").size(), 2);
  EXPECT_EQ(filterCasesByName(cases, "  ").size(), 3);
  // These four heights come back as desired heights in the placement table of
  // ChipPopupsAtWindowEdges, so a change here should be carried over there.
  EXPECT_EQ(folderPopupDesiredHeight(0), 177);
  EXPECT_EQ(folderPopupDesiredHeight(9), 137 + 192);
  EXPECT_EQ(expertPopupDesiredHeight(0), 210);
  EXPECT_EQ(expertPopupDesiredHeight(7), 370);

  const QList<Expert> experts = {{"e1", "", "One"}, {"e2", "Title", "Two"}, {"e3", "", "Three"}};
  // The result follows the order of the ids, not of the expert list, and drops the unknown id.
  // When no id is known, the whole list is expected instead of an empty one.
  EXPECT_EQ(recommendedExperts(experts, {"e3", "gone", "e1"}), (QList<Expert>{experts[2], experts[0]}));
  EXPECT_EQ(recommendedExperts(experts, {"gone"}), experts);
  EXPECT_EQ(experts[1].displayTitle(), "Title");
  EXPECT_EQ(experts[0].displayTitle(), "One");
}

TEST(ChatConfigBarRulesTest, WorkingFolderChip) {
  const CaseInfo longCase{"c", "一二三四五六七八九十一二三四五六", "/cases/c"};
  // The session's folder is shown by its last path part, with the full path in the tooltip, and
  // the chip does not open the popup.
  auto chip = workingFolderChip("", "/s/folder", std::nullopt, true, false);
  EXPECT_EQ(chip.label, "folder");
  EXPECT_EQ(chip.tooltip, "/s/folder");
  EXPECT_FALSE(chip.opensPopup);
  chip = workingFolderChip("", "/s/folder", std::nullopt, true, true);  // a draft never takes the session's
  EXPECT_EQ(chip.label, "选择工作空间");
  EXPECT_TRUE(chip.opensPopup);
  // The 16-character name is shortened in the label, while the tooltip shows the path and not the
  // name.
  chip = workingFolderChip("", "", longCase, false, true);
  EXPECT_EQ(chip.label, "一二三四五六七八九十一二三四五...");
  EXPECT_EQ(chip.tooltip, "/cases/c");
  EXPECT_FALSE(chip.opensPopup);
}

TEST(ChatPopupPlacementTest, ChipPopupsAtWindowEdges) {
  struct Case {
    const char* name;
    QRectF chip;
    QSizeF window;
    double width, desired;
    ChipAnchoredPlacement expected;
  };
  // Expected values are the side, height and x and y offsets. With equal room, 384 px above less
  // two 8 px margins leaves 368. At the right edge, 1100 - 186 + 278 = 1192, which is 8 px inside
  // the window. In the short window the height stays at 120 and the popup moves up over the chip:
  // 92 - 40 + 120 = 172, again 8 px inside.
  const Case cases[] = {
      {"room below, little above", {100, 50, 120, 32}, {1200, 800}, 278, 370, {false, 370, 0, 8}},
      {"near the bottom opens above", {100, 700, 120, 32}, {1200, 800}, 278, 370, {true, 370, 0, -8}},
      {"equal room opens above", {100, 384, 120, 32}, {1200, 800}, 278, 370, {true, 368, 0, -8}},
      {"right edge shifts left", {1100, 700, 120, 32}, {1200, 800}, 278, 210, {true, 210, -186, -8}},
      {"not laid out", {0, 0, 0, 0}, {1200, 800}, 262, 177, {false, 177, 8, 8}},
      {"short window: at least 120", {100, 60, 120, 32}, {1200, 180}, 262, 329, {false, 120, 0, -40}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(resolveChipAnchoredPlacement(c.chip, c.window, c.width, c.desired), c.expected) << c.name;
  }
  const ChipAnchoredPlacement above{true, 200, 0, -8};
  // Above the chip, the popup's height is taken off the chip's top along with the gap: 500 - 8 -
  // 200 = 292.
  EXPECT_EQ(above.topLeft({100, 500, 120, 32}, 200), QPointF(100, 292));
}

TEST(ChatPopupPlacementTest, ModelMenuFlyoutSides) {
  const QSizeF window(1200, 800);
  // The width is held between 220 and 280: both 0 and 150 give the lower bound, 400 the upper.
  const double list = modelListWidth(150);
  EXPECT_EQ(list, 220);
  EXPECT_EQ(modelListWidth(0), 220);
  EXPECT_EQ(modelListWidth(400), 280);
  EXPECT_EQ(modelListHeight(0), 48);
  EXPECT_EQ(modelListHeight(3), 128);
  EXPECT_EQ(modelListHeight(20), 320);
  EXPECT_EQ(modelFlyoutHeight(true, 2), 191);
  EXPECT_EQ(modelFlyoutHeight(false, 2), 84);

  // Chip at the bottom right with room on the left: the flyout opens to the left of the list.
  auto p = resolveModelMenuPlacement({900, 700, 150, 32}, window, 220, 128, 1, 191);
  EXPECT_TRUE(p.above);
  EXPECT_TRUE(p.flyoutLeft);
  EXPECT_EQ(p.boxWidth, 474);
  EXPECT_EQ(p.boxHeight, 191);
  EXPECT_EQ(p.listLeft, 254);
  EXPECT_EQ(p.flyoutLeft_, 0);
  EXPECT_EQ(p.shift, -254);
  EXPECT_EQ(p.flyoutTop, 0);

  // Room on the right: the flyout opens to the right, beside the hovered row.
  p = resolveModelMenuPlacement({100, 700, 150, 32}, window, 220, 320, 3, 84);
  EXPECT_FALSE(p.flyoutLeft);
  EXPECT_EQ(p.flyoutLeft_, 228);
  EXPECT_EQ(p.flyoutTop, 128);
  EXPECT_EQ(p.shift, 0);

  // Near the right edge without 262 px on the left: the whole box shifts to stay 8 px inside.
  p = resolveModelMenuPlacement({200, 700, 150, 32}, {600, 800}, 220, 128, 0, 84);
  // The shift is -82, so the box runs from 118 to 592 in the 600 px window.
  EXPECT_FALSE(p.flyoutLeft);
  EXPECT_EQ(p.shift, 600 - 8 - 200 - 474);
  // A 474 px box cannot fit into 300 px. The left margin wins: the box starts at 8 and runs past
  // the right edge.
  p = resolveModelMenuPlacement({20, 700, 150, 32}, {300, 800}, 220, 128, 0, 84);
  EXPECT_EQ(p.shift, 8 - 20);

  // Without a flyout, from the top of the window: below.
  p = resolveModelMenuPlacement({100, 40, 150, 32}, window, 220, 128, -1, -1);
  EXPECT_FALSE(p.above);
  EXPECT_EQ(p.boxWidth, 220);
  EXPECT_EQ(p.topLeft({100, 40, 150, 32}), QPointF(100, 80));
}

TEST(ChatPopupPlacementTest, ImagePreviewSide) {
  EXPECT_TRUE(imagePreviewOpensAbove(false, 0, 24, 800));
  // 192 px above is just enough and 191 is not, given far more room below. In the last case 150 is
  // also too little, but below there would be 300 - 150 - 24 = 126, so above still wins.
  EXPECT_TRUE(imagePreviewOpensAbove(true, 192, 24, 800));
  EXPECT_FALSE(imagePreviewOpensAbove(true, 191, 24, 800));
  EXPECT_TRUE(imagePreviewOpensAbove(true, 150, 24, 300));  // more room above than below
}

TEST(ChatRunTrackingTest, FailReasons) {
  struct Case {
    const char* text;
    const char* reason;
  };
  // Matching ignores case. The last row contains both a network word and "model" and expects the
  // network reason, so the order of the checks matters.
  const Case cases[] = {{"Request Timed Out", "超时"},           {"read TIMEOUT", "超时"},
                        {"Connection reset by peer", "网络异常"}, {"Failed host lookup: x", "网络异常"},
                        {"invalid model name", "模型错误"},       {"模型不可用", "模型错误"},
                        {"HTTP 500 internal", "服务端错误"},      {"socket closed for model", "网络异常"}};
  for (const Case& c : cases) EXPECT_EQ(messageFailReason(c.text), c.reason) << c.text;
}

ChatSessionState stateWith(RunStatus status, ChatEntryList entries, std::optional<QString> error = std::nullopt) {
  ChatSessionState state;
  state.sessionId = "__draft__:1";
  state.runState.status = status;
  state.runState.error = error;
  state.entries = entries;
  return state;
}

TEST(ChatRunTrackingTest, RunResultOnAVirtualClock) {
  testing::VirtualClock clock;
  ChatRunTracker tracker(clock);
  const ChatRunTracker::Captured captured{"m-1", "e-1", ""};
  // An idle state with no earlier sending state yields no result. The sending state starts the
  // measurement, and streaming does not end it.
  EXPECT_FALSE(tracker.onStateChanged(stateWith(RunStatus::idle, {}), captured));  // nothing measured
  EXPECT_FALSE(tracker.onStateChanged(stateWith(RunStatus::sending, {}), captured));
  clock.advance(1500ms);
  EXPECT_FALSE(tracker.onStateChanged(stateWith(RunStatus::streaming, {}), {"m-2", "", ""}));
  // r0 comes before the user's message and must not count. The output length is 2 for "Hé" plus 3
  // for "llo", so "é" counts as one although it takes two bytes in UTF-8.
  const ChatEntryList entries =
      entriesOf({replyEntry("r0", "old", QString("c0")), userEntry("u", "q", QString("c1")), replyEntry("r1", "Hé", QString("c1")),
                 replyEntry("r2", "llo", QString("c1"))});
  const auto result = tracker.onStateChanged(stateWith(RunStatus::idle, entries), captured);
  ASSERT_TRUE(result);
  // Comparing the dumped text also fixes the order of the keys. The model is m-1, so the m-2
  // passed during streaming must not replace it.
  EXPECT_EQ(result->dump(),
            R"({"vellomir_model_name":"m-1","vellomir_is_success":true,"vellomir_is_interrupted":false,)"
            R"("vellomir_output_length":5,"vellomir_duration_ms":1500,"vellomir_conversation_id":"c1",)"
            R"("vellomir_session_id":"__draft__:1","vellomir_expert_id":"e-1"})");

  // Stopped by the user: interrupted, no failure reason. Failed: the reason.
  tracker.onStateChanged(stateWith(RunStatus::sending, {}), captured);
  const auto stopped = tracker.onStateChanged(
      stateWith(RunStatus::failed, entriesOf({replyEntry("r", "[Request interrupted by user]")}), QString("stopped")),
      captured);
  // The status is failed and an error is set, yet the interruption text in the reply makes this a
  // user stop, and the reason is left out.
  EXPECT_EQ(stopped->at("vellomir_is_interrupted"), true);
  EXPECT_EQ(stopped->at("vellomir_is_success"), false);
  EXPECT_FALSE(stopped->contains("vellomir_fail_reason"));
  tracker.onStateChanged(stateWith(RunStatus::sending, {}), captured);
  const auto failed = tracker.onStateChanged(stateWith(RunStatus::failed, {}, QString("connection refused")), captured);
  EXPECT_EQ(failed->at("vellomir_fail_reason"), "网络异常");
  // Without entries there is no conversation to name, but the key is still present with an empty
  // string.
  EXPECT_EQ(failed->at("vellomir_conversation_id"), "");
}

}  // namespace
}  // namespace dorvane
