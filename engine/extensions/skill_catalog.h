#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "extensions/plugin_skill_loader.h"
#include "extensions/skill_loader.h"
#include "extensions/skill_metadata.h"

namespace borvik {

// The skills offered to the model: those of the registered skill folders, then those of enabled plugins, each
// SKILL.md once. Either source may be absent.
class SkillCatalog {
 public:
  explicit SkillCatalog(std::shared_ptr<SkillLoader> skill_loader,
                        std::shared_ptr<PluginSkillLoader> plugin_skill_loader = nullptr)
      : skill_loader_(std::move(skill_loader)), plugin_skill_loader_(std::move(plugin_skill_loader)) {}
  virtual ~SkillCatalog() = default;

  // The loader's offered skills, then the plugin skills whose SKILL.md is not already listed. The sources lock
  // themselves; the catalogue holds no lock while it calls them.
  std::vector<SkillMetadata> GetSkills() const;

  std::shared_ptr<SkillLoader> skill_loader() const { return skill_loader_; }
  std::shared_ptr<PluginSkillLoader> plugin_skill_loader() const { return plugin_skill_loader_; }

 private:
  std::shared_ptr<SkillLoader> skill_loader_;
  std::shared_ptr<PluginSkillLoader> plugin_skill_loader_;
};

}  // namespace borvik
