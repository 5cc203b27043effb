#pragma once

#include <memory>

#include "shell/lifecycle/tray_platform.h"

class QMenu;
class QSystemTrayIcon;

namespace dorvane {

// The tray on QSystemTrayIcon (needs a QApplication: the menu is a widget). The icon is read from the resource
// itself, so no file is written for it.
class SystemTrayPlatform final : public TrayPlatform {
 public:
  SystemTrayPlatform();
  ~SystemTrayPlatform() override;

  bool isAvailable() const override;
  void install(const QString& iconPath, const QString& tooltip, const QList<TrayMenuEntry>& menu,
               EventHandler onEvent, MenuHandler onMenu) override;
  void popUpMenu() override;
  void remove() override;

 private:
  std::unique_ptr<QSystemTrayIcon> icon_;
  std::unique_ptr<QMenu> menu_;
};

}  // namespace dorvane
