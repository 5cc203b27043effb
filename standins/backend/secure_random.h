#pragma once

#include <string>

namespace dorvane::standin {

// `bytes` random bytes from the system's cryptographic source, as lowercase hexadecimal (2 × bytes characters).
std::string RandomHex(size_t bytes);
// `count` random decimal digits, each drawn uniformly.
std::string RandomDigits(size_t count);

}  // namespace dorvane::standin
