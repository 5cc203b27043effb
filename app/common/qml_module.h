#pragma once

#include <QtQml/qqmlengine.h>
#include <QtQml/qqmlextensionplugin.h>

// The application's QML module is linked statically; a program that loads its QML imports the module's
// plugin once, at namespace scope in one of its own files:
//   DORVANE_IMPORT_QML_MODULE
#define DORVANE_IMPORT_QML_MODULE Q_IMPORT_QML_PLUGIN(DorvanePlugin)

namespace dorvane {

// Lets `engine` find the module's qmldir in the program's resources (qrc:/Dorvane/qmldir), which Qt 6.4 does not
// search by default; without it only the module's C++ types resolve, not its QML files.
inline void addDorvaneImportPath(QQmlEngine& engine) { engine.addImportPath(QStringLiteral("qrc:/")); }

}  // namespace dorvane
