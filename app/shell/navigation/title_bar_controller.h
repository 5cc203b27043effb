#pragma once

// The window title bar the application draws in place of the system's: whether the window is in full screen
// (no room is kept for the window buttons then), the backend's environment label, and the window actions of
// its buttons and free areas.
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace dorvane {

class NavigationState;
class WindowPort;

class TitleBarController : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the application root")
  Q_PROPERTY(bool fullScreen READ fullScreen NOTIFY windowStateChanged)
  Q_PROPERTY(bool maximized READ maximized NOTIFY windowStateChanged)
  // "【测试】" for a non-production backend, else empty.
  Q_PROPERTY(QString environmentText READ environmentText CONSTANT)
  Q_PROPERTY(bool sidebarVisible READ sidebarVisible NOTIFY sidebarVisibleChanged)

 public:
  // `envLabel`: the backend configuration's environment label ("" in production).
  TitleBarController(WindowPort& window, NavigationState& navigation, QString envLabel, QObject* parent = nullptr);

  bool fullScreen() const { return fullScreen_; }
  bool maximized() const;
  QString environmentText() const;
  bool sidebarVisible() const;

  // A double click on a free area: maximise, or restore a maximised window.
  Q_INVOKABLE void toggleMaximized();
  Q_INVOKABLE void minimize();
  // A drag that starts on a free area moves the window.
  Q_INVOKABLE void startMove();
  // SidebarExpandLeading: shown by the user, at any width.
  Q_INVOKABLE void expandSidebar();

 signals:
  void windowStateChanged();
  void sidebarVisibleChanged();

 private:
  void syncFullScreen();

  WindowPort& window_;
  NavigationState& navigation_;
  QString envLabel_;
  bool fullScreen_ = false;
};

}  // namespace dorvane
