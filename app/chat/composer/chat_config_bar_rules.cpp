/*
 * Supplies the texts, lists and sizes the configuration bar shows: shortened names, the experts
 * and cases to list, popup heights and the working folder's chip. The functions keep no state, so
 * the result depends on the arguments alone.
 */
#include "chat/composer/chat_config_bar_rules.h"

#include <algorithm>

#include "chat/composer/chat_model_option.h"
#include "common/case_insensitive_match.h"

namespace dorvane {

// "/work/a//" gives "a". A lone "/" is not stripped and leaves nothing after the cut, so the path
// comes back as given; without a separator the cut is -1 and the whole text stays.
QString folderDisplayName(const QString& path) {
  QString text = path.trimmed();
  while (text.size() >= 2 && (text.endsWith(QLatin1Char('/')) || text.endsWith(QLatin1Char('\\')))) text.chop(1);
  const qsizetype cut = std::max(text.lastIndexOf(QLatin1Char('/')), text.lastIndexOf(QLatin1Char('\\')));
  const QString last = text.mid(cut + 1).trimmed();
  return last.isEmpty() ? path : last;
}

// Counts code points, so a surrogate pair is not split. Fifteen pass unchanged; sixteen become the
// first fifteen plus "...".
QString truncateChatName(const QString& text) {
  const QString trimmed = text.trimmed();
  const QList<uint> codePoints = trimmed.toUcs4();
  if (codePoints.size() <= 15) return trimmed;
  return QString::fromUcs4(reinterpret_cast<const char32_t*>(codePoints.constData()), 15) + QStringLiteral("...");
}

// Keeps the order of recentIds and skips ids without an expert; if none is found, all experts are
// listed.
QList<Expert> recommendedExperts(const QList<Expert>& experts, const QStringList& recentIds) {
  QList<Expert> out;
  for (const QString& id : recentIds) {
    const auto it = std::find_if(experts.begin(), experts.end(), [&](const Expert& e) { return e.id == id; });
    if (it != experts.end()) out.append(*it);
  }
  return out.isEmpty() ? experts : out;
}

// Grows up to four rows: 2 experts give 270, 4 or more 370, none 210.
double expertPopupDesiredHeight(int recommendedCount) {
  return recommendedCount > 0 ? 170 + 50.0 * std::min(recommendedCount, 4) : 170 + 40;
}

QList<CaseInfo> filterCasesByName(const QList<CaseInfo>& cases, const QString& query) {
  const QString needle = query.trimmed();
  if (needle.isEmpty()) return cases;
  QList<CaseInfo> out;
  for (const CaseInfo& c : cases) {
    if (containsCaseInsensitive(c.name, needle)) out.append(c);
  }
  return out;
}

// Grows up to six rows: 3 cases give 233, 6 or more 329, none 177.
double folderPopupDesiredHeight(int listedCount) {
  return listedCount > 0 ? 137 + 32.0 * std::min(listedCount, 6) : 137 + 40;
}

WorkingFolderChip workingFolderChip(const QString& givenFolder, const QString& sessionFolder,
                                    const std::optional<CaseInfo>& sessionCase, bool enabled, bool isDraft) {
  QString folder = givenFolder.trimmed();
  // For a draft the session's folder is ignored.
  if (folder.isEmpty() && !isDraft) folder = sessionFolder.trimmed();
  WorkingFolderChip chip;
  if (sessionCase) {
    chip.label = truncateChatName(sessionCase->name);
  } else if (!folder.isEmpty()) {
    chip.label = truncateChatName(folderDisplayName(folder));
  } else {
    chip.label = QStringLiteral("选择工作空间");
  }
  // The label prefers the case, the tooltip the folder, so a chip named after a case can show
  // another path.
  if (!folder.isEmpty()) {
    chip.tooltip = folder;
  } else if (sessionCase) {
    chip.tooltip = sessionCase->workspaceDir.trimmed();
  } else {
    chip.tooltip = chip.label;
  }
  chip.opensPopup = enabled && isDraft;
  return chip;
}

QVariantList ChatConfigText::highlightedName(const QString& name, const QString& query) const {
  QVariantList out;
  // Shortened as in the bar's own case rows, so both highlight alike.
  for (const HighlightRun& run : highlightRuns(truncateChatName(name), query.trimmed())) {
    out.append(QVariantMap{{"text", run.text}, {"matched", run.matched}});
  }
  return out;
}

QString ChatConfigText::thinkingLabel(const QString& level) const { return thinkingLevelLabel(level); }

}  // namespace dorvane
