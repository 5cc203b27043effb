/*
 * Forwards Qt's application and screen signals to two callbacks, one for the application becoming
 * active and one for a change to the set, the primary or the geometry of the screens. Either
 * callback may be empty.
 */
#include "desktop_observers.h"

#include <QGuiApplication>
#include <QScreen>

namespace dorvane {

DesktopObservers::DesktopObservers(QGuiApplication& application, std::function<void()> becameActive,
                                   std::function<void()> screensChanged, QObject* parent)
    : QObject(parent), becameActive_(std::move(becameActive)), screensChanged_(std::move(screensChanged)) {
  connect(&application, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
    if (state == Qt::ApplicationActive && becameActive_) becameActive_();
  });
  const auto changed = [this] {
    if (screensChanged_) screensChanged_();
  };
  // A screen added later must be watched too, or its geometry changes would go unreported.
  connect(&application, &QGuiApplication::screenAdded, this, [this, changed](QScreen* screen) {
    watchScreen(screen);
    changed();
  });
  connect(&application, &QGuiApplication::screenRemoved, this, changed);
  connect(&application, &QGuiApplication::primaryScreenChanged, this, changed);
  // Screens already present send no screenAdded signal, so they are connected here.
  for (QScreen* screen : QGuiApplication::screens()) watchScreen(screen);
}

void DesktopObservers::watchScreen(QScreen* screen) {
  connect(screen, &QScreen::geometryChanged, this, [this] {
    if (screensChanged_) screensChanged_();
  });
}

}  // namespace dorvane
