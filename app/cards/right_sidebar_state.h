#pragma once

// The right sidebar's application-wide state: shown or not, its tab, its width, the session's, the opened and the
// selected result cards, the files opened for preview, the active preview and where previews were opened from.
#include <QObject>

namespace dorvane {

class RightSidebarState : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;
};

}  // namespace dorvane
