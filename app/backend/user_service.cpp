#include "backend/user_service.h"

#include <cmath>

#include "backend/preferences.h"
#include "backend/request.h"

namespace dorvane {
namespace {

const Json& objectOr(const Json& value) {
  static const Json kEmpty = Json::object();
  return value.is_object() ? value : kEmpty;
}

Json emptyData() { return Json{{"data", Json::object()}}; }

}  // namespace

QCoro::Task<Json> UserService::getUserInfo() {
  return request_.post(QStringLiteral("/digitalUser/getUserInfo"), emptyData(), RequestConfig{false});
}

QCoro::Task<Json> UserService::todaySignInfo() {
  return request_.post(QStringLiteral("/pointsTask/today/signInfo"), emptyData(), RequestConfig{false});
}

QCoro::Task<Json> UserService::signIn() {
  return request_.post(QStringLiteral("/vellomir/digitalUser/signIn"), emptyData(), RequestConfig{false});
}

QCoro::Task<void> UserService::persistUserInfoResponse(Json envelope, Preferences& preferences) {
  const Json& data = objectOr(member(envelope, "data"));
  const Json& userMember = objectOr(member(data, "userMember"));
  const Json& pointsAccount = objectOr(member(data, "userPointsAccount"));
  co_await preferences.setString(QStringLiteral("user_info"), dumpJsonText(envelope));
  co_await preferences.setBool(QStringLiteral("user_member"), optionalFlag(data, "member", "user info").value_or(false));
  const Json& level = member(userMember, "memberLevel");
  co_await preferences.setString(QStringLiteral("user_member_level"), level.is_null() ? QString() : textOf(level));
  const double points = optionalNumber(pointsAccount, "availablePoints", "user info").value_or(0);
  co_await preferences.setInt(QStringLiteral("user_points"), static_cast<qint64>(std::trunc(points)));
  const Json& endTime = member(userMember, "endTime");
  co_await preferences.setString(QStringLiteral("user_end_time"),
                                 endTime.is_null() ? QStringLiteral("-") : textOf(endTime));
}

}  // namespace dorvane
