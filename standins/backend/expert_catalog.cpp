/*
 * Keeps experts, files and summon counts in memory, with one mutex guarding all three. Reset and
 * Seed prepare the new content before they take the lock, so readers see the old or the new
 * catalogue but no mixture, and a rejected seed changes nothing. Expert records stay loose JSON:
 * Experts completes addresses on a copy, and Summon copes with ids and counts of different types.
 */
#include "expert_catalog.h"

#include <vector>

#include "catalog_seed.h"
#include "png_writer.h"

namespace dorvane::standin {
namespace {

// A round grey avatar on white, 64×64.
std::string SampleAvatar(uint8_t shade) {
  constexpr int kSize = 64;
  // One byte a pixel, row after row, starting all white.
  std::vector<uint8_t> pixels(kSize * kSize, 255);
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      const int dx = x - kSize / 2, dy = y - kSize / 2;
      // The centre is (32, 32) and the radius 32. The comparison is strict: at (0, 32) the
      // distance squared is 1024 and the pixel stays white, at (1, 32) it is 961 and the pixel is
      // shaded.
      if (dx * dx + dy * dy < (kSize / 2) * (kSize / 2)) pixels[y * kSize + x] = shade;
    }
  }
  return EncodeGreyPng(kSize, kSize, pixels);
}

struct Samples {
  nlohmann::json experts = nlohmann::json::array();
  std::map<std::string, std::string> files;
};

Samples BuildSamples() {
  Samples samples;
  // The names here must match the addresses in the records below: the part after "/experts/files/"
  // for a direct address, the whole text for a storage key such as "contract/role.md".
  samples.files["labor/role_v2.md"] =
      "# 劳动争议专家\n\n你是一名专注劳动争议的执业律师。先问清入职时间、合同签订和离职原因，再依据劳动合同法给出建议。\n";
  samples.files["contract/role.md"] =
      "# 合同审查专家\n\n你逐条审查合同条款，指出风险并给出可直接替换的修改文本。\n";
  samples.files["labor/avatar.png"] = SampleAvatar(150);
  samples.experts.push_back({{"expertId", "labor-dispute"},
                             {"expertTitle", "劳动争议专家"},
                             {"expertName", "王律师"},
                             {"avatarUrl", "{base}/experts/files/labor/avatar.png"},
                             {"expertDesc", "处理加班费、违法解除、工伤认定等劳动争议，熟悉仲裁与诉讼程序。"},
                             {"tags", {"劳动", "仲裁"}},
                             {"expertise", {"违法解除", "加班费", "工伤认定"}},
                             {"recommendQuestions", {"公司不签劳动合同怎么办？", "被违法辞退能赔多少？"}},
                             {"roleFileUrl", "{base}/experts/files/labor/role_v2.md"},
                             {"version", "2"},
                             {"usedCount", 1280}});
  // This record differs in shape from the first: its tags are one text, its role file is a storage
  // key and its "usedCount" is a text, which Summon leaves at "342".
  samples.experts.push_back({{"expertId", "contract-review"},
                             {"expertTitle", "合同审查专家"},
                             {"expertName", "李律师"},
                             {"expertDesc", "审查买卖、租赁、服务等商事合同，标出风险条款。"},
                             {"tags", "合同，商事"},
                             {"expertise", {"买卖合同", "租赁合同"}},
                             {"recommendQuestions", {"帮我审查这份租赁合同"}},
                             {"roleFileUrl", "contract/role.md"},
                             {"version", "1.0"},
                             {"usedCount", "342"}});
  // A record with an empty title and no role file, avatar or version.
  samples.experts.push_back({{"expertId", "ip-advisor"},
                             {"expertTitle", ""},
                             {"expertName", "知识产权顾问"},
                             {"expertDesc", "商标、著作权与专利的权属和侵权问题。"},
                             {"tags", {"知识产权"}},
                             {"usedCount", 57}});
  return samples;
}

}  // namespace

ExpertCatalog::ExpertCatalog() { Reset(); }

void ExpertCatalog::Reset() {
  Samples samples = BuildSamples();
  std::lock_guard lock(mutex_);
  experts_ = std::move(samples.experts);
  files_ = std::move(samples.files);
  summons_.clear();
}

std::string ExpertCatalog::Seed(const nlohmann::json& description) {
  if (!description.is_object()) return "the description must be an object";
  // An absent key must stay distinct from an empty value: {"experts": []} empties the list, while
  // a description with only "files" leaves the experts alone.
  std::optional<nlohmann::json> experts;
  std::optional<std::map<std::string, std::string>> files;
  if (description.contains("experts")) {
    if (!description["experts"].is_array()) return "\"experts\" must be a list";
    experts = description["experts"];
  }
  if (description.contains("files")) {
    if (!description["files"].is_object()) return "\"files\" must be an object";
    files.emplace();
    for (const auto& [name, file] : description["files"].items()) {
      std::string bytes;
      // The first unreadable file ends the call before any member has been touched.
      if (std::string error = ReadSeededFile(name, file, bytes); !error.empty()) return error;
      (*files)[name] = std::move(bytes);
    }
  }
  std::lock_guard lock(mutex_);
  if (experts) experts_ = std::move(*experts);
  if (files) files_ = std::move(*files);
  // Counts start again after every accepted seed, even one that brings only files.
  summons_.clear();
  return "";
}

nlohmann::json ExpertCatalog::List() const {
  std::lock_guard lock(mutex_);
  nlohmann::json files = nlohmann::json::object();
  // Sizes stand in for the contents, which may be binary and so not valid as JSON text.
  for (const auto& [name, bytes] : files_) files[name] = bytes.size();
  nlohmann::json summons = nlohmann::json::object();
  for (const auto& [id, count] : summons_) summons[id] = count;
  return {{"experts", experts_}, {"files", std::move(files)}, {"summons", std::move(summons)}};
}

nlohmann::json ExpertCatalog::Experts(const std::string& base_url) const {
  std::lock_guard lock(mutex_);
  // Filling a copy keeps "{base}" in the stored records, so each caller gets the address it used
  // itself.
  nlohmann::json experts = experts_;
  FillBase(experts, base_url);
  return experts;
}

bool ExpertCatalog::Summon(const std::string& expert_id) {
  std::lock_guard lock(mutex_);
  for (nlohmann::json& expert : experts_) {
    if (!expert.is_object() || !expert.contains("expertId")) continue;
    const nlohmann::json& id = expert["expertId"];
    // dump() would put quotes around a string id, so strings are taken as they are; a numeric id 7
    // becomes "7" and can be matched too.
    const std::string text = id.is_string() ? id.get<std::string>() : id.dump();
    if (text != expert_id) continue;
    // The use is counted here even if the record has no integer "usedCount" to raise. Only the
    // first record with the id is changed.
    ++summons_[expert_id];
    if (expert.contains("usedCount") && expert["usedCount"].is_number_integer()) {
      expert["usedCount"] = expert["usedCount"].get<int64_t>() + 1;
    }
    return true;
  }
  return false;
}

std::optional<std::string> ExpertCatalog::File(const std::string& name) const {
  std::lock_guard lock(mutex_);
  const auto found = files_.find(name);
  if (found == files_.end()) return std::nullopt;
  // Returns a copy made under the lock, so a later Seed or Reset cannot pull the bytes from under
  // the caller.
  return found->second;
}

}  // namespace dorvane::standin
