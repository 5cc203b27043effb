// The host's tests: a QApplication (the refusal box is a widget) on the offscreen platform, then GoogleTest.
#include <QApplication>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "backend/app_logger.h"
#include "testing/software_scene_graph.h"

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
  testing::InitGoogleMock(&argc, argv);
  QApplication app(argc, argv);
  dorvane::testing::startSoftwareSceneGraph();
  dorvane::AppLogger::configure({.writeFile = false});
  return RUN_ALL_TESTS();
}
