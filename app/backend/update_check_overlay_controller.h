#pragma once

#include <memory>

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

namespace dorvane {

class AppTimer;
class Clock;
class UpdateNotifier;

// The small card the user opens with "检查更新": it runs one check once its entrance has played, reports the
// outcome and closes itself 3 s later; when the check finds an update it closes at once (the reminder or the
// force dialog takes over).
class UpdateCheckOverlayController : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the update views host")
  Q_PROPERTY(Phase phase READ phase NOTIFY changed)
  Q_PROPERTY(QString title READ title NOTIFY changed)
  Q_PROPERTY(QString message READ message NOTIFY changed)

 public:
  enum class Phase { Checking, UpToDate, Error };
  Q_ENUM(Phase)

  UpdateCheckOverlayController(UpdateNotifier& notifier, Clock& clock, QObject* parent = nullptr);
  ~UpdateCheckOverlayController() override;

  Phase phase() const { return phase_; }
  QString title() const;
  QString message() const;

  // The view's entrance animation has completed: the check starts (once, and only while still checking).
  Q_INVOKABLE void entranceFinished();
  // The close icon, and the end of the 3 s: the view plays its entrance backwards, then calls exitFinished.
  Q_INVOKABLE void dismiss();
  Q_INVOKABLE void exitFinished();

 signals:
  void changed();
  // The view should play its exit.
  void closing();
  // The host removes the overlay.
  void dismissed();

 private:
  QCoro::Task<void> doCheck();
  void setPhase(Phase phase, QString errorText = {});

  UpdateNotifier& notifier_;
  Clock& clock_;
  Phase phase_ = Phase::Checking;
  QString errorText_;
  std::unique_ptr<AppTimer> autoClose_;
  bool checkStarted_ = false;
  bool closing_ = false;
  bool dismissed_ = false;
};

}  // namespace dorvane
