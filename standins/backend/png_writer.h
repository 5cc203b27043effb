#pragma once

// A minimal PNG encoder: 8-bit greyscale, no interlacing, one IDAT chunk compressed with zlib.

#include <cstdint>
#include <string>
#include <vector>

namespace dorvane::standin {

// `pixels` holds `height` rows of `width` grey values, top to bottom. Returns the PNG file's bytes.
std::string EncodeGreyPng(int width, int height, const std::vector<uint8_t>& pixels);

}  // namespace dorvane::standin
