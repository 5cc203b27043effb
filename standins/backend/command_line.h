#pragma once

// The stand-in's start-up settings: options from the command line, keys from the environment only (a command
// line is visible to every user of the machine).

#include <functional>
#include <string>
#include <vector>

#include "standin_state.h"

namespace dorvane::standin {

inline constexpr const char* kAesKeyVariable = "DORVANE_STANDIN_AES_KEY";
inline constexpr const char* kSmsKeyVariable = "DORVANE_STANDIN_SMS_KEY";
inline constexpr const char* kUpstreamKeyVariable = "DORVANE_STANDIN_UPSTREAM_KEY";

struct CommandLine {
  int port = 0;
  bool console = true;
  bool help = false;
  StandinOptions options;
};

std::string Usage(const std::string& program);

// Reads the arguments (without the program name) into `out`; the text says what is wrong, "" when fine.
std::string ParseCommandLine(const std::vector<std::string>& arguments, CommandLine& out);

// Reads the keys into `options` through `getenv`; the text says what is missing or wrong, "" when fine.
std::string ReadKeys(const std::function<const char*(const char*)>& getenv, StandinOptions& options);

}  // namespace dorvane::standin
