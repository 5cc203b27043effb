/*
 * Keeps the store's skill and plugin records as JSON, and the files they name as bytes, behind one
 * mutex. Records are stored raw, with bare file names and "{base}" placeholders, and are completed
 * on a copy at each read, so one store can answer under different base addresses. Seed and Reset
 * prepare new content before they take the lock and then swap it in, so readers see either the old
 * content or the new.
 */
#include "store_catalog.h"

#include <cstdlib>
#include <vector>

#include "catalog_seed.h"
#include "digest.h"
#include "png_writer.h"
#include "zip_builder.h"

namespace dorvane::standin {
namespace {

// Must equal the prefix the file route serves; the sample icon addresses below spell it out as
// well.
constexpr std::string_view kFilesPrefix = "/store/files/";

// A 48×48 grey icon with a diagonal band, so that icons of different samples differ.
std::string SampleIcon(uint8_t shade) {
  constexpr int kSize = 48;
  // One byte per pixel, row after row, so the pixel at (x, y) is at y * kSize + x.
  std::vector<uint8_t> pixels(kSize * kSize);
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      const bool band = std::abs(x - y) < 8;
      // The band's grey is derived from the shade: 96 gives 255 - 48 = 207, and 60 gives 225. A
      // shade of 170 would give 170 again and the band would vanish, so new samples should keep
      // away from it.
      pixels[y * kSize + x] = band ? uint8_t(255 - shade / 2) : shade;
    }
  }
  return EncodeGreyPng(kSize, kSize, pixels);
}

// Puts the fields into a front matter block between "---" lines, then a blank line and the body.
// The values go in unquoted, so each must be a plain text on a single line.
std::string SkillMd(const std::string& name, const std::string& description, const std::string& version,
                    const std::string& body) {
  return "---\nname: " + name + "\ndescription: " + description + "\nversion: " + version +
         "\nsource: marketplace\n---\n\n" + body;
}

std::string FileAddress(const std::string& base_url, const std::string& name) {
  return base_url + std::string(kFilesPrefix) + name;
}

// Takes a text member out of `record`; "" when it is missing or not a text.
std::string TakeText(nlohmann::json& record, const char* key) {
  if (!record.is_object() || !record.contains(key)) return "";
  std::string text = record[key].is_string() ? record[key].get<std::string>() : "";
  // Erased even when the value was not a text, so the key does not reach the client. The text was
  // copied first because erasing destroys it.
  record.erase(key);
  return text;
}

std::string ContentTypeOf(const std::string& name) {
  // The length is compared first; without that, the unsigned subtraction would wrap for names
  // shorter than the suffix. Case counts, so "A.ZIP" is served as plain bytes.
  const auto ends = [&name](std::string_view suffix) {
    return name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
  };
  if (ends(".zip")) return "application/zip";
  if (ends(".md")) return "text/markdown; charset=utf-8";
  if (ends(".png")) return "image/png";
  if (ends(".json")) return "application/json";
  return "application/octet-stream";
}

// Fills `out` from one member of "files" and returns "" or the error. The content type follows the
// file's name, not the form its bytes were given in.
std::string ReadFileDescription(const std::string& name, const nlohmann::json& description, StoreFile& out) {
  out.content_type = ContentTypeOf(name);
  // Only an object whose single key is "zip" is built here. Anything else, including "zip" next to
  // another key, goes to the reader for the text and base64 forms.
  if (description.is_object() && description.size() == 1 && description.contains("zip") &&
      description["zip"].is_object()) {
    std::vector<std::pair<std::string, std::string>> entries;
    // The JSON library iterates an object by sorted key, so the entries are packed in that order,
    // not in the order the test wrote them.
    for (const auto& [path, text] : description["zip"].items()) {
      if (!text.is_string()) return "file " + name + ": zip entry " + path + " must be a text";
      entries.emplace_back(path, text.get<std::string>());
    }
    out.bytes = BuildStoredZip(entries);
    return "";
  }
  return ReadSeededFile(name, description, out.bytes, R"({"text": …}, {"base64": …} or {"zip": {path: text}})");
}

// A complete set of store content, built apart from the catalog so that Reset can swap it in.
struct Samples {
  nlohmann::json skills;
  nlohmann::json plugins;
  std::map<std::string, StoreFile> files;
};

