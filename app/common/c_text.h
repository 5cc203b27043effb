#pragma once

// Texts crossing into and out of the engine's C interface. Kept free of Qt: the engine's turn threads use them.
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

namespace dorvane {

// A new NUL-terminated UTF-8 copy of `text`, allocated with malloc; the caller releases it with free. The empty
// text gives a one-byte block holding only the NUL. Throws std::bad_alloc when the copy cannot be allocated.
char* textToCString(std::string_view text);

// The bytes of `text` up to its first NUL; a null pointer gives the empty text. The text is neither freed nor
// changed: texts from the engine go back to the engine's own release function.
std::string cStringToText(const char* text);

// A text made by textToCString, freed when the holder goes.
struct CStringFree {
  void operator()(char* text) const noexcept { std::free(text); }
};
using CString = std::unique_ptr<char, CStringFree>;

inline CString makeCString(std::string_view text) { return CString(textToCString(text)); }

}  // namespace dorvane
