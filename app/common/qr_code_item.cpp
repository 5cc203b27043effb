/*
 * Keeps a text with its encoded symbol: setText encodes and asks for a repaint, and paint only
 * reads the result.
 */
#include "common/qr_code_item.h"

#include <algorithm>

#include <QPainter>

namespace dorvane {

QrCodeItem::QrCodeItem(QQuickItem* parent) : QQuickPaintedItem(parent) {}

void QrCodeItem::setText(const QString& text) {
  if (text == text_) return;
  text_ = text;
  // Encoded before the signal, because `valid` is announced by textChanged too.
  code_ = encodeQrCode(text_);
  emit textChanged();
  update();
}

void QrCodeItem::paint(QPainter* painter) {
  if (code_.isNull()) return;
  const int modules = code_.width + 2 * kQuietZone;
  const int side = static_cast<int>(std::min(width(), height()));
  // Version 1 needs 21 + 8 = 29 modules; a side of 100 gives 3 pixels each, 87 drawn, starting at
  // 6.
  const int modulePixels = std::max(1, side / modules);
  const int drawn = modulePixels * modules;
  const int left = static_cast<int>((width() - drawn) / 2);
  const int top = static_cast<int>((height() - drawn) / 2);
  painter->fillRect(left, top, drawn, drawn, Qt::white);
  for (int y = 0; y < code_.width; ++y) {
    for (int x = 0; x < code_.width; ++x) {
      if (!code_.isDark(x, y)) continue;
      painter->fillRect(left + (x + kQuietZone) * modulePixels, top + (y + kQuietZone) * modulePixels, modulePixels,
                        modulePixels, Qt::black);
    }
  }
}

}  // namespace dorvane
