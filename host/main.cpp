#include <QApplication>
#include <QQmlApplicationEngine>
#include <QUrl>

#include "common/qml_module.h"
#include "termination_signals.h"

DORVANE_IMPORT_QML_MODULE

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  dorvane::TerminationSignals terminationSignals;
  QObject::connect(&terminationSignals, &dorvane::TerminationSignals::terminationRequested, &app,
                   [] { QCoreApplication::quit(); });

  QQmlApplicationEngine engine;
  QObject::connect(&engine, &QQmlApplicationEngine::objectCreationFailed, &app, [] { QCoreApplication::exit(1); },
                   Qt::QueuedConnection);
  engine.load(QUrl(QStringLiteral("qrc:/Dorvane/shell/qml/RootWindow.qml")));
  return app.exec();
}
