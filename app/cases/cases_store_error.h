#pragma once

// The failure of a cases store operation, carrying the database's message.
#include <stdexcept>
#include <string>

namespace dorvane {

class CasesStoreError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace dorvane
