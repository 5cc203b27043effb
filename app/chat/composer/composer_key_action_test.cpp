/*
 * Runs the key decision through a table of presses, then checks how a modifier mask becomes a
 * press. The first table builds its presses directly, so it does not depend on the conversion that
 * the second test covers.
 */
#include "chat/composer/composer_key_action.h"

#include <Qt>

#include <gtest/gtest.h>

namespace dorvane {
namespace {

TEST(ComposerKeyActionTest, EnterAndPasteTable) {
  struct Case {
    const char* name;
    ChatKeyPress press;
    bool busy;
    bool canSend;
    ComposerKeyAction expected;
  };
  // A bare {Qt::Key_Return} sets only the key; the other members keep their false defaults, which
  // makes it a plain first press. The two plain Enter cases differ only in canSend, which
  // separates send from ignore.
  const Case cases[] = {
      {"Enter sends", {Qt::Key_Return}, false, true, ComposerKeyAction::send},
      {"Enter cannot send: taken, nothing", {Qt::Key_Return}, false, false, ComposerKeyAction::ignore},
      {"Shift+Enter breaks the line", {.key = Qt::Key_Return, .shift = true}, false, true, ComposerKeyAction::toTextField},
      {"composing goes to the input method", {.key = Qt::Key_Return, .composing = true}, false, true,
       ComposerKeyAction::toTextField},
      {"busy breaks the line", {Qt::Key_Return}, true, true, ComposerKeyAction::toTextField},
      {"keypad Enter breaks the line", {Qt::Key_Enter}, false, true, ComposerKeyAction::toTextField},
      {"repeat", {.key = Qt::Key_Return, .autoRepeat = true}, false, true, ComposerKeyAction::toTextField},
      {"release", {.key = Qt::Key_Return, .isRelease = true}, false, true, ComposerKeyAction::toTextField},
      {"Ctrl+V pastes", {.key = Qt::Key_V, .control = true}, false, true, ComposerKeyAction::paste},
      {"Meta+V pastes, also busy", {.key = Qt::Key_V, .meta = true}, true, true, ComposerKeyAction::paste},
      {"V alone types", {Qt::Key_V}, false, true, ComposerKeyAction::toTextField},
  };
  for (const Case& c : cases) EXPECT_EQ(composerKeyAction(c.press, c.busy, c.canSend), c.expected) << c.name;
}

// QML's key event as a key press: Control and Meta are both the command modifier, Shift and the keypad are read
// as they are.
TEST(ComposerKeyActionTest, KeyPressOfQmlModifiers) {
  // The keypad case combines two modifiers but expects only shift, since the keypad bit has no
  // flag of its own.
  const struct {
    const char* name;
    int modifiers;
    bool control, meta, shift;
  } cases[] = {
      {"none", Qt::NoModifier, false, false, false},
      {"Control", Qt::ControlModifier, true, false, false},
      {"Meta", Qt::MetaModifier, false, true, false},
      {"Shift with the keypad", Qt::ShiftModifier | Qt::KeypadModifier, false, false, true},
      {"Control+Shift", Qt::ControlModifier | Qt::ShiftModifier, true, false, true},
  };
  for (const auto& c : cases) {
    // Passes true for both autoRepeat and composing, so the last check can tell that they were
    // carried over and that isRelease was left false.
    const ChatKeyPress press = ChatKeyPress::of(Qt::Key_F, c.modifiers, true, true);
    EXPECT_EQ(press.key, Qt::Key_F) << c.name;
    EXPECT_EQ(press.control, c.control) << c.name;
    EXPECT_EQ(press.meta, c.meta) << c.name;
    EXPECT_EQ(press.shift, c.shift) << c.name;
    EXPECT_EQ(press.command(), c.control || c.meta) << c.name;
    EXPECT_TRUE(press.autoRepeat && press.composing && !press.isRelease) << c.name;
  }
}

}  // namespace
}  // namespace dorvane
