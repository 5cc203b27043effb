/*
 * Turns environment variables that share one prefix into settings that can log, delay or fail
 * named functions. fromEnvironment parses everything once into a StandinHooks object; the later
 * calls only look values up by function name, so a change to the environment afterwards has no
 * effect on that object. Logging is the one operation here that takes the mutex.
 */
#include "standin_hooks.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

// Declared outside the namespace so that it names the C library's own variable, a null-terminated
// array of "NAME=value" strings.
extern char** environ;

namespace pellan {

namespace {

constexpr std::string_view kHookPrefix = "PELLAN_STANDIN_";

// Tabs and line breaks in logged arguments would break the one-line-per-call form.
std::string flattenForLog(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  }
  return out;
}

// "<from>,<to>[;<from>,<to>...]"; an entry without a comma is skipped.
std::vector<std::pair<std::string, std::string>> pathPairs(const std::string& value) {
  std::vector<std::pair<std::string, std::string>> pairs;
  size_t start = 0;
  while (start < value.size()) {
    // Without a further ';' find gives npos, which min cuts to the end of the value, so the last
    // entry needs no terminator. "a,b;c;d," yields (a, b) and (d, empty), while "c" is dropped.
    const size_t end = std::min(value.find(';', start), value.size());
    const std::string pair = value.substr(start, end - start);
    const size_t comma = pair.find(',');
    if (comma != std::string::npos) pairs.emplace_back(pair.substr(0, comma), pair.substr(comma + 1));
    start = end + 1;
  }
  return pairs;
}

}  // namespace

StandinHooks StandinHooks::fromEnvironment() {
  StandinHooks hooks;
  for (char** entry = environ; entry && *entry; ++entry) {
    std::string_view variable(*entry);
    if (variable.substr(0, kHookPrefix.size()) != kHookPrefix) continue;
    // The first '=' ends the name, so a value may itself contain '='. The prefix has none, so
    // equals is never smaller than its length and the subtraction below cannot wrap.
    const size_t equals = variable.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view name = variable.substr(kHookPrefix.size(), equals - kHookPrefix.size());
    const std::string value(variable.substr(equals + 1));
    // Serves the variables whose name ends in a function name: PELLAN_STANDIN_DELAY_f=50 gives the
    // suffix "f" and stores 50 in delaysMs_ under it.
    const auto suffixOf = [&](std::string_view prefix) -> std::optional<std::string> {
      if (name.substr(0, prefix.size()) != prefix) return std::nullopt;
      return std::string(name.substr(prefix.size()));
    };
    try {
      if (name == "CALL_LOG") {
        hooks.callLogPath_ = value;
      } else if (name == "EXTRA_EVENTS") {
        size_t start = 0;
        while (start <= value.size()) {
          const size_t end = std::min(value.find(',', start), value.size());
          // Empty items are skipped, so "a,,b" adds just "a" and "b", and an empty value adds
          // nothing.
          if (end > start) hooks.extraEvents_.insert(value.substr(start, end - start));
          start = end + 1;
        }
      } else if (name == "RENAME_AFTER_LISTING") {
        hooks.renamesAfterListing_ = pathPairs(value);
      } else if (name == "MOVE_BEFORE_LISTING") {
        hooks.movesBeforeListing_ = pathPairs(value);
      } else if (name == "WARNING_LOG") {
        hooks.warningLogPath_ = value;
      } else if (name == "WATCH_LIMIT") {
        hooks.watchLimit_ = std::stoul(value);
      } else if (name == "RESCAN_INTERVAL_MS") {
        hooks.rescanIntervalMs_ = std::stol(value);
      } else if (auto function = suffixOf("DELAY_")) {
        hooks.delaysMs_[*function] = std::stol(value);
      } else if (auto function = suffixOf("CODE_")) {
        hooks.codes_[*function] = std::stoi(value);
      } else if (auto function = suffixOf("ERROR_")) {
        hooks.errors_[*function] = value;
      }
    } catch (const std::exception&) {
      // A number that does not read as one sets nothing.
    }
  }
  // The mutex makes the class uncopyable, so returning by value relies on the handwritten move
  // constructor. It gives the new object a fresh mutex, and a new field must be added to its list
  // or its setting can be lost in a move.
  return hooks;
}

void StandinHooks::logCall(std::string_view function, std::initializer_list<std::string_view> arguments) {
  if (callLogPath_.empty()) return;
  std::string line(function);
  for (std::string_view argument : arguments) {
    line += '\t';
    line += flattenForLog(argument);
  }
  line += '\n';
  // The line is complete before the lock is taken, and the file is opened, appended to and closed
  // under it, so threads sharing this object cannot mix their lines.
  std::lock_guard lock(logMutex_);
  std::ofstream out(callLogPath_, std::ios::app | std::ios::binary);
  out << line;
}

void StandinHooks::delay(std::string_view function) const {
  auto it = delaysMs_.find(function);
  if (it != delaysMs_.end() && it->second > 0) std::this_thread::sleep_for(std::chrono::milliseconds(it->second));
}

std::optional<int> StandinHooks::forcedCode(std::string_view function) const {
  auto it = codes_.find(function);
  // A code of 0 counts as not set, so a function cannot be forced to return 0.
  if (it == codes_.end() || it->second == 0) return std::nullopt;
  return it->second;
}

// Can be asked without a forced code; an error text that was set is returned even when empty, and
// the generic one is used only when there is no entry.
std::string StandinHooks::forcedError(std::string_view function) const {
  auto it = errors_.find(function);
  if (it != errors_.end()) return it->second;
  return "forced failure of " + std::string(function);
}

}  // namespace pellan
