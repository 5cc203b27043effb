#pragma once

#include <QtQml/qqmlextensionplugin.h>

// The application's QML module is linked statically; a program that loads its QML imports the module's
// plugin once, at namespace scope in one of its own files:
//   DORVANE_IMPORT_QML_MODULE
#define DORVANE_IMPORT_QML_MODULE Q_IMPORT_QML_PLUGIN(DorvanePlugin)
