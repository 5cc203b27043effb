/*
 * Copies text to and from malloc-allocated C strings, taking the length from the view, which
 * therefore needs no terminator of its own.
 */
#include "common/c_text.h"

#include <cstring>
#include <new>

namespace dorvane {

char* textToCString(std::string_view text) {
  auto* copy = static_cast<char*>(std::malloc(text.size() + 1));
  if (copy == nullptr) throw std::bad_alloc();
  // An empty view may have a null data pointer, which must not reach memcpy.
  if (!text.empty()) std::memcpy(copy, text.data(), text.size());
  copy[text.size()] = '\0';
  return copy;
}

std::string cStringToText(const char* text) { return text == nullptr ? std::string() : std::string(text); }

}  // namespace dorvane
