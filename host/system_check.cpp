/*
 * Decides whether a system version lies below the minimum set for its name and, if so, builds the
 * refusal text. currentSystemVersion() takes name and numbers from Qt, and checkMinimumSystem()
 * compares a version with the table; a name missing from the table is accepted whatever its
 * numbers.
 */
#include "system_check.h"

#include <array>
#include <tuple>

#include <QRegularExpression>
#include <QSysInfo>

namespace dorvane {
namespace {

struct Minimum {
  const char* system;
  SystemVersion version;
};

const std::array kMinimums{Minimum{"macOS", {QStringLiteral("macOS"), 12, 0, 0}}};

bool olderThan(const SystemVersion& version, const SystemVersion& minimum) {
  // The tuples compare from the left and the first difference decides: 11.99.99 is older than
  // 12.0.0 because 11 < 12, and 12.0.0 is not older than itself.
  return std::tie(version.major, version.minor, version.patch) < std::tie(minimum.major, minimum.minor, minimum.patch);
}

// "12.0", or "12.0.1" when the patch number matters.
QString shortNumbers(const SystemVersion& version) {
  QString text = QStringLiteral("%1.%2").arg(version.major).arg(version.minor);
  if (version.patch != 0) text += QStringLiteral(".%1").arg(version.patch);
  return text;
}

}  // namespace

QString SystemVersion::numbers() const { return QStringLiteral("%1.%2.%3").arg(major).arg(minor).arg(patch); }

SystemVersion currentSystemVersion() {
  SystemVersion version;
  const QString kernel = QSysInfo::kernelType();
  version.system = kernel == QLatin1String("linux") ? QStringLiteral("Linux") : kernel;
  // Minor and patch are optional: "6.1" leaves the third capture empty, which toInt() turns into
  // 0. A release that does not start with a digit leaves all three numbers at 0.
  static const QRegularExpression leadingNumbers(QStringLiteral("^(\\d+)(?:\\.(\\d+))?(?:\\.(\\d+))?"));
  const QRegularExpressionMatch match = leadingNumbers.match(QSysInfo::kernelVersion());
  if (match.hasMatch()) {
    version.major = match.captured(1).toInt();
    version.minor = match.captured(2).toInt();
    version.patch = match.captured(3).toInt();
  }
  return version;
}

std::optional<SystemRefusal> checkMinimumSystem(const SystemVersion& version) {
  for (const Minimum& minimum : kMinimums) {
    if (version.system != QLatin1String(minimum.system) || !olderThan(version, minimum.version)) continue;
    // "%1" occurs twice and is filled in both places. The three-argument arg() replaces in a
    // single pass, so a "%2" inside the system name would stay plain text.
    return SystemRefusal{
        QStringLiteral("无法启动 Dorvane"),
        QStringLiteral("Dorvane 需要 %1 %2 或更高版本。\n\n当前系统：%1 %3\n\n请升级系统后再试。")
            .arg(version.system, shortNumbers(minimum.version), version.numbers())};
  }
  return std::nullopt;
}

}  // namespace dorvane
