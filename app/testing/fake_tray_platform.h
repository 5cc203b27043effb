/*
 * Plays the system tray in memory: install() stores the icon, menu and handlers, and press() and
 * click() then call those handlers as a user's action would. A test sets available first to choose
 * between success and failure.
 */
#pragma once

#include <stdexcept>

#include "shell/lifecycle/tray_platform.h"

namespace dorvane::testing {

// A tray that records what was set up and lets a test click the icon and the menu.
class FakeTrayPlatform final : public TrayPlatform {
 public:
  bool isAvailable() const override { return available; }
  void install(const QString& iconPath, const QString& tooltip, const QList<TrayMenuEntry>& menu, EventHandler onEvent,
               MenuHandler onMenu) override {
    ++installs;
    // The attempt is already counted, while the earlier icon, menu and handlers stay unchanged.
    if (!available) throw std::runtime_error("系统托盘不可用");
    installedIcon = iconPath;
    installedTooltip = tooltip;
    installedMenu = menu;
    onEvent_ = std::move(onEvent);
    onMenu_ = std::move(onMenu);
    shown = true;
  }
  void popUpMenu() override { ++menuPopUps; }
  void remove() override {
    // After this, press() and click() do nothing, but installedIcon and installedMenu stay
    // readable.
    shown = false;
    onEvent_ = nullptr;
    onMenu_ = nullptr;
  }

  void press(Event event) {
    if (onEvent_) onEvent_(event);
  }
  void click(const QString& key) {
    if (onMenu_) onMenu_(key);
  }

  bool available = true;
  bool shown = false;
  int installs = 0;
  int menuPopUps = 0;
  QString installedIcon;
  QString installedTooltip;
  QList<TrayMenuEntry> installedMenu;

 private:
  EventHandler onEvent_;
  MenuHandler onMenu_;
};

}  // namespace dorvane::testing
