// The main of the formula tests: the web engine is set up before the application object, as the host does, so
// MathJax really typesets. Otherwise like the shared test main.
#include <unistd.h>

#include <QGuiApplication>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QtWebEngineQuick/qtwebenginequickglobal.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "backend/app_logger.h"
#include "common/qml_module.h"
#include "testing/software_scene_graph.h"

DORVANE_IMPORT_QML_MODULE

// The web engine's own code frees some objects through a base of another size when a page goes, which
// AddressSanitizer reports as a type mismatch; nothing of ours is involved.
extern "C" const char* __asan_default_options() { return "new_delete_type_mismatch=0"; }
// Nor do we own what the web engine (and the font set it loads) keeps until the process ends.
extern "C" const char* __lsan_default_suppressions() { return "leak:libQt6WebEngineCore.so\nleak:libfontconfig.so\n"; }

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
  // Chromium's sandbox refuses to run as root.
  if (geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
  QtWebEngineQuick::initialize();
  testing::InitGoogleMock(&argc, argv);
  QGuiApplication app(argc, argv);
  dorvane::testing::startSoftwareSceneGraph();
  dorvane::AppLogger::configure({.writeFile = false});
  return RUN_ALL_TESTS();
}
