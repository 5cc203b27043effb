#pragma once

// Which keys the composer's text field takes for itself.
#include "chat/composer/chat_key_press.h"

namespace dorvane {

enum class ComposerKeyAction { toTextField, paste, send, ignore };
// The composer's key handler: the paste shortcut, the main Enter (Qt::Key_Return) sends unless Shift, an input
// method composing or a busy run; the keypad's Enter (Qt::Key_Enter) inserts a line break. `canSend` false
// turns a taken Enter into nothing.
ComposerKeyAction composerKeyAction(const ChatKeyPress& press, bool busy, bool canSend);

}  // namespace dorvane
