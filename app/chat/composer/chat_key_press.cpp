/*
 * Splits QML's integer modifier mask into separate flags; isRelease is not set here, so it keeps
 * its default of false.
 */
#include "chat/composer/chat_key_press.h"

#include <Qt>

namespace dorvane {

ChatKeyPress ChatKeyPress::of(int key, int modifiers, bool autoRepeat, bool composing) {
  ChatKeyPress press;
  press.key = key;
  press.control = (modifiers & Qt::ControlModifier) != 0;
  press.meta = (modifiers & Qt::MetaModifier) != 0;
  press.shift = (modifiers & Qt::ShiftModifier) != 0;
  press.autoRepeat = autoRepeat;
  press.composing = composing;
  return press;
}

}  // namespace dorvane
