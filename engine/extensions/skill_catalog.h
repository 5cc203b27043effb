#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "extensions/plugin_skill_loader.h"
#include "extensions/skill_loader.h"
#include "extensions/skill_metadata.h"
#include "tools/skill_listing.h"

namespace borvik {

// The skills offered to the model: those of the registered skill folders, then those of enabled plugins, each
// SKILL.md once. Either source may be absent. It is the skill listing the tool registry and the Skill tool read.
class SkillCatalog : public SkillListing {
 public:
  explicit SkillCatalog(std::shared_ptr<SkillLoader> skill_loader,
                        std::shared_ptr<PluginSkillLoader> plugin_skill_loader = nullptr)
      : skill_loader_(std::move(skill_loader)), plugin_skill_loader_(std::move(plugin_skill_loader)) {}
  ~SkillCatalog() override = default;

  // The loader's offered skills, then the plugin skills whose SKILL.md is not already listed. The sources lock
  // themselves; the catalogue holds no lock while it calls them.
  std::vector<SkillMetadata> GetSkills() const;

  // GetSkills() as the tools see them.
  std::vector<ListedSkill> OfferedSkills() const override;
  // The skill loader's reminder entries for GetSkills(); empty without a skill loader.
  std::string ReminderEntries() const override;

  std::shared_ptr<SkillLoader> skill_loader() const { return skill_loader_; }
  std::shared_ptr<PluginSkillLoader> plugin_skill_loader() const { return plugin_skill_loader_; }

 private:
  std::shared_ptr<SkillLoader> skill_loader_;
  std::shared_ptr<PluginSkillLoader> plugin_skill_loader_;
};

}  // namespace borvik
