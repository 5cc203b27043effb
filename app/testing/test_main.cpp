// The main of every application test program: a QGuiApplication on the offscreen platform (software
// rendering), then GoogleTest. Screens rendered by the tests are saved under DORVANE_SCREENS_DIR.
#include <QGuiApplication>
#include <QQuickWindow>
#include <QSGRendererInterface>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/qml_module.h"

DORVANE_IMPORT_QML_MODULE

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
  QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
  testing::InitGoogleMock(&argc, argv);
  QGuiApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
