/*
 * Refuses only for user 0 when neither the environment nor the exact switch turns the sandbox off.
 */
#include "common/web_engine_sandbox.h"

#include <unistd.h>

#include <QCoreApplication>

namespace dorvane {

bool webEngineSandboxRefusesToStart(unsigned userId, bool sandboxDisabledByEnvironment, const QStringList& arguments) {
  return userId == 0 && !sandboxDisabledByEnvironment && !arguments.contains(QStringLiteral("--no-sandbox"));
}

bool webEngineSandboxRefusesToStart() {
  // The effective user id counts, and a variable set to an empty text counts as unset.
  return webEngineSandboxRefusesToStart(::geteuid(), !qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"),
                                        QCoreApplication::arguments());
}

}  // namespace dorvane
