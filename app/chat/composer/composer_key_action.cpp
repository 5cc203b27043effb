/*
 * The order of the tests matters: paste is settled before auto-repeat, composing and busy are
 * looked at, so those hold back only sending, and a release never triggers anything.
 */
#include "chat/composer/composer_key_action.h"

#include <Qt>

namespace dorvane {

ComposerKeyAction composerKeyAction(const ChatKeyPress& press, bool busy, bool canSend) {
  if (press.isRelease) return ComposerKeyAction::toTextField;
  if (press.key == Qt::Key_V && press.command()) return ComposerKeyAction::paste;
  if (press.key != Qt::Key_Return || press.autoRepeat) return ComposerKeyAction::toTextField;
  if (press.shift || press.composing || busy) return ComposerKeyAction::toTextField;
  return canSend ? ComposerKeyAction::send : ComposerKeyAction::ignore;
}

}  // namespace dorvane
