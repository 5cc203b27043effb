/*
 * Orders two version texts, well formed or not. compareSkillVersions parses both and lets
 * compareTo weigh release numbers first and pre-release identifiers second; if either text does
 * not parse, both go to compareVersionRuns in their original form. The two routes share
 * compareDecimalDigits, which works on digit strings and so has no size limit. The functions keep
 * no state between calls.
 */
#include "skills/library/skill_version.h"

#include <algorithm>

#include <QRegularExpression>

namespace dorvane {

namespace {

// QString::compare promises only a sign, so its result is cut to -1, 0 or 1 here.
int versionSign(int value) { return (value > 0) - (value < 0); }

// Only ASCII digits count; QChar::isDigit would also accept digits of other scripts, which do not
// compare by value with these.
bool isVersionDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

QString versionWithoutLeadingZeros(QStringView digits) {
  // The last digit is kept even when it is zero: "000" gives "0" and "010" gives "10".
  qsizetype start = 0;
  while (start + 1 < digits.size() && digits[start] == QLatin1Char('0')) ++start;
  return digits.mid(start).toString();
}

// Two unsigned decimal numbers of any length, by value.
int compareDecimalDigits(QStringView a, QStringView b) {
  const QString x = versionWithoutLeadingZeros(a);
  const QString y = versionWithoutLeadingZeros(b);
  // Without leading zeros the longer number is the greater: "10" beats "9" by length. At equal
  // length, text order is numeric order.
  if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
  return versionSign(QString::compare(x, y));
}

// An identifier that reads as a decimal integer (digits with an optional "-"): its sign and digits.
struct VersionNumber {
  bool negative = false;
  QStringView digits;
};

// A "-" can occur because pre-release identifiers may contain hyphens: "1.0.0--5" has the single
// identifier "-5".
std::optional<VersionNumber> versionNumberOf(QStringView text) {
  VersionNumber number;
  if (text.startsWith(QLatin1Char('-'))) {
    number.negative = true;
    text = text.mid(1);
  }
  if (text.isEmpty() || !std::all_of(text.begin(), text.end(), isVersionDigit)) return std::nullopt;
  number.digits = text;
  // Zero drops its sign, so "-0" and "0" compare equal.
  if (versionWithoutLeadingZeros(text) == QLatin1String("0")) number.negative = false;
  return number;
}

int compareVersionNumbers(const VersionNumber& a, const VersionNumber& b) {
  // Between two negatives the magnitude order is turned round: -5 against -3 gives 1 by magnitude,
  // so -1.
  if (a.negative != b.negative) return a.negative ? -1 : 1;
  const int byMagnitude = compareDecimalDigits(a.digits, b.digits);
  return a.negative ? -byMagnitude : byMagnitude;
}

int comparePreReleaseIdentifiers(const QStringList& a, const QStringList& b) {
  const qsizetype common = std::min(a.size(), b.size());
  for (qsizetype i = 0; i < common; ++i) {
    const std::optional<VersionNumber> x = versionNumberOf(a[i]);
    const std::optional<VersionNumber> y = versionNumberOf(b[i]);
    int order = 0;
    if (x && y) {
      order = compareVersionNumbers(*x, *y);
    } else if (x || y) {
      order = x ? -1 : 1;  // numeric identifiers come first
    } else {
      // This comparison is case-sensitive, so "RC" sorts before "alpha"; compareVersionRuns
      // ignores case instead.
      order = versionSign(QString::compare(a[i], b[i]));
    }
    if (order != 0) return order;
  }
  // With the shared identifiers equal, the shorter list is older: "alpha" comes before "alpha.1".
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

// Runs of ASCII digits and of everything else.
QStringList versionRuns(const QString& text) {
  // "build-10" becomes "build-" and "10". A run is never empty, which lets compareVersionRuns look
  // at its first character.
  QStringList runs;
  for (qsizetype i = 0; i < text.size();) {
    const bool digits = isVersionDigit(text[i]);
    qsizetype end = i + 1;
    while (end < text.size() && isVersionDigit(text[end]) == digits) ++end;
    runs.append(text.mid(i, end - i));
    i = end;
  }
  return runs;
}

int compareVersionRuns(const QString& a, const QString& b) {
  const QStringList x = versionRuns(a.trimmed());
  const QStringList y = versionRuns(b.trimmed());
  const qsizetype common = std::min(x.size(), y.size());
  for (qsizetype i = 0; i < common; ++i) {
    // A digit run facing a text run is compared as text.
    const bool bothNumbers = isVersionDigit(x[i][0]) && isVersionDigit(y[i][0]);
    const int order = bothNumbers ? compareDecimalDigits(x[i], y[i])
                                  : versionSign(QString::compare(x[i].toLower(), y[i].toLower()));
    if (order != 0) return order;
  }
  if (x.size() == y.size()) return 0;
  return x.size() < y.size() ? -1 : 1;
}

}  // namespace

std::optional<ParsedSkillVersion> ParsedSkillVersion::tryParse(const QString& text) {
  static const QRegularExpression pattern(
      QStringLiteral("^[vV]?([0-9]+(?:\\.[0-9]+)*)(?:-([0-9A-Za-z.-]+))?(?:\\+[0-9A-Za-z.-]+)?$"));
  const QRegularExpressionMatch match = pattern.match(text.trimmed());
  if (!match.hasMatch()) return std::nullopt;
  ParsedSkillVersion version;
  for (const QString& component : match.captured(1).split(QLatin1Char('.'))) {
    version.core.push_back(versionWithoutLeadingZeros(component));
  }
  // The pattern allows empty identifiers: "1.0-a..b" gives "a", "" and "b", and the empty one
  // compares as text.
  if (match.hasCaptured(2)) version.preRelease = match.captured(2).split(QLatin1Char('.'));
  return version;
}

int ParsedSkillVersion::compareTo(const ParsedSkillVersion& other) const {
  const std::size_t length = std::max(core.size(), other.core.size());
  const QString zero = QStringLiteral("0");
  // The shorter release is padded with "0", so 1.2 against 1.2.0 ends with "0" against "0".
  for (std::size_t i = 0; i < length; ++i) {
    const int order = compareDecimalDigits(i < core.size() ? core[i] : zero,
                                           i < other.core.size() ? other.core[i] : zero);
    if (order != 0) return order;
  }
  // Reached only with equal release numbers, where having no pre-release part makes a version the
  // newer one.
  if (!preRelease && !other.preRelease) return 0;
  if (!preRelease) return 1;
  if (!other.preRelease) return -1;
  return comparePreReleaseIdentifiers(*preRelease, *other.preRelease);
}

int compareSkillVersions(const QString& a, const QString& b) {
  const std::optional<ParsedSkillVersion> x = ParsedSkillVersion::tryParse(a);
  const std::optional<ParsedSkillVersion> y = ParsedSkillVersion::tryParse(b);
  if (x && y) return x->compareTo(*y);
  // One unparsed text is enough to come here: "1.2" against "1.2 beta" matches on "1", "." and
  // "2", then the text with more runs is greater.
  return compareVersionRuns(a, b);
}

bool isNewerSkillVersion(const QString& candidate, const QString& installed) {
  const QString x = candidate.trimmed();
  const QString y = installed.trimmed();
  // A blank version on either side means no update, whatever the other side says.
  return !x.isEmpty() && !y.isEmpty() && compareSkillVersions(x, y) > 0;
}

}  // namespace dorvane
