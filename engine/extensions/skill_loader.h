#pragma once

#include <nlohmann/json.hpp>
#include <spdlog/logger.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "extensions/skill_metadata.h"

namespace borvik {

class FilesystemWatcher;

// The skill folders the application registered. Each folder is watched, and its skill is read again only after
// a change was noticed (or a reload or a switch change); the user's enabled switches are kept by the path of
// the skill's SKILL.md and survive the folder's removal. Safe to call from any thread.
class SkillLoader {
 public:
  struct SkillDirectoryCacheEntry {
    bool dirty = true;        // read the folder again before listing its skills
    uint64_t generation = 0;  // raised at every change notice, reload and switch change
    std::vector<SkillMetadata> skills;  // none or one
  };

  explicit SkillLoader(std::shared_ptr<spdlog::logger> logger = nullptr);
  virtual ~SkillLoader();
  SkillLoader(const SkillLoader&) = delete;
  SkillLoader& operator=(const SkillLoader&) = delete;

  // Registers and watches one skill folder (a folder holding SKILL.md); false, with a warning, when the path is
  // not such a folder, is already registered, or cannot be watched.
  bool AddSkillDirectory(const std::string& path);
  // False when the folder is not registered. The folder's enabled switch stays.
  bool RemoveSkillDirectory(const std::string& path);

  // Every skill of the registered folders in registration order, disabled and gated-out ones included.
  std::vector<SkillMetadata> GetAllSkills();
  // The skills of GetAllSkills that are enabled and pass gating.
  std::vector<SkillMetadata> GetSkills();
  // `identifier` is a skill's name or key, or the path of its folder or SKILL.md. False when it names no skill
  // or several.
  bool SetSkillEnabled(const std::string& identifier, bool enabled);
  // Every registered folder is read again at the next listing.
  void ReloadSkills();
  // The registered folders in registration order, in their resolved form.
  std::vector<std::string> GetSkillDirectories() const;

  // Characters of one description that the model's skill listing carries. The listing goes with every
  // conversation, so one SKILL.md with an endless description would otherwise fill every context window; the
  // whole description stays available to the application and to the Skill tool.
  static constexpr std::size_t kListedDescriptionLimit = 1024;

  // The skills as <skill> elements for the model's prompt, unescaped and unframed; empty for no skills. A
  // description longer than kListedDescriptionLimit characters is cut there and ends in "…".
  std::string GetSkillContext(const std::vector<SkillMetadata>& skills) const;

  // Reads one SKILL.md. Throws "Failed to open skill file: <path>" when it cannot be opened; a front matter of
  // the wrong shape is logged and the skill keeps what was read before the fault.
  SkillMetadata ParseSkillFile(const std::string& path) const;
  // Whether the skill may be offered on this platform.
  bool CheckSkillGating(const SkillMetadata& skill) const;
  // Whether `os` names this platform.
  bool check_os_restriction(const std::vector<std::string>& os) const;
  // The tree of a front-matter block in the small YAML subset skills use: maps, lists, texts and booleans.
  // Never fails; lines it cannot read are passed over.
  nlohmann::json parse_yaml_frontmatter(const std::string& text) const;

  // The key under which a folder or a SKILL.md is known: its weakly canonical form (symbolic links resolved).
  static std::string build_skill_cache_key(const std::string& path);

 private:
  void OnFolderChanged(const std::string& key, const std::string& reason);

  std::shared_ptr<spdlog::logger> logger_;

  mutable std::mutex mutex_;  // guards the members below; never held while reading files or handling watchers
  std::vector<std::string> directories_;
  std::map<std::string, SkillDirectoryCacheEntry> cache_;
  std::map<std::string, std::unique_ptr<FilesystemWatcher>> watchers_;
  std::map<std::string, bool> enabled_;
};

}  // namespace borvik
