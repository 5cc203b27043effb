#pragma once

// The main window's mode: its limits and frameless style at start, the restore of its last position, size and
// maximised state (kept on a display that still exists), the debounced save of that state while the user moves
// and resizes it and once more at exit, and showing and hiding it with the embedded web views paused while it
// cannot be seen. Positions are restored only where the window system lets the application place its window.
#include <chrono>
#include <memory>
#include <optional>

#include <QObject>
#include <QPointF>

#include <qcoro/qcorotask.h>

#include "common/clock.h"
#include "common/window_port.h"

namespace dorvane {

class EmbeddedWebViewRegistry;
class Preferences;

class WindowModeService : public QObject {
  Q_OBJECT

 public:
  static constexpr QSizeF kMinimumSize{712, 460};
  static constexpr QSizeF kMaximumSize{10000, 10000};
  static constexpr QSizeF kDefaultSize{1440, 800};
  static constexpr double kPositionLimit = 50000;
  static constexpr std::chrono::milliseconds kSaveDebounce{500};

  WindowModeService(WindowPort& window, Preferences& preferences, Clock& clock, EmbeddedWebViewRegistry& webViews,
                    QObject* parent = nullptr);
  ~WindowModeService() override;

  // Listens to the window's events (once) and sets its limits and frameless style.
  void initialize();
  // Restores the saved state once after the first frame; any failure leaves the window as it is. Always false.
  bool restoreWindowState();
  // Cancels a pending debounced save and saves now; completes when the preferences have the values.
  QCoro::Task<void> saveCurrentState();
  void showAndFocusWindow();
  // Pauses the embedded web views, then hides the window.
  void hideWindow();
  // Where the desktop has no tray to bring a hidden window back, closing minimises instead (the minimised event
  // pauses the web views).
  void minimizeWindow();
  // Asks for a frame now, so the view draws at once (after a wake or reactivation).
  void requestWarmUpFrame();

  bool hasPendingSave() const;

  // Whether enough of `window` lies on one of `displays` to be reached (none: yes).
  static bool isWindowVisible(const DisplayRect& window, const QList<DisplayRect>& displays);
  // The top-left corner that keeps `window`'s size and puts it on the display it overlaps most, else the
  // nearest one by centre distance (earlier displays win ties); unchanged without displays.
  static QPointF clampToNearestDisplay(const DisplayRect& window, const QList<DisplayRect>& displays);

 private:
  QCoro::Task<void> saveWindowState();
  void scheduleSaveWindowState();
  QList<DisplayRect> displayRects() const;
  std::optional<double> storedNumber(const char* key) const;

  WindowPort& window_;
  Preferences& preferences_;
  Clock& clock_;
  EmbeddedWebViewRegistry& webViews_;
  std::unique_ptr<AppTimer> saveTimer_;
  bool listenerAttached_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace dorvane
