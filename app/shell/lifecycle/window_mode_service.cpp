/*
 * Carries the window's frame and maximised flag between the window port and the preferences. Port
 * signals restart one debounce timer, whose timeout runs the save; the exit path runs the same
 * save directly. Restoring reads the same keys, tests the frame against the displays present now,
 * then drives the port. The signals reach this class only after initialize has connected them.
 * Exceptions in saving and restoring end that step quietly.
 */
#include "shell/lifecycle/window_mode_service.h"

#include <algorithm>
#include <limits>

#include "backend/app_logger.h"
#include "backend/preferences.h"
#include "common/uncaught_errors.h"
#include "account/web/embedded_web_view_registry.h"

namespace dorvane {
namespace {

constexpr char kWindowX[] = "window_x";
constexpr char kWindowY[] = "window_y";
constexpr char kWindowWidth[] = "window_width";
constexpr char kWindowHeight[] = "window_height";
constexpr char kWindowMaximized[] = "window_maximized";

QString numberText(std::optional<double> value) {
  return value ? QString::number(*value) : QStringLiteral("null");
}
QString pointText(QPointF point) {
  return QStringLiteral("(%1, %2)").arg(QString::number(point.x()), QString::number(point.y()));
}
QString sizeText(QSizeF size) {
  return QStringLiteral("%1x%2").arg(QString::number(size.width()), QString::number(size.height()));
}

// The overlap of two rectangles; none when it is empty.
std::optional<DisplayRect> intersection(const DisplayRect& a, const DisplayRect& b) {
  const DisplayRect overlap{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                            std::min(a.bottom, b.bottom)};
  // Rectangles that merely touch do not overlap: 0 to 1920 and 1920 to 3840 give left 1920 and
  // right 1920, hence none.
  if (overlap.left >= overlap.right || overlap.top >= overlap.bottom) return std::nullopt;
  return overlap;
}

bool withinPositionLimit(double value) {
  // Both bounds are exclusive, so exactly 50000 or -50000 is refused, and so is NaN, which fails
  // every comparison.
  return value > -WindowModeService::kPositionLimit && value < WindowModeService::kPositionLimit;
}

}  // namespace

WindowModeService::WindowModeService(WindowPort& window, Preferences& preferences, Clock& clock,
                                     EmbeddedWebViewRegistry& webViews, QObject* parent)
    : QObject(parent), window_(window), preferences_(preferences), clock_(clock), webViews_(webViews) {}

// A save suspended in a preference write holds its own reference to this flag and can see that the
// service has gone.
WindowModeService::~WindowModeService() { *alive_ = false; }

void WindowModeService::initialize() {
  // A second call sets the limits again but adds no connections, which would otherwise run each
  // handler twice.
  if (!listenerAttached_) {
    listenerAttached_ = true;
    connect(&window_, &WindowPort::moved, this, &WindowModeService::scheduleSaveWindowState);
    connect(&window_, &WindowPort::resized, this, &WindowModeService::scheduleSaveWindowState);
    connect(&window_, &WindowPort::unmaximized, this, &WindowModeService::scheduleSaveWindowState);
    connect(&window_, &WindowPort::maximized, this, [this] {
      scheduleSaveWindowState();
      webViews_.resumeAll();
    });
    connect(&window_, &WindowPort::minimized, this, [this] { webViews_.pauseAll(); });
    connect(&window_, &WindowPort::restored, this, [this] {
      webViews_.resumeAll();
      scheduleSaveWindowState();
    });
  }
  window_.setMaximizable(true);
  window_.setResizable(true);
  window_.setMinimumSize(kMinimumSize);
  window_.setMaximumSize(kMaximumSize);
  window_.setFrameless(true);
}

std::optional<double> WindowModeService::storedNumber(const char* key) const {
  const QString name = QString::fromLatin1(key);
  if (const auto real = preferences_.getDouble(name)) return real;
  // A number kept as an integer counts as well when no double is found under the key.
  if (const auto whole = preferences_.getInt(name)) return static_cast<double>(*whole);
  return std::nullopt;
}

QList<DisplayRect> WindowModeService::displayRects() const {
  try {
    return window_.displays();
  } catch (...) {
    // An empty list makes isWindowVisible answer yes, so a failed display query leaves the saved
    // position unchanged.
    return {};
  }
}

// One display alone must show a quarter of the area or 60 units of width; shares on several
// displays are not added up. A 1440x800 window at (1820, 900) on a 1920x1080 display shows
// 100x180, or 18000 of the 288000 needed, but passes by its 100 of width. At x 1900 with 20
// showing it fails both tests.
bool WindowModeService::isWindowVisible(const DisplayRect& window, const QList<DisplayRect>& displays) {
  if (displays.isEmpty()) return true;
  const double area = window.width() * window.height();
  for (const DisplayRect& display : displays) {
    const auto overlap = intersection(window, display);
    if (!overlap) continue;
    if (area > 0 && overlap->width() * overlap->height() >= area * 0.25) return true;
    // The overlap found above ensures that the display's left is below its right, which std::clamp
    // needs.
    const double left = std::clamp(window.left, display.left, display.right);
    const double right = std::clamp(window.right, display.left, display.right);
    if (right - left >= 60) return true;
  }
  return false;
}

QPointF WindowModeService::clampToNearestDisplay(const DisplayRect& window, const QList<DisplayRect>& displays) {
  if (displays.isEmpty()) return QPointF(window.left, window.top);
  const DisplayRect* best = &displays.front();
  // Starting at minus infinity lets the first display win even with a large negative distance
  // score.
  double bestScore = -std::numeric_limits<double>::infinity();
  const double centreX = (window.left + window.right) / 2;
  const double centreY = (window.top + window.bottom) / 2;
  for (const DisplayRect& display : displays) {
    double score = 0;
    if (const auto overlap = intersection(window, display)) {
      score = overlap->width() * overlap->height();
    } else {
      const double dx = centreX - (display.left + display.right) / 2;
      const double dy = centreY - (display.top + display.bottom) / 2;
      // Squared distance is negated so that nearer scores higher. It is at most 0 while an
      // overlap's area is above 0, so an overlapping display beats a merely near one.
      score = -(dx * dx + dy * dy);
    }
    if (score > bestScore) {
      bestScore = score;
      best = &display;
    }
  }
  // A 1440 wide window on a display ending at 1920 may start at 480 at most, so 1900 becomes 480.
  // For a window wider than the display that limit would fall below the left edge, an invalid
  // range for std::clamp; the inner max raises it and the window starts at the left edge.
  const double left = std::clamp(window.left, best->left, std::max(best->left, best->right - window.width()));
  const double top = std::clamp(window.top, best->top, std::max(best->top, best->bottom - window.height()));
  return QPointF(left, top);
}

// An exception stops the sequence where it happens, and calls already made on the window keep
// their effect.
bool WindowModeService::restoreWindowState() {
  try {
    const std::optional<double> x = storedNumber(kWindowX);
    const std::optional<double> y = storedNumber(kWindowY);
    const std::optional<double> width = storedNumber(kWindowWidth);
    const std::optional<double> height = storedNumber(kWindowHeight);
    const bool maximized = preferences_.getBool(QString::fromLatin1(kWindowMaximized)).value_or(false);
    AppLogger::info(QStringLiteral("[WindowMode] restoreWindowState: (%1, %2, %3x%4) maximized=%5")
                        .arg(numberText(x), numberText(y), numberText(width), numberText(height),
                             maximized ? QStringLiteral("true") : QStringLiteral("false")));

    const QList<DisplayRect> displays = displayRects();
    QStringList listed;
    for (const DisplayRect& display : displays) listed << display.toString();
    AppLogger::info(QStringLiteral("[WindowMode] detected %1 display(s): [%2]")
                        .arg(displays.size())
                        .arg(listed.join(QStringLiteral(", "))));

    std::optional<QPointF> position;
    std::optional<QSizeF> size;
    // The four presence tests come first, because the later terms dereference the values. One
    // missing or unfit number discards the whole frame, position and size together.
    const bool usable = x && y && width && height && withinPositionLimit(*x) && withinPositionLimit(*y) &&
                        *width >= kMinimumSize.width() && *height >= kMinimumSize.height();
    if (usable) {
      const DisplayRect frame{*x, *y, *x + *width, *y + *height};
      if (isWindowVisible(frame, displays)) {
        position = QPointF(*x, *y);
        AppLogger::info(QStringLiteral("[WindowMode] saved position is visible, restoring as-is"));
      } else {
        position = clampToNearestDisplay(frame, displays);
        AppLogger::info(QStringLiteral("[WindowMode] saved position out of screen, clamped to ") +
                        pointText(*position));
      }
      size = QSizeF(*width, *height);
    }

    // Where the window system places windows itself (Wayland), a saved position means nothing.
    const bool placeable = window_.canPosition();
    // This precedes maximising so that the window is already at its saved place. The size is not
    // set in that case.
    if (position && placeable) window_.setPosition(*position);
    if (maximized) {
      window_.maximize();
      AppLogger::info(QStringLiteral("[WindowMode] window maximized"));
    } else if (!position || !size) {
      window_.setSize(kDefaultSize);
      window_.center();
      AppLogger::info(QStringLiteral("[WindowMode] no saved state, applied default size and centered"));
    } else {
      window_.setSize(*size);
      // Set again after the size, so that the position is the last word even if resizing shifted
      // the window.
      if (placeable) window_.setPosition(*position);
      AppLogger::info(QStringLiteral("[WindowMode] position restored to %1, size=%2")
                          .arg(pointText(*position), sizeText(*size)));
    }
  } catch (...) {
    // The window stays as the host created it.
  }
  return false;
}

QCoro::Task<void> WindowModeService::saveWindowState() {
  // This copy lives in the coroutine's own frame, so the flag can be read after the first write
  // even if the service was destroyed meanwhile.
  const auto alive = alive_;
  try {
    const bool maximized = window_.isMaximized();
    co_await preferences_.setBool(QString::fromLatin1(kWindowMaximized), maximized);
    // The flag is stored by now. Leaving here keeps the last normal frame in the preferences
    // instead of the maximised one.
    if (!*alive || maximized) co_return;
    if (window_.isMinimized() || !window_.isVisible()) co_return;
    // Position and size are both read before the first coordinate is written, so a port that
    // throws here cannot leave half a frame stored.
    const QPointF position = window_.position();
    const QSizeF size = window_.size();
    // restoreWindowState would refuse a smaller frame, so the last good one is kept.
    if (size.width() < kMinimumSize.width() || size.height() < kMinimumSize.height()) co_return;
    co_await preferences_.setDouble(QString::fromLatin1(kWindowX), position.x());
    co_await preferences_.setDouble(QString::fromLatin1(kWindowY), position.y());
    co_await preferences_.setDouble(QString::fromLatin1(kWindowWidth), size.width());
    co_await preferences_.setDouble(QString::fromLatin1(kWindowHeight), size.height());
  } catch (...) {
    // The previous values stay.
  }
}

void WindowModeService::scheduleSaveWindowState() {
  if (!saveTimer_) {
    saveTimer_ = clock_.createTimer();
    saveTimer_->setSingleShot(true);
    connect(saveTimer_.get(), &AppTimer::timeout, this, [this] { startDetached(saveWindowState()); });
  }
  // Starting again restarts the wait: events at 0 and 300 ms lead to one save at 800 ms.
  saveTimer_->start(kSaveDebounce);
}

bool WindowModeService::hasPendingSave() const { return saveTimer_ && saveTimer_->isActive(); }

QCoro::Task<void> WindowModeService::saveCurrentState() {
  // Without this the pending timeout would save a second time later.
  if (saveTimer_) saveTimer_->stop();
  co_await saveWindowState();
}

void WindowModeService::showAndFocusWindow() {
  window_.show();
  window_.focus();
  webViews_.resumeAll();
  window_.requestFrame();
}

void WindowModeService::hideWindow() {
  webViews_.pauseAll();
  window_.hide();
}

// The web views are paused through the port's minimized signal, so this relies on initialize
// having run.
void WindowModeService::minimizeWindow() { window_.minimize(); }

void WindowModeService::requestWarmUpFrame() { window_.requestFrame(); }

}  // namespace dorvane
