/*
 * Draws a QR symbol into a grey pixel buffer and has EncodeGreyPng turn it into a PNG.
 */
#include "qr_image.h"

#include <qrencode.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "png_writer.h"

namespace dorvane::standin {
namespace {

constexpr int kQuietZone = 4;

}  // namespace

std::string QrCodePng(std::string_view text, int module_pixels) {
  // The library reads up to a terminating NUL, which a string_view need not have, hence the copy.
  const std::string data(text);
  std::unique_ptr<QRcode, decltype(&QRcode_free)> symbol(QRcode_encodeString8bit(data.c_str(), 0, QR_ECLEVEL_M),
                                                         &QRcode_free);
  if (!symbol) throw std::runtime_error("QR encoding failed");
  // A symbol 21 modules wide becomes 21 + 8 = 29 modules, or 232 pixels a side at 8 pixels a
  // module.
  const int modules = symbol->width + 2 * kQuietZone;
  const int size = modules * module_pixels;
  // All pixels start white, so the loops paint only the dark modules.
  std::vector<uint8_t> pixels(static_cast<size_t>(size) * size, 0xff);
  for (int my = 0; my < symbol->width; ++my) {
    for (int mx = 0; mx < symbol->width; ++mx) {
      if ((symbol->data[my * symbol->width + mx] & 1) == 0) continue;  // bit 0: a dark module
      for (int py = 0; py < module_pixels; ++py) {
        const size_t row = static_cast<size_t>((my + kQuietZone) * module_pixels + py) * size;
        for (int px = 0; px < module_pixels; ++px) {
          pixels[row + static_cast<size_t>((mx + kQuietZone) * module_pixels + px)] = 0x00;
        }
      }
    }
  }
  return EncodeGreyPng(size, size, pixels);
}

}  // namespace dorvane::standin
