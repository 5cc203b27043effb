#pragma once

// The managed runtimes the application installs (one Python, one Node.js), where their archives come from and
// where they live once installed. Archives are zip files on the archive host at
// <base>/vellomir/binaries/<kind>/<platform key>/<version>.zip; the base address and each archive's SHA-256 are
// build settings (an empty digest refuses that install).
#include <functional>
#include <optional>
#include <stdexcept>

#include <QString>
#include <QStringList>

namespace dorvane {

enum class RuntimeKind { python, node };
enum class RuntimeSource { managed, system };

// "python" / "node": a folder name, a registry key and a word in messages.
QString runtimeKindName(RuntimeKind kind);
// "Python" / "Node": how failures name the runtime.
QString runtimeKindLabel(RuntimeKind kind);

class UnsupportedPlatformError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct RuntimeBinarySpec {
  RuntimeKind kind = RuntimeKind::python;
  QString version;
  QString downloadUrl;
  QString archiveSha256;  // lower-case hexadecimal; empty: not configured
  QStringList executableCandidates;  // relative to the install root, most preferred first

  // <baseDir>/binaries/<kind>/versions/<version>
  QString installRoot(const QString& baseDir) const;
};

// Where the archives of one platform come from.
struct RuntimeArchiveSource {
  QString baseUrl;  // the archive host's base address; its trailing "/" is dropped
  QString pythonSha256;
  QString nodeSha256;

  // The build settings for `platformKey` ("x64-linux" or "arm64-linux").
  static RuntimeArchiveSource fromBuildSettings(const QString& platformKey);
};

struct RuntimePlatformCatalog {
  static constexpr char kPythonVersion[] = "3.13.12";
  static constexpr char kNodeVersion[] = "22.22.2";

  RuntimeBinarySpec python;
  RuntimeBinarySpec node;

  const RuntimeBinarySpec& spec(RuntimeKind kind) const { return kind == RuntimeKind::python ? python : node; }

  static RuntimePlatformCatalog forPlatform(const QString& platformKey, const RuntimeArchiveSource& source);
  // This machine's catalogue with the build's archive settings; UnsupportedPlatformError on another processor.
  static RuntimePlatformCatalog current();
};

inline constexpr char kUnsupportedArchitecture[] = "Current Linux architecture is not supported";

// "arm64-linux" when the descriptor names arm64 or aarch64, else "x64-linux" when it names x64, x86_64 or amd64
// (compared lower-cased, arm64 first); otherwise the same tests on `uname -m` (asked only then; none when it
// cannot tell); otherwise UnsupportedPlatformError.
QString linuxPlatformKey(const QString& descriptor, const std::function<std::optional<QString>()>& unameMachine);
// This machine: the build's ABI and the processor Qt reports, then `uname -m`.
QString currentLinuxPlatformKey();

}  // namespace dorvane
