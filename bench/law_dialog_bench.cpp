// The law dialog with a law of 3,000 articles, answered by a local scripted backend through the real backend
// client and detail request (the record built on a worker thread), drawn on the software renderer offscreen:
//   - reply to first frame: from the moment the law's record is ready on the GUI thread to the first frame that
//     shows it, and from the request to that frame;
//   - GUI-thread time per search keystroke: the search, the rows it changes and the frame that follows.
// Prints median and worst of several runs. Not run by CI.
#include <QGuiApplication>
#include <QQuickWindow>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include <nlohmann/json.hpp>

#include "app_bench_util.h"
#include "cards/provisions/law_content_dialog_controller.h"
#include "common/qml_module.h"
#include "testing/backend_harness.h"
#include "testing/card_test_services.h"
#include "testing/rendered_screen.h"
#include "testing/scripted_backend.h"

DORVANE_IMPORT_QML_MODULE

namespace {

using namespace dorvane;
using Steady = std::chrono::steady_clock;

constexpr int kArticles = 3000;
constexpr int kRuns = 5;

double msSince(Steady::time_point from, Steady::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

std::string lawReply() {
  nlohmann::json articles = nlohmann::json::array();
  for (int i = 1; i <= kArticles; ++i) {
    articles.push_back({{"factOrder", "第" + std::to_string(i) + "条"},
                        {"content", "当事人订立、履行合同，应当遵守法律、行政法规，尊重社会公德，不得扰乱社会经济"
                                    "秩序，损害社会公共利益。依法成立的合同，对当事人具有法律约束力。第" +
                                        std::to_string(i) + "条之规定适用于本章。"}});
  }
  nlohmann::json data = {{"factName", "中华人民共和国示例法"}, {"factLevel", "法律"}, {"state", "现行有效"},
                         {"publishDepartment", "全国人民代表大会"}, {"publishDate", "2020-05-28"},
                         {"implementDate", "2021-01-01"}, {"data", articles}};
  return nlohmann::json({{"code", "10000"}, {"data", data}}).dump();
}

struct Figures {
  std::vector<double> recordToFrame, requestToFrame, keystroke;
};

void runOnce(testing::ScriptedBackend& server, Figures& figures) {
  testing::BackendHarness backend({.apiBaseUrl = server.baseUrl(QStringLiteral("localhost"))});
  backend.start();
  backend.storeLogin(QStringLiteral("Bearer"), QStringLiteral("bench-token"));
  testing::CardTestServices card(backend.clock, &backend.services->request());
  CardServices& services = card.services;

  auto screen = testing::RenderedScreen::load(
      QStringLiteral("qrc:/Dorvane/cards/provisions/qml/LegalProvisionContentDialog.qml"),
      {.size = {1200, 800}, .properties = {{QStringLiteral("factId"), QStringLiteral("law-1")}}});
  if (!screen->isReady()) throw std::runtime_error("the dialog did not load");
  auto* controller = qobject_cast<LawContentDialogController*>(screen->find(QStringLiteral("lawContentController")));

  Steady::time_point recordReady{}, firstFrame{};
  QObject::connect(controller, &LawContentDialogController::stateChanged, controller, [&] {
    if (controller->hasContent() && recordReady == Steady::time_point{}) recordReady = Steady::now();
  });
  QObject::connect(screen->window(), &QQuickWindow::frameSwapped, controller, [&] {
    if (recordReady != Steady::time_point{} && firstFrame == Steady::time_point{}) firstFrame = Steady::now();
  });
  const auto asked = Steady::now();
  screen->root()->setProperty("services", QVariant::fromValue(static_cast<QObject*>(&services)));
  if (!bench::runUntil([&] { return firstFrame != Steady::time_point{}; }, std::chrono::seconds(60))) {
    throw std::runtime_error("no frame with the law");
  }
  figures.recordToFrame.push_back(msSince(recordReady, firstFrame));
  figures.requestToFrame.push_back(msSince(asked, firstFrame));

  // Typing a query letter by letter, then clearing it; each keystroke's search and its frame, on the GUI thread.
  const QStringList typed{QStringLiteral("社"), QStringLiteral("社会"), QStringLiteral("社会公"),
                          QStringLiteral("社会公共"), QStringLiteral("社会公共利益"), QStringLiteral("社会公共利"),
                          QStringLiteral("第2999"), QStringLiteral("第2999条"), QStringLiteral("")};
  for (const QString& text : typed) {
    const auto cpu = bench::threadCpuTime();
    controller->setQuery(text);
    screen->waitForFrame();
    figures.keystroke.push_back(std::chrono::duration<double, std::milli>(bench::threadCpuTime() - cpu).count());
  }
}

void print(const char* name, std::vector<double> values) {
  std::sort(values.begin(), values.end());
  std::printf("%-44s median %8.2f ms   worst %8.2f ms   (%zu samples)\n", name, values[values.size() / 2],
              values.back(), values.size());
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // The module's QML files are found beside its qmldir in the build tree, as the tests find them.
  if (qEnvironmentVariableIsEmpty("QML_IMPORT_PATH")) qputenv("QML_IMPORT_PATH", DORVANE_APP_QML_DIR);
  QGuiApplication app(argc, argv);
  testing::ScriptedBackend server;
  server.setReply("/lawyer/legalSearch/getAllLegalContent", {.body = lawReply()});
  Figures figures;
  try {
    for (int i = 0; i < kRuns; ++i) runOnce(server, figures);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "law_dialog_bench: %s\n", e.what());
    return 1;
  }
  std::printf("law of %d articles, %d runs\n", kArticles, kRuns);
  print("law record ready -> first frame", figures.recordToFrame);
  print("request -> first frame (reply + record)", figures.requestToFrame);
  print("GUI-thread time per search keystroke", figures.keystroke);
  return 0;
}
