#pragma once

// The experts the stand-in offers and the role files it serves, both by address ("/experts/files/<name>", no
// login) and by storage key through the storage proxy ("/lawyer/fileStorage/s3/download"). It starts with a few
// samples; tests seed their own through the test API ("/standin/experts"):
//
//   {"experts": [{"expertId": "e1", "expertName": "…", "version": "2",
//                 "roleFileUrl": "{base}/experts/files/e1/role.md"},      // a direct address
//                {"expertId": "e2", "roleFileUrl": "roles/e2.md"}],       // a storage key
//    "files": {"e1/role.md": {"text": "# …"}, "roles/e2.md": {"base64": "…"}}}
//
// Each of "experts" and "files" replaces what the catalogue held; "{base}" in any text of a record becomes the
// address the client used to reach the stand-in. Records are answered as they stand otherwise, so tests can send
// any key the client must cope with. A summon adds one to the expert's numeric "usedCount".

#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace dorvane::standin {

class ExpertCatalog {
 public:
  ExpertCatalog();

  // Reads a test API description (above); the text says what is wrong with it, "" when fine.
  std::string Seed(const nlohmann::json& description);
  // Back to the samples.
  void Reset();
  // The catalogue as the test API shows it: the experts as seeded, file names with their sizes, summon counts.
  nlohmann::json List() const;

  // The list's records, addresses completed against `base_url` ("http://host:port").
  nlohmann::json Experts(const std::string& base_url) const;
  // Counts a use; false for an unknown id.
  bool Summon(const std::string& expert_id);
  // The file's bytes by its name (also its storage key).
  std::optional<std::string> File(const std::string& name) const;

 private:
  mutable std::mutex mutex_;
  nlohmann::json experts_;
  std::map<std::string, std::string> files_;
  std::map<std::string, int64_t> summons_;
};

}  // namespace dorvane::standin
