// The "Skill" tool: loads one offered skill's instructions into the conversation.
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "tools/builtin_tools.h"
#include "tools/skill_listing.h"
#include "tools/tool_registry.h"

namespace borvik {
namespace {

// The model reads this text. The <command-name> tag it mentions is the one LoadedText writes, so a
// change to the tag has to be made in both places, or the model may load a skill twice.
const char* const kSkillDescription =
    "Execute a skill within the main conversation\n"
    "\n"
    "When users ask you to perform tasks, check if any of the available skills match. Skills provide "
    "specialized capabilities and domain knowledge.\n"
    "\n"
    "When a user asks you to run a \"slash command\" or writes \"/<something>\" (for example \"/commit\" or "
    "\"/review-pr\"), they mean a skill. Use this tool to invoke it.\n"
    "\n"
    "How to invoke:\n"
    "- Use this tool with the skill name and optional arguments\n"
    "- Examples:\n"
    "  - `skill: \"pdf\"` - loads the pdf skill\n"
    "  - `skill: \"commit\", args: \"-m 'Fix bug'\"` - loads the commit skill with a message option\n"
    "\n"
    "Important:\n"
    "- When a skill matches the user's request, this is a BLOCKING REQUIREMENT: invoke the relevant Skill tool "
    "BEFORE generating any other response about the task\n"
    "- NEVER mention a skill without actually calling this tool\n"
    "- Do not invoke a skill that is already running\n"
    "- Do not use this tool for built-in CLI commands (like /help, /clear, etc.)\n"
    "- If you see a <command-name> tag in the current conversation turn, the skill has ALREADY been loaded - "
    "follow the instructions directly instead of calling this tool again\n"
    "- Available skills are listed in system-reminder messages in the conversation\n";

nlohmann::json SkillParameters() {
  return {
      {"type", "object"},
      {"properties",
       {{"skill", {{"type", "string"}, {"description", "The skill name to resolve"}}},
        {"args", {{"type", "string"}, {"description", "Optional raw arguments for downstream skill handling"}}}}},
      {"required", {"skill"}},
  };
}

// Gives "" for arguments that are no object, a missing entry or one of another type. {"skill": 5}
// therefore ends in the handler's "skill is required" instead of a JSON type error.
std::string SkillStringArgument(const nlohmann::json& arguments, const char* name) {
  if (!arguments.is_object()) return "";
  const auto it = arguments.find(name);
  return it != arguments.end() && it->is_string() ? it->get<std::string>() : "";
}

// Lists each offered skill with its name and key, so the model can call again with a valid one.
// With nothing offered the array is empty.
std::string NotFoundText(const std::vector<ListedSkill>& skills) {
  nlohmann::json available = nlohmann::json::array();
  for (const ListedSkill& skill : skills) {
    available.push_back({{"description", skill.description}, {"name", skill.name}, {"skill_key", skill.skill_key}});
  }
  const nlohmann::json answer = {{"available_skills", std::move(available)}, {"error", "Skill not found"}};
  // Bytes that are not valid UTF-8 are replaced; the default handler would throw on them, and one
  // badly encoded description would cost the whole answer.
  return answer.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string LoadedText(const ListedSkill& skill) {
  // A skill named "PDF tools" with the key "pdf" is announced as "pdf"; without a key the name is
  // used.
  const std::string& name = skill.skill_key.empty() ? skill.name : skill.skill_key;
  return "<command-message>" + name + "</command-message> <command-name>" + name + "</command-name>\n" +
         "Base directory for this skill: " + skill.root_dir + "\n" + skill.body;
}

}  // namespace

void RegisterSkillTool(ToolRegistry& registry, std::shared_ptr<SkillListing> skills) {
  // Without a listing the tool is not registered at all, so the handler can use the pointer
  // unchecked.
  if (!skills) return;
  // The arguments' "args" takes no part: a skill's text is the same with or without them.
  auto handler = [listing = std::move(skills)](const ToolRegistry::ToolContext&, const nlohmann::json& arguments) {
    const std::string wanted = SkillStringArgument(arguments, "skill");
    if (wanted.empty()) throw std::invalid_argument("skill is required");
    // Fetched anew for each call, so a change in the offered skills needs no new registration. The
    // search and the not-found answer share this one list and cannot disagree.
    const std::vector<ListedSkill> offered = listing->OfferedSkills();
    for (const ListedSkill& skill : offered) {
      // The comparison is exact, including case. If two skills match, the one offered first wins,
      // whether by name or by key.
      if (skill.name == wanted || (!skill.skill_key.empty() && skill.skill_key == wanted)) {
        return ToolRegistry::ToolResult{ToolResultContent{TextBlock{LoadedText(skill)}}};
      }
    }
    // An unknown skill is an ordinary result, unlike a missing argument, which throws.
    return ToolRegistry::ToolResult{ToolResultContent{TextBlock{NotFoundText(offered)}}};
  };
  registry.register_tool("Skill", kSkillDescription, SkillParameters(), std::move(handler), false, false, 50000);
}

}  // namespace borvik
