#pragma once

// A legal consultation's answer and its copy button (QML type LegalConsultCopy): the answer as the card's detail
// holds it, copied as plain text; "已复制" for 2 seconds afterwards, during which the button takes no second tap.
#include <chrono>
#include <memory>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

namespace dorvane {

class AppTimer;
class CardServices;

// A text detail trimmed; an object's "content" (a text trimmed, a number as written, any other value as its text,
// trimmed; none or null: empty); anything else empty.
QString legalConsultContent(const QVariant& detail);

class LegalConsultCopy : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(dorvane::CardServices* services READ services WRITE setServices NOTIFY servicesChanged)
  Q_PROPERTY(QVariant detail READ detail WRITE setDetail NOTIFY detailChanged)
  Q_PROPERTY(QString content READ content NOTIFY detailChanged)
  Q_PROPERTY(bool copied READ copied NOTIFY copiedChanged)

 public:
  static constexpr std::chrono::milliseconds kCopiedFor{2000};

  explicit LegalConsultCopy(QObject* parent = nullptr);
  ~LegalConsultCopy() override;

  CardServices* services() const { return services_; }
  void setServices(CardServices* services);
  QVariant detail() const { return detail_; }
  void setDetail(const QVariant& detail);
  QString content() const { return content_; }
  bool copied() const { return copied_; }

  // Copies the answer as plain text; nothing while "已复制" shows or when the plain text is empty.
  Q_INVOKABLE void copy();

 signals:
  void servicesChanged();
  void detailChanged();
  void copiedChanged();

 private:
  void setCopied(bool copied);

  QPointer<CardServices> services_;
  QVariant detail_;
  QString content_;
  bool copied_ = false;
  std::unique_ptr<AppTimer> reset_;
};

}  // namespace dorvane
