#include "testing/shell_harness.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include "testing/task_runner.h"

namespace dorvane::testing {
namespace {

// The ASSERT ends only this function, not the caller, so a file that cannot be opened marks the
// test as failed while the code after the call still runs.
void writeScript(const QString& path, const QByteArray& content) {
  QDir().mkpath(QFileInfo(path).path());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
  file.write(content);
  file.close();
  file.setPermissions(file.permissions() | QFile::ExeOwner | QFile::ExeUser);
}

QString pythonExecutableIn(const QString& baseDir) {
  return QDir(baseDir).filePath(QStringLiteral("binaries/python/versions/3.13.12/python3"));
}

QString nodeExecutableIn(const QString& baseDir) {
  return QDir(baseDir).filePath(QStringLiteral("binaries/node/versions/22.22.2/bin/node"));
}

}  // namespace

ShellHarness::ShellHarness(ShellHarnessOptions options) {
  QDir().mkpath(home());
  QDir().mkpath(tools());
  for (const char* tool : {"which", "unzip", "chmod"}) {
    QFile::link(QStandardPaths::findExecutable(QString::fromLatin1(tool)), QDir(tools()).filePath(tool));
  }
  // The environment starts empty, so PATH names the linked tools and nothing else; a Python or
  // Node.js installed on the machine is not found through it.
  environment.insert(QStringLiteral("PATH"), tools());
  if (options.withHome) environment.insert(QStringLiteral("HOME"), home());
  // HOME is changed before the backend and the services are built, so code that reads it during
  // their construction already sees the test's folder.
  processHome = std::make_unique<TemporaryHome>(options.withHome ? std::optional<QString>(home()) : std::nullopt);
  backend = std::make_unique<BackendHarness>(
      BackendHarnessOptions{.apiBaseUrl = options.apiBaseUrl, .aesKey = options.aesKey, .smsKey = options.smsKey});
  services = std::make_unique<ShellServices>(ShellServices::Options{.backend = *backend->services,
                                                                    .window = window,
                                                                    .environment = environment});
}

ShellHarness::~ShellHarness() {
  // The shutdown is a coroutine that needs the services alive and the event loop turning, so it is
  // run to its end first. The services go before the backend because they hold a reference into
  // it.
  if (services) runTask(services->engine().shutdown());
  services.reset();
  backend.reset();
}

void installScriptRuntimes(const QString& baseDir) {
  writeScript(pythonExecutableIn(baseDir), "#!/bin/sh\necho \"Python 3.13.12\"\n");
  writeScript(nodeExecutableIn(baseDir), "#!/bin/sh\necho \"v22.22.2\"\n");
}

QString ShellHarness::pythonExecutable() const { return pythonExecutableIn(services->baseDir()); }

QString ShellHarness::nodeExecutable() const { return nodeExecutableIn(services->baseDir()); }

void ShellHarness::installScriptRuntimes() { testing::installScriptRuntimes(services->baseDir()); }

}  // namespace dorvane::testing
