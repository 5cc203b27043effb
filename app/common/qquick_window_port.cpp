/*
 * Drives a QQuickWindow through the WindowPort interface: calls go on to the window, and its
 * change signals come back as the port's own. State changes are found by comparing the window's
 * new set of states with the last one kept here. Size limits are remembered apart from the window,
 * so a resize lock can be put on and lifted without losing them. The window is held by a QPointer
 * and may be destroyed first; its calls are then skipped and reads of it answer false or a default
 * value.
 */
#include "common/qquick_window_port.h"

#include <QGuiApplication>
#include <QQuickWindow>
#include <QScreen>

namespace dorvane {
namespace {

// Qt's own limit of a window's size.
constexpr int kLargestWindowSide = (1 << 24) - 1;

// Rounds each side to the nearest pixel: 799.4 becomes 799 and 800.5 becomes 801.
QSize whole(QSizeF size) { return QSize(qRound(size.width()), qRound(size.height())); }

// Falls back to the whole screen when no available area is reported. The far edges are computed as
// x + width because QRect::right() is one less: x 1920 and width 1280 give 3200, not 3199.
DisplayRect visibleArea(const QScreen* screen) {
  const QRect area = screen->availableGeometry().isEmpty() ? screen->geometry() : screen->availableGeometry();
  return DisplayRect{double(area.x()), double(area.y()), double(area.x() + area.width()),
                     double(area.y() + area.height())};
}

}  // namespace

// `window` must not be null. Starting from its present states keeps a state it already has from
// being announced as new.
QQuickWindowPort::QQuickWindowPort(QQuickWindow* window, QObject* parent)
    : WindowPort(parent), window_(window), states_(window->windowStates()) {
  connect(window, &QWindow::xChanged, this, &WindowPort::moved);
  connect(window, &QWindow::yChanged, this, &WindowPort::moved);
  connect(window, &QWindow::widthChanged, this, &WindowPort::resized);
  connect(window, &QWindow::heightChanged, this, &WindowPort::resized);
  // The signal carries a single state, so the full set is read from the window.
  connect(window, &QWindow::windowStateChanged, this, [this] { onStatesChanged(window_->windowStates()); });
}

void QQuickWindowPort::onStatesChanged(Qt::WindowStates states) {
  const Qt::WindowStates before = states_;
  // Stored before any signal goes out, so a slot that changes the state again is compared with the
  // new set. Going from maximized to full screen emits unmaximized, then enteredFullScreen.
  states_ = states;
  const auto entered = [&](Qt::WindowState state) { return !before.testFlag(state) && states.testFlag(state); };
  const auto left = [&](Qt::WindowState state) { return before.testFlag(state) && !states.testFlag(state); };
  if (entered(Qt::WindowMinimized)) emit minimized();
  if (left(Qt::WindowMinimized)) emit restored();
  if (entered(Qt::WindowMaximized)) emit maximized();
  if (left(Qt::WindowMaximized)) emit unmaximized();
  if (entered(Qt::WindowFullScreen)) emit enteredFullScreen();
  if (left(Qt::WindowFullScreen)) emit leftFullScreen();
}

void QQuickWindowPort::setMaximizable(bool maximizable) {
  if (window_) window_->setFlag(Qt::WindowMaximizeButtonHint, maximizable);
}

void QQuickWindowPort::setResizable(bool resizable) {
  resizable_ = resizable;
  applySizeLimits();
}

// While resizing is off the limit is only remembered; it takes effect once resizing is allowed
// again.
void QQuickWindowPort::setMinimumSize(QSizeF size) {
  minimum_ = size;
  applySizeLimits();
}

void QQuickWindowPort::setMaximumSize(QSizeF size) {
  maximum_ = size;
  applySizeLimits();
}

// A window that may not be resized is held at its present size.
void QQuickWindowPort::applySizeLimits() {
  if (!window_) return;
  if (!resizable_) {
    window_->setMinimumSize(window_->size());
    window_->setMaximumSize(window_->size());
    return;
  }
  // A default QSizeF is invalid and marks a limit never set. The maximum then goes to the largest
  // side, 16777215, which also lifts an earlier lock.
  window_->setMinimumSize(minimum_.isValid() ? whole(minimum_) : QSize());
  window_->setMaximumSize(maximum_.isValid() ? whole(maximum_) : QSize(kLargestWindowSide, kLargestWindowSide));
}

void QQuickWindowPort::setFrameless(bool frameless) {
  if (window_) window_->setFlag(Qt::FramelessWindowHint, frameless);
}

bool QQuickWindowPort::canPosition() const {
  const QString platform = QGuiApplication::platformName();
  return platform == QLatin1String("xcb") || platform == QLatin1String("offscreen");
}

QPointF QQuickWindowPort::position() const { return window_ ? QPointF(window_->position()) : QPointF(); }

QSizeF QQuickWindowPort::size() const { return window_ ? QSizeF(window_->size()) : QSizeF(); }

void QQuickWindowPort::setPosition(QPointF topLeft) {
  if (window_) window_->setPosition(topLeft.toPoint());
}

void QQuickWindowPort::setSize(QSizeF size) {
  if (window_) window_->resize(whole(size));
}

void QQuickWindowPort::center() {
  if (!window_ || window_->screen() == nullptr) return;
  const QRect area = window_->screen()->availableGeometry();
  // A window of 800 x 600 on an area of 1920 x 1080 at the origin lands at (559, 239), since
  // QRect::center() gives (959, 539).
  window_->setPosition(area.center() - QPoint(window_->width() / 2, window_->height() / 2));
}

// The state queries ask the window itself, not `states_`, which serves only to detect changes.
bool QQuickWindowPort::isMaximized() const { return window_ && window_->windowStates().testFlag(Qt::WindowMaximized); }

bool QQuickWindowPort::isMinimized() const { return window_ && window_->windowStates().testFlag(Qt::WindowMinimized); }

bool QQuickWindowPort::isVisible() const { return window_ && window_->isVisible(); }

bool QQuickWindowPort::isFullScreen() const {
  return window_ && window_->windowStates().testFlag(Qt::WindowFullScreen);
}

void QQuickWindowPort::maximize() {
  if (window_) window_->showMaximized();
}

void QQuickWindowPort::unmaximize() {
  if (window_) window_->showNormal();
}

void QQuickWindowPort::minimize() {
  if (window_) window_->showMinimized();
}

void QQuickWindowPort::show() {
  if (!window_) return;
  // Takes off the minimized flag alone, so a state such as maximized survives.
  if (isMinimized()) window_->setWindowStates(window_->windowStates() & ~Qt::WindowMinimized);
  window_->show();
}

void QQuickWindowPort::hide() {
  if (window_) window_->hide();
}

void QQuickWindowPort::focus() {
  if (!window_) return;
  window_->raise();
  window_->requestActivate();
}

void QQuickWindowPort::startSystemMove() {
  if (window_) window_->startSystemMove();
}

void QQuickWindowPort::requestFrame() {
  if (window_) window_->update();
}

QList<DisplayRect> QQuickWindowPort::displays() const {
  QList<DisplayRect> rects;
  QScreen* primary = QGuiApplication::primaryScreen();
  if (primary != nullptr) rects.append(visibleArea(primary));
  // The primary screen is already first in the list and is skipped here; without screens the list
  // stays empty.
  for (const QScreen* screen : QGuiApplication::screens()) {
    if (screen != primary) rects.append(visibleArea(screen));
  }
  return rects;
}

}  // namespace dorvane
