#pragma once

// A key press as the chat's key tables see it (Control and Meta both count as the command modifier).
namespace dorvane {

struct ChatKeyPress {
  int key = 0;  // Qt::Key
  bool control = false;
  bool meta = false;
  bool shift = false;
  bool autoRepeat = false;
  bool isRelease = false;
  bool composing = false;  // a non-empty input-method preedit

  bool command() const { return control || meta; }
  // A key press as QML's key event gives it (its key, its Qt::KeyboardModifiers as an integer).
  static ChatKeyPress of(int key, int modifiers, bool autoRepeat, bool composing = false);
};

}  // namespace dorvane
