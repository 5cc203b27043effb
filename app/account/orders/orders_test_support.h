#pragma once

// What the order and points tests share: the stand-in backend with a logged-in client and the user's orders and
// points flow seeded, and page fetchers that hold each answer until the test gives it.
#include <deque>
#include <memory>
#include <string>

#include <QString>

#include <gtest/gtest.h>

#include "backend/backend_services.h"
#include "backend/json_text.h"
#include "backend/payment_service.h"
#include "common/completion.h"
#include "testing/detail_standin.h"

namespace dorvane::testing {

// The phone number DetailStandin logs in with.
inline constexpr char kStandinPhone[] = "13800138000";

class OrdersStandin : public DetailStandin {
 public:
  PaymentService& payment() { return backend().services->payment(); }

  // The user's orders (or points records) become these, the first listed first.
  void seedOrders(const Json& orders) { state().accounts.SeedOrders(kStandinPhone, nlohmann::json::parse(orders.dump())); }
  void seedPointsFlow(const Json& records) {
    state().accounts.SeedPointsFlow(kStandinPhone, nlohmann::json::parse(records.dump()));
  }

  // `count` orders named "订单 1" … with ids "SO1" …, alternately waiting for their payment and paid.
  static Json orders(int count) {
    Json list = Json::array();
    for (int i = 1; i <= count; ++i) {
      list.push_back({{"orderId", "SO" + std::to_string(i)},
                      {"orderName", "订单 " + std::to_string(i)},
                      {"orderState", i % 2 ? "PENDING_PAY" : "PAY_SUCCESS"},
                      {"orderValue", 29.9 + i},
                      {"payWay", "WECHAT"},
                      {"createTime", "2025-03-01T02:04:05Z"}});
    }
    return list;
  }
  // The page numbers of the order list (or points flow) requests, in order.
  std::vector<int> pagesAsked(const QString& path) const {
    std::vector<int> pages;
    for (const Json& body : requestBodies(path)) pages.push_back(body.value("pageNum", 0));
    return pages;
  }
};

// Answers handed out by the test: each call waits for the answer given (in the order of the calls).
template <typename T>
class HeldAnswers {
 public:
  QCoro::Task<T> next() {
    Completion<T> answer;
    pending_.push_back(answer);
    co_return co_await answer;
  }
  size_t waiting() const { return pending_.size(); }
  // Answers the oldest waiting call.
  void give(T value) {
    ASSERT_FALSE(pending_.empty());
    Completion<T> answer = pending_.front();
    pending_.pop_front();
    answer.resolve(std::move(value));
  }
  void giveAt(size_t index, T value) {
    ASSERT_LT(index, pending_.size());
    Completion<T> answer = pending_[index];
    pending_.erase(pending_.begin() + static_cast<std::ptrdiff_t>(index));
    answer.resolve(std::move(value));
  }

 private:
  std::deque<Completion<T>> pending_;
};

}  // namespace dorvane::testing
