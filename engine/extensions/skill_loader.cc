/*
 * Keeps a set of registered skill folders and lists their skills from a cache that folder watchers
 * invalidate. Adding a folder creates a dirty cache entry and a watcher; a change notice marks the
 * entry dirty again, and the next GetAllSkills reads the file and stores the result. GetSkills
 * filters that listing, and SetSkillEnabled searches it for the skill to switch. Every shared
 * container is touched under one mutex, which is released before files are read or watchers
 * stopped, so state is looked up again after each such gap. The generation counter in a cache
 * entry reveals changes that fell into the gap.
 */
#include "extensions/skill_loader.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <set>
#include <string_view>
#include <system_error>
#include <utility>

#include "base/file_watcher.h"
#include "base/string_util.h"

namespace borvik {
namespace {

namespace fs = std::filesystem;

constexpr const char* kSkillFileName = "SKILL.md";
constexpr std::string_view kCutMark = "\u2026";

// The first `limit` characters of `text` followed by the cut mark, or `text` itself when it is no longer. A
// character is counted at each byte that does not continue a UTF-8 sequence, so the cut never splits one.
std::string CutToCharacters(std::string_view text, std::size_t limit) {
  // With limit 2, "aéb" counts a at byte 0 and é at byte 1, skips byte 2 as a continuation, and
  // finds the count already at 2 on reaching b at byte 3, so bytes 0 to 2 are kept and the mark is
  // added. "aé" ends the loop first and comes back unchanged.
  std::size_t characters = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (characters++ == limit) return std::string(text.substr(0, i)).append(kCutMark);
  }
  return std::string(text);
}

// The form in which enabled switches are stored and duplicates are found. It resolves links, so
// two folders whose SKILL.md leads to the same file give the same key.
std::string SkillFileKey(const SkillMetadata& skill) {
  return SkillLoader::build_skill_cache_key((fs::path(skill.rootDir) / kSkillFileName).string());
}

// The caller must hold mutex_. Raising the generation matters as much as the flag: a read already
// under way would otherwise clear the flag when it stores its older result.
void MarkAllDirty(std::map<std::string, SkillLoader::SkillDirectoryCacheEntry>& cache) {
  for (auto& [key, entry] : cache) {
    entry.dirty = true;
    ++entry.generation;
  }
}

}  // namespace

// The logger may be null, which is why each use of it is guarded.
SkillLoader::SkillLoader(std::shared_ptr<spdlog::logger> logger) : logger_(std::move(logger)) {
  if (logger_) logger_->info("SkillLoader initialized");
}

SkillLoader::~SkillLoader() {
  // A change callback waits for the mutex and stopping a watcher waits for its callback, so the watchers are
  // stopped only after the mutex is released.
  std::map<std::string, std::unique_ptr<FilesystemWatcher>> watchers;
  {
    std::lock_guard lock(mutex_);
    watchers.swap(watchers_);
  }
  // The callbacks use this object, so the watchers have to end while its members still exist.
  for (auto& [key, watcher] : watchers) watcher->Stop();
}

// Works for paths that do not exist and, through the error codes, falls back without throwing:
// first to the absolute path, then to the path as given, both tidied without touching links. The
// trailing slash is cut only if something follows the root, so "/" stays "/".
std::string SkillLoader::build_skill_cache_key(const std::string& path) {
  std::error_code ec;
  fs::path key = fs::weakly_canonical(fs::path(path), ec);
  if (ec) {
    std::error_code absolute_ec;
    key = fs::absolute(fs::path(path), absolute_ec);
    key = absolute_ec ? fs::path(path).lexically_normal() : key.lexically_normal();
  }
  // "dir/" and "dir" are one folder.
  if (!key.has_filename() && key.has_relative_path()) key = key.parent_path();
  return key.string();
}

