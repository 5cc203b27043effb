#pragma once

// The skill and plugin store: its skills and plugins, and the files they name (packages, markdown texts, icons),
// served below "/store/files/". It starts with samples (a few skills and plugins with Chinese names, icons,
// versions and packages built at start); tests seed their own through the test API ("/standin/store"):
//
//   {"skills": [{"skillId": "s1", "skillName": "…", "latestVersion": "1.0.0", "descriptionZh": "…",
//                "iconLargeUrl": "{base}/store/files/s1.png",
//                "package": "s1.zip",      // sets "downloadUrl", and "archiveSize" and "archiveSha256" unless given
//                "markdown": "s1.md"}],    // sets "contentUrl"
//    "plugins": [{"pluginKey": "p1", "pluginName": "…", "package": "p1.zip",   // sets "downloadUrl"
//                 "skills": [{"skillKey": "k", "markdown": "k.md"}]}],          // sets "contentUrl"
//    "files": {"s1.zip": {"zip": {"s1/SKILL.md": "---\nname: …\n---\n…"}},
//              "s1.md": {"text": "# …"}, "raw.bin": {"base64": "…"}}}
//
// Each of "skills", "plugins" and "files" replaces what the store held; "{base}" in any text becomes the address
// the client used to reach the stand-in. Records are answered as they stand otherwise, so tests can send any
// key the client must cope with.

#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace dorvane::standin {

struct StoreFile {
  std::string content_type;
  std::string bytes;
};

class StoreCatalog {
 public:
  StoreCatalog();

  // Reads a test API description (above); the text says what is wrong with it, "" when fine.
  std::string Seed(const nlohmann::json& description);
  // Back to the samples.
  void Reset();
  // The store as the test API shows it: skills and plugins as seeded, file names with their sizes.
  nlohmann::json List() const;

  // The answers' records, addresses completed against `base_url` ("http://host:port").
  nlohmann::json Skills(const std::string& base_url) const;
  std::optional<nlohmann::json> Skill(const std::string& skill_id, const std::string& base_url) const;
  nlohmann::json Plugins(const std::string& base_url) const;
  std::optional<nlohmann::json> Plugin(const std::string& plugin_key, const std::string& base_url) const;
  std::optional<nlohmann::json> PluginSkill(const std::string& plugin_key, const std::string& skill_key,
                                            const std::string& base_url) const;
  std::optional<StoreFile> File(const std::string& name) const;

 private:
  nlohmann::json CompleteSkill(nlohmann::json skill, const std::string& base_url) const;
  nlohmann::json CompletePlugin(nlohmann::json plugin, const std::string& base_url) const;

  mutable std::mutex mutex_;
  nlohmann::json skills_;
  nlohmann::json plugins_;
  std::map<std::string, StoreFile> files_;
};

}  // namespace dorvane::standin
