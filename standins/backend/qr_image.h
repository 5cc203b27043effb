#pragma once

#include <string>
#include <string_view>

namespace dorvane::standin {

// A PNG of the QR symbol for `text`: black modules of `module_pixels` square on white, with the standard quiet
// zone of four modules. Throws std::runtime_error when the text cannot be encoded.
std::string QrCodePng(std::string_view text, int module_pixels = 8);

}  // namespace dorvane::standin