bool SkillLoader::AddSkillDirectory(const std::string& path) {
  std::error_code ec;
  if (path.empty() || !fs::is_directory(fs::path(path), ec) || ec) {
    if (logger_) logger_->warn("Cannot add skill directory '{}': directory does not exist", PrintablePeerText(path));
    return false;
  }
  const std::string key = build_skill_cache_key(path);
  if (!fs::is_regular_file(fs::path(key) / kSkillFileName, ec) || ec) {
    if (logger_) logger_->warn("Cannot add skill directory '{}': SKILL.md not found", PrintablePeerText(key));
    return false;
  }
  {
    // The check and the insertion share one lock, so of two threads adding the same folder only
    // one gets through.
    std::lock_guard lock(mutex_);
    if (cache_.contains(key)) {
      if (logger_) logger_->warn("Skill directory already registered: {}", PrintablePeerText(key));
      return false;
    }
    // directories_ keeps the registration order, which the sorted cache_ cannot, so the two must
    // always change together. The new entry starts dirty, so the first listing reads the folder.
    directories_.push_back(key);
    cache_[key] = SkillDirectoryCacheEntry{};
  }

  // Created after the registration, because OnFolderChanged ignores a key without a cache entry
  // and an early notice would be lost.
  auto watcher = std::make_unique<FilesystemWatcher>(
      fs::path(key), [this, key](const fs::path&, const std::string& reason) { OnFolderChanged(key, reason); },
      logger_, nullptr);
  if (!watcher->Start()) {
    {
      std::lock_guard lock(mutex_);
      // An unwatched folder would go on showing its first reading after edits, so the registration
      // is taken back.
      std::erase(directories_, key);
      cache_.erase(key);
    }
    watcher.reset();
    return false;
  }

  // A removal (and maybe a new registration) may have come between registering and watching; a watcher that
  // no longer belongs, or that this one replaces, is ended outside the mutex.
  std::unique_ptr<FilesystemWatcher> discarded;
  bool still_registered = false;
  {
    std::lock_guard lock(mutex_);
    still_registered = cache_.contains(key);
    if (still_registered) {
      // Usually the slot is new and null comes back. If another thread removed and added the
      // folder again meanwhile, its watcher may be there already; it is replaced, and one watcher
      // remains.
      discarded = std::exchange(watchers_[key], std::move(watcher));
    } else {
      discarded = std::move(watcher);
    }
  }
  if (discarded) discarded->Stop();
  discarded.reset();
  if (!still_registered) return false;
  if (logger_) logger_->info("Skill directory registered: {}", key);
  return true;
}

bool SkillLoader::RemoveSkillDirectory(const std::string& path) {
  if (path.empty()) return false;
  // The path need not exist, so a folder already deleted from disk can still be looked up.
  const std::string key = build_skill_cache_key(path);
  std::unique_ptr<FilesystemWatcher> watcher;
  {
    std::lock_guard lock(mutex_);
    if (cache_.erase(key) == 0) return false;
    std::erase(directories_, key);
    // There may be no watcher yet if another thread is still inside AddSkillDirectory; that thread
    // then finds the key gone and ends its own watcher.
    if (auto it = watchers_.find(key); it != watchers_.end()) {
      watcher = std::move(it->second);
      watchers_.erase(it);
    }
  }
  if (watcher) watcher->Stop();
  if (logger_) logger_->info("Skill directory removed: {}", key);
  return true;
}

void SkillLoader::OnFolderChanged(const std::string& key, const std::string& reason) {
  {
    std::lock_guard lock(mutex_);
    const auto it = cache_.find(key);
    // A late notice for a removed folder is dropped; indexing with [] would bring its entry back.
    if (it == cache_.end()) return;
    it->second.dirty = true;
    ++it->second.generation;
  }
  if (logger_) logger_->debug("Skill cache marked dirty: {} ({})", key, reason);
}

std::vector<SkillMetadata> SkillLoader::GetAllSkills() {
  std::vector<std::string> directories;
  std::vector<SkillMetadata> result;
  {
    std::lock_guard lock(mutex_);
    // A copy, so folders may be added or removed while the loop below reads files without the
    // mutex.
    directories = directories_;
  }
  std::set<std::string> listed;

  for (const std::string& folder : directories) {
    // Registered folders are stored as their keys.
    const std::string& key = folder;
    std::vector<SkillMetadata> skills;
    uint64_t generation = 0;
    bool dirty = false;
    {
      std::lock_guard lock(mutex_);
      const auto it = cache_.find(key);
      if (it == cache_.end()) continue;
      dirty = it->second.dirty;
      // Taken before the file is read, to be compared afterwards.
      generation = it->second.generation;
      if (!dirty) skills = it->second.skills;
    }

    if (dirty) {
      const std::string document = (fs::path(folder) / kSkillFileName).string();
      std::error_code ec;
      // A vanished or unreadable SKILL.md leaves `skills` empty, and that empty result is cached
      // too, so the warning is not repeated until the entry is dirty again.
      if (!fs::is_regular_file(fs::path(document), ec) || ec) {
        if (logger_) logger_->warn("Registered skill directory no longer contains SKILL.md: {}", folder);
      } else {
        try {
          SkillMetadata skill = ParseSkillFile(document);
          const std::string document_key = build_skill_cache_key(document);
          {
            std::lock_guard lock(mutex_);
            // The switch is copied into the skill when it is read, so changing a switch has to
            // mark the cache dirty.
            if (const auto it = enabled_.find(document_key); it != enabled_.end()) skill.enabled = it->second;
          }
          if (logger_) logger_->debug("Discovered skill: {} ({})", skill.name, document);
          skills.push_back(std::move(skill));
        } catch (const std::exception& e) {
          if (logger_) logger_->warn("Failed to load skill from {}: {}", document, e.what());
        }
      }
      if (logger_) logger_->debug("Loaded {} skills from {}", skills.size(), folder);
      std::lock_guard lock(mutex_);
      // Looked up again because the folder may have been removed during the read. If the read
      // began at generation 3 and a notice raised it to 4, the entry stays dirty and the next
      // listing reads it again.
      if (const auto it = cache_.find(key); it != cache_.end()) {
        it->second.skills = skills;
        // A notice that came while the folder was read keeps it dirty.
        it->second.dirty = it->second.generation != generation;
      }
    }

    for (SkillMetadata& skill : skills) {
      // Of several folders leading to the same file, only the first registered one is listed.
      if (listed.insert(SkillFileKey(skill)).second) result.push_back(std::move(skill));
    }
  }
  return result;
}

