/*
 * Posts the account requests, each with an empty "data" object as its body, and hands the reply's
 * task straight to the caller. Writing the reply to the preferences is a separate static step that
 * takes an envelope the caller already holds.
 */
#include "backend/user_service.h"

#include <cmath>

#include "backend/preferences.h"
#include "backend/request.h"

namespace dorvane {
namespace {

// Returns a reference to the argument or to the static empty object, never a copy, so a result is
// good only as long as its argument. A null or an array reads as an object without fields.
const Json& objectOr(const Json& value) {
  static const Json kEmpty = Json::object();
  return value.is_object() ? value : kEmpty;
}

Json emptyUserData() { return Json{{"data", Json::object()}}; }

}  // namespace

QCoro::Task<Json> UserService::getUserInfo() {
  return request_.post(QStringLiteral("/digitalUser/getUserInfo"), emptyUserData(), RequestConfig{false});
}

QCoro::Task<Json> UserService::todaySignInfo() {
  return request_.post(QStringLiteral("/pointsTask/today/signInfo"), emptyUserData(), RequestConfig{false});
}

QCoro::Task<Json> UserService::signIn() {
  return request_.post(QStringLiteral("/vellomir/digitalUser/signIn"), emptyUserData(), RequestConfig{false});
}

// The envelope is taken by value so that it lives in the coroutine's frame, because references
// into it are used after several awaits. The preferences must outlive the task.
QCoro::Task<void> UserService::persistUserInfoResponse(Json envelope, Preferences& preferences) {
  // Every value is worked out before its write: g++ 12 destroys temporaries of a conditional expression inside a
  // co_await twice.
  const Json& data = objectOr(member(envelope, "data"));
  const Json& userMember = objectOr(member(data, "userMember"));
  const Json& pointsAccount = objectOr(member(data, "userPointsAccount"));
  const QString userInfo = dumpJsonText(envelope);
  co_await preferences.setString(QStringLiteral("user_info"), userInfo);
  const bool isMember = optionalFlag(data, "member", "user info").value_or(false);
  co_await preferences.setBool(QStringLiteral("user_member"), isMember);
  const Json& level = member(userMember, "memberLevel");
  QString memberLevel;
  if (!level.is_null()) memberLevel = textOf(level);
  co_await preferences.setString(QStringLiteral("user_member_level"), memberLevel);
  // Rounds toward zero: 12.9 is stored as 12 and -12.9 as -12.
  const qint64 points =
      static_cast<qint64>(std::trunc(optionalNumber(pointsAccount, "availablePoints", "user info").value_or(0)));
  co_await preferences.setInt(QStringLiteral("user_points"), points);
  const Json& endTime = member(userMember, "endTime");
  QString end = QStringLiteral("-");
  if (!endTime.is_null()) end = textOf(endTime);
  co_await preferences.setString(QStringLiteral("user_end_time"), end);
}

}  // namespace dorvane
