/*
 * Connects the desktop's tray to the application's callbacks. initialize() stores the actions and
 * installs the icon; the platform's events then come back through two lambdas to the handlers at
 * the end, which run the matching action. `initialized_` tells whether the icon is installed and
 * keeps it from being installed or removed twice.
 */
#include "shell/lifecycle/app_tray_service.h"

#include "backend/app_log.h"
#include "backend/event_tracker.h"
#include "backend/log_printer.h"

namespace dorvane {

namespace {

void run(const std::function<void()>& action) {
  if (action) action();
}

}  // namespace

AppTrayService::AppTrayService(TrayPlatform& platform, AppLog& log, EventTracker& tracker)
    : platform_(platform), log_(log), tracker_(tracker) {}

// The installed lambdas hold `this`, so the icon must go before the object does.
AppTrayService::~AppTrayService() { dispose(); }

QList<TrayMenuEntry> AppTrayService::menu() {
  return {{QStringLiteral("show_window"), QStringLiteral("打开主窗口")},
          {},
          {QStringLiteral("exit_app"), QStringLiteral("退出程序")}};
}

bool AppTrayService::initialize(Actions actions) {
  // Stored before the early return, so a later call swaps the actions without installing a second
  // icon.
  actions_ = std::move(actions);
  if (initialized_) return true;
  std::exception_ptr failure;
  try {
    platform_.install(QString::fromLatin1(kIconPath), QStringLiteral("Dorvane"), menu(),
                      [this](TrayPlatform::Event event) { onTrayEvent(event); },
                      [this](const QString& key) { onTrayMenuItemClick(key); });
    // Set only once install() has returned; after an exception it stays false and a later
    // initialize() tries again.
    initialized_ = true;
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    const QString text = errorText(failure);
    log_.error(QStringLiteral("系统托盘初始化失败: ") + text, failure);
    tracker_.trackSystemException(QString::fromUtf16(kLevelError), text, QStringLiteral("系统托盘初始化失败"), failure);
  }
  return initialized_;
}

void AppTrayService::dispose() {
  if (!initialized_) return;
  platform_.remove();
  initialized_ = false;
}

void AppTrayService::onTrayEvent(TrayPlatform::Event event) {
  switch (event) {
    case TrayPlatform::Event::leftPressed:
      run(actions_.showWindow);
      break;
    case TrayPlatform::Event::rightPressed:
      platform_.popUpMenu();
      break;
    case TrayPlatform::Event::leftReleased:
    // A click acts on the press; acting on the release too would run it twice.
    case TrayPlatform::Event::rightReleased:
      break;
  }
}

void AppTrayService::onTrayMenuItemClick(const QString& key) {
  if (key == QLatin1String("show_window")) {
    run(actions_.showWindow);
  } else if (key == QLatin1String("exit_app")) {
    run(actions_.exit);
  } else if (key == QLatin1String("about")) {
    run(actions_.showAbout);
  }
}

}  // namespace dorvane
