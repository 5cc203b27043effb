#pragma once

#include <QObject>

class QSocketNotifier;

namespace dorvane {

// Turns SIGTERM, SIGINT and SIGHUP into a Qt signal on the GUI thread, so the process ends through its
// normal shut-down instead of dying in the middle of whatever it was doing. The handler only writes the
// signal number to a pipe (the one thing a signal handler may safely do); the pipe is read by the event loop.
// One instance per process.
class TerminationSignals final : public QObject {
  Q_OBJECT

 public:
  explicit TerminationSignals(QObject* parent = nullptr);
  ~TerminationSignals() override;

 signals:
  void terminationRequested(int signalNumber);

 private:
  void readPipe();

  QSocketNotifier* notifier_ = nullptr;
};

}  // namespace dorvane
