#pragma once

// The lifetime of the views a script makes for a dialog (createObject): each goes once it has closed. A popup also
// closes as it goes itself, when its window goes first (a quit, a logout): a script's handler then finds it half
// gone ("destroy is not a function"), while a connection made here lets go of it quietly.
//
//   const view = component.createObject(host, { ... })
//   ViewLifetime.releaseWhenClosed(view)
//   view.open()
#include <QObject>
#include <qqmlintegration.h>

namespace dorvane {

class ViewLifetime : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

 public:
  using QObject::QObject;

  // `view` (a Popup) is deleted later, once it has emitted `closed`.
  Q_INVOKABLE static void releaseWhenClosed(QObject* view);
};

}  // namespace dorvane
