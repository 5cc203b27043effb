#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pellan {

// The test hooks of a context, read from the environment when it is made (the variables are listed in
// pellan_c.cpp).
class StandinHooks {
 public:
  static StandinHooks fromEnvironment();

  // Appends "<function>\t<argument>\t..." to the call log, when there is one.
  void logCall(std::string_view function, std::initializer_list<std::string_view> arguments);
  // Waits the delay set for the function, if any.
  void delay(std::string_view function) const;
  // The status code forced on the function, if any, with its error text.
  std::optional<int> forcedCode(std::string_view function) const;
  std::string forcedError(std::string_view function) const;
  // Whether an extra event of this kind ("foreign", "wrong-types", "array", "invalid-json") is asked for.
  bool wantsExtraEvent(std::string_view kind) const { return extraEvents_.count(std::string(kind)) > 0; }
  // The renames a whole-folder scan makes, in order, once it has listed the folder (paths inside the folder).
  const std::vector<std::pair<std::string, std::string>>& renamesAfterListing() const { return renamesAfterListing_; }
  // The folders a listing moves away right before it lists them, with where to (empty: removed), in order.
  const std::vector<std::pair<std::string, std::string>>& movesBeforeListing() const { return movesBeforeListing_; }
  // The file the library's warnings go to instead of standard error; empty when none.
  const std::string& warningLogPath() const { return warningLogPath_; }
  // The inotify watches a client may take, in place of its share of the user's.
  std::optional<size_t> watchLimit() const { return watchLimit_; }
  // How often a client lists its folder again while some folder of it has no watch.
  std::optional<long> rescanIntervalMs() const { return rescanIntervalMs_; }

  StandinHooks() = default;
  StandinHooks(StandinHooks&& other) noexcept
      : callLogPath_(std::move(other.callLogPath_)),
        delaysMs_(std::move(other.delaysMs_)),
        codes_(std::move(other.codes_)),
        errors_(std::move(other.errors_)),
        extraEvents_(std::move(other.extraEvents_)),
        renamesAfterListing_(std::move(other.renamesAfterListing_)),
        movesBeforeListing_(std::move(other.movesBeforeListing_)),
        warningLogPath_(std::move(other.warningLogPath_)),
        watchLimit_(other.watchLimit_),
        rescanIntervalMs_(other.rescanIntervalMs_) {}

 private:
  std::string callLogPath_;
  std::map<std::string, long, std::less<>> delaysMs_;
  std::map<std::string, int, std::less<>> codes_;
  std::map<std::string, std::string, std::less<>> errors_;
  std::set<std::string> extraEvents_;
  std::vector<std::pair<std::string, std::string>> renamesAfterListing_;
  std::vector<std::pair<std::string, std::string>> movesBeforeListing_;
  std::string warningLogPath_;
  std::optional<size_t> watchLimit_;
  std::optional<long> rescanIntervalMs_;
  std::mutex logMutex_;
};

}  // namespace pellan
