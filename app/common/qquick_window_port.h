#pragma once

#include <QPointer>

#include "common/window_port.h"

class QQuickWindow;

namespace dorvane {

// The window port of a QQuickWindow. Positions are honoured on X11 (and the offscreen test platform) only;
// under Wayland the compositor places windows and reads answer (0, 0).
class QQuickWindowPort final : public WindowPort {
  Q_OBJECT

 public:
  explicit QQuickWindowPort(QQuickWindow* window, QObject* parent = nullptr);

  void setMaximizable(bool maximizable) override;
  void setResizable(bool resizable) override;
  void setMinimumSize(QSizeF size) override;
  void setMaximumSize(QSizeF size) override;
  void setFrameless(bool frameless) override;

  bool canPosition() const override;
  QPointF position() const override;
  QSizeF size() const override;
  void setPosition(QPointF topLeft) override;
  void setSize(QSizeF size) override;
  void center() override;

  bool isMaximized() const override;
  bool isMinimized() const override;
  bool isVisible() const override;
  bool isFullScreen() const override;
  void maximize() override;
  void unmaximize() override;
  void minimize() override;

  void show() override;
  void hide() override;
  void focus() override;
  void startSystemMove() override;
  void requestFrame() override;

  QList<DisplayRect> displays() const override;

 private:
  void onStatesChanged(Qt::WindowStates states);
  void applySizeLimits();

  QPointer<QQuickWindow> window_;
  Qt::WindowStates states_;
  bool resizable_ = true;
  QSizeF minimum_;
  QSizeF maximum_;
};

}  // namespace dorvane
