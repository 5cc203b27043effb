#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "extensions/skill_metadata.h"

namespace borvik {

// The application's view of the registered skills: {"count", "directories", "directoryCount", "skills"}, each
// skill as {"description", "enabled", "name", "path" (its SKILL.md), "rootDir", "skillKey"}.
nlohmann::json SkillListToJson(const std::vector<std::string>& directories, const std::vector<SkillMetadata>& skills);

}  // namespace borvik
