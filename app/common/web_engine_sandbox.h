#pragma once

// The web engine's sandbox cannot run for the superuser: started as root with it on, the engine ends the whole
// process. Whoever is about to start a web page asks first and leaves the page out instead.
#include <QStringList>

namespace dorvane {

// Whether a web page started with these settings would end the process.
bool webEngineSandboxRefusesToStart(unsigned userId, bool sandboxDisabledByEnvironment, const QStringList& arguments);

// The same for this process.
bool webEngineSandboxRefusesToStart();

}  // namespace dorvane
