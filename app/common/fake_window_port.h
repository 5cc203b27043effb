/*
 * Simulates a window in memory, so that code driving a WindowPort can be tested without a display.
 * Commands go through record, which checks for a requested failure before it logs the line, and
 * change the state last. Queries go through check alone: they can fail too, but leave no line.
 * Commands emit no events; those come from the user methods, which are neither logged nor able to
 * fail.
 */
#pragma once

#include <stdexcept>

#include <QSet>
#include <QStringList>

#include "common/window_port.h"

namespace dorvane {

// A WindowPort for tests: it keeps the state the application set, records every change as a line
// ("setSize 1440x800", "maximize", …), emits the window events the test asks for, and can fail any operation by
// name (the operation then throws std::runtime_error "<name> failed").
class FakeWindowPort final : public WindowPort {
  Q_OBJECT

 public:
  using WindowPort::WindowPort;

  // ---- what the test sets and reads ----
  QStringList operations;
  QList<DisplayRect> displayRects{DisplayRect{0, 0, 1920, 1080}};
  // Only reported by canPosition; setPosition moves the window even when this is false.
  bool positionable = true;
  QPointF currentPosition{0, 0};
  QSizeF currentSize{800, 600};
  bool maximizedState = false;
  bool minimizedState = false;
  bool visibleState = true;
  bool fullScreenState = false;
  bool frameless = false;
  bool maximizable = false;
  bool resizable = false;
  QSizeF minimumSize;
  QSizeF maximumSize;
  int framesRequested = 0;

  // Takes the bare method name without arguments, such as "setSize", and holds for every later
  // call until clearFailures.
  void failOn(const QString& operation) { failing_.insert(operation); }
  void clearFailures() { failing_.clear(); }

  // The user moves or resizes the window.
  void userMoves(QPointF topLeft) {
    // The state changes before the signal, so a directly connected slot that asks for the position
    // reads the new one.
    currentPosition = topLeft;
    emit moved();
  }
  void userResizes(QSizeF size) {
    currentSize = size;
    emit resized();
  }

  // ---- WindowPort ----
  void setMaximizable(bool value) override { record("setMaximizable", value), maximizable = value; }
  void setResizable(bool value) override { record("setResizable", value), resizable = value; }
  void setMinimumSize(QSizeF size) override { record("setMinimumSize " + sizeText(size)), minimumSize = size; }
  void setMaximumSize(QSizeF size) override { record("setMaximumSize " + sizeText(size)), maximumSize = size; }
  void setFrameless(bool value) override { record("setFrameless", value), frameless = value; }

  bool canPosition() const override { return check("canPosition"), positionable; }
  QPointF position() const override { return check("position"), currentPosition; }
  QSizeF size() const override { return check("size"), currentSize; }
  void setPosition(QPointF topLeft) override {
    record(QStringLiteral("setPosition %1,%2").arg(topLeft.x()).arg(topLeft.y()));
    currentPosition = topLeft;
  }
  void setSize(QSizeF size) override { record("setSize " + sizeText(size)), currentSize = size; }
  // Leaves currentPosition as it was, so a test can see this call only in operations.
  void center() override { record("center"); }

  bool isMaximized() const override { return check("isMaximized"), maximizedState; }
  bool isMinimized() const override { return check("isMinimized"), minimizedState; }
  bool isVisible() const override { return check("isVisible"), visibleState; }
  bool isFullScreen() const override { return check("isFullScreen"), fullScreenState; }
  void maximize() override { record("maximize"), maximizedState = true; }
  void unmaximize() override { record("unmaximize"), maximizedState = false; }
  void minimize() override { record("minimize"), minimizedState = true; }

  void show() override {
    record("show");
    // Showing also ends the minimized state, but leaves maximizedState alone.
    minimizedState = false;
    visibleState = true;
  }
  void hide() override { record("hide"), visibleState = false; }
  void focus() override { record("focus"); }
  void startSystemMove() override { record("startSystemMove"); }
  void requestFrame() override { record("requestFrame"), ++framesRequested; }

  QList<DisplayRect> displays() const override { return check("displays"), displayRects; }

 private:
  static QString sizeText(QSizeF size) { return QStringLiteral("%1x%2").arg(size.width()).arg(size.height()); }
  void check(const QString& operation) const {
    if (failing_.contains(operation)) throw std::runtime_error(operation.toStdString() + " failed");
  }
  void record(const QString& line) {
    // The text before the first space is the operation's name: "setSize 1440x800" is checked as
    // "setSize". Checking before the append keeps a failed command out of operations.
    check(line.section(QLatin1Char(' '), 0, 0));
    operations << line;
  }
  void record(const QString& name, bool value) { record(name + (value ? " true" : " false")); }

  QSet<QString> failing_;
};

}  // namespace dorvane
