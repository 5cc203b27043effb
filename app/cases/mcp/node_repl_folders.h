#pragma once

// The private folders node_repl writes its module into: one a run, below the temporary folder, named after the
// process that made it (its id and start time), so that the folders of runs that were killed can be told from
// those of runs still going and removed at a later start.
#include <QString>

namespace dorvane {

// The folder template of this process, for QTemporaryDir: "<tempDir>/dorvane-node-repl-<pid>-<start>-XXXXXX".
QString nodeReplFolderTemplate(const QString& tempDir);

// Removes the node_repl folders below `tempDir` that are this user's and whose process has ended. A link, a
// folder of another user or of a process that still runs, and a name of any other form are left alone, and
// nothing is followed out of a folder. Blocking (it lists the whole temporary folder): never on the GUI thread.
void removeStaleNodeReplFolders(const QString& tempDir);

}  // namespace dorvane
