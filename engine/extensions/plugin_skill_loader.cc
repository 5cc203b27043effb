/*
 * Turns a list of plugin folders into parsed, keyed and gated skills. SetPluginSkillDirs stores
 * the list under the mutex; GetSkills copies it under the same mutex and then works through the
 * copy unlocked. For each entry load_plugin_skills finds the SKILL.md files, sorts them, has the
 * shared SkillLoader parse each one, rewrites its key and body, and then asks that loader whether
 * the skill may be offered. A document that throws is logged and skipped, so it does not cost its
 * neighbours their place.
 */
#include "extensions/plugin_skill_loader.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <set>
#include <string_view>
#include <system_error>
#include <utility>

#include "base/string_util.h"
#include "extensions/skill_loader.h"

namespace borvik {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kSkillDirPlaceholder = "${RUVAZA_SKILL_DIR}";
constexpr std::string_view kPluginRootPlaceholder = "${RUVAZA_PLUGIN_ROOT}";

// The normal form is textual, so "/p/kit/./skills" equals "/p/kit/skills", but links are not
// resolved. A path that cannot be made absolute is compared as given.
std::string ComparablePath(const std::string& path) {
  std::error_code ec;
  const fs::path absolute = fs::absolute(fs::path(path), ec);
  return ec ? path : absolute.lexically_normal().string();
}

bool SameEntry(const PluginSkillDirectory& a, const PluginSkillDirectory& b) {
  return a.plugin_name == b.plugin_name && ComparablePath(a.skill_dir) == ComparablePath(b.skill_dir) &&
         ComparablePath(a.plugin_root) == ComparablePath(b.plugin_root);
}

// The folder's own name, also when the path was given with a trailing separator.
std::string FolderName(const fs::path& folder) {
  return folder.has_filename() ? folder.filename().string() : folder.parent_path().filename().string();
}

// Overwrites a key set in the front matter, so a plugin skill is always keyed by plugin and
// folder. With an empty plugin name the folder stands in for it: folder "solo" gives "solo:solo".
void ApplyPluginSkillIdentity(SkillMetadata& skill, const fs::path& folder, const PluginSkillDirectory& entry) {
  const std::string folder_name = FolderName(folder);
  const std::string plugin = entry.plugin_name.empty() ? folder_name : entry.plugin_name;
  skill.skillKey = plugin + ":" + folder_name;
  // Left to right, going on after the inserted text: a folder holding a placeholder stays as it is.
  skill.body = ReplaceAll(skill.body, kSkillDirPlaceholder, folder.string());
  // Without a plugin root the entry's skill_dir is used, which may be the parent of several skill
  // folders rather than this skill's own.
  skill.body =
      ReplaceAll(skill.body, kPluginRootPlaceholder, entry.plugin_root.empty() ? entry.skill_dir : entry.plugin_root);
}

bool IsSkillFile(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec) && !ec;
}

}  // namespace

PluginSkillLoader::PluginSkillLoader(std::shared_ptr<spdlog::logger> logger, std::shared_ptr<SkillLoader> skill_loader)
    : logger_(std::move(logger)), skill_loader_(std::move(skill_loader)) {
  if (logger_) logger_->info("PluginSkillLoader initialized");
}

void PluginSkillLoader::SetPluginSkillDirs(std::vector<PluginSkillDirectory> dirs) {
  {
    std::lock_guard lock(mutex_);
    // Order counts: the same entries rearranged are a new list. Lists of different lengths compare
    // unequal.
    if (std::equal(dirs.begin(), dirs.end(), dirs_.begin(), dirs_.end(), SameEntry)) return;
    dirs_ = std::move(dirs);
  }
  if (logger_) logger_->info("Plugin skill directories updated");
}

std::vector<PluginSkillDirectory> PluginSkillLoader::plugin_skill_dirs() const {
  std::lock_guard lock(mutex_);
  return dirs_;
}

std::vector<SkillMetadata> PluginSkillLoader::GetSkills() const {
  std::vector<PluginSkillDirectory> dirs;
  {
    // Copying keeps file reading and parsing outside the lock; a list set meanwhile shows at the
    // next listing.
    std::lock_guard lock(mutex_);
    dirs = dirs_;
  }
  std::vector<SkillMetadata> skills;
  for (const PluginSkillDirectory& entry : dirs) {
    for (SkillMetadata& skill : load_plugin_skills(entry)) skills.push_back(std::move(skill));
  }
  return skills;
}

std::vector<SkillMetadata> PluginSkillLoader::load_plugin_skills(const PluginSkillDirectory& entry) const {
  std::vector<SkillMetadata> skills;
  std::error_code ec;
  if (!skill_loader_ || entry.skill_dir.empty() || !fs::is_directory(fs::path(entry.skill_dir), ec) || ec) {
    return skills;
  }

  struct Document {
    fs::path file;
    fs::path folder;
  };
  std::vector<Document> documents;
  const fs::path root(entry.skill_dir);
  // A SKILL.md directly in the folder makes it a single skill, and its subfolders are then not
  // scanned.
  if (IsSkillFile(root / "SKILL.md")) {
    documents.push_back({root / "SKILL.md", root});
  } else {
    fs::directory_iterator it(root, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
      // A separate error code per entry, so one that cannot be examined is passed over without
      // ending the scan.
      std::error_code entry_ec;
      if (!it->is_directory(entry_ec) || entry_ec) continue;
      const fs::path file = it->path() / "SKILL.md";
      if (IsSkillFile(file)) documents.push_back({file, it->path()});
    }
    if (ec && logger_) logger_->warn("Failed to scan plugin skills directory {}: {}", PrintablePeerText(entry.skill_dir), ec.message());
  }
  // Directory iteration has no defined order; sorting makes the listing repeatable.
  std::sort(documents.begin(), documents.end(),
            [](const Document& a, const Document& b) { return a.file.compare(b.file) < 0; });

  std::set<std::string> read;
  for (const Document& document : documents) {
    if (!read.insert(document.file.lexically_normal().string()).second) continue;
    try {
      SkillMetadata skill = skill_loader_->ParseSkillFile(document.file.string());
      // Must come before gating so that the skip message names the plugin key.
      ApplyPluginSkillIdentity(skill, document.folder, entry);
      if (skill_loader_->CheckSkillGating(skill)) {
        if (logger_) logger_->debug("Loaded plugin skill: {} ({})", skill.skillKey, document.file.string());
        skills.push_back(std::move(skill));
      } else if (logger_) {
        logger_->debug("Skipped plugin skill (gating failed): {}", skill.skillKey);
      }
    } catch (const std::exception& e) {
      if (logger_) logger_->warn("Failed to load plugin skill from {}: {}", document.file.string(), e.what());
    }
  }
  return skills;
}

}  // namespace borvik
