// The main of every application test program: a QGuiApplication on the offscreen platform (software
// rendering), then GoogleTest. Screens rendered by the tests are saved under DORVANE_SCREENS_DIR.
#include <QGuiApplication>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "backend/app_logger.h"
#include "common/qml_module.h"
#include "testing/software_scene_graph.h"

DORVANE_IMPORT_QML_MODULE

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
  testing::InitGoogleMock(&argc, argv);
  QGuiApplication app(argc, argv);
  dorvane::testing::startSoftwareSceneGraph();
  // Tests never write the user's own client.log; those that look at the log capture it (testing/log_capture.h).
  dorvane::AppLogger::configure({.writeFile = false});
  return RUN_ALL_TESTS();
}
