#pragma once

// The application's activation and the changes of the screens (a display added, removed, made primary, or its
// geometry changed), each reported as one call; the receiver debounces them.
#include <functional>

#include <QObject>

class QGuiApplication;
class QScreen;

namespace dorvane {

class DesktopObservers : public QObject {
  Q_OBJECT

 public:
  DesktopObservers(QGuiApplication& application, std::function<void()> becameActive,
                   std::function<void()> screensChanged, QObject* parent = nullptr);

 private:
  void watchScreen(QScreen* screen);

  std::function<void()> becameActive_;
  std::function<void()> screensChanged_;
};

}  // namespace dorvane
