#include "common/view_lifetime.h"

namespace dorvane {

void ViewLifetime::releaseWhenClosed(QObject* view) {
  // By name: the views' type (a Popup of Qt Quick's templates) has no public C++ header.
  if (view) QObject::connect(view, SIGNAL(closed()), view, SLOT(deleteLater()));
}

}  // namespace dorvane
