#pragma once

// The working folder of the conversation on screen: the case's folder, else the automation run's, else a fresh
// default folder for a draft, else the folder the engine recorded for the session.
#include <QObject>

namespace dorvane {

class SessionWorkspaceDir : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;
};

}  // namespace dorvane
