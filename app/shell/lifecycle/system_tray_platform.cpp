/*
 * Shows a tray icon with a context menu and turns Qt's signals into calls of the two handlers
 * given to install. Each install builds a fresh menu and icon, and remove takes both down, also
 * from the destructor.
 */
#include "shell/lifecycle/system_tray_platform.h"

#include <stdexcept>

#include <QApplication>
#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>

namespace dorvane {

SystemTrayPlatform::SystemTrayPlatform() = default;

SystemTrayPlatform::~SystemTrayPlatform() { remove(); }

bool SystemTrayPlatform::isAvailable() const {
  return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr &&
         QSystemTrayIcon::isSystemTrayAvailable();
}

void SystemTrayPlatform::install(const QString& iconPath, const QString& tooltip, const QList<TrayMenuEntry>& menu,
                                 EventHandler onEvent, MenuHandler onMenu) {
  // The check comes before remove, so a refused install leaves an icon that is already showing in
  // place.
  if (!isAvailable()) throw std::runtime_error("系统托盘不可用");
  remove();
  menu_ = std::make_unique<QMenu>();
  for (const TrayMenuEntry& entry : menu) {
    if (entry.isSeparator()) {
      menu_->addSeparator();
      continue;
    }
    QAction* action = menu_->addAction(entry.label);
    const QString key = entry.key;
    // The lambda holds its own copies of the handler and key, as entry belongs to the caller's
    // list.
    QObject::connect(action, &QAction::triggered, menu_.get(), [onMenu, key] { onMenu(key); });
  }
  icon_ = std::make_unique<QSystemTrayIcon>();
  const QIcon icon(iconPath);
  if (!icon.isNull()) icon_->setIcon(icon);
  icon_->setToolTip(tooltip);
  icon_->setContextMenu(menu_.get());
  QObject::connect(icon_.get(), &QSystemTrayIcon::activated, icon_.get(),
                   [onEvent](QSystemTrayIcon::ActivationReason reason) {
                     if (reason == QSystemTrayIcon::Trigger) onEvent(Event::leftPressed);
                     if (reason == QSystemTrayIcon::Context) onEvent(Event::rightPressed);
                   });
  icon_->show();
}

void SystemTrayPlatform::popUpMenu() {
  // The menu is the icon's context menu: the desktop opens it on the right click that asked for it.
}

void SystemTrayPlatform::remove() {
  // The icon goes before the menu, because setContextMenu takes no ownership and the icon still
  // points at it.
  if (icon_) icon_->hide();
  icon_.reset();
  menu_.reset();
}

}  // namespace dorvane
