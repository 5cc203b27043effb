#pragma once

// The customer service's contact address that the contact dialog shows as a QR code: a build setting
// (DORVANE_CONTACT_ADDRESS), empty when the build has none.
#include <QObject>
#include <QString>
#include <qqmlintegration.h>

#include "common/build_settings.h"

namespace dorvane {

class ContactAddress : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  Q_PROPERTY(QString text READ text CONSTANT)

 public:
  using QObject::QObject;
  QString text() const { return QString::fromUtf8(kContactAddress); }
};

}  // namespace dorvane
