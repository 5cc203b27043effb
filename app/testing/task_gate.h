#pragma once

#include <QObject>

#include <qcoro/qcorotask.h>

namespace dorvane::testing {

// Holds coroutines of a fake until the test lets them go: pass() waits while the gate is closed.
class TaskGate : public QObject {
  Q_OBJECT

 public:
  bool isOpen() const { return open_; }
  void close() { open_ = false; }
  // Lets every waiting coroutine go on, and later ones through at once.
  void open();
  // How many coroutines wait now.
  int waiting() const { return waiting_; }

  QCoro::Task<void> pass();

 signals:
  void opened();

 private:
  bool open_ = true;
  int waiting_ = 0;
};

}  // namespace dorvane::testing
