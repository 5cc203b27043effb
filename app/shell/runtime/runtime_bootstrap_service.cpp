/*
 * Finds, installs and records the two managed runtimes. A run checks the registry and the install
 * roots, looks for system runtimes, then installs only what is missing: download, digest check,
 * unpack, locate, trial start. The two installs share one Installing object, which carries the
 * fractions for the reports and the outcomes that are read once both have ended. bootstrap,
 * managedBinaryReady and ensureManagedBinary copy the liveness flag before their first wait and
 * test the copy after waits, because the service can be destroyed while they are suspended.
 */
#include "shell/runtime/runtime_bootstrap_service.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "backend/app_logger.h"
#include "common/off_thread.h"
#include "shell/runtime/archive_download.h"
#include "shell/runtime/child_process.h"
#include "shell/runtime/runtime_archive.h"

namespace dorvane {
namespace {

const QString kManaged = QStringLiteral("managed");

void removeTree(const QString& path) {
  QDir dir(path);
  if (dir.exists()) dir.removeRecursively();
}

QString failureText(const std::exception_ptr& error) { return errorText(error); }

// Argument lists are made outside the coroutines (g++ 12 cannot compile a QStringLiteral inside a braced list
// there) and named before each co_await (it destroys some temporaries of a co_await expression twice).
QStringList versionArguments() { return {QStringLiteral("--version")}; }
QStringList chmodArguments(const QString& path) { return {QStringLiteral("u+x"), path}; }
QStringList unzipArguments(const QString& archive, const QString& destination) {
  // With -o unzip replaces existing files without asking; a question would leave the child waiting
  // for an answer nobody gives. -q drops the list of entries.
  return {QStringLiteral("-oq"), archive, QStringLiteral("-d"), destination};
}
QStringList systemCommands(RuntimeKind kind) {
  // The order is the preference: detectSystemCandidate stops at the first command that resolves,
  // so python is looked up only when python3 is not found.
  if (kind == RuntimeKind::python) return {QStringLiteral("python3"), QStringLiteral("python")};
  return {QStringLiteral("node")};
}

// The first non-empty line, trimmed.
std::optional<QString> firstLine(const QString& text) {
  static const QRegularExpression lineBreak(QStringLiteral("\\r?\\n"));
  for (const QString& line : text.split(lineBreak)) {
    if (!line.trimmed().isEmpty()) return line.trimmed();
  }
  return std::nullopt;
}

// A dotted triple with an optional "-…" or "+…" suffix; else the text without its leading words.
QString versionIn(const QString& output) {
  // "Python 3.13.12" gives "3.13.12" and "v22.22.2-nightly" gives "22.22.2-nightly"; the suffix
  // runs up to the next white space.
  static const QRegularExpression dotted(QStringLiteral("(\\d+\\.\\d+\\.\\d+(?:[-+][^\\s]+)?)"));
  const QRegularExpressionMatch match = dotted.match(output);
  if (match.hasMatch()) return match.captured(1);
  static const QRegularExpression leadingWords(QStringLiteral("^[A-Za-z ]+"));
  // "Python 3.11" has no triple and becomes "3.11"; plain "Python" becomes empty, which
  // detectSystemCandidate replaces with "system".
  return QString(output).remove(leadingWords).trimmed();
}

// Lifts a version-named folder the archive may nest to the install root, then finds the executable; off the GUI
// thread.
QCoro::Task<std::optional<QString>> locateExecutable(QString root, QString version, QStringList candidates) {
  // The lambda owns copies of its three inputs, so the worker thread shares no string with the
  // coroutine.
  auto locate = [root, version, candidates] {
    // Flattening comes first so that a path such as 3.13.12/bin/python3 is already bin/python3
    // when the candidates are tried, and the path returned stays valid.
    flattenVersionNestedDirectory(root, version);
    return findExecutablePath(root, candidates);
  };
  auto located = runOffThread(std::move(locate));
  co_return co_await std::move(located);
}

}  // namespace

QString runtimeStageName(RuntimeStage stage) {
  switch (stage) {
    case RuntimeStage::checking: return QStringLiteral("checking");
    case RuntimeStage::downloading: return QStringLiteral("downloading");
    case RuntimeStage::installing: return QStringLiteral("installing");
    case RuntimeStage::verifying: return QStringLiteral("verifying");
    case RuntimeStage::ready: return QStringLiteral("ready");
    case RuntimeStage::error: return QStringLiteral("error");
  }
  // Reached only for a value outside the enumerators; without a default label the compiler can
  // warn when a new stage has no name here.
  return QString();
}

// The base class is initialised before the members, so the text is converted while the message
// still holds it and only then moved.
RuntimeBootstrapException::RuntimeBootstrapException(QString message, RuntimeBootstrapProgress progress)
    : std::runtime_error(message.toStdString()), message_(std::move(message)), progress_(std::move(progress)) {}

QString RuntimeBootstrapException::toString() const {
  return QStringLiteral("RuntimeBootstrapException(message: %1)").arg(message_);
}

// What one bootstrap run shares between its two installs: the download fractions, the reports, and the outcome
// of each install in the order they ended.
struct RuntimeBootstrapService::Installing {
  ProgressCallback onProgress;
  double python = 0.0;
  double node = 0.0;
  std::vector<InstallResult> finished;
  QStringList errors;

