#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include "shell/runtime/runtime_bootstrap_service.h"

namespace dorvane {

// What the runtime bootstrap view shows of one progress report: the message, the bar (a fraction or an
// indeterminate bar), the caption and whether the retry button is offered. The root hands it every report and
// says whether a retry may start (only while no bootstrap runs).
class RuntimeBootstrapController : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the application root")
  Q_PROPERTY(bool failed READ failed NOTIFY changed)
  Q_PROPERTY(QString title READ title CONSTANT)
  Q_PROPERTY(QString message READ message NOTIFY changed)
  Q_PROPERTY(double fraction READ fraction NOTIFY changed)
  Q_PROPERTY(bool indeterminate READ indeterminate NOTIFY changed)
  Q_PROPERTY(QString caption READ caption NOTIFY changed)
  Q_PROPERTY(bool retryOffered READ retryOffered NOTIFY changed)

 public:
  using QObject::QObject;

  const RuntimeBootstrapProgress& progress() const { return progress_; }
  void setProgress(const RuntimeBootstrapProgress& progress);
  void setRetryAllowed(bool allowed);

  bool failed() const { return progress_.stage == RuntimeStage::error; }
  QString title() const;
  QString message() const;
  // (Python + Node.js) / 2, 0 when not a number, clamped to 0 … 1.
  double fraction() const;
  // Animated while not failed and nothing has been downloaded yet.
  bool indeterminate() const { return !failed() && fraction() <= 0.0; }
  QString caption() const;
  bool retryOffered() const { return failed() && retryAllowed_; }

  // The retry button: asks the root (which offers it only while no bootstrap runs).
  Q_INVOKABLE void retry();

 signals:
  void changed();
  void retryRequested();

 private:
  RuntimeBootstrapProgress progress_;
  bool retryAllowed_ = false;
};

}  // namespace dorvane
