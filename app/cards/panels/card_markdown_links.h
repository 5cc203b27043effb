#pragma once

// What a tap on a link of a result card's markdown does: web and mail addresses go to the desktop's opener; a
// blank link does nothing; anything else, and an address the desktop fails to open, is only logged. A fact-code
// chip is a link of the text as well (its hover is what it does), so tapping one opens nothing.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace dorvane {

class CardServices;

class CardMarkdownLinks : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(dorvane::CardServices* services READ services WRITE setServices NOTIFY servicesChanged)

 public:
  static constexpr const char* kFailedPrefix = "无法打开链接: ";

  using QObject::QObject;

  CardServices* services() const { return services_; }
  void setServices(CardServices* services);

  Q_INVOKABLE void open(const QString& link);

 signals:
  void servicesChanged();

 private:
  QPointer<CardServices> services_;
};

}  // namespace dorvane
