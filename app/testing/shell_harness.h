#pragma once

// The shell's services over a temporary home, the backend harness (virtual clock, preferences file, captured
// log), a fake window and a folder of tools that the runtime bootstrap may run (which, unzip, chmod; no Python
// or Node.js of the system), for start-up and exit tests with the real engine. While it lives the process's HOME
// is the temporary home (or unset), so no test reaches the user's own libraries.
//
//   ShellHarness shell({.apiBaseUrl = standin.baseUrl("localhost")});
//   shell.installScriptRuntimes();
//   bool ready = runTask(shell.services->startup().run()).value();
#include <memory>

#include <QProcessEnvironment>
#include <QTemporaryDir>

#include "common/fake_window_port.h"
#include "shell/shell_services.h"
#include "testing/backend_harness.h"
#include "testing/temporary_home.h"

namespace dorvane::testing {

// Managed runtimes that are shell scripts printing their catalogue versions, in their install roots below the
// application's base folder `baseDir`.
void installScriptRuntimes(const QString& baseDir);

struct ShellHarnessOptions {
  QString apiBaseUrl = QStringLiteral("http://127.0.0.1:9/lawyer/");
  QByteArray aesKey = QByteArray();
  QByteArray smsKey = QByteArray();
  bool withHome = true;  // false: no HOME (nor USERPROFILE) in the environment
};

class ShellHarness {
 public:
  explicit ShellHarness(ShellHarnessOptions options = {});
  // Shuts the engine down when it runs.
  ~ShellHarness();

  // Managed runtimes that are shell scripts printing their catalogue versions, in their install roots.
  void installScriptRuntimes();

  QString home() const { return root.filePath(QStringLiteral("home")); }
  QString tools() const { return root.filePath(QStringLiteral("tools")); }
  QString pythonExecutable() const;
  QString nodeExecutable() const;

  QTemporaryDir root;
  QProcessEnvironment environment;
  // The process's HOME follows `environment` (the skills and plugins libraries read it directly).
  std::unique_ptr<TemporaryHome> processHome;
  std::unique_ptr<BackendHarness> backend;
  FakeWindowPort window;
  std::unique_ptr<ShellServices> services;
};

}  // namespace dorvane::testing
