/*
 * Keeps users, login tokens, orders and points records in memory under one mutex, which every
 * public method holds for its whole run. Phone numbers and tokens lead to a user id, and users_
 * holds the data under that id. The mutex is not recursive, so public methods must not call one
 * another; shared steps sit in private helpers that take no lock. Methods given a user id look it
 * up with at(), which throws for an unknown one, so callers should pass an id taken from a
 * Session. Records are stored oldest first and pages are read from the back.
 */
#include "accounts.h"

#include <algorithm>

#include "body_fields.h"
#include "clock.h"
#include "member_packages.h"
#include "secure_random.h"

namespace dorvane::standin {

// Ids come from a counter that only grows, so none is used twice. The reference stays valid while
// other users are added, since std::map does not move its entries, but it may be used only under
// the caller's lock.
Accounts::User& Accounts::UserOfPhone(const std::string& phone) {
  if (auto known = by_phone_.find(phone); known != by_phone_.end()) return users_.at(known->second);
  const std::string user_id = std::to_string(next_user_++);
  by_phone_[phone] = user_id;
  User& user = users_[user_id];
  user.user_id = user_id;
  user.phone = phone;
  return user;
}

Session Accounts::Login(const std::string& phone) {
  std::lock_guard lock(mutex_);
  const std::string user_id = UserOfPhone(phone).user_id;
  Session session{user_id, phone, RandomHex(32)};
  // Earlier tokens of the same user stay valid, so one user can be logged in several times at
  // once.
  tokens_[session.token] = user_id;
  return session;
}

std::optional<Session> Accounts::Validate(const std::string& token) const {
  std::lock_guard lock(mutex_);
  auto it = tokens_.find(token);
  if (token.empty() || it == tokens_.end()) return std::nullopt;
  // at() finds the user because a token is stored only after its user exists, and users are not
  // removed.
  const User& user = users_.at(it->second);
  return Session{user.user_id, user.phone, token};
}

bool Accounts::Logout(const std::string& token) {
  std::lock_guard lock(mutex_);
  return tokens_.erase(token) > 0;
}

// Only the tokens go: users keep their points and orders, and the next login with the same phone
// finds the same user again.
size_t Accounts::RevokeAll() {
  std::lock_guard lock(mutex_);
  const size_t count = tokens_.size();
  tokens_.clear();
  return count;
}

nlohmann::json Accounts::UserInfo(const std::string& user_id, const std::string& min_client_version) const {
  std::lock_guard lock(mutex_);
  const User& user = users_.at(user_id);
  // The last four characters of the phone, or all of a shorter one: a number ending in 1234 gives
  // the name "用户1234".
  const std::string tail = user.phone.size() >= 4 ? user.phone.substr(user.phone.size() - 4) : user.phone;
  // An empty member_level is what marks a non-member: it makes "member" false and is reported as
  // "FREE". Both points entries come from the same balance.
  return {
      {"userId", user.user_id},
      {"userName", "用户" + tail},
      {"account", user.phone},
      {"userPhone", user.phone},
      {"member", !user.member_level.empty()},
      {"hasPurchasedPackage", user.has_purchased},
      {"userPoints", user.points},
      {"userMember",
       {{"memberLevel", user.member_level.empty() ? "FREE" : user.member_level}, {"endTime", user.member_end_time}}},
      {"userPointsAccount", {{"availablePoints", user.points}}},
      {"vellomirMinClientVersion", min_client_version},
  };
}

bool Accounts::SignedInOn(const std::string& user_id, const std::string& day) const {
  std::lock_guard lock(mutex_);
  const User& user = users_.at(user_id);
  return std::find(user.sign_in_days.begin(), user.sign_in_days.end(), day) != user.sign_in_days.end();
}

std::optional<int> Accounts::SignIn(const std::string& user_id, const std::string& day, const std::string& time_text) {
  std::lock_guard lock(mutex_);
  User& user = users_.at(user_id);
  // The check and the entry below happen under one lock, so two sign-ins arriving together on the
  // same day cannot both earn points.
  if (std::find(user.sign_in_days.begin(), user.sign_in_days.end(), day) != user.sign_in_days.end()) {
    return std::nullopt;
  }
  user.sign_in_days.push_back(day);
  user.points += kSignInPoints;
  user.points_flow.push_back(
      {{"changeType", "EARN"}, {"changePoints", kSignInPoints}, {"remark", "每日签到"}, {"createTime", time_text}});
  return kSignInPoints;
}

nlohmann::json Accounts::PageItems(const std::vector<nlohmann::json>& items, int page, int page_size) {
  page = std::max(page, 1);
  page_size = std::clamp(page_size, 1, 100);
  nlohmann::json list = nlohmann::json::array();
  // For 25 items, page 3 and size 10, `first` is 20, i runs from 20 to 24, and the index 24 - i
  // yields items 4 down to 0. A page past the end gives an empty list, and the test against
  // items.size() also keeps the unsigned index from wrapping.
  const size_t first = static_cast<size_t>(page - 1) * static_cast<size_t>(page_size);
  for (size_t i = first; i < items.size() && i < first + static_cast<size_t>(page_size); ++i) {
    list.push_back(items[items.size() - 1 - i]);  // newest first
  }
  return list;
}

nlohmann::json Accounts::PointsFlow(const std::string& user_id, const std::string& change_type, int page,
                                    int page_size) const {
  std::lock_guard lock(mutex_);
  std::vector<nlohmann::json> records;
  for (const nlohmann::json& record : users_.at(user_id).points_flow) {
    if (change_type.empty() || TextField(record, "changeType") == change_type) records.push_back(record);
  }
  // The count covers all records that passed the filter, not just those on this page, so a caller
  // can work out the number of pages.
  return {{"flowList", PageItems(records, page, page_size)}, {"totalCount", records.size()}};
}

nlohmann::json Accounts::CreateOrder(const std::string& user_id, const nlohmann::json& order,
                                     const std::string& time_text) {
  std::lock_guard lock(mutex_);
  // Only the fields named here are taken from the request; the id, the states and the time are set
  // on this side, and anything else in the body is dropped.
  nlohmann::json created = {
      {"orderId", "SO" + std::to_string(next_order_++)},
      {"orderName", TextField(order, "orderName")},
      {"productId", TextField(order, "productId")},
      {"orderType", TextField(order, "orderType")},
      {"payWay", TextField(order, "payWay")},
      {"orderStatus", "WAIT_PAY"},
      {"orderState", "PENDING_PAY"},
      {"createTime", time_text},
  };
  // What the payment QR code holds: an address naming the order, the way and the user.
  created["qrCode"] = "https://pay.standin.invalid/qr/" + created["orderId"].get<std::string>() +
                      "?payWay=" + created["payWay"].get<std::string>() + "&user=" + user_id;
  // Stored only once "qrCode" has been added, so later lookups return the same order as this
  // answer.
  users_.at(user_id).orders.push_back(created);
  return created;
}

nlohmann::json Accounts::ListOrders(const std::string& user_id, int page, int page_size) const {
  std::lock_guard lock(mutex_);
  const std::vector<nlohmann::json>& orders = users_.at(user_id).orders;
  return {{"orderList", PageItems(orders, page, page_size)}, {"totalCount", orders.size()}};
}

std::optional<nlohmann::json> Accounts::FindOrder(const std::string& user_id, const std::string& order_id) const {
  std::lock_guard lock(mutex_);
  for (const nlohmann::json& order : users_.at(user_id).orders) {
    if (order["orderId"] == order_id) return order;
  }
  return std::nullopt;
}

void Accounts::SeedOrders(const std::string& phone, const nlohmann::json& records) {
  std::lock_guard lock(mutex_);
  // Stored oldest first, as orders are made.
  UserOfPhone(phone).orders.assign(records.rbegin(), records.rend());
}

void Accounts::SeedPointsFlow(const std::string& phone, const nlohmann::json& records) {
  std::lock_guard lock(mutex_);
  // Given [C, B, A], the reversed ranges store A, B, C, and PageItems(), reading from the back,
  // lists C first again. Earlier records are replaced, while the points balance stays as it was.
  UserOfPhone(phone).points_flow.assign(records.rbegin(), records.rend());
}

std::optional<nlohmann::json> Accounts::SetOrderState(const std::string& order_id, const std::string& state,
                                                     int64_t now_ms) {
  std::lock_guard lock(mutex_);
  // The order id comes without a user, so the orders of every user are searched until the first
  // match.
  for (auto& [id, user] : users_) {
    for (nlohmann::json& order : user.orders) {
      if (order["orderId"] != order_id) continue;
      // Has to be worked out before the next line overwrites the state. Setting "PAY_SUCCESS" on
      // an order already in that state therefore adds no points and leaves the end time alone.
      const bool newly_paid = state == "PAY_SUCCESS" && order["orderState"] != "PAY_SUCCESS";
      order["orderState"] = state;
      if (newly_paid) {
        const std::optional<nlohmann::json> package = FindMemberPackage(order["productId"].get<std::string>());
        // Set even when the product is not a known member package; level, end time and points
        // change only for a known one.
        user.has_purchased = true;
        if (package) {
          user.member_level = package->value("memberLevel", "PRO");
          // The 64-bit factor is needed: 30 days are 2,592,000,000 ms, more than a 32-bit int
          // holds. The period counts from now_ms and replaces any earlier end time.
          user.member_end_time = FormatLocalDateTime(now_ms + package->value("days", 0) * int64_t{86'400'000});
          user.points += package->value("oncePoints", 0);
        }
      }
      return order;
    }
  }
  return std::nullopt;
}

}  // namespace dorvane::standin
