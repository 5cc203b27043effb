#pragma once

// What the case chat shows while no case is selected: which texts it reads (whether cases exist, or that the
// cases file could not be read, and where it is), and its one button, which creates a case through the case form
// and switches to it. The guide is busy while a creation runs; a guide hidden meanwhile is a new guide when shown
// again, and the old run leaves its busy flag alone.
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include "chat/core/case_creation_flow.h"

namespace dorvane {

class EmptyCaseGuideController : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the chat destination")
  Q_PROPERTY(bool hasCases READ hasCases NOTIFY hasCasesChanged)
  Q_PROPERTY(QString explanation READ explanation NOTIFY hasCasesChanged)
  Q_PROPERTY(QString buttonLabel READ buttonLabel NOTIFY hasCasesChanged)
  Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)

 public:
  explicit EmptyCaseGuideController(CaseCreationPorts ports, QObject* parent = nullptr);

  // Cases exist when the published list is not empty (before the first load it is).
  bool hasCases() const { return hasCases_; }
  QString explanation() const;
  QString buttonLabel() const;
  bool busy() const { return busy_; }

  // The button: ignored while busy or hidden.
  Q_INVOKABLE void createCase();
  QCoro::Task<void> createCaseTask();
  // Whether the chat destination shows the guide; hiding it ends this guide's life.
  void setShown(bool shown);
  bool isShown() const { return shown_; }

 signals:
  void hasCasesChanged();
  void busyChanged();

 private:
  void refreshHasCases();
  void setBusy(bool busy);

  CaseCreationPorts ports_;
  bool hasCases_ = false;
  bool casesUnreadable_ = false;  // the first load failed
  bool busy_ = false;
  bool shown_ = true;
  int life_ = 0;  // counts the times the guide was hidden
};

}  // namespace dorvane
