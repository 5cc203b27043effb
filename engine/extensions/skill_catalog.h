#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace borvik {

// One skill's parsed description.
struct SkillMetadata {
  std::string name;
  std::string description;
  std::string skillKey;  // may be empty; then the name identifies the skill
};

// Installed skills and how they are described to the model.
class SkillLoader {
 public:
  SkillLoader() = default;
  virtual ~SkillLoader() = default;

  std::vector<SkillMetadata> GetSkills() const;
  void SetSkills(std::vector<SkillMetadata> skills);

  // The skills, in the given order, as <skill> elements, one line each part; empty for no skills.
  std::string GetSkillContext(const std::vector<SkillMetadata>& skills) const;

 private:
  mutable std::mutex mutex_;
  std::vector<SkillMetadata> skills_;
};

// The merged view of installed skills and plugin skills.
class SkillCatalog {
 public:
  explicit SkillCatalog(std::shared_ptr<SkillLoader> skill_loader) : skill_loader_(std::move(skill_loader)) {}
  virtual ~SkillCatalog() = default;

  // The loader's skills followed by the plugins' skills. Locks its sources itself.
  std::vector<SkillMetadata> GetSkills() const;
  void SetPluginSkills(std::vector<SkillMetadata> skills);

  std::shared_ptr<SkillLoader> skill_loader() const { return skill_loader_; }

 private:
  std::shared_ptr<SkillLoader> skill_loader_;
  mutable std::mutex mutex_;
  std::vector<SkillMetadata> plugin_skills_;
};

}  // namespace borvik
