#pragma once

// The application's icon in the desktop's tray: a click brings the window back, its menu opens the window or
// runs the exit sequence. Where the desktop has no tray, set-up fails the logged and tracked way and the
// application runs without an icon (the lifecycle then minimises on close instead of hiding).
#include <functional>

#include <QString>

#include "shell/lifecycle/tray_platform.h"

namespace dorvane {

class AppLog;
class EventTracker;

class AppTrayService {
 public:
  struct Actions {
    std::function<void()> showWindow;
    std::function<void()> showAbout;
    std::function<void()> exit;
  };
  static constexpr char kIconPath[] = ":/Dorvane/backend/qml/assets/logo.png";

  AppTrayService(TrayPlatform& platform, AppLog& log, EventTracker& tracker);
  ~AppTrayService();

  // Keeps the actions (every call replaces them) and sets up the icon once; true when it is set up.
  bool initialize(Actions actions);
  bool isInitialized() const { return initialized_; }
  void dispose();

  static QList<TrayMenuEntry> menu();
  void onTrayEvent(TrayPlatform::Event event);
  // A clicked entry by its key; an unknown key or an absent action does nothing.
  void onTrayMenuItemClick(const QString& key);

 private:
  TrayPlatform& platform_;
  AppLog& log_;
  EventTracker& tracker_;
  Actions actions_;
  bool initialized_ = false;
};

}  // namespace dorvane
