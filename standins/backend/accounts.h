#pragma once

// The stand-in's users and their login tokens. A user is made on the first login of a phone number and keeps its
// points, sign-ins and orders for the life of the process.

#include <cstdint>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace dorvane::standin {

inline constexpr std::string_view kTokenType = "Bearer";

// Who a valid login token belongs to.
struct Session {
  std::string user_id;
  std::string phone;
  std::string token;
};

class Accounts {
 public:
  static constexpr int kStartingPoints = 100;
  static constexpr int kSignInPoints = 10;

  // A new login token for the user of `phone` (made when new).
  Session Login(const std::string& phone);
  std::optional<Session> Validate(const std::string& token) const;
  // False when the token was not valid.
  bool Logout(const std::string& token);
  // Ends every login; the number ended.
  size_t RevokeAll();

  // The "data" of the user-information answer.
  nlohmann::json UserInfo(const std::string& user_id, const std::string& min_client_version) const;

  bool SignedInOn(const std::string& user_id, const std::string& day) const;
  // The points added, or none when the user already signed in on `day`.
  std::optional<int> SignIn(const std::string& user_id, const std::string& day, const std::string& time_text);
  // {"flowList": [...], "totalCount"} of the user's points changes of `change_type` ("CONSUME", "EARN"; empty:
  // all), newest first.
  nlohmann::json PointsFlow(const std::string& user_id, const std::string& change_type, int page,
                            int page_size) const;

  nlohmann::json CreateOrder(const std::string& user_id, const nlohmann::json& order, const std::string& time_text);
  // {"orderList": [...], "totalCount"}, newest first.
  nlohmann::json ListOrders(const std::string& user_id, int page, int page_size) const;
  std::optional<nlohmann::json> FindOrder(const std::string& user_id, const std::string& order_id) const;
  // Sets an order's "orderState" (any user's); the first "PAY_SUCCESS" makes its user a member of the package's
  // level until `now_ms` plus the package's days and adds its points. The order as it is now, or none when unknown.
  std::optional<nlohmann::json> SetOrderState(const std::string& order_id, const std::string& state, int64_t now_ms);

  // Fixtures of the test API: the orders or points records of the user of `phone` (made when new) become
  // `records`, listed in the order given (the first is the newest); each record is kept as it was given.
  void SeedOrders(const std::string& phone, const nlohmann::json& records);
  void SeedPointsFlow(const std::string& phone, const nlohmann::json& records);

 private:
  struct User {
    std::string user_id;
    std::string phone;
    int points = kStartingPoints;
    std::vector<std::string> sign_in_days;
    std::vector<nlohmann::json> points_flow;
    std::vector<nlohmann::json> orders;
    // Empty: not a member.
    std::string member_level;
    std::string member_end_time = "-";
    bool has_purchased = false;
  };

  // The items of one page, newest (last stored) first.
  static nlohmann::json PageItems(const std::vector<nlohmann::json>& items, int page, int page_size);
  // The user of `phone`, made when new; under the lock.
  User& UserOfPhone(const std::string& phone);

  mutable std::mutex mutex_;
  int next_user_ = 100001;
  int next_order_ = 1;
  std::map<std::string, User> users_;            // by user id
  std::map<std::string, std::string> by_phone_;  // phone → user id
  std::map<std::string, std::string> tokens_;    // login token → user id
};

}  // namespace dorvane::standin
