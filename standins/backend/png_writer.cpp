/*
 * Builds a PNG in memory as one string. EncodeGreyPng lays out the header and the filtered rows,
 * Compress deflates the rows, and AppendChunk frames each part with its length and checksum.
 */
#include "png_writer.h"

#include <zlib.h>

#include <stdexcept>

namespace dorvane::standin {
namespace {

// PNG stores its integers high byte first: 300 becomes 00 00 01 2c.
void AppendBigEndian(std::string& out, uint32_t value) {
  out += static_cast<char>((value >> 24) & 0xff);
  out += static_cast<char>((value >> 16) & 0xff);
  out += static_cast<char>((value >> 8) & 0xff);
  out += static_cast<char>(value & 0xff);
}

// The length counts the data alone, while the CRC covers type and data. The type's place is kept
// as an offset because appending may move the string's buffer.
void AppendChunk(std::string& out, const char type[4], const std::string& data) {
  AppendBigEndian(out, static_cast<uint32_t>(data.size()));
  const size_t type_at = out.size();
  out.append(type, 4);
  out += data;
  const auto* crc_bytes = reinterpret_cast<const Bytef*>(out.data() + type_at);
  AppendBigEndian(out, static_cast<uint32_t>(crc32(0L, crc_bytes, static_cast<uInt>(4 + data.size()))));
}

std::string Compress(const std::string& raw) {
  // compressBound gives the worst case; compress2 then overwrites `size` with the length really
  // used, to which the string is cut.
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  std::string compressed(size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(compressed.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
                static_cast<uLong>(raw.size()), Z_BEST_COMPRESSION) != Z_OK) {
    throw std::runtime_error("PNG compression failed");
  }
  compressed.resize(size);
  return compressed;
}

}  // namespace

std::string EncodeGreyPng(int width, int height, const std::vector<uint8_t>& pixels) {
  if (width <= 0 || height <= 0 || pixels.size() != static_cast<size_t>(width) * static_cast<size_t>(height)) {
    throw std::invalid_argument("PNG size does not match the pixels");
  }
  std::string header;
  AppendBigEndian(header, static_cast<uint32_t>(width));
  AppendBigEndian(header, static_cast<uint32_t>(height));
  header += '\x08';  // bit depth
  header += '\x00';  // greyscale
  header += '\x00';  // deflate
  header += '\x00';  // adaptive filtering
  header += '\x00';  // no interlace

  // Each row is led by its filter byte, so a 2 × 2 image makes 6 bytes before compression.
  std::string rows;
  rows.reserve(static_cast<size_t>(height) * (static_cast<size_t>(width) + 1));
  for (int y = 0; y < height; ++y) {
    rows += '\x00';  // filter: none
    rows.append(reinterpret_cast<const char*>(pixels.data()) + static_cast<size_t>(y) * width,
                static_cast<size_t>(width));
  }

  std::string png("\x89PNG\r\n\x1a\n", 8);
  AppendChunk(png, "IHDR", header);
  AppendChunk(png, "IDAT", Compress(rows));
  AppendChunk(png, "IEND", "");
  return png;
}

}  // namespace dorvane::standin
