#pragma once

// The operator's commands on standard input: list SMS codes and QR codes, and act as the phone for a QR code.

#include <string>

#include "standin_state.h"

namespace dorvane::standin {

class Console {
 public:
  explicit Console(StandinState& state) : state_(state) {}

  struct Result {
    std::string output;  // what to print, lines ending in "\n"
    bool quit = false;
  };
  Result Execute(const std::string& line);

 private:
  std::string ListSms() const;
  std::string ListQr() const;

  StandinState& state_;
};

}  // namespace dorvane::standin
