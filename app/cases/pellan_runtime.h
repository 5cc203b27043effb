#pragma once

// The knowledge-index runtime (libpellan_c), started with the model-access token. The least form keeps only
// whether it runs and with which token; it loads no library.
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

namespace dorvane {

class PellanRuntime : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  bool isReady() const { return ready_; }
  // Starts with `token` (after stopping one that runs with another).
  QCoro::Task<bool> initialize(QString token);
  // Stops the runtime; nothing when it does not run.
  QCoro::Task<void> dispose();
  const QString& token() const { return token_; }

 private:
  bool ready_ = false;
  QString token_;
};

}  // namespace dorvane
