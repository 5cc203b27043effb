/*
 * Passes window and sidebar state to the title bar's QML and its button actions back to the window
 * port and the navigation state. Full screen is cached and follows the port's signals; the
 * maximized and sidebar values are read afresh at each call. Full-screen and maximize changes
 * share one signal, so bindings to either value are evaluated again on both. The window and
 * navigation objects are held by reference and must outlive the controller.
 */
#include "shell/navigation/title_bar_controller.h"

#include "common/window_port.h"
#include "navigation/navigation_state.h"

namespace dorvane {

TitleBarController::TitleBarController(WindowPort& window, NavigationState& navigation, QString envLabel,
                                       QObject* parent)
    : QObject(parent), window_(window), navigation_(navigation), envLabel_(envLabel.trimmed()) {
  connect(&window_, &WindowPort::enteredFullScreen, this, [this] {
    fullScreen_ = true;
    emit windowStateChanged();
  });
  connect(&window_, &WindowPort::leftFullScreen, this, [this] {
    fullScreen_ = false;
    emit windowStateChanged();
  });
  connect(&window_, &WindowPort::maximized, this, &TitleBarController::windowStateChanged);
  connect(&window_, &WindowPort::unmaximized, this, &TitleBarController::windowStateChanged);
  connect(&navigation_, &NavigationState::sidebarVisibleChanged, this, &TitleBarController::sidebarVisibleChanged);
  // The signals report only later changes, so a window already in full screen is picked up here.
  syncFullScreen();
}

bool TitleBarController::maximized() const { return window_.isMaximized(); }

QString TitleBarController::environmentText() const {
  // The constructor trimmed the label, so one made of spaces gives no text instead of empty
  // brackets.
  return envLabel_.isEmpty() ? QString() : QStringLiteral("【") + envLabel_ + QStringLiteral("】");
}

bool TitleBarController::sidebarVisible() const { return navigation_.sidebarVisible(); }

void TitleBarController::toggleMaximized() {
  if (window_.isMaximized()) window_.unmaximize();
  else window_.maximize();
  emit windowStateChanged();
}

void TitleBarController::minimize() { window_.minimize(); }

void TitleBarController::startMove() { window_.startSystemMove(); }

void TitleBarController::expandSidebar() { navigation_.setSidebar(false, true); }

void TitleBarController::syncFullScreen() {
  const bool fullScreen = window_.isFullScreen();
  if (fullScreen == fullScreen_) return;
  fullScreen_ = fullScreen;
  emit windowStateChanged();
}

}  // namespace dorvane
