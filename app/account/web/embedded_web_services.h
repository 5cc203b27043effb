#pragma once

// What every embedded web page uses of the application, made once by the application's assembly and handed to
// each EmbeddedWebScreen (its `services`). Main thread only.
#include <chrono>
#include <functional>

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

namespace dorvane {

class AppLog;
class Clipboard;
class Clock;
class EmbeddedWebViewRegistry;
class EventTracker;
class FilePicker;
class PreferenceAccess;

class EmbeddedWebServices : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the application's assembly")

 public:
  struct Ports {
    // "token", "token_type" and "user_info" for the page's login.
    const PreferenceAccess& preferences;
    // The tracking device id (TrackingDeviceId::resolve).
    std::function<QCoro::Task<QString>()> resolveDeviceId;
    // The application's package version.
    QString appVersion;
    // The backend client's expired-login reaction (Request::triggerUnauthorized): logs out once.
    std::function<void()> triggerUnauthorized;
    AppLog& log;
    EventTracker& tracker;
    // The message bar: a notice for a while.
    std::function<void(const QString&, std::chrono::milliseconds)> showMessage;
    FilePicker& files;
    Clipboard& clipboard;
    // Where the pages' web views register while they live.
    EmbeddedWebViewRegistry& views;
    // The loading watchdog's timer.
    Clock& clock;
    // Whether starting a page would end the program (the web engine's sandbox under the superuser); such a page
    // is never started.
    std::function<bool()> webEngineRefusesToStart = nullptr;
  };

  explicit EmbeddedWebServices(Ports ports, QObject* parent = nullptr)
      : QObject(parent), ports_(std::move(ports)) {}

  const Ports& ports() const { return ports_; }

 private:
  Ports ports_;
};

}  // namespace dorvane