Samples BuildSamples() {
  Samples samples;
  const auto zip = [](std::vector<std::pair<std::string, std::string>> entries) {
    return StoreFile{"application/zip", BuildStoredZip(entries)};
  };
  const auto text = [](std::string bytes) { return StoreFile{"text/markdown; charset=utf-8", std::move(bytes)}; };

  // The part in which the sample skills differ; the loop below derives three files and one record
  // from each row.
  struct SampleSkill {
    const char* id;
    const char* name;
    const char* description;
    const char* version;
    const char* body;
    uint8_t shade;
  };
  const SampleSkill skills[] = {
      {"contract-review", "合同审查", "逐条审查合同条款，标出风险并给出修改建议。", "1.2.0",
       "# 合同审查\n\n## 使用方法\n\n1. 上传合同文件。\n2. 说明你代表的一方。\n\n| 风险等级 | 含义 |\n|---|---|\n| 高 "
       "| 必须修改 |\n| 低 | 可以接受 |\n\n```text\n审查 合同.docx --立场 甲方\n```\n",
       96},
      {"legal-research", "法律检索", "按争议焦点检索法律法规与司法解释，附条文出处。", "2.0.1",
       "# 法律检索\n\n输入争议焦点，返回相关法条及出处。\n", 140},
      {"case-summary", "案件摘要", "把卷宗材料整理成时间线和要点摘要。", "0.9.0",
       "# 案件摘要\n\n整理卷宗，生成时间线。\n", 60},
  };
  samples.skills = nlohmann::json::array();
  for (const SampleSkill& skill : skills) {
    const std::string id = skill.id;
    const std::string md = SkillMd(skill.name, skill.description, skill.version, skill.body);
    // The archive holds the same markdown that is served on its own as "<id>.md", under a top
    // folder named after the skill.
    samples.files[id + ".zip"] = zip({{id + "/SKILL.md", md}, {id + "/reference/notes.md", "# 参考\n"}});
    samples.files[id + ".md"] = text(md);
    samples.files[id + ".png"] = StoreFile{"image/png", SampleIcon(skill.shade)};
    // "package" and "markdown" name keys of `samples.files`. CompleteSkill later replaces them
    // with addresses, so a name that differs from its file's key would lead to a 404.
    samples.skills.push_back({{"skillId", id},
                              {"skillName", skill.name},
                              {"descriptionZh", skill.description},
                              {"iconLargeUrl", "{base}/store/files/" + id + ".png"},
                              {"latestVersion", skill.version},
                              {"package", id + ".zip"},
                              {"markdown", id + ".md"}});
  }

  const std::string review_md = SkillMd("contract-review", "审查合同条款", "1.0.0", "# 条款审查\n\n逐条检查。\n");
  const std::string manifest = nlohmann::json{
      {"name", "contract-kit"},
      {"pluginId", "contract-kit"},
      {"version", "1.0.0"},
      {"description", "合同起草、审查与比对的一组工具。"},
      {"interface", {{"displayName", "合同工具箱"}}},
      {"skills", "./skills/"}}.dump(2);
  // Unlike the skill archives, a plugin archive has no top folder: its manifest directory and
  // "skills" lie at the root.
  samples.files["contract-kit.zip"] =
      zip({{".zandrel-plugin/plugin.json", manifest}, {"skills/review/SKILL.md", review_md}});
  samples.files["contract-kit-review.md"] = text(review_md);
  samples.files["contract-kit.png"] = StoreFile{"image/png", SampleIcon(180)};
  const std::string evidence_manifest = nlohmann::json{
      {"name", "evidence-helper"},
      {"pluginId", "evidence-helper"},
      {"version", "0.3.1"},
      {"interface",
       {{"displayName", "证据整理助手"}}}}.dump(2);
  samples.files["evidence-helper.zip"] = zip({{".zandrel-plugin/plugin.json", evidence_manifest}});
  samples.plugins = nlohmann::json::array();
  // The JSON library reads a braced list of name and value pairs as an object and other lists as
  // arrays. The extra pair of braces around the "skills" and "mcpServers" entries therefore makes
  // a list of one object; without it the value would be a bare object.
  samples.plugins.push_back(
      {{"pluginKey", "contract-kit"},
       {"pluginName", "合同工具箱"},
       {"shortDescription", "合同起草、审查与比对的一组工具。"},
       {"longDescription", "合同工具箱提供条款审查、版本比对和风险提示，适合处理各类商事合同。"},
       {"latestVersion", "1.0.0"},
       {"pluginDeveloper", "法务工具组"},
       {"pluginCategory", "合同"},
       {"logoUrl", "{base}/store/files/contract-kit.png"},
       {"isDeleted", "n"},
       {"package", "contract-kit.zip"},
       {"capabilities", {"条款审查", "版本比对"}},
       {"skills",
        {{{"skillKey", "review"},
          {"skillName", "条款审查"},
          {"summary", "逐条检查合同条款"},
          {"version", "1.0.0"},
          {"markdown", "contract-kit-review.md"}}}},
       {"mcpServers", {{{"id", "clause-db"}, {"name", "条款库"}, {"description", "常用合同条款检索"}}}}});
  // This record has no logo, long description, skills or servers, so the samples also cover a
  // plugin with few fields.
  samples.plugins.push_back({{"pluginKey", "evidence-helper"},
                             {"pluginName", "证据整理助手"},
                             {"shortDescription", "把证据材料编号、归类并生成证据目录。"},
                             {"latestVersion", "0.3.1"},
                             {"pluginDeveloper", "法务工具组"},
                             {"isDeleted", "n"},
                             {"package", "evidence-helper.zip"}});
  // The catalog does not filter on "isDeleted", so this record appears in the plugin list and can
  // be looked up like the others. It has no package and so gets no download address.
  samples.plugins.push_back(
      {{"pluginKey", "retired-tool"}, {"pluginName", "已下架工具"}, {"latestVersion", "0.1.0"}, {"isDeleted", "y"}});
  return samples;
}

}  // namespace

