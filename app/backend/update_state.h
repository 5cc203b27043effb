#pragma once

#include <optional>

#include <QString>

#include "backend/update_check_result.h"

namespace dorvane {

// What the update checks have found, as the update views and the main screen see it. Immutable: every change
// makes a new value.
struct UpdateState {
  // The fields copyWith may change; an absent one keeps its value, except checkError, which is never carried
  // over (the copy holds the given error or none), and clearUpdate, which empties updateInfo whatever
  // updateInfo says.
  struct Changes {
    std::optional<bool> isChecking = std::nullopt;
    std::optional<UpdateAvailable> updateInfo = std::nullopt;
    bool clearUpdate = false;
    std::optional<bool> showReminder = std::nullopt;
    std::optional<bool> forced = std::nullopt;
    std::optional<QString> checkError = std::nullopt;
  };

  bool isChecking = false;                  // a check is running
  std::optional<UpdateAvailable> updateInfo;  // the last update found
  bool showReminder = false;                // an update should be presented
  bool forced = false;                      // the presented update is mandatory
  std::optional<QString> checkError;        // the failure text of the last check

  UpdateState copyWith(Changes changes) const {
    UpdateState next;
    next.isChecking = changes.isChecking.value_or(isChecking);
    next.updateInfo = changes.clearUpdate ? std::nullopt : (changes.updateInfo ? changes.updateInfo : updateInfo);
    next.showReminder = changes.showReminder.value_or(showReminder);
    next.forced = changes.forced.value_or(forced);
    next.checkError = std::move(changes.checkError);
    return next;
  }

  bool operator==(const UpdateState&) const = default;
};

}  // namespace dorvane
