#pragma once

// How large what the skill and plugin libraries take in from outside may be. One set of numbers for a download
// from the store and a file the user picks, so that a package installs or is refused the same way whichever way
// it came.
#include <QtGlobal>

#include "common/zip_extract.h"

namespace dorvane {

// A SKILL.md text (a store preview, a plugin skill's text, a picked .md, the SKILL.md inside a package): it is
// instructions for the model, and 4 MiB is more than a model's whole context holds.
inline constexpr qint64 kSkillMarkdownMaxBytes = 4LL * 1024 * 1024;
// A skill package (store download or picked .zip), held in memory whole while it installs: instructions with
// their scripts and reference files, tens of megabytes at the very most.
inline constexpr qint64 kSkillPackageMaxBytes = 128LL * 1024 * 1024;
// A small JSON file a package may bring or replace (a plugin manifest, a skill's _skorrel_meta.json): names,
// versions and display fields, a few kilobytes.
inline constexpr qint64 kLibraryJsonFileMaxBytes = 1024LL * 1024;
// A plugin package may carry programs and browser extensions. A package cannot be much larger than what it unpacks
// to (compression adds a fraction at the most), and no package may unpack to more than this.
inline constexpr qint64 kPluginPackageMaxBytes = kZipMaxUncompressedBytes;

}  // namespace dorvane
