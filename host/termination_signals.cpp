/*
 * Carries signals from the handler to the event loop through a pipe: onSignal() writes one byte,
 * the notifier wakes readPipe(), and each byte read is emitted as terminationRequested. The pipe
 * ends are file-wide because the handler receives nothing but the signal number, which is why a
 * second live instance is asserted against.
 */
#include "termination_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <csignal>

#include <QSocketNotifier>
#include <QtGlobal>

namespace dorvane {
namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
int pipeFds[2] = {-1, -1};

void onSignal(int signalNumber) {
  // write() may change errno, and the interrupted code may be about to read its own value.
  const int savedErrno = errno;
  const unsigned char byte = static_cast<unsigned char>(signalNumber);
  // A full pipe already holds a pending request; dropping this one loses nothing.
  [[maybe_unused]] const ssize_t written = ::write(pipeFds[1], &byte, 1);
  errno = savedErrno;
}

}  // namespace

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent) {
  Q_ASSERT(pipeFds[0] == -1);
  // O_NONBLOCK keeps the handler from hanging on a full pipe and ends the loop in readPipe() once
  // the pipe is empty. O_CLOEXEC keeps both ends out of programs started by exec.
  if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) {
    qWarning("Cannot create the signal pipe: %s", strerror(errno));
    return;
  }
  notifier_ = new QSocketNotifier(pipeFds[0], QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, &TerminationSignals::readPipe);

  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  // Installed last, so a signal arriving at once already finds the pipe and its notifier in place.
  for (int signalNumber : kSignals) ::sigaction(signalNumber, &action, nullptr);
}

TerminationSignals::~TerminationSignals() {
  // Without a notifier the pipe was not created and no handler was installed, so there is nothing
  // to undo.
  if (!notifier_) return;
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  // The default actions come back before the pipe is closed; otherwise a late signal could write
  // to a closed or reused descriptor.
  for (int signalNumber : kSignals) ::sigaction(signalNumber, &action, nullptr);
  ::close(pipeFds[0]);
  ::close(pipeFds[1]);
  pipeFds[0] = pipeFds[1] = -1;
}

void TerminationSignals::readPipe() {
  unsigned char byte = 0;
  while (::read(pipeFds[0], &byte, 1) == 1) emit terminationRequested(byte);
}

}  // namespace dorvane