  // Each report carries both fractions, whichever install sends it, so a listener always sees the
  // whole state. An empty callback is allowed. The error stays unset here; a failed run puts it in
  // the exception instead.
  void report(RuntimeStage stage) const {
    if (onProgress) onProgress(RuntimeBootstrapProgress{stage, python, node, std::nullopt});
  }
  void setFraction(RuntimeKind kind, double fraction) { (kind == RuntimeKind::python ? python : node) = fraction; }
};

RuntimeBootstrapService::RuntimeBootstrapService(QString baseDir, Options options, QObject* parent)
    : QObject(parent), baseDir_(std::move(baseDir)), options_(std::move(options)) {}

// The flag goes down before the cancellation, so a run that the cancellation resumes already sees
// that the service is ending and takes the path that needs no event loop.
RuntimeBootstrapService::~RuntimeBootstrapService() {
  *alive_ = false;
  // A run waiting for an archive ends now, removing what it had begun, instead of waiting forever for an
  // event loop that is gone.
  downloads_.cancelAll();
}

QString RuntimeBootstrapService::registryPath() const {
  return QDir(baseDir_).filePath(QStringLiteral("binaries/.cache/registry.json"));
}

qint64 RuntimeBootstrapService::nowMs() const { return options_.clock->now().toMSecsSinceEpoch(); }

// Takes the caller's own copy of the shared flag, which stays readable after the service and its
// member are gone.
void RuntimeBootstrapService::throwIfGone(const std::shared_ptr<bool>& alive) const {
  if (!*alive) throw std::runtime_error("the runtime bootstrap ended with its service");
}

// ---- system runtimes ------------------------------------------------------------------------------------------

QCoro::Task<std::optional<QString>> RuntimeBootstrapService::resolveCommandPath(QString command) {
  const QString program = QStringLiteral("which");
  const QStringList arguments(command);
  const ChildProcessResult which = co_await runChildProcess(program, arguments, options_.environment);
  if (!which.started) {
    AppLogger::warning(QStringLiteral("Failed to resolve system command %1: %2").arg(command, which.startError));
    co_return std::nullopt;
  }
  // Only a successful lookup names a path; some shells' `which` print "not found" and fail.
  if (which.exitCode != 0) co_return std::nullopt;
  co_return firstLine(which.standardOutput);
}

// The exit code is not looked at: a runtime that prints its version and then fails still yields
// one. None means that it did not start or printed nothing.
QCoro::Task<std::optional<QString>> RuntimeBootstrapService::detectBinaryVersion(QString path) {
  const QStringList arguments = versionArguments();
  const ChildProcessResult run = co_await runChildProcess(path, arguments, options_.environment);
  if (!run.started) {
    AppLogger::warning(QStringLiteral("Failed to detect runtime version: ") + run.startError);
    co_return std::nullopt;
  }
  const QString output = run.output();
  if (output.isEmpty()) co_return std::nullopt;
  co_return versionIn(output);
}

QCoro::Task<std::optional<RuntimeSystemCandidate>> RuntimeBootstrapService::detectSystemCandidate(RuntimeKind kind) {
  const QStringList commands = systemCommands(kind);
  for (const QString& command : commands) {
    const std::optional<QString> path = co_await resolveCommandPath(command);
    if (!path) continue;
    const std::optional<QString> version = co_await detectBinaryVersion(*path);
    // The first command that resolves ends the search even when its version cannot be read; the
    // candidate then carries "system" as its version.
    co_return RuntimeSystemCandidate{*path, version && !version->isEmpty() ? *version : QStringLiteral("system")};
  }
  co_return std::nullopt;
}

// ---- verification ---------------------------------------------------------------------------------------------

QCoro::Task<bool> RuntimeBootstrapService::verifyExecutable(QString path, QString expectedVersion,
                                                            bool allowPermissionFix) {
  const QStringList arguments = versionArguments();
  const ChildProcessResult run = co_await runChildProcess(path, arguments, options_.environment);
  if (run.started) {
    // A shell's "not found" on standard error with exit 127 is output too: only a clean exit, or the version
    // this runtime must be, counts.
    const QString output = run.output();
    // For an expected 22.22.2, "ok" with exit 0 passes and "node v22.22.2 (debug)" with exit 3
    // passes, while silence with exit 0 fails. An empty expected version must be excluded, since
    // every text contains the empty string.
    co_return (run.exitCode == 0 && !output.isEmpty()) ||
        (!expectedVersion.isEmpty() && output.contains(expectedVersion));
  }
  if (allowPermissionFix && run.permissionDenied()) {
    // The second run passes false, so permission is granted at most once and the recursion ends
    // there. When chmod does not succeed, control falls through to the warning below.
    if (co_await tryGrantExecutePermission(path)) co_return co_await verifyExecutable(path, expectedVersion, false);
  }
  AppLogger::warning(QStringLiteral("Runtime executable verification failed: ") + run.startError);
  co_return false;
}

QCoro::Task<bool> RuntimeBootstrapService::tryGrantExecutePermission(QString path) {
  if (!QFileInfo::exists(path)) co_return false;
  const QString program = QStringLiteral("chmod");
  const QStringList arguments = chmodArguments(path);
  const ChildProcessResult chmod = co_await runChildProcess(program, arguments, options_.environment);
  if (!chmod.started) {
    AppLogger::warning(QStringLiteral("Failed to grant execute permission: ") + chmod.startError);
    co_return false;
  }
  co_return chmod.exitCode == 0;
}

// ---- managed runtimes -----------------------------------------------------------------------------------------

QString RuntimeBootstrapService::guessManagedExecutablePath(const RuntimeBinarySpec& spec, const QString& installRoot) {
  const QDir root(installRoot);
  for (const QString& candidate : spec.executableCandidates) {
    if (QFileInfo::exists(root.filePath(candidate))) return root.filePath(candidate);
  }
  // value(0) yields an empty string for an empty candidate list, where indexing would be out of
  // range.
  return root.filePath(spec.executableCandidates.value(0));
}

RuntimeBootstrapBinarySelection RuntimeBootstrapService::managedSelection(const RuntimeBinarySpec& spec) const {
  const QString root = spec.installRoot(baseDir_);
  return RuntimeBootstrapBinarySelection{RuntimeSource::managed, spec.version, guessManagedExecutablePath(spec, root),
                                         root};
}

QCoro::Task<bool> RuntimeBootstrapService::managedBinaryReady(RuntimeBinarySpec spec, RuntimeRegistry& registry) {
  // This copy keeps the flag alive in the coroutine frame, so it can be tested after a wait during
  // which the service was destroyed.
  const auto alive = alive_;
  const QString kind = runtimeKindName(spec.kind);
  const std::optional<RuntimeRegistryEntry> entry = registry.entryFor(kind, spec.version);
  // The quick path only asks whether the recorded file is there and starts no process. An entry
  // with another source, or one whose file has gone, falls through to the search of the install
  // root.
  if (entry && entry->source == kManaged && QFileInfo::exists(entry->executablePath)) co_return true;

  const QString root = spec.installRoot(baseDir_);
  // A runtime that was never installed ends here, before any worker thread or child process is
  // used.
  if (!QFileInfo(root).isDir()) co_return false;
  auto locating = locateExecutable(root, spec.version, spec.executableCandidates);
  const std::optional<QString> path = co_await std::move(locating);
  throwIfGone(alive);
  if (!path) co_return false;
  const bool verified = co_await verifyExecutable(*path, spec.version);
  throwIfGone(alive);
  if (!verified) co_return false;
  const qint64 now = nowMs();
  // The caller's registry is updated as well as the file: callers pass the same object to the
  // Python and the Node.js check, so the second save still contains the first entry.
  registry = registry.withEntry(kind, spec.version, RuntimeRegistryEntry{kManaged, *path, root, now, true}, now);
  saveRuntimeRegistry(registryPath(), registry);
  co_return true;
}

QCoro::Task<bool> RuntimeBootstrapService::quickCheckManagedReady() {
  const RuntimePlatformCatalog catalog = options_.catalog();
  RuntimeRegistry registry = loadRuntimeRegistry(registryPath(), nowMs());
  // A false answer here ends the call, so the Node.js check and its possible search and trial
  // start are skipped.
  if (!co_await managedBinaryReady(catalog.python, registry)) co_return false;
  co_return co_await managedBinaryReady(catalog.node, registry);
}

// False covers both an unzip that cannot be started and one that ends with a non-zero code. Either
// way extractZip unpacks again in-process, replacing files a failed unzip already wrote.
QCoro::Task<bool> RuntimeBootstrapService::extractZipWithSystemUnzip(QString archivePath, QString destination) {
  const QString program = QStringLiteral("unzip");
  const QStringList arguments = unzipArguments(archivePath, destination);
  const ChildProcessResult unzip = co_await runChildProcess(program, arguments, options_.environment);
  if (!unzip.started) {
    AppLogger::warning(QStringLiteral("System unzip unavailable, fallback to archive: ") + unzip.startError);
    co_return false;
  }
  if (unzip.exitCode == 0) co_return true;
  AppLogger::warning(QStringLiteral("System unzip failed (exit=%1): %2").arg(unzip.exitCode).arg(unzip.output()));
  co_return false;
}

QCoro::Task<void> RuntimeBootstrapService::extractZip(QString archivePath, QString destination) {
  // Whichever program unpacks, no entry may leave the folder or become a link.
  auto checking = runOffThread([archivePath] { checkArchiveEntries(archivePath); });
  // Must finish before either program starts: a refused entry throws from this wait, so nothing
  // has been unpacked by then.
  co_await checking;
  if (co_await extractZipWithSystemUnzip(archivePath, destination)) co_return;
  auto unpacking = runOffThread([archivePath, destination] { extractZipInProcess(archivePath, destination); });
  co_await unpacking;
}

QCoro::Task<RuntimeBootstrapService::InstallResult> RuntimeBootstrapService::ensureManagedBinary(
    RuntimeBinarySpec spec, std::shared_ptr<Installing> run) {
  const auto alive = alive_;
  const QString kind = runtimeKindName(spec.kind);
  // Tested before the old install root is removed and before anything is fetched, so a missing
  // digest costs no download and changes nothing on disk.
  if (spec.archiveSha256.isEmpty()) {
    throw std::runtime_error(QStringLiteral("No SHA-256 digest is configured for the %1 archive").arg(kind).toStdString());
  }
  const QString root = spec.installRoot(baseDir_);
  auto preparing = runOffThread([root] {
    // Starts from an empty folder, so files of a broken or half-finished install cannot be
    // mistaken for the new one when the executable is searched.
    removeTree(root);
    return QDir().mkpath(root);
  });
  const bool created = co_await preparing;
  throwIfGone(alive);
  if (!created) throw std::runtime_error("Cannot create " + root.toStdString());
  run->report(RuntimeStage::installing);

  const QString tempRoot = options_.temporaryDirectory.isEmpty() ? QDir::tempPath() : options_.temporaryDirectory;
  QTemporaryDir temporary(QDir(tempRoot).filePath(QStringLiteral("vellomir-%1-%2-XXXXXX").arg(kind, spec.version)));
  // The folder is removed explicitly below, after success and failure alike, once nothing reads
  // the archive any more.
  temporary.setAutoRemove(false);
  if (!temporary.isValid()) {
    throw std::runtime_error("Cannot create a download folder: " + temporary.errorString().toStdString());
  }
  const QString archive = temporary.filePath(QStringLiteral("%1-%2.zip").arg(kind, spec.version));

  std::exception_ptr failure;
  InstallResult result{spec.kind, {}, {}};
  // The cleanup has to wait for a worker thread, and co_await is not allowed inside a catch
  // handler. The handler therefore only stores the exception; cleanup and rethrow follow after it.
  try {
    const RuntimeKind runtime = spec.kind;
    DownloadProgress progress = [run, runtime](qint64 received, qint64 total) {
      // 500 of 2000 bytes gives 0.25. A server that sends no length leaves the total at zero or
      // below, and the fraction stays 0 instead of dividing by it.
      run->setFraction(runtime, total > 0 ? double(received) / double(total) : 0.0);
      run->report(RuntimeStage::downloading);
    };
    const QUrl url(spec.downloadUrl);
    const ArchiveDownloadOptions downloadOptions{options_.clock, options_.downloadStallLimit, &downloads_};
    co_await downloadArchive(url, archive, progress, downloadOptions);
    throwIfGone(alive);
    run->report(RuntimeStage::verifying);
    auto hashing = runOffThread([archive] { return sha256OfFile(archive); });
    const QString digest = co_await hashing;
    throwIfGone(alive);
    // An exact text comparison: sha256OfFile returns lower-case digits, so the configured digest
    // has to be lower-case too. It precedes the unpack, so no byte of a differing archive reaches
    // the install root.
    if (digest != spec.archiveSha256) {
      throw std::runtime_error(
          QStringLiteral("Archive digest mismatch: expected %1, got %2").arg(spec.archiveSha256, digest).toStdString());
    }
    co_await extractZip(archive, root);
    throwIfGone(alive);
    auto locating = locateExecutable(root, spec.version, spec.executableCandidates);
    const std::optional<QString> path = co_await std::move(locating);
    throwIfGone(alive);
    if (!path) throw std::runtime_error(QStringLiteral("Install finished but %1 executable was not found").arg(kind).toStdString());
    if (!co_await verifyExecutable(*path, spec.version)) {
      throw std::runtime_error(("Executable verification failed: " + *path).toStdString());
    }
    throwIfGone(alive);
    // Filled in only after the trial start has passed, so an entry marked verified is never made
    // for a runtime that did not run.
    result.selection = RuntimeBootstrapBinarySelection{RuntimeSource::managed, spec.version, *path, root};
    result.entry = RuntimeRegistryEntry{kManaged, *path, root, nowMs(), true};
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    // Without the service there may be no event loop to come back on: removed here and now.
    if (*alive) {
      auto removing = runOffThread([root] { removeTree(root); });
      co_await removing;
    } else {
      // Runs on the calling thread on purpose: a wait here might never be resumed, and the
      // half-made install root would stay behind.
      removeTree(root);
    }
  }
  temporary.remove();
  if (failure) std::rethrow_exception(failure);
  co_return result;
}

// Turns each failure into a labelled text, so no exception leaves this coroutine and awaiting one
// install cannot cut short the wait for the other. Results and errors are appended in the order
// the installs end.
QCoro::Task<void> RuntimeBootstrapService::installOne(RuntimeBinarySpec spec, std::shared_ptr<Installing> run) {
  try {
    run->finished.push_back(co_await ensureManagedBinary(spec, run));
  } catch (...) {
    run->errors << runtimeKindLabel(spec.kind) + QStringLiteral(": ") + failureText(std::current_exception());
  }
}

QCoro::Task<RuntimeBootstrapResult> RuntimeBootstrapService::bootstrap(ProgressCallback onProgress) {
  const auto alive = alive_;
  // Comes before the first report: on an unsupported platform it throws, and the listener hears
  // nothing.
  const RuntimePlatformCatalog catalog = options_.catalog();
  RuntimeRegistry registry = loadRuntimeRegistry(registryPath(), nowMs());
  auto run = std::make_shared<Installing>();
  run->onProgress = std::move(onProgress);
  run->report(RuntimeStage::checking);

  const bool pythonReady = co_await managedBinaryReady(catalog.python, registry);
  throwIfGone(alive);
  const bool nodeReady = co_await managedBinaryReady(catalog.node, registry);
  throwIfGone(alive);

  // Read again from disk to pick up the entries the two checks may have saved. From here on this
  // copy is the one that is extended and written.
  RuntimeRegistry detected = loadRuntimeRegistry(registryPath(), nowMs());
  RuntimeBootstrapResult result;
  for (const RuntimeKind kind : {RuntimeKind::python, RuntimeKind::node}) {
    const std::optional<RuntimeSystemCandidate> candidate = co_await detectSystemCandidate(kind);
    throwIfGone(alive);
    if (!candidate) continue;
    const qint64 now = nowMs();
    detected = detected.withSystemDetection(runtimeKindName(kind), {candidate->path, candidate->version, now}, now);
    // A system runtime has no install root, so its executable path fills both path fields.
    const RuntimeBootstrapBinarySelection selection{RuntimeSource::system, candidate->version, candidate->path,
                                                    candidate->path};
    (kind == RuntimeKind::python ? result.systemPython : result.systemNode) = selection;
  }
  // Saved before any install begins, so the detected system runtimes stay recorded even when the
  // installs fail.
  saveRuntimeRegistry(registryPath(), detected);

  if (pythonReady && nodeReady) {
    run->report(RuntimeStage::ready);
    result.managedPython = managedSelection(catalog.python);
    result.managedNode = managedSelection(catalog.node);
    co_return result;
  }

  run->report(RuntimeStage::downloading);
  std::optional<RuntimeBootstrapBinarySelection> python;
  std::optional<RuntimeBootstrapBinarySelection> node;
  if (pythonReady) python = managedSelection(catalog.python);
  if (nodeReady) node = managedSelection(catalog.node);
  // Both installs start before either is awaited, so they run side by side.
  std::optional<QCoro::Task<void>> pythonInstall;
  std::optional<QCoro::Task<void>> nodeInstall;
  if (!pythonReady) pythonInstall.emplace(installOne(catalog.python, run));
  if (!nodeReady) nodeInstall.emplace(installOne(catalog.node, run));
  if (pythonInstall) co_await std::move(*pythonInstall);
  if (nodeInstall) co_await std::move(*nodeInstall);
  // When the service ended during the installs, their errors are only a consequence; this check
  // reports the ending itself and keeps the registry from being written.
  throwIfGone(alive);

  // Runs before success is decided: when one install failed, the other is still recorded, and the
  // next run finds it ready and fetches only the missing one.
  for (const InstallResult& installed : run->finished) {
    const RuntimeBinarySpec& spec = catalog.spec(installed.kind);
    detected = detected.withEntry(runtimeKindName(installed.kind), spec.version, installed.entry, nowMs());
    (installed.kind == RuntimeKind::python ? python : node) = installed.selection;
  }
  saveRuntimeRegistry(registryPath(), detected);

  if (python && node) {
    run->report(RuntimeStage::ready);
    result.managedPython = *python;
    result.managedNode = *node;
    co_return result;
  }
  const QString message =
      run->errors.isEmpty() ? QStringLiteral("Runtime bootstrap failed") : run->errors.join(QStringLiteral("; "));
  // Carries the fractions reached, so a view can keep showing that, for example, Node.js was at
  // 1.0 when Python failed.
  throw RuntimeBootstrapException(
      message, RuntimeBootstrapProgress{RuntimeStage::error, run->python, run->node,
                                        run->errors.isEmpty() ? std::nullopt : std::optional<QString>(message)});
}

}  // namespace dorvane
