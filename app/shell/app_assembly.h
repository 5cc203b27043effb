#pragma once

// The application put together for the host program: the backend services, the shell's services with the
// engine client, the chat's services, the tray, the application root, and the QML engine with the root window.
//
//   AppAssembly app;                  // after the QApplication
//   installHostEnd(app.channel(), app.window());
//   app.start();
//   const int status = application.exec();
//   app.teardown();                   // QML, then the web views, then the engine client
#include <memory>

#include <QString>

#include "shell/app_root.h"

class QQmlApplicationEngine;
class QQuickWindow;

namespace dorvane {

class AppPackageInstaller;
class AppStoreApi;
class AppTrayService;
class BackendPorts;
class BackendServices;
class BorvikEngineControl;
class CaseDialogs;
class CaseGroupController;
struct CaseCreationPorts;
class FrameScheduler;
class ShellDialogs;
class ChatServices;
class DialogFilePicker;
class EmbeddedWebServices;
class FeedbackApi;
class SystemClipboard;
class LifecycleChannel;
class MainNavigationController;
class MessageBarService;
class NewbieGuideService;
class QQuickWindowPort;
class ShellServices;
class SystemTrayPlatform;
class SystemUrlOpener;
class TitleBarController;
class UpdateService;
class WindowFrameScheduler;

class AppAssembly {
 public:
  // Builds everything and loads the root window; window() is null when the window could not be made.
  AppAssembly();
  ~AppAssembly();

  QQuickWindow* window() const { return window_; }
  LifecycleChannel& channel();
  AppRoot& root() { return *root_; }
  MessageBarService& messages() { return *messages_; }

  // Starts the root (the start-up sequence, then the face it leads to).
  void start();
  // In this order: the QML engine with the window, the embedded web views, the engine client with the rest.
  // Call once the event loop has ended; the destructor calls it too.
  void teardown();

 private:
  void makeRoot();
  void makeWebServices();
  MainNavigationController* makeMainScreen(const AppRoot::MainScreenContext& context);
  CaseGroupController* makeCaseGroup(ShellDialogs& dialogs, CaseDialogs& caseDialogs, CaseCreationPorts caseCreation,
                                     FrameScheduler& frames, QObject* parent);

  std::unique_ptr<BackendServices> backend_;
  std::unique_ptr<BackendPorts> ports_;
  std::unique_ptr<FeedbackApi> feedbackApi_;
  std::unique_ptr<SystemUrlOpener> opener_;
  std::unique_ptr<UpdateService> updates_;
  std::unique_ptr<MessageBarService> messages_;
  std::unique_ptr<NewbieGuideService> guide_;
  std::unique_ptr<AppStoreApi> appStoreApi_;
  std::unique_ptr<AppPackageInstaller> appInstaller_;
  std::unique_ptr<QQmlApplicationEngine> qml_;
  QQuickWindow* window_ = nullptr;
  std::unique_ptr<WindowFrameScheduler> frames_;
  std::unique_ptr<QQuickWindowPort> windowPort_;
  std::unique_ptr<ShellServices> shell_;
  std::unique_ptr<TitleBarController> titleBar_;
  std::unique_ptr<DialogFilePicker> files_;
  std::unique_ptr<SystemClipboard> clipboard_;
  std::unique_ptr<EmbeddedWebServices> webServices_;
  std::unique_ptr<ChatServices> chat_;
  std::unique_ptr<BorvikEngineControl> engineControl_;
  std::unique_ptr<SystemTrayPlatform> trayPlatform_;
  std::unique_ptr<AppTrayService> tray_;
  std::unique_ptr<AppRoot> root_;
  bool tornDown_ = false;
};

}  // namespace dorvane
