/*
 * Works out which Linux build of the Python and Node runtimes this machine needs and describes
 * each as a download URL, an expected SHA-256 and a list of executable paths. The platform key
 * comes first, from Qt's architecture strings or, if those match nothing, from uname. That one key
 * then selects the digests and becomes part of the URLs, so archive and digest belong to the same
 * platform. Nothing is downloaded or written here.
 */
#include "shell/runtime/runtime_catalog.h"

#include <QDir>
#include <QProcess>
#include <QSysInfo>

#include "backend/app_logger.h"
#include "shell/runtime/runtime_settings.h"

namespace dorvane {
namespace {

// Matches substrings regardless of case, so a longer descriptor such as
// "x86_64-little_endian-lp64" gives x64-linux. Arm is tested first and wins if a text names both.
// "x86_64" needs its own test, as it doesn't contain "x64".
std::optional<QString> keyFor(const QString& text) {
  const QString lower = text.toLower();
  if (lower.contains(QLatin1String("arm64")) || lower.contains(QLatin1String("aarch64"))) {
    return QStringLiteral("arm64-linux");
  }
  if (lower.contains(QLatin1String("x64")) || lower.contains(QLatin1String("x86_64")) ||
      lower.contains(QLatin1String("amd64"))) {
    return QStringLiteral("x64-linux");
  }
  return std::nullopt;
}

// Blocks the caller for up to five seconds. A failed start, a timeout, a crash and a nonzero exit
// code all give nullopt, which linuxPlatformKey treats as no answer.
std::optional<QString> runUnameMachine() {
  QProcess uname;
  uname.start(QStringLiteral("uname"), {QStringLiteral("-m")});
  if (!uname.waitForFinished(5000)) {
    AppLogger::warning(QStringLiteral("Failed to detect Linux architecture: ") + uname.errorString());
    return std::nullopt;
  }
  if (uname.exitStatus() != QProcess::NormalExit || uname.exitCode() != 0) return std::nullopt;
  return QString::fromLocal8Bit(uname.readAllStandardOutput()).trimmed();
}

RuntimeBinarySpec makeSpec(RuntimeKind kind, const char* version, const QString& platformKey,
                           const RuntimeArchiveSource& source, QStringList candidates) {
  // Trailing slashes go, so "base//" and "base" give the same URL, in the form
  // base/vellomir/binaries/node/x64-linux/version.zip.
  QString base = source.baseUrl;
  while (base.endsWith(QLatin1Char('/'))) base.chop(1);
  RuntimeBinarySpec spec;
  spec.kind = kind;
  spec.version = QString::fromLatin1(version);
  spec.downloadUrl = QStringLiteral("%1/vellomir/binaries/%2/%3/%4.zip")
                         .arg(base, runtimeKindName(kind), platformKey, spec.version);
  // Brings the configured digest to lower case without outer whitespace, so its spelling in the
  // settings doesn't matter to a text comparison with lower-case hex.
  spec.archiveSha256 = (kind == RuntimeKind::python ? source.pythonSha256 : source.nodeSha256).trimmed().toLower();
  spec.executableCandidates = std::move(candidates);
  return spec;
}

}  // namespace

// The result is part of both the download URL and the install path, so changing it moves both.
QString runtimeKindName(RuntimeKind kind) {
  return kind == RuntimeKind::python ? QStringLiteral("python") : QStringLiteral("node");
}

QString runtimeKindLabel(RuntimeKind kind) {
  return kind == RuntimeKind::python ? QStringLiteral("Python") : QStringLiteral("Node");
}

// The version is a directory of its own, so different versions of a runtime don't share files.
QString RuntimeBinarySpec::installRoot(const QString& baseDir) const {
  return QDir(baseDir).filePath(QStringLiteral("binaries/%1/versions/%2").arg(runtimeKindName(kind), version));
}

RuntimeArchiveSource RuntimeArchiveSource::fromBuildSettings(const QString& platformKey) {
  RuntimeArchiveSource source;
  source.baseUrl = QString::fromUtf8(runtime_settings::kArchiveBaseUrl);
  // Any key other than arm64-linux selects the x64 digests.
  const bool arm = platformKey == QLatin1String("arm64-linux");
  source.pythonSha256 =
      QString::fromLatin1(arm ? runtime_settings::kPythonSha256Arm64Linux : runtime_settings::kPythonSha256X64Linux);
  source.nodeSha256 =
      QString::fromLatin1(arm ? runtime_settings::kNodeSha256Arm64Linux : runtime_settings::kNodeSha256X64Linux);
  return source;
}

RuntimePlatformCatalog RuntimePlatformCatalog::forPlatform(const QString& platformKey,
                                                           const RuntimeArchiveSource& source) {
  return RuntimePlatformCatalog{
      makeSpec(RuntimeKind::python, kPythonVersion, platformKey, source,
               {QStringLiteral("python3"), QStringLiteral("python"), QStringLiteral("bin/python3"),
                QStringLiteral("bin/python")}),
      makeSpec(RuntimeKind::node, kNodeVersion, platformKey, source,
               {QStringLiteral("node"), QStringLiteral("bin/node")}),
  };
}

RuntimePlatformCatalog RuntimePlatformCatalog::current() {
  const QString key = currentLinuxPlatformKey();
  return forPlatform(key, RuntimeArchiveSource::fromBuildSettings(key));
}

// Calls unameMachine only if the descriptor matches nothing, which spares starting a process in
// the usual case. The function may be empty; without a match from either source this throws
// instead of guessing a platform.
QString linuxPlatformKey(const QString& descriptor, const std::function<std::optional<QString>()>& unameMachine) {
  if (auto key = keyFor(descriptor)) return *key;
  if (unameMachine) {
    if (const std::optional<QString> machine = unameMachine()) {
      if (auto key = keyFor(machine->trimmed())) return *key;
    }
  }
  throw UnsupportedPlatformError(kUnsupportedArchitecture);
}

QString currentLinuxPlatformKey() {
  const QString descriptor = QSysInfo::buildAbi() + QLatin1Char(' ') + QSysInfo::currentCpuArchitecture();
  return linuxPlatformKey(descriptor, runUnameMachine);
}

}  // namespace dorvane
