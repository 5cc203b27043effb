#pragma once

// The user's account: user information, the daily sign-in and its status, and the copy of the user
// information kept in the preferences.
#include <qcoro/qcorotask.h>

#include "backend/json_text.h"

namespace dorvane {

class Preferences;
class Request;

class UserService {
 public:
  explicit UserService(Request& request) : request_(request) {}

  QCoro::Task<Json> getUserInfo();
  // "data" holds "isSign".
  QCoro::Task<Json> todaySignInfo();
  // A "status" of "50005" (handed back, not raised) means already signed in today.
  QCoro::Task<Json> signIn();

  // Writes "user_info" (the envelope's JSON text), "user_member", "user_member_level", "user_points" and
  // "user_end_time", each awaited before the next. JsonTypeError when "member" is not a flag or
  // "availablePoints" not a number, after the writes already done.
  static QCoro::Task<void> persistUserInfoResponse(Json envelope, Preferences& preferences);

 private:
  Request& request_;
};

}  // namespace dorvane
