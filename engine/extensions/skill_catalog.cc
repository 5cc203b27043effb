/*
 * Merges the skill loader's list with the plugin loader's, keyed by SKILL.md path, the earlier
 * entry winning. GetSkills builds the merge anew on each call, and both the tools' view and the
 * reminder text start from it.
 */
#include "extensions/skill_catalog.h"

#include <filesystem>
#include <set>
#include <string>
#include <utility>

namespace borvik {
namespace {

// Links are not resolved here: a plugin skill reached through a link to a registered folder is listed twice.
std::string DocumentPath(const SkillMetadata& skill) {
  return (std::filesystem::path(skill.rootDir) / "SKILL.md").lexically_normal().string();
}

}  // namespace

std::vector<SkillMetadata> SkillCatalog::GetSkills() const {
  std::vector<SkillMetadata> skills;
  if (skill_loader_) skills = skill_loader_->GetSkills();
  std::set<std::string> listed;
  for (const SkillMetadata& skill : skills) {
    // A registered skill without a folder stays listed but has no document path to compare.
    if (!skill.rootDir.empty()) listed.insert(DocumentPath(skill));
  }
  if (plugin_skill_loader_) {
    for (SkillMetadata& skill : plugin_skill_loader_->GetSkills()) {
      // The insert also records plugin skills, so when two plugins name one folder, the first
      // plugin's key is kept.
      if (listed.insert(DocumentPath(skill)).second) skills.push_back(std::move(skill));
    }
  }
  return skills;
}

std::vector<ListedSkill> SkillCatalog::OfferedSkills() const {
  std::vector<ListedSkill> offered;
  for (SkillMetadata& skill : GetSkills()) {
    offered.push_back(ListedSkill{std::move(skill.name), std::move(skill.skillKey), std::move(skill.description),
                                  std::move(skill.rootDir), std::move(skill.body)});
  }
  return offered;
}

std::string SkillCatalog::ReminderEntries() const {
  const std::vector<SkillMetadata> skills = GetSkills();
  return skill_loader_ ? skill_loader_->GetSkillContext(skills) : std::string();
}

}  // namespace borvik
