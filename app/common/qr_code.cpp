/*
 * Turns a text into a grid of QR modules with libqrencode, copying the library's symbol into a
 * value the caller owns.
 */
#include "common/qr_code.h"

#include <memory>

#include <qrencode.h>

namespace dorvane {

QrCode encodeQrCode(const QString& text) {
  if (text.isEmpty()) return {};
  const QByteArray data = text.toUtf8();
  // Version 0 leaves the size to the library; a null symbol means it could not encode the text.
  const std::unique_ptr<QRcode, decltype(&QRcode_free)> symbol(
      QRcode_encodeData(static_cast<int>(data.size()), reinterpret_cast<const unsigned char*>(data.constData()), 0,
                        QR_ECLEVEL_M),
      &QRcode_free);
  if (!symbol) return {};
  QrCode code;
  code.width = symbol->width;
  code.dark.resize(static_cast<size_t>(code.width) * code.width);
  // Bit 0 of each byte: a dark module.
  for (size_t i = 0; i < code.dark.size(); ++i) code.dark[i] = (symbol->data[i] & 1) != 0;
  return code;
}

}  // namespace dorvane
