// The order management dialog in an offscreen window on the software renderer, its list grown to 500 orders and
// more: the GUI thread's CPU time to append one further page of ten orders (the answer read, the cards made and
// inserted into the list model) and of the frame that follows (delegates made, sync and paint), against the 16 ms
// of a frame at 60 Hz.
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "account/orders/order_list_controller.h"
#include "app_bench_util.h"
#include "backend/json_text.h"
#include "common/completion.h"
#include "testing/rendered_screen.h"
#include "testing/software_scene_graph.h"

namespace dorvane {
namespace {

double ms(std::chrono::nanoseconds d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Figures {
  std::vector<double> values;
  double at(double q) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[std::min(values.size() - 1, size_t(q * double(values.size())))];
  }
  double mean() const {
    double sum = 0;
    for (double v : values) sum += v;
    return values.empty() ? 0 : sum / double(values.size());
  }
};

constexpr char kPage[] = R"(
import QtQuick
import Dorvane
Rectangle {
    id: page
    color: "#F5F6F8"
    required property OrderListController controller
    Component { id: dialogComponent; OrderDialog {} }
    function openDialog() { dialogComponent.createObject(page, { "controller": page.controller }).open() }
}
)";

// Ten orders of page `page`, of a list of `total`.
Json orderPage(int page, int total) {
  const char* const states[] = {"PENDING_PAY", "PAY_SUCCESS", "CLOSED", "PAY_FAIL", "REFUNDED"};
  Json orders = Json::array();
  for (int i = (page - 1) * 10 + 1; i <= page * 10; ++i) {
    orders.push_back({{"orderId", "SO20250301" + std::to_string(100000 + i)},
                      {"orderName", "月度会员 第 " + std::to_string(i) + " 期"},
                      {"orderState", states[i % 5]},
                      {"orderValue", 29.9 + i % 7},
                      {"payWay", i % 2 ? "微信支付" : "支付宝"},
                      {"createTime", "2025-03-01T02:04:05Z"}});
  }
  return {{"code", "10000"}, {"data", {{"orderList", orders}, {"totalCount", total}}}};
}

class OrderListBench {
 public:
  OrderListBench() {
    controller_ = new OrderListController([this](qint64) { return held(); });
    screen_ = testing::RenderedScreen::loadQml(
        kPage, {.size = {800, 680}, .properties = {{QStringLiteral("controller"), QVariant::fromValue(controller_)}}});
    if (!screen_->isReady()) return;
    QMetaObject::invokeMethod(screen_->root(), "openDialog");
    controller_->start();
    screen_->waitForFrame();
    list_ = screen_->item(QStringLiteral("orderList"));
  }

  bool ready() const { return screen_ && screen_->isReady() && list_; }
  int rows() const { return controller_->loadedCount(); }

  // Asks for the next page as the end of the list does and answers it; the GUI thread's CPU time of the answer
  // and of the frame after it.
  std::pair<double, double> appendPage(int page) {
    if (page > 1) controller_->onScrolled(0);
    const Json answer = orderPage(page, kTotal);
    const auto cpu = bench::threadCpuTime();
    give(answer);
    const double append = ms(bench::threadCpuTime() - cpu);
    const auto frameCpu = bench::threadCpuTime();
    screen_->waitForFrame();
    const double frame = ms(bench::threadCpuTime() - frameCpu);
    QMetaObject::invokeMethod(list_, "positionViewAtEnd");
    screen_->waitForFrame();
    return {append, frame};
  }

  static constexpr int kTotal = 100000;

 private:
  QCoro::Task<Json> held() {
    Completion<Json> answer;
    waiting_.push_back(answer);
    co_return co_await answer;
  }
  void give(const Json& answer) {
    if (waiting_.empty()) {
      std::fprintf(stderr, "no page was asked for\n");
      std::exit(1);
    }
    Completion<Json> next = waiting_.front();
    waiting_.pop_front();
    next.resolve(answer);
  }

  OrderListController* controller_ = nullptr;
  std::unique_ptr<testing::RenderedScreen> screen_;
  QQuickItem* list_ = nullptr;
  std::deque<Completion<Json>> waiting_;
};

}  // namespace
}  // namespace dorvane

int main(int argc, char** argv) {
  using namespace dorvane;
  qputenv("QT_QPA_PLATFORM", "offscreen");
  qputenv("QML_IMPORT_PATH", DORVANE_QML_MODULE_PARENT);
  QGuiApplication app(argc, argv);
  testing::startSoftwareSceneGraph();
  OrderListBench bench;
  if (!bench.ready()) return 1;

  Figures early;
  int page = 1;
  for (; bench.rows() < 500; ++page) {
    const auto [append, frame] = bench.appendPage(page);
    if (page <= 10) early.values.push_back(append + frame);
  }
  Figures append, frame, total;
  for (int i = 0; i < 30; ++i, ++page) {
    const auto [a, f] = bench.appendPage(page);
    append.values.push_back(a);
    frame.values.push_back(f);
    total.values.push_back(a + f);
  }
  std::printf("appending a page of 10 to a list of 100 or fewer: answer+frame mean %.3f ms, max %.3f ms\n",
              early.mean(), early.at(1.0));
  std::printf("appending a page of 10 to a list of 500 to 800 (%d rows at the end):\n", bench.rows());
  std::printf("  answer (read, cards, model insert): mean %.3f ms, p95 %.3f ms, max %.3f ms\n", append.mean(),
              append.at(0.95), append.at(1.0));
  std::printf("  frame after it (delegates, sync, paint): mean %.3f ms, p95 %.3f ms, max %.3f ms\n", frame.mean(),
              frame.at(0.95), frame.at(1.0));
  std::printf("  together: mean %.3f ms, p95 %.3f ms, max %.3f ms (%s the 16 ms frame)\n", total.mean(),
              total.at(0.95), total.at(1.0), total.at(1.0) < 16.0 ? "within" : "OVER");
  return 0;
}
