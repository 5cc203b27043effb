#pragma once

// What the configuration bar's chips and popups show: folder and case names, the recommended experts, the
// filtered cases, and the popups' desired heights.
#include <QList>
#include <QObject>
#include <QVariantList>
#include <qqmlintegration.h>
#include <QString>
#include <QStringList>

#include "cases/case_holders.h"
#include "account/experts/expert.h"

namespace dorvane {

// The last path component of the trimmed path (trailing separators dropped); the path as given when empty.
QString folderDisplayName(const QString& path);
// Trimmed; more than 15 code points: the first 15 and "...".
QString truncateChatName(const QString& text);

// The recently summoned ids' experts in that order, or the whole list when that gives none.
QList<Expert> recommendedExperts(const QList<Expert>& experts, const QStringList& recentIds);
// 170 + 50 per recommended expert (at most 4), or 170 + 40 with none.
double expertPopupDesiredHeight(int recommendedCount);
// The cases whose name holds the trimmed query, ignoring case (all of them for a blank query).
QList<CaseInfo> filterCasesByName(const QList<CaseInfo>& cases, const QString& query);
// 137 + 32 per listed case (at most 6), or 137 + 40 with none.
double folderPopupDesiredHeight(int listedCount);

// The working-folder chip.
struct WorkingFolderChip {
  QString label;
  QString tooltip;
  bool opensPopup = false;  // enabled and still a draft
};
WorkingFolderChip workingFolderChip(const QString& givenFolder, const QString& sessionFolder,
                                    const std::optional<CaseInfo>& sessionCase, bool enabled, bool isDraft);

// The same texts for QML.
class ChatConfigText : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

 public:
  using QObject::QObject;
  Q_INVOKABLE QString truncateName(const QString& text) const { return truncateChatName(text); }
  Q_INVOKABLE QString displayName(const QString& path) const { return folderDisplayName(path); }
  // The name cut by truncateName and split into [{text, matched}] runs of the trimmed query.
  Q_INVOKABLE QVariantList highlightedName(const QString& name, const QString& query) const;
  Q_INVOKABLE QString thinkingLabel(const QString& level) const;
};

}  // namespace dorvane