StoreCatalog::StoreCatalog() { Reset(); }

void StoreCatalog::Reset() {
  // Packing the archives and icons happens before the lock is taken, so requests do not wait for
  // it.
  Samples samples = BuildSamples();
  std::lock_guard lock(mutex_);
  skills_ = std::move(samples.skills);
  plugins_ = std::move(samples.plugins);
  files_ = std::move(samples.files);
}

// Checks the whole description and reads its files into a local map before it touches the store,
// so a description that is refused changes nothing. Whether the files named by the records exist
// is not checked.
std::string StoreCatalog::Seed(const nlohmann::json& description) {
  if (!description.is_object()) return "the store description must be a JSON object";
  for (const auto& [key, value] : description.items()) {
    if (key != "skills" && key != "plugins" && key != "files") return "unknown field: " + key;
  }
  // The check for presence comes first because operator[] on a const JSON object requires the key
  // to exist.
  if (description.contains("skills") && !description["skills"].is_array()) return "skills must be a list";
  if (description.contains("plugins") && !description["plugins"].is_array()) return "plugins must be a list";
  std::map<std::string, StoreFile> files;
  if (description.contains("files")) {
    if (!description["files"].is_object()) return "files must be an object of file names";
    for (const auto& [name, file] : description["files"].items()) {
      // Names are single path segments, as they are appended to the files prefix and looked up by
      // exact match. "a/b", "..", "." and the empty name are refused.
      if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") {
        return "file names are plain names: " + name;
      }
      // files[name] creates the entry before it is read; on an error the local map is dropped with
      // it.
      if (std::string error = ReadFileDescription(name, file, files[name]); !error.empty()) return error;
    }
  }
  std::lock_guard lock(mutex_);
  // An absent key keeps the old content, while an empty list replaces it: {"skills": []} leaves no
  // skills and does not touch plugins or files.
  if (description.contains("skills")) skills_ = description["skills"];
  if (description.contains("plugins")) plugins_ = description["plugins"];
  if (description.contains("files")) files_ = std::move(files);
  return "";
}

// Shows the records as stored, with "package" and "{base}" still in place, unlike Skills and
// Plugins. The hashes are computed anew on each call.
nlohmann::json StoreCatalog::List() const {
  std::lock_guard lock(mutex_);
  nlohmann::json files = nlohmann::json::object();
  for (const auto& [name, file] : files_)
    files[name] = {{"size", file.bytes.size()}, {"sha256", Sha256Hex(file.bytes)}};
  return {{"skills", skills_}, {"plugins", plugins_}, {"files", std::move(files)}};
}

// The caller must hold `mutex_`: files_ is read here, and locking again would deadlock. The record
// comes by value, so the stored one keeps its file names for the next base address.
nlohmann::json StoreCatalog::CompleteSkill(nlohmann::json skill, const std::string& base_url) const {
  const std::string package = TakeText(skill, "package");
  const std::string markdown = TakeText(skill, "markdown");
  // A seeded record need not be an object. Setting a member on a text or a number would throw, so
  // such a record skips this part.
  if (skill.is_object()) {
    if (!package.empty()) {
      skill["downloadUrl"] = FileAddress(base_url, package);
      const auto file = files_.find(package);
      // A package that names no stored file still gets its address, but no size or hash; a test
      // can use this to get a 404 on the download.
      if (file != files_.end()) {
        // Given values stand even when they are wrong: a seeded "archiveSize" of 3 stays 3, while
        // a missing hash is computed from the real bytes.
        if (!skill.contains("archiveSize")) skill["archiveSize"] = file->second.bytes.size();
        if (!skill.contains("archiveSha256")) skill["archiveSha256"] = Sha256Hex(file->second.bytes);
      }
    }
    if (!markdown.empty()) skill["contentUrl"] = FileAddress(base_url, markdown);
  }
  FillBase(skill, base_url);
  return skill;
}

