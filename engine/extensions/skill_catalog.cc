#include "extensions/skill_catalog.h"

#include <utility>

namespace borvik {

std::vector<SkillMetadata> SkillLoader::GetSkills() const {
  std::lock_guard lock(mutex_);
  return skills_;
}

void SkillLoader::SetSkills(std::vector<SkillMetadata> skills) {
  std::lock_guard lock(mutex_);
  skills_ = std::move(skills);
}

std::string SkillLoader::GetSkillContext(const std::vector<SkillMetadata>& skills) const {
  std::string out;
  for (const auto& skill : skills) {
    out += "  <skill>\n";
    out += "    <name>" + (skill.skillKey.empty() ? skill.name : skill.skillKey) + "</name>\n";
    if (!skill.skillKey.empty() && skill.skillKey != skill.name) {
      out += "    <display_name>" + skill.name + "</display_name>\n";
    }
    out += "    <description>" + skill.description + "</description>\n";
    out += "  </skill>\n";
  }
  return out;
}

std::vector<SkillMetadata> SkillCatalog::GetSkills() const {
  std::vector<SkillMetadata> skills;
  if (skill_loader_) skills = skill_loader_->GetSkills();
  std::lock_guard lock(mutex_);
  skills.insert(skills.end(), plugin_skills_.begin(), plugin_skills_.end());
  return skills;
}

void SkillCatalog::SetPluginSkills(std::vector<SkillMetadata> skills) {
  std::lock_guard lock(mutex_);
  plugin_skills_ = std::move(skills);
}

}  // namespace borvik
