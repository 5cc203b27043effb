#pragma once

#include <spdlog/logger.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "extensions/skill_metadata.h"

namespace borvik {

class SkillLoader;

// One skill folder of an enabled plugin.
struct PluginSkillDirectory {
  std::string skill_dir;    // a skill folder, or a folder whose direct subfolders are skill folders
  std::string plugin_name;  // the owning plugin
  std::string plugin_root;  // the plugin's folder; may be empty
};

// The skills that enabled plugins contribute. It keeps no parsed skills: every listing reads the folders again,
// so an edited plugin skill shows at the next listing without any watching.
class PluginSkillLoader {
 public:
  // `skill_loader` reads and gates the documents; without it no plugin skill is listed.
  PluginSkillLoader(std::shared_ptr<spdlog::logger> logger, std::shared_ptr<SkillLoader> skill_loader);
  PluginSkillLoader(const PluginSkillLoader&) = delete;
  PluginSkillLoader& operator=(const PluginSkillLoader&) = delete;

  // Replaces the folder list; a list equal to the current one (paths compared in absolute, normal form) keeps
  // it and logs nothing.
  void SetPluginSkillDirs(std::vector<PluginSkillDirectory> dirs);
  std::vector<PluginSkillDirectory> plugin_skill_dirs() const;

  // The skills of the folders, in folder order and within a folder in SKILL.md path order, each with the key
  // "<plugin>:<folder name>" and its body's placeholders filled. Unreadable or gated-out skills are left out.
  std::vector<SkillMetadata> GetSkills() const;

 private:
  std::vector<SkillMetadata> load_plugin_skills(const PluginSkillDirectory& entry) const;

  std::shared_ptr<spdlog::logger> logger_;
  std::shared_ptr<SkillLoader> skill_loader_;
  mutable std::mutex mutex_;  // guards dirs_ only; nothing is called while it is held
  std::vector<PluginSkillDirectory> dirs_;
};

}  // namespace borvik