// Plugins get addresses only, with no size or hash of the package. Their nested skills are edited
// in place within this copy.
nlohmann::json StoreCatalog::CompletePlugin(nlohmann::json plugin, const std::string& base_url) const {
  const std::string package = TakeText(plugin, "package");
  if (plugin.is_object()) {
    if (!package.empty()) plugin["downloadUrl"] = FileAddress(base_url, package);
    if (plugin.contains("skills") && plugin["skills"].is_array()) {
      for (nlohmann::json& skill : plugin["skills"]) {
        const std::string markdown = TakeText(skill, "markdown");
        // TakeText gives "" for an entry that is not an object, so this assignment is reached only
        // for objects.
        if (!markdown.empty()) skill["contentUrl"] = FileAddress(base_url, markdown);
      }
    }
  }
  FillBase(plugin, base_url);
  return plugin;
}

namespace {

// Returns the first of `keys` that holds a text and looks no further. A plugin with "pluginKey"
// "a" and "id" "b" is found as "a" but not as "b"; a number under "pluginKey" is passed over for
// the next key.
std::string StoreKeyOf(const nlohmann::json& record, std::initializer_list<const char*> keys) {
  if (!record.is_object()) return "";
  for (const char* key : keys) {
    if (record.contains(key) && record[key].is_string()) return record[key].get<std::string>();
  }
  return "";
}

}  // namespace

nlohmann::json StoreCatalog::Skills(const std::string& base_url) const {
  std::lock_guard lock(mutex_);
  nlohmann::json skills = nlohmann::json::array();
  for (const nlohmann::json& skill : skills_) skills.push_back(CompleteSkill(skill, base_url));
  return skills;
}

// With duplicate ids the first record in list order wins.
std::optional<nlohmann::json> StoreCatalog::Skill(const std::string& skill_id, const std::string& base_url) const {
  std::lock_guard lock(mutex_);
  for (const nlohmann::json& skill : skills_) {
    if (StoreKeyOf(skill, {"skillId"}) == skill_id) return CompleteSkill(skill, base_url);
  }
  return std::nullopt;
}

nlohmann::json StoreCatalog::Plugins(const std::string& base_url) const {
  std::lock_guard lock(mutex_);
  nlohmann::json plugins = nlohmann::json::array();
  for (const nlohmann::json& plugin : plugins_) plugins.push_back(CompletePlugin(plugin, base_url));
  return plugins;
}

std::optional<nlohmann::json> StoreCatalog::Plugin(const std::string& plugin_key, const std::string& base_url) const {
  std::lock_guard lock(mutex_);
  for (const nlohmann::json& plugin : plugins_) {
    if (StoreKeyOf(plugin, {"pluginKey", "pluginId", "id"}) == plugin_key) return CompletePlugin(plugin, base_url);
  }
  return std::nullopt;
}

std::optional<nlohmann::json> StoreCatalog::PluginSkill(const std::string& plugin_key, const std::string& skill_key,
                                                        const std::string& base_url) const {
  // Plugin takes the lock itself, so this method must not hold it. The result is a completed copy,
  // so the nested skill already has its "contentUrl" and can be searched without the lock.
  std::optional<nlohmann::json> plugin = Plugin(plugin_key, base_url);
  if (!plugin || !plugin->contains("skills") || !(*plugin)["skills"].is_array()) return std::nullopt;
  for (const nlohmann::json& skill : (*plugin)["skills"]) {
    if (StoreKeyOf(skill, {"skillKey", "id", "skillId", "name"}) == skill_key) return skill;
  }
  return std::nullopt;
}

// Returns a copy, so the caller can send the bytes after the lock is gone, even if a Reset
// replaces the map meanwhile.
std::optional<StoreFile> StoreCatalog::File(const std::string& name) const {
  std::lock_guard lock(mutex_);
  const auto found = files_.find(name);
  if (found == files_.end()) return std::nullopt;
  return found->second;
}

}  // namespace dorvane::standin
