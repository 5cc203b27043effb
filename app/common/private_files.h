#pragma once

// The folders and files in which the application keeps the user's data (its base folder, the skill, plugin and
// expert libraries in it, their state files) are the user's alone: folders 0700 and files 0600 whatever the umask
// allows, and one an older version made wider is narrowed when the program next makes or reads it. Only what this
// user owns is narrowed, and never through a link: the walk from the given root down stops at a link, and what
// lies beyond it stays as it is. Blocking: call these off the GUI thread.
//
//   makeOwnerOnlyFolders(base, base + "/plugins");         // ~/.vellomir and ~/.vellomir/plugins
//   narrowOwnerOnlyFile(base, base + "/plugins_state.json");
#include <QString>

namespace dorvane {

// Creates each missing folder of `folder` (and above it) with mode 0700, then narrows the folders from `root` down
// to `folder` (narrowOwnerOnlyFolders). Throws std::runtime_error naming the folder that could not be created.
void makeOwnerOnlyFolders(const QString& root, const QString& folder);

// Takes the group's and others' permissions off each folder from `root` down to `folder` that this user owns (the
// owner's stay); creates nothing. The walk stops where a folder is missing or is a link. A `folder` outside
// `root`, or with an empty `root`, is narrowed alone.
void narrowOwnerOnlyFolders(const QString& root, const QString& folder);

// narrowOwnerOnlyFolders down to the file's folder, then the same for the file itself when it is a regular file
// (not a link) this user owns.
void narrowOwnerOnlyFile(const QString& root, const QString& file);

}  // namespace dorvane
