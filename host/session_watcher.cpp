/*
 * Turns logind's sleep signal into two callbacks. start() subscribes to changes of the service's
 * owner, asks for the present owner and connects the signal. Each signal then passes the slot's
 * check of its arguments and goes to prepareForSleep(), which compares the sender with the stored
 * owner and picks the callback.
 */
#include "session_watcher.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusServiceWatcher>

#include "backend/app_logger.h"

namespace dorvane {

SessionWatcher::SessionWatcher(std::function<void()> willSleep, std::function<void()> didWake, QObject* parent)
    : QObject(parent), willSleep_(std::move(willSleep)), didWake_(std::move(didWake)) {}

bool SessionWatcher::start(QDBusConnection bus) {
  if (!bus.isConnected()) {
    AppLogger::info(QStringLiteral("[Lifecycle] no system bus: sleep and wake are not followed"));
    return false;
  }
  const QString service = QString::fromLatin1(kService);
  watcher_ = new QDBusServiceWatcher(service, bus, QDBusServiceWatcher::WatchForOwnerChange, this);
  connect(watcher_, &QDBusServiceWatcher::serviceOwnerChanged, this,
          [this](const QString&, const QString&, const QString& newOwner) { setLogindOwner(newOwner); });
  // Asked only after the watcher is connected, so a change of owner in between is not missed.
  if (QDBusConnectionInterface* names = bus.interface()) {
    const QDBusReply<QString> owner = names->serviceOwner(service);
    if (owner.isValid()) setLogindOwner(owner.value());
  }
  // Any sender: the check against the owner of the well-known name is made on each signal.
  const bool connected = bus.connect(QString(), QString::fromLatin1(kPath), QString::fromLatin1(kInterface),
                                     QStringLiteral("PrepareForSleep"), this, SLOT(onPrepareForSleep(QDBusMessage)));
  if (!connected) AppLogger::warning(QStringLiteral("[Lifecycle] cannot follow logind's sleep signal"));
  return connected;
}

void SessionWatcher::onPrepareForSleep(const QDBusMessage& message) {
  const QVariantList arguments = message.arguments();
  // The signal carries exactly one boolean; a message of another shape is dropped without a log
  // line.
  if (arguments.size() != 1 || arguments.front().typeId() != QMetaType::Bool) return;
  prepareForSleep(message.service(), arguments.front().toBool());
}

void SessionWatcher::prepareForSleep(const QString& sender, bool sleeping) {
  // While no owner is known nothing may match; without the first test an empty sender would equal
  // the empty owner.
  if (owner_.isEmpty() || sender != owner_) {
    AppLogger::warning(QStringLiteral("[Lifecycle] ignored a sleep signal not sent by logind"));
    return;
  }
  const auto& notify = sleeping ? willSleep_ : didWake_;
  if (notify) notify();
}

}  // namespace dorvane
