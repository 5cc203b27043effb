#pragma once

// Sleep and wake of the machine, from logind's PrepareForSleep signal on the system bus. Only signals whose
// sender is the current owner of the name org.freedesktop.login1 count: any other client of the bus may emit a
// signal with the same path and interface. Without a system bus there is one log line and nothing is followed.
#include <functional>

#include <QDBusConnection>
#include <QObject>
#include <QString>

class QDBusMessage;
class QDBusServiceWatcher;

namespace dorvane {

class SessionWatcher : public QObject {
  Q_OBJECT

 public:
  static constexpr char kService[] = "org.freedesktop.login1";
  static constexpr char kPath[] = "/org/freedesktop/login1";
  static constexpr char kInterface[] = "org.freedesktop.login1.Manager";

  SessionWatcher(std::function<void()> willSleep, std::function<void()> didWake, QObject* parent = nullptr);

  // Starts following `bus` (the system bus by default); false when it cannot be reached.
  bool start(QDBusConnection bus = QDBusConnection::systemBus());

  // One PrepareForSleep signal from `sender` (a unique bus name): true = going to sleep, false = woken.
  void prepareForSleep(const QString& sender, bool sleeping);
  // The unique name that owns org.freedesktop.login1 now (empty: none).
  void setLogindOwner(const QString& owner) { owner_ = owner; }

 private slots:
  void onPrepareForSleep(const QDBusMessage& message);

 private:
  std::function<void()> willSleep_;
  std::function<void()> didWake_;
  QString owner_;
  QDBusServiceWatcher* watcher_ = nullptr;
};

}  // namespace dorvane
