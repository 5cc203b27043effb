#pragma once

#include <cstddef>
#include <string>

namespace borvik::testing {

// A JSON object nested `levels` deep, {"a":{"a":...1...}}: deep enough, at 200000 levels, to exhaust the stack
// of any recursive walk over the value it would become.
inline std::string DeepJsonObject(std::size_t levels) {
  std::string text;
  text.reserve(levels * 6 + 1);
  for (std::size_t i = 0; i < levels; ++i) text += "{\"a\":";
  text += '1';
  text.append(levels, '}');
  return text;
}

// The same depth as nested arrays, [[...]].
inline std::string DeepJsonArray(std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); }

inline constexpr std::size_t kHostileDepth = 200000;

}  // namespace borvik::testing
