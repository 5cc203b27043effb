#pragma once

// The file a written-records (or contract) card points at, and how a path of a card is placed in the working
// folder.
#include <QString>
#include <QVariant>

namespace dorvane {

// A text detail itself; for a map the first non-null of "detail", "path", "url" in its text form; trimmed.
// Empty for anything else.
QString writtenRecordsPath(const QVariant& detail);
// An absolute path normalised; a relative one joined to `workspaceDir` and normalised. Empty stays empty.
QString resolveWorkspacePath(const QString& path, const QString& workspaceDir);

}  // namespace dorvane
