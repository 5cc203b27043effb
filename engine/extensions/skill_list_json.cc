#include "extensions/skill_list_json.h"

#include <filesystem>

#include "base/string_util.h"

namespace borvik {
namespace {

// Skill files and folder names are outside input: bytes that are not UTF-8 become U+FFFD here, so that the
// JSON can always be written.
std::string Valid(const std::string& text) { return IsValidUtf8(text) ? text : ToValidUtf8(text); }

}  // namespace

nlohmann::json SkillListToJson(const std::vector<std::string>& directories, const std::vector<SkillMetadata>& skills) {
  nlohmann::json listed = nlohmann::json::array();
  for (const SkillMetadata& skill : skills) {
    listed.push_back({{"name", Valid(skill.name)},
                      {"description", Valid(skill.description)},
                      {"skillKey", Valid(skill.skillKey)},
                      {"path", Valid((std::filesystem::path(skill.rootDir) / "SKILL.md").string())},
                      {"rootDir", Valid(skill.rootDir)},
                      {"enabled", skill.enabled}});
  }
  nlohmann::json folders = nlohmann::json::array();
  for (const std::string& directory : directories) folders.push_back(Valid(directory));
  return {{"skills", std::move(listed)},
          {"count", skills.size()},
          {"directories", std::move(folders)},
          {"directoryCount", directories.size()}};
}

}  // namespace borvik
