#pragma once

// Deleting a file or a folder with everything in it, never following a symbolic link: a link is removed by itself
// and its target is left alone, also when the path given is itself a link. Blocking; callers run it off the GUI
// thread.
#include <QString>

namespace dorvane {

// Removes `path` and, for a real folder, its content; nothing to do when nothing is there. Throws
// std::runtime_error naming the first entry that could not be removed.
void removeTreeNoFollow(const QString& path);

}  // namespace dorvane
