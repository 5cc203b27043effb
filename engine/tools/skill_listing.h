#pragma once

#include <string>
#include <vector>

namespace borvik {

// A skill as the tools see it: what the Skill tool loads or lists.
struct ListedSkill {
  std::string name;
  std::string skill_key;  // a stable identifier used instead of the name where present
  std::string description;
  std::string root_dir;
  std::string body;  // the instructions handed to the model
};

// The skills offered to the model, for the tool registry's skill reminder and the Skill tool. The skill
// catalogue of extensions/ implements it; the tools never see how skills are found, read or switched.
// Implementations are safe to call from several threads at once.
class SkillListing {
 public:
  virtual ~SkillListing() = default;

  // The skills offered now, in the order the model sees them.
  virtual std::vector<ListedSkill> OfferedSkills() const = 0;
  // The entries of the skill reminder for the skills offered now (empty when there is nothing to list them with).
  virtual std::string ReminderEntries() const = 0;
};

}  // namespace borvik
