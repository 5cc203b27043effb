#pragma once

// What the application asks of the window system about its main window, in logical (device-independent)
// pixels: limits and frame style, geometry, state queries and changes, showing and focusing, system move and
// resize, the displays' visible areas, and the window's events. QQuickWindowPort is the real form,
// FakeWindowPort the one tests drive. Main thread only.
#include <QList>
#include <QObject>
#include <QPointF>
#include <QSizeF>
#include <QString>

namespace dorvane {

// A rectangle by its edges: right and bottom lie just outside it, so width = right - left.
struct DisplayRect {
  double left = 0;
  double top = 0;
  double right = 0;
  double bottom = 0;

  double width() const { return right - left; }
  double height() const { return bottom - top; }
  // "(left, top, right, bottom)", numbers as the shortest text that reads back the same.
  QString toString() const;
  bool operator==(const DisplayRect&) const = default;
};

class WindowPort : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  virtual void setMaximizable(bool maximizable) = 0;
  virtual void setResizable(bool resizable) = 0;
  virtual void setMinimumSize(QSizeF size) = 0;
  virtual void setMaximumSize(QSizeF size) = 0;
  // No system title bar or border; the application draws its own title bar with the window buttons.
  virtual void setFrameless(bool frameless) = 0;

  // Whether the window system lets the application place its window (X11 does, Wayland does not): where it
  // does not, positions are neither restored nor meaningful when read.
  virtual bool canPosition() const = 0;
  virtual QPointF position() const = 0;
  virtual QSizeF size() const = 0;
  virtual void setPosition(QPointF topLeft) = 0;
  virtual void setSize(QSizeF size) = 0;
  // Centres the window on the display it is on.
  virtual void center() = 0;

  virtual bool isMaximized() const = 0;
  virtual bool isMinimized() const = 0;
  virtual bool isVisible() const = 0;
  virtual bool isFullScreen() const = 0;
  virtual void maximize() = 0;
  virtual void unmaximize() = 0;
  virtual void minimize() = 0;

  // Shows the window, restoring it first when it is minimised.
  virtual void show() = 0;
  virtual void hide() = 0;
  // Raises the window and asks for the keyboard focus.
  virtual void focus() = 0;
  // Lets the window system move the window with the pointer (a drag on the title bar).
  virtual void startSystemMove() = 0;
  // Asks for a frame to be drawn soon, even when nothing changed.
  virtual void requestFrame() = 0;

  // The visible area (without panels and docks) of every display, the primary one first; may be empty.
  virtual QList<DisplayRect> displays() const = 0;

 signals:
  void moved();
  void resized();
  void maximized();
  void unmaximized();
  void minimized();
  // Back from minimised.
  void restored();
  void enteredFullScreen();
  void leftFullScreen();
};

}  // namespace dorvane
