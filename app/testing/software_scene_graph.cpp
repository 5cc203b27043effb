#include "testing/software_scene_graph.h"

#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QtGlobal>

namespace dorvane::testing {

void startSoftwareSceneGraph() {
  // A program may have asked before its application object (the web engine's programs must): asking again once
  // the scene graph is up would only be refused with a warning.
  if (QQuickWindow::graphicsApi() != QSGRendererInterface::Software) {
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
  }
  const QQuickWindow first;
  if (first.rendererInterface()->graphicsApi() != QSGRendererInterface::Software) {
    qFatal("The tests' windows would not be drawn by the software scene graph");
  }
}

}  // namespace dorvane::testing
