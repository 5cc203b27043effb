#pragma once

// Makes sure the managed Python and Node.js of the catalogue are installed and verified, detects the ones on the
// system search path, downloads and unpacks missing managed runtimes side by side while reporting progress,
// records what it installed in the registry, and answers the four runtime selections the engine is handed.
// Keeps no state between calls: every call works from the files under <baseDir>/binaries. The caller runs one
// bootstrap at a time.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

#include <QObject>
#include <QProcessEnvironment>
#include <QString>

#include <qcoro/qcorotask.h>

#include "common/clock.h"
#include "shell/runtime/archive_download.h"
#include "shell/runtime/runtime_catalog.h"
#include "shell/runtime/runtime_registry.h"

namespace dorvane {

enum class RuntimeStage { checking, downloading, installing, verifying, ready, error };
QString runtimeStageName(RuntimeStage stage);

struct RuntimeBootstrapProgress {
  RuntimeStage stage = RuntimeStage::checking;
  double pythonProgress = 0.0;  // download fraction, 0 to 1
  double nodeProgress = 0.0;
  std::optional<QString> error;
  bool operator==(const RuntimeBootstrapProgress&) const = default;
};

struct RuntimeBootstrapBinarySelection {
  RuntimeSource source = RuntimeSource::managed;
  QString version;
  QString executablePath;
  QString installPath;  // the install root; a system runtime's executable
  bool operator==(const RuntimeBootstrapBinarySelection&) const = default;
};

struct RuntimeBootstrapResult {
  RuntimeBootstrapBinarySelection managedPython;
  RuntimeBootstrapBinarySelection managedNode;
  std::optional<RuntimeBootstrapBinarySelection> systemPython;
  std::optional<RuntimeBootstrapBinarySelection> systemNode;
};

// A managed runtime could not be installed. `progress` is the final report (stage error), which is not sent
// through the progress callback.
class RuntimeBootstrapException : public std::runtime_error {
 public:
  RuntimeBootstrapException(QString message, RuntimeBootstrapProgress progress);
  const QString& message() const { return message_; }
  const RuntimeBootstrapProgress& progress() const { return progress_; }
  // "RuntimeBootstrapException(message: <message>)"
  QString toString() const;

 private:
  QString message_;
  RuntimeBootstrapProgress progress_;
};

struct RuntimeSystemCandidate {
  QString path;
  QString version;
};

struct RuntimeBootstrapOptions {
  Clock* clock = &systemClock();
  // Where tools (unzip, which, chmod) are looked up and what the runtimes run with.
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  // The catalogue; throws UnsupportedPlatformError on a machine it has none for.
  std::function<RuntimePlatformCatalog()> catalog = [] { return RuntimePlatformCatalog::current(); };
  std::chrono::milliseconds downloadStallLimit{60000};
  // Where the download folders go; empty: the system's temporary folder.
  QString temporaryDirectory;
};

class RuntimeBootstrapService : public QObject {
  Q_OBJECT

 public:
  using ProgressCallback = std::function<void(const RuntimeBootstrapProgress&)>;

  using Options = RuntimeBootstrapOptions;
  explicit RuntimeBootstrapService(QString baseDir, Options options = {}, QObject* parent = nullptr);
  ~RuntimeBootstrapService() override;

  const QString& baseDir() const { return baseDir_; }
  // <baseDir>/binaries/.cache/registry.json
  QString registryPath() const;

  // True when both managed runtimes are ready, from the registry (and, without an entry, the install roots);
  // downloads nothing. Python first; Node.js is not checked when Python is not ready.
  QCoro::Task<bool> quickCheckManagedReady();
  // Installs what is missing. Reports: {checking} then {ready} when both are ready; otherwise {checking},
  // {downloading}, per missing runtime {installing}, {downloading}… and {verifying}, then {ready}.
  QCoro::Task<RuntimeBootstrapResult> bootstrap(ProgressCallback onProgress);

  // ---- the steps, for their own tests ----
  QCoro::Task<std::optional<QString>> resolveCommandPath(QString command);
  QCoro::Task<std::optional<QString>> detectBinaryVersion(QString path);
  QCoro::Task<std::optional<RuntimeSystemCandidate>> detectSystemCandidate(RuntimeKind kind);
  // Exit code 0 with output, or output that holds `expectedVersion`; a file that may not be executed gets u+x
  // once and is run again.
  QCoro::Task<bool> verifyExecutable(QString path, QString expectedVersion, bool allowPermissionFix = true);
  QCoro::Task<bool> tryGrantExecutePermission(QString path);
  // The registry entry's executable when it is there; else the install root's runtime, located and verified
  // (and then recorded in `registry`, which is saved).
  QCoro::Task<bool> managedBinaryReady(RuntimeBinarySpec spec, RuntimeRegistry& registry);
  // The first candidate present in the install root, else the root joined with the first candidate.
  static QString guessManagedExecutablePath(const RuntimeBinarySpec& spec, const QString& installRoot);

 private:
  struct InstallResult {
    RuntimeKind kind;
    RuntimeBootstrapBinarySelection selection;
    RuntimeRegistryEntry entry;
  };
  struct Installing;

  qint64 nowMs() const;
  RuntimeBootstrapBinarySelection managedSelection(const RuntimeBinarySpec& spec) const;
  QCoro::Task<InstallResult> ensureManagedBinary(RuntimeBinarySpec spec, std::shared_ptr<Installing> run);
  QCoro::Task<void> extractZip(QString archivePath, QString destination);
  QCoro::Task<bool> extractZipWithSystemUnzip(QString archivePath, QString destination);
  QCoro::Task<void> installOne(RuntimeBinarySpec spec, std::shared_ptr<Installing> run);
  void throwIfGone(const std::shared_ptr<bool>& alive) const;

  QString baseDir_;
  Options options_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  DownloadCancellation downloads_;
};

}  // namespace dorvane
