#pragma once

// A QR code symbol of a text (UTF-8, error correction level M, the smallest version that holds it), as its
// modules: libqrencode does the encoding.
#include <vector>

#include <QString>

namespace dorvane {

struct QrCode {
  int width = 0;           // modules a side; 0: no symbol (an empty text, or one too long for any version)
  std::vector<bool> dark;  // width * width modules, row by row
  bool isDark(int x, int y) const { return dark[static_cast<size_t>(y) * width + x]; }
  bool isNull() const { return width == 0; }
};

QrCode encodeQrCode(const QString& text);

}  // namespace dorvane
