// Reading one skill folder's SKILL.md into its metadata, and the test of whether a skill may be offered here.
#include <charconv>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "base/text_encoding.h"
#include "extensions/front_matter_block.h"
#include "extensions/skill_loader.h"

namespace borvik {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The platform a skill's "os" list must name.
constexpr const char* kPlatformName = "linux";

// A text value; a value of another kind throws the JSON library's type error, which ends the reading.
std::string SkillText(const json& value) { return value.get<std::string>(); }
// Throws when the value is not an array or when one element is not text; there is no partial list.
std::vector<std::string> TextList(const json& value) { return value.get<std::vector<std::string>>(); }

// Gives null for a missing key. The pointer refers into the map, so it is valid only while that
// map lives unchanged.
const json* Find(const json& map, const char* key) {
  const auto it = map.find(key);
  return it == map.end() ? nullptr : &*it;
}

// Only a missing key gives the empty string; a key that is present with another kind of value
// throws.
std::string TextOrEmpty(const json& map, const char* key) {
  const json* value = Find(map, key);
  return value == nullptr ? std::string() : SkillText(*value);
}

// The front-matter language has no numbers, so a count arrives as text; decimal text is taken.
int32_t StripComponents(const json& value) {
  if (value.is_number_integer()) return value.get<int32_t>();
  const std::string text = SkillText(value);
  int32_t number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  // The whole text must be the number: "1" gives 1, while "1x", "+1", an empty text and a value
  // beyond 32 bits all throw.
  if (error != std::errc() || end != text.data() + text.size()) {
    throw std::invalid_argument("stripComponents must be an integer, but is '" + text + "'");
  }
  return number;
}

// Each key found replaces the list it fills, and absent keys leave theirs alone. Since "envs" is
// read after "env", it wins when both are given. A second call therefore overrides the first key
// by key: bins [a] then bins [b] leaves [b].
void ReadRequires(const json& requires_map, SkillMetadata& skill) {
  if (const json* v = Find(requires_map, "bins")) skill.bins = TextList(*v);
  if (const json* v = Find(requires_map, "env")) skill.env = TextList(*v);
  if (const json* v = Find(requires_map, "envs")) skill.env = TextList(*v);
  if (const json* v = Find(requires_map, "anyBins")) skill.anyBins = TextList(*v);
  if (const json* v = Find(requires_map, "config")) skill.config = TextList(*v);
}

// The map form: each key names an install method and serves as both method and kind. A plain text
// value is the formula, so a key "brew" with the text "jq" gives method "brew" and formula "jq". A
// value that is neither text nor map still adds an entry, holding the method alone.
void ReadInstallMap(const json& install, SkillMetadata& skill) {
  for (const auto& [kind, value] : install.items()) {
    SkillInstallInfo entry;
    entry.method = kind;
    entry.kind = kind;
    if (value.is_string()) {
      entry.formula = value.get<std::string>();
    } else if (value.is_object()) {
      entry.formula = TextOrEmpty(value, "formula");
      entry.binary = TextOrEmpty(value, "binary");
      entry.package = TextOrEmpty(value, "package");
      entry.url = TextOrEmpty(value, "url");
      if (const json* bins = Find(value, "bins"); bins != nullptr && bins->is_array()) entry.bins = TextList(*bins);
    }
    skill.install.push_back(std::move(entry));
  }
}

// The list form: each item states its own kind, which is copied to method so that both forms fill
// the two fields alike. Items that are not maps are skipped.
void ReadInstallList(const json& install, SkillMetadata& skill) {
  for (const json& item : install) {
    if (!item.is_object()) continue;
    SkillInstallInfo entry;
    entry.kind = TextOrEmpty(item, "kind");
    entry.method = entry.kind;
    entry.id = TextOrEmpty(item, "id");
    entry.label = TextOrEmpty(item, "label");
    entry.formula = TextOrEmpty(item, "formula");
    entry.package = TextOrEmpty(item, "package");
    entry.module = TextOrEmpty(item, "module");
    entry.url = TextOrEmpty(item, "url");
    entry.archive = TextOrEmpty(item, "archive");
    // From here on a field is assigned only when its key is present, so an absent key keeps the
    // field's default.
    if (const json* v = Find(item, "targetDir")) entry.targetDir = SkillText(*v);
    if (const json* v = Find(item, "extract")) entry.extract = v->get<bool>();
    if (const json* v = Find(item, "stripComponents")) entry.stripComponents = StripComponents(*v);
    if (const json* v = Find(item, "bins"); v != nullptr && v->is_array()) {
      entry.bins = TextList(*v);
      // The first listed program stands for the entry: bins [rg, fd] gives binary "rg".
      if (!entry.bins.empty()) entry.binary = entry.bins.front();
    }
    if (const json* v = Find(item, "os"); v != nullptr && v->is_array()) entry.os = TextList(*v);
    skill.install.push_back(std::move(entry));
  }
}

void ReadCommands(const json& commands, SkillMetadata& skill) {
  for (const json& item : commands) {
    if (!item.is_object()) continue;
    SkillCommand command;
    command.name = TextOrEmpty(item, "name");
    command.description = TextOrEmpty(item, "description");
    command.toolName = TextOrEmpty(item, "toolName");
    if (const json* v = Find(item, "argMode")) command.argMode = SkillText(*v);
    // A command without a name is dropped, but its values were read first, so one of the wrong
    // kind still throws.
    if (!command.name.empty()) skill.commands.push_back(std::move(command));
  }
}

// Reads the keys in their fixed order; a value of the wrong kind throws and leaves the later fields at their
// defaults.
void ReadFrontMatter(const json& top, SkillMetadata& skill) {
  if (const json* v = Find(top, "name")) skill.name = SkillText(*v);
  if (const json* v = Find(top, "description")) skill.description = SkillText(*v);
  if (const json* v = Find(top, "emoji")) skill.emoji = SkillText(*v);
  if (const json* v = Find(top, "primaryEnv")) skill.primaryEnv = SkillText(*v);
  // Accepts a boolean or the exact text "true"; other text, such as "True", counts as false.
  if (const json* v = Find(top, "always")) skill.always = v->is_boolean() ? v->get<bool>() : SkillText(*v) == "true";
  // An "os" value that is not a list is ignored rather than thrown on.
  if (const json* v = Find(top, "os"); v != nullptr && v->is_array()) skill.os = TextList(*v);
  if (const json* v = Find(top, "requires"); v != nullptr && v->is_object()) ReadRequires(*v, skill);

  static const json kNoMap = json::object();
  // Starting from an empty map lets the lookups below run without null checks when the nested map
  // is absent.
  const json* sorvell = &kNoMap;
  if (const json* metadata = Find(top, "metadata"); metadata != nullptr && metadata->is_object()) {
    if (const json* v = Find(*metadata, "sorvell"); v != nullptr && v->is_object()) sorvell = v;
  }
  // Read after the top-level "requires", so the nested lists override it key by key.
  if (const json* v = Find(*sorvell, "requires"); v != nullptr && v->is_object()) ReadRequires(*v, skill);

  // The loose top-level lists come last and fill only what is still empty. With "requires" giving
  // bins [a] and a top-level bins [b], the result stays [a].
  if (const json* v = Find(top, "env"); v != nullptr && v->is_array() && skill.env.empty()) skill.env = TextList(*v);
  if (const json* v = Find(top, "bins"); v != nullptr && v->is_array() && skill.bins.empty()) {
    skill.bins = TextList(*v);
  }
  if (const json* v = Find(top, "anyBins"); v != nullptr && v->is_array() && skill.anyBins.empty()) {
    skill.anyBins = TextList(*v);
  }
  if (const json* v = Find(top, "config"); v != nullptr && v->is_array() && skill.config.empty()) {
    skill.config = TextList(*v);
  }

  // For emoji and primaryEnv the top level wins and the nested map is the fallback. The next two
  // fields, homepage and skillKey, go the other way, with their top-level fallback further down.
  if (const json* v = Find(*sorvell, "emoji"); v != nullptr && skill.emoji.empty()) skill.emoji = SkillText(*v);
  if (const json* v = Find(*sorvell, "primaryEnv"); v != nullptr && skill.primaryEnv.empty()) {
    skill.primaryEnv = SkillText(*v);
  }
  if (const json* v = Find(*sorvell, "homepage")) skill.homepage = SkillText(*v);
  if (const json* v = Find(*sorvell, "skillKey")) skill.skillKey = SkillText(*v);
  // The nested flag can switch "always" on but not off, and only as a boolean.
  if (const json* v = Find(*sorvell, "always"); v != nullptr && !skill.always && v->is_boolean()) {
    skill.always = v->get<bool>();
  }
  if (const json* v = Find(*sorvell, "os"); v != nullptr && skill.os.empty() && v->is_array()) {
    skill.os = TextList(*v);
  }

  if (const json* v = Find(top, "homepage"); v != nullptr && skill.homepage.empty()) skill.homepage = SkillText(*v);
  if (const json* v = Find(top, "skillKey"); v != nullptr && skill.skillKey.empty()) skill.skillKey = SkillText(*v);

  const json* install = Find(*sorvell, "install");
  // The top level is consulted only when the nested key is absent; a nested value of an unusable
  // kind still hides it.
  if (install == nullptr) install = Find(top, "install");
  if (install != nullptr && install->is_object()) {
    ReadInstallMap(*install, skill);
  } else if (install != nullptr && install->is_array()) {
    ReadInstallList(*install, skill);
  }

  // Here the top level wins if it is a list, the reverse of the order used for install.
  if (const json* v = Find(top, "commands"); v != nullptr && v->is_array()) {
    ReadCommands(*v, skill);
  } else if (const json* s = Find(*sorvell, "commands"); s != nullptr && s->is_array()) {
    ReadCommands(*s, skill);
  }
}

// Gives an empty string when the folder is missing or cannot be examined, so callers need no error
// handling.
std::string ExistingDirectory(const fs::path& root, const char* name) {
  const fs::path path = root / name;
  std::error_code ec;
  return fs::is_directory(path, ec) ? path.string() : std::string();
}

}  // namespace

