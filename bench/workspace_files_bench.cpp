// The working folder's files with 10,000 entries: the GUI thread's time for a refresh of the tree's root (the
// first listing, an unchanged one and one with a file more) and for opening a subfolder of 10,000 entries (until
// its rows are shown); and the time from opening a 5 MiB text file to the first frame that shows it. Medians of
// several rounds.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "app_bench_util.h"
#include "cards/files/file_tree_model.h"
#include "cards/files/workspace_files_test_support.h"
#include "common/qml_module.h"
#include "testing/rendered_screen.h"

DORVANE_IMPORT_QML_MODULE

namespace {

using namespace dorvane;
using Steady = std::chrono::steady_clock;

constexpr int kEntries = 10000;
constexpr int kRounds = 7;

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double ms(std::chrono::nanoseconds time) { return std::chrono::duration<double, std::milli>(time).count(); }

// Runs the event loop until the tree shows the newest listing started; the GUI thread's CPU time from `start`.
double guiTimeUntilShown(FileTreeModel& tree, const std::function<void()>& start) {
  const auto cpu = bench::threadCpuTime();
  start();
  while (tree.shownGeneration() != tree.generation()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  return ms(bench::threadCpuTime() - cpu);
}

void makeEntries(const QString& folder, const QString& prefix) {
  QDir().mkpath(folder);
  for (int i = 0; i < kEntries; ++i) {
    testing::writeWorkspaceFile(folder + QStringLiteral("/%1-%2.txt").arg(prefix).arg(i, 5, 10, QLatin1Char('0')));
  }
}

void benchTree(const QString& root) {
  std::vector<double> first, unchanged, oneMore, open;
  for (int round = 0; round < kRounds; ++round) {
    FileTreeModel tree(nullptr);
    first.push_back(guiTimeUntilShown(tree, [&] { tree.setFolder(root); }));
    unchanged.push_back(guiTimeUntilShown(tree, [&] { tree.refresh(); }));
    const QString extra = root + QStringLiteral("/extra-%1.txt").arg(round);
    testing::writeWorkspaceFile(extra);
    oneMore.push_back(guiTimeUntilShown(tree, [&] { tree.refresh(); }));
    QFile::remove(extra);

    // The folder is listed on a worker thread; what counts is the GUI thread's time until its rows are shown.
    const auto cpu = bench::threadCpuTime();
    tree.toggleExpand(root + QStringLiteral("/big"));
    while (tree.isOpening()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    open.push_back(ms(bench::threadCpuTime() - cpu));
    if (tree.rowCount() < kEntries) std::fprintf(stderr, "the subfolder did not open\n");
  }
  std::printf("tree root refresh, GUI thread ms (median of %d): first listing %.2f, unchanged %.2f, one file more %.2f\n",
              kRounds, median(first), median(unchanged), median(oneMore));
  std::printf("opening a %d-entry subfolder, GUI thread ms: %.2f\n", kEntries, median(open));
}

constexpr char kPreviewPage[] = R"(
import QtQuick
import Dorvane
Rectangle {
    width: 450
    height: 800
    color: "#FFFFFF"
    FileContentView {
        objectName: "view"
        anchors.fill: parent
        services: cardServices
    }
}
)";

void benchTextPreview(const QString& folder) {
  QByteArray text;
  int line = 0;
  while (text.size() < 5 * 1024 * 1024) {
    text += QStringLiteral("第%1行 当事人应当按照约定全面履行自己的义务，遵循诚信原则。 The parties shall perform.\n")
                .arg(++line)
                .toUtf8();
  }
  std::vector<double> firstPaint, again;
  for (int round = 0; round < kRounds; ++round) {
    const QString path = folder + QStringLiteral("/big-%1.md").arg(round);
    testing::writeWorkspaceFile(path, text);
    testing::WorkspaceServices s;
    auto screen = testing::RenderedScreen::loadQml(kPreviewPage, {.size = {450, 800},
                                                                  .contextObjects = {{QStringLiteral("cardServices"), &s.services}}});
    if (!screen->isReady()) return;
    QObject* view = screen->find(QStringLiteral("view"));
    QObject* preview = screen->find(QStringLiteral("fileContentPreview"));
    for (int pass = 0; pass < 2; ++pass) {
      view->setProperty("path", QString());
      screen->waitForFrame();
      bool painted = false;
      const auto connection = QObject::connect(screen->window(), &QQuickWindow::frameSwapped, [&] {
        if (preview->property("kind").toString() == QStringLiteral("text")) painted = true;
      });
      const auto start = Steady::now();
      view->setProperty("path", path);
      while (!painted) {
        screen->window()->update();
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
      }
      (pass == 0 ? firstPaint : again).push_back(ms(Steady::now() - start));
      QObject::disconnect(connection);
    }
  }
  std::printf("5 MiB text preview, open to first frame ms (median of %d): first %.1f, again (cached) %.1f\n", kRounds,
              median(firstPaint), median(again));
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // Where the build put the module's qmldir (tests find it beside their program).
  qputenv("QML_IMPORT_PATH", DORVANE_QML_MODULE_PARENT);
  QGuiApplication app(argc, argv);
  QTemporaryDir tmp;
  const QString root = tmp.filePath(QStringLiteral("work"));
  makeEntries(root, QStringLiteral("file"));
  makeEntries(root + QStringLiteral("/big"), QStringLiteral("inner"));
  benchTree(root);
  benchTextPreview(tmp.path());
  return 0;
}
