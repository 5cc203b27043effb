#pragma once

// The desktop's status-bar tray as the tray service uses it: whether there is one, showing the icon with its
// tooltip and menu, and taking it away. The Qt form is SystemTrayPlatform; tests script a fake.
#include <functional>

#include <QList>
#include <QString>

namespace dorvane {

// One line of the tray menu; a separator has no key and no label.
struct TrayMenuEntry {
  QString key;
  QString label;
  bool isSeparator() const { return key.isEmpty() && label.isEmpty(); }
};

class TrayPlatform {
 public:
  enum class Event { leftPressed, leftReleased, rightPressed, rightReleased };
  using EventHandler = std::function<void(Event)>;
  using MenuHandler = std::function<void(const QString& key)>;

  virtual ~TrayPlatform() = default;

  virtual bool isAvailable() const = 0;
  // Shows the icon (from a resource path) with its tooltip and menu; throws when the desktop refuses it.
  virtual void install(const QString& iconPath, const QString& tooltip, const QList<TrayMenuEntry>& menu,
                       EventHandler onEvent, MenuHandler onMenu) = 0;
  virtual void popUpMenu() = 0;
  virtual void remove() = 0;
};

}  // namespace dorvane
