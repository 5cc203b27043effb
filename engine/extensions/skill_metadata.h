#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace borvik {

// One way of installing what a skill needs. Carried with the skill; the engine never acts on it.
struct SkillInstallInfo {
  std::string method;  // always the same text as `kind`
  std::string formula;
  std::string binary;
  std::string kind;
  std::string id;
  std::string label;
  std::string package;
  std::string module;
  std::string url;
  std::string archive;
  std::string targetDir;
  std::vector<std::string> bins;
  std::vector<std::string> os;
  bool extract = false;
  int32_t stripComponents = 0;
};

// One command a skill offers. Carried with the skill; the engine never acts on it.
struct SkillCommand {
  std::string name;
  std::string description;
  std::string toolName;
  std::string argMode = "freeform";
};

// One skill folder read from its SKILL.md. The document is always `rootDir` joined with SKILL.md.
struct SkillMetadata {
  std::string name;
  std::string description;
  // Requirements.
  std::vector<std::string> bins;
  std::vector<std::string> env;
  std::vector<std::string> anyBins;
  std::vector<std::string> config;  // paths that must exist for the skill to be offered
  std::vector<std::string> os;      // empty: every platform
  bool always = false;              // offered whatever its requirements say
  std::string primaryEnv;
  std::string emoji;
  std::string homepage;
  std::string skillKey;  // a stable identifier used instead of the name where present
  std::string body;      // the instructions handed to the model
  bool enabled = true;   // the user's switch
  std::string rootDir;
  std::vector<SkillInstallInfo> install;
  std::vector<SkillCommand> commands;
  std::string scriptsDir;     // empty unless the folder holds a directory of that name
  std::string referencesDir;  // likewise
  std::string assetsDir;      // likewise
};

}  // namespace borvik
