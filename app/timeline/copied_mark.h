#pragma once

#include <chrono>

#include <QObject>
#include <QPointer>
#include <QQmlEngine>

#include "timeline/timeline_actions.h"

namespace dorvane {

class Clock;

// The check mark of a copy button: set on mark(), cleared two seconds after each mark (a second mark within
// the two seconds does not extend the first one's time).
class CopiedMark : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(bool copied READ copied NOTIFY copiedChanged)
  Q_PROPERTY(QObject* actions READ actions WRITE setActions NOTIFY actionsChanged)

 public:
  static constexpr std::chrono::milliseconds kDuration{2000};

  using QObject::QObject;
  bool copied() const { return copied_; }
  QObject* actions() const { return actions_; }
  void setActions(QObject* actions);
  void setClock(Clock* clock) { clock_ = clock; }

  Q_INVOKABLE void mark();

 signals:
  void copiedChanged();
  void actionsChanged();

 private:
  void setCopied(bool copied);

  QPointer<TimelineActions> actions_;
  Clock* clock_ = nullptr;
  bool copied_ = false;
};

}  // namespace dorvane