std::vector<SkillMetadata> SkillLoader::GetSkills() {
  std::vector<SkillMetadata> offered;
  for (SkillMetadata& skill : GetAllSkills()) {
    // Gating is tested only for enabled skills, so a disabled one logs just this reason.
    if (!skill.enabled) {
      if (logger_) logger_->debug("Skipped disabled skill: {}", skill.name);
    } else if (!CheckSkillGating(skill)) {
      if (logger_) logger_->debug("Skipped skill (gating failed): {}", skill.name);
    } else {
      offered.push_back(std::move(skill));
    }
  }
  return offered;
}

bool SkillLoader::SetSkillEnabled(const std::string& identifier, bool enabled) {
  if (identifier.empty()) return false;
  const std::string identifier_key = build_skill_cache_key(identifier);
  // A set of file keys, so a skill that matches by both name and skillKey counts once, while two
  // skills sharing a name give two entries and are refused.
  std::set<std::string> matches;
  for (const SkillMetadata& skill : GetAllSkills()) {
    const std::string document_key = SkillFileKey(skill);
    if (identifier == skill.name || (!skill.skillKey.empty() && identifier == skill.skillKey) ||
        identifier_key == document_key || identifier_key == build_skill_cache_key(skill.rootDir)) {
      matches.insert(document_key);
    }
  }
  if (matches.empty()) {
    if (logger_) logger_->warn("Skill not found: {}", PrintablePeerText(identifier));
    return false;
  }
  if (matches.size() > 1) {
    if (logger_) {
      logger_->warn("Skill identifier is ambiguous; use the SKILL.md path: {}", PrintablePeerText(identifier));
    }
    return false;
  }
  {
    std::lock_guard lock(mutex_);
    const std::string& document_key = *matches.begin();
    const auto it = enabled_.find(document_key);
    // A skill without a stored switch counts as enabled, so enabling it changes nothing and
    // succeeds without any rereading.
    const bool current = it == enabled_.end() || it->second;
    if (current == enabled) return true;
    enabled_[document_key] = enabled;
    MarkAllDirty(cache_);
  }
  if (logger_) logger_->info("Skill '{}' {}", PrintablePeerText(identifier), enabled ? "enabled" : "disabled");
  return true;
}

void SkillLoader::ReloadSkills() {
  std::lock_guard lock(mutex_);
  MarkAllDirty(cache_);
}

std::vector<std::string> SkillLoader::GetSkillDirectories() const {
  std::lock_guard lock(mutex_);
  return directories_;
}

std::string SkillLoader::GetSkillContext(const std::vector<SkillMetadata>& skills) const {
  std::string out;
  for (const SkillMetadata& skill : skills) {
    out += "  <skill>\n";
    // The key is preferred as the identifier, and the name is added only when it differs: key
    // "pdf" with name "PDF tools" gives both elements, while an empty key gives just the name.
    out += "    <name>" + (skill.skillKey.empty() ? skill.name : skill.skillKey) + "</name>\n";
    if (!skill.skillKey.empty() && skill.skillKey != skill.name) {
      out += "    <display_name>" + skill.name + "</display_name>\n";
    }
    out += "    <description>" + CutToCharacters(skill.description, kListedDescriptionLimit) + "</description>\n";
    out += "  </skill>\n";
  }
  return out;
}

}  // namespace borvik