// Throws if the file cannot be opened. Bad front matter is only logged, and the skill is returned
// with the fields read before the failure.
SkillMetadata SkillLoader::ParseSkillFile(const std::string& path) const {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("Failed to open skill file: " + path);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Decoding comes before the split, so the front matter and the body are both cut from UTF-8
  // text.
  const std::string text = DecodeTextToUtf8(std::move(bytes));

  SkillMetadata skill;
  FrontMatterSplit split = SplitFrontMatter(text);
  if (split.found) {
    try {
      ReadFrontMatter(parse_yaml_frontmatter(split.front_matter), skill);
    } catch (const std::exception& e) {
      if (logger_) logger_->warn("Failed to parse skill frontmatter: {}", e.what());
    }
  }

  const fs::path document(path);
  const fs::path root = document.parent_path();
  // Covers a missing or empty name and front matter that failed before the name:
  // "kit/draft/SKILL.md" becomes "draft".
  if (skill.name.empty()) skill.name = root.filename().string();
  skill.rootDir = root.string();
  skill.scriptsDir = ExistingDirectory(root, "scripts");
  skill.referencesDir = ExistingDirectory(root, "references");
  skill.assetsDir = ExistingDirectory(root, "assets");
  skill.body = std::move(split.body);
  return skill;
}

// Tests only the platform and the config paths; bins, anyBins and env have no effect on the
// result. "always" passes a skill before either test.
bool SkillLoader::CheckSkillGating(const SkillMetadata& skill) const {
  if (skill.always) return true;
  if (!skill.os.empty() && !check_os_restriction(skill.os)) {
    if (logger_) logger_->debug("Skill gating failed: OS not in allowed list");
    return false;
  }
  // Each listed path must exist, and one missing path is enough to fail. Relative entries are
  // looked up from the process's current directory.
  for (const std::string& entry : skill.config) {
    std::error_code ec;
    if (!fs::exists(fs::path(entry), ec) || ec) {
      if (logger_) logger_->debug("Skill gating failed: config '{}' not found", entry);
      return false;
    }
  }
  return true;
}

// One exact match suffices: [darwin, linux] passes and [darwin] does not. An empty list gives
// false here, so the caller checks for emptiness first and treats it as no restriction.
bool SkillLoader::check_os_restriction(const std::vector<std::string>& os) const {
  for (const std::string& entry : os) {
    if (entry == kPlatformName) return true;
  }
  return false;
}

}  // namespace borvik
