#pragma once

// A QR code of `text` drawn crisply: whole pixels a module, centred, with a quiet zone of four modules, dark on
// white. `valid` is false when there is nothing to draw (an empty text, or one no symbol holds).
#include <QQuickPaintedItem>
#include <QString>
#include <qqmlintegration.h>

#include "common/qr_code.h"

namespace dorvane {

class QrCodeItem : public QQuickPaintedItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
  Q_PROPERTY(bool valid READ valid NOTIFY textChanged)

 public:
  static constexpr int kQuietZone = 4;

  explicit QrCodeItem(QQuickItem* parent = nullptr);

  const QString& text() const { return text_; }
  void setText(const QString& text);
  bool valid() const { return !code_.isNull(); }
  void paint(QPainter* painter) override;

 signals:
  void textChanged();

 private:
  QString text_;
  QrCode code_;
};

}  // namespace dorvane
