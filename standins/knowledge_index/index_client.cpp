/*
 * Keeps an index of a folder's documents in step with the folder and answers searches from it. One
 * worker thread does the indexing: it lists and reconciles the whole folder first, then waits for
 * paths or rescan requests that the watch's thread puts in a queue, and applies them in batches.
 * queueMutex_ guards that queue, indexMutex_ the index and the unlisted folders, statusMutex_ the
 * progress flags; where the last two are held together, the index lock comes first. A finished
 * pass with changes saves the index, and progress goes out through the sink.
 */
#include "index_client.h"

#include <limits.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <system_error>

#include "document_chunks.h"
#include "folder_watch.h"
#include "index_file.h"
#include "warning_log.h"

namespace pellan {

namespace fs = std::filesystem;

namespace {

// Changes that arrive this close together are applied as one batch (an editor's save is several events).
constexpr std::chrono::milliseconds kChangeQuietPeriod(100);
constexpr std::chrono::milliseconds kChangeBatchLongest(2000);
// While a long indexing pass runs, its pending count is published at most this often.
constexpr std::chrono::milliseconds kProgressInterval(250);
// How much more than the listed files can give a stored index may hold when some folder could not be listed (the
// text of the files below it, which the listing did not see).
constexpr uint64_t kLargestStoredBeyondListing = 256u << 20;
// The folders one listing names in the warning log; the rest are counted.
constexpr size_t kWarnedUnlistedFolders = 20;
// While some folder has no watch, the folder is listed again no sooner than this many times as long as its last
// listing took, so that a folder that takes long to list is not listed all the time.
constexpr int kUnwatchedRescanSpacing = 20;

// Works on the text alone, without resolving links: "/a/b/../c/" becomes "/a/c", while a lone "/"
// is kept.
fs::path normalisedFolder(const fs::path& folder) {
  std::error_code ec;
  fs::path absolute = fs::absolute(folder, ec);
  if (ec) absolute = folder;
  std::string text = absolute.lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

// What is left of PATH_MAX (with its terminating zero) for a path below the folder, after the folder's own path
// and a separator.
size_t longestPathBelow(const fs::path& folder) {
  // A folder path of 10 bytes takes 12 with the separator and the zero, so with a PATH_MAX of 4096
  // there remain 4084.
  const size_t taken = folder.native().size() + 2;
  return taken < PATH_MAX ? PATH_MAX - taken : 0;
}

}  // namespace

// The index directory's name is ignored whatever the caller passed, in listings and in queued
// changes alike. longestPath_ is computed from folder_, so folder_ has to be declared before it in
// the class.
IndexClient::IndexClient(fs::path folder, std::set<std::string> ignoredNames, IndexStatusSink sink,
                         IndexWarningSink warn, IndexClientSettings settings, IndexClientHooks hooks)
    : folder_(normalisedFolder(folder)),
      ignoredNames_([&] {
        ignoredNames.insert(kIndexDirectoryName);
        return std::move(ignoredNames);
      }()),
      sink_(std::move(sink)),
      warn_(std::move(warn)),
      settings_(std::move(settings)),
      hooks_(std::move(hooks)),
      longestPath_(longestPathBelow(folder_)) {}

IndexClient::~IndexClient() { stop(); }

// Starting a running client does nothing and succeeds. The watch runs before the worker's first
// listing, so a change made during that listing is queued and not lost. A failure returns before
// any member but the queue's is touched, so start() can be tried again.
bool IndexClient::start(std::string* error) {
  std::lock_guard life(lifeMutex_);
  if (thread_.joinable()) return true;
  std::error_code ec;
  if (!fs::is_directory(folder_, ec)) {
    if (error) *error = "the folder does not exist: " + quotedName(folder_.string());
    return false;
  }
  {
    std::lock_guard queue(queueMutex_);
    stopRequested_ = false;
    changedPaths_.clear();
    rescanRequested_ = false;
  }
  UniqueFd folderFd = openWorkingFolder(folder_);
  if (!folderFd.valid()) {
    if (error) *error = "cannot open the folder: " + quotedName(folder_.string());
    return false;
  }
  auto watch = std::make_unique<FolderWatch>(
      folder_.string(), settings_.largestWatchCount,
      FolderWatch::Events{[this](std::string path) { queueChange(std::move(path)); }, [this] { queueRescan(); }});
  std::string watchError;
  if (!watch->start(folderFd.get(), &watchError)) {
    if (error) *error = "cannot watch " + quotedName(folder_.string()) + ": " + watchError;
    return false;
  }
  watch_ = std::move(watch);
  folderFd_ = std::move(folderFd);
  tooLongWarned_ = unwatched_ = unwatchedWarned_ = false;
  thread_ = std::thread([this] { run(); });
  return true;
}

// Joins the worker before releasing the watch and the descriptor, which the worker uses without a
// lock. The sink must not call start() or stop(): it runs on the worker, which cannot join itself,
// and here with lifeMutex_ held. The index stays in memory, so a later start() reconciles with it
// instead of loading the stored one again.
void IndexClient::stop() {
  std::lock_guard life(lifeMutex_);
  if (!thread_.joinable()) return;
  {
    std::lock_guard queue(queueMutex_);
    stopRequested_ = true;
  }
  queueChanged_.notify_all();
  thread_.join();
  watch_.reset();
  folderFd_.reset();
  changeStatus([](IndexStatus& s) { s = IndexStatus{}; });
  publish("stopped", "");
}

IndexStatus IndexClient::status() const {
  // Both locks are held so that the flags and counts belong together. Folders that could not be
  // listed add to the failures: two failed files and one such folder make three.
  std::shared_lock index(indexMutex_);
  std::lock_guard lock(statusMutex_);
  IndexStatus status = status_;
  status.indexedFileCount = index_.indexedFileCount();
  status.indexedChunkCount = index_.chunkCount();
  status.failedFileCount = index_.failedFileCount() + static_cast<int64_t>(unlistedFolders_.size());
  return status;
}

SearchAnswer IndexClient::search(std::string_view query, size_t limit, std::string_view pathPrefix) const {
  SearchAnswer answer;
  {
    // The lock ends with this block because status() takes it again, and a thread must not lock a
    // shared mutex it already holds. The status may therefore be newer than the hits.
    std::shared_lock index(indexMutex_);
    answer.hits = index_.search(query, limit, pathPrefix);
  }
  answer.status = status();
  return answer;
}

template <typename Change>
void IndexClient::changeStatus(Change change) {
  std::lock_guard lock(statusMutex_);
  change(status_);
}

// status() locks indexMutex_, so no caller may hold it here.
void IndexClient::publish(const std::string& reason, const std::string& path) {
  if (sink_) sink_(status(), reason, path);
}

bool IndexClient::isIgnoredPath(const std::string& relativePath) const {
  size_t start = 0;
  while (start <= relativePath.size()) {
    // A missing separator is clamped to the end: for "a/build/x.txt" the names tried are "a",
    // "build" and "x.txt", after which start passes the size and the loop ends.
    const size_t end = std::min(relativePath.find('/', start), relativePath.size());
    if (ignoredNames_.count(relativePath.substr(start, end - start))) return true;
    start = end + 1;
  }
  return false;
}

void IndexClient::queueChange(std::string relativePath) {
  if (relativePath.empty() || isIgnoredPath(relativePath)) return;
  {
    std::lock_guard queue(queueMutex_);
    changedPaths_.push_back(std::move(relativePath));
  }
  queueChanged_.notify_all();
}

void IndexClient::queueRescan() {
  {
    std::lock_guard queue(queueMutex_);
    rescanRequested_ = true;
  }
  queueChanged_.notify_all();
}

void IndexClient::run() {
  indexWholeFolder("scan");
  for (;;) {
    std::vector<std::string> paths;
    bool rescan = false;
    {
      std::unique_lock queue(queueMutex_);
      const auto woken = [&] { return stopRequested_ || rescanRequested_ || !changedPaths_.empty(); };
      if (unwatched_) {
        // Changes in the folders without a watch are found by listing the folder again, however busy the others.
        queueChanged_.wait_until(queue, nextRescan_, woken);
        if (std::chrono::steady_clock::now() >= nextRescan_) rescanRequested_ = true;
      } else {
        queueChanged_.wait(queue, woken);
      }
      const auto batchStart = std::chrono::steady_clock::now();
      // Each round waits 100 ms for the queue to grow and ends the batch if it does not. Comparing
      // sizes is enough, since only the worker empties the queue while it runs.
      while (!stopRequested_ && std::chrono::steady_clock::now() - batchStart < kChangeBatchLongest) {
        const size_t seen = changedPaths_.size();
        const bool quiet = !queueChanged_.wait_for(queue, kChangeQuietPeriod, [&] {
          return stopRequested_ || changedPaths_.size() != seen;
        });
        if (quiet) break;
      }
      if (stopRequested_) return;
      paths.assign(changedPaths_.begin(), changedPaths_.end());
      changedPaths_.clear();
      rescan = rescanRequested_;
      rescanRequested_ = false;
    }
    // The whole listing covers the paths taken with it, as they were queued before it begins, so
    // they are not applied one by one.
    if (rescan) {
      indexWholeFolder("rescan");
    } else {
      applyChanges(std::move(paths));
    }
  }
}

void IndexClient::indexWholeFolder(const char* reason) {
  changeStatus([](IndexStatus& s) {
    s.updating = true;
    s.scanning = true;
    s.processing = false;
  });
  publish(reason, "");
  const auto scanStart = std::chrono::steady_clock::now();
  const uint64_t refusals = watch_->refusals();
  // A folder refused a watch before may get one now (others went away meanwhile).
  unwatched_ = false;
  const FolderListing listing = listFiles("");
  unwatched_ = watch_->refusals() != refusals;
  const auto scanEnd = std::chrono::steady_clock::now();
  // A pass whose listing took 10 s is repeated 200 s after it at the earliest, even if the
  // configured interval is 60 s; after a 1 s listing the 60 s hold.
  nextRescan_ = scanEnd + std::max<std::chrono::steady_clock::duration>(
                              settings_.unwatchedRescanInterval, kUnwatchedRescanSpacing * (scanEnd - scanStart));
  bool replaceStored = false;
  // Loaded once in the client's life, and only after the listing, whose file sizes bound how much
  // stored data is accepted.
  if (!storedIndexLoaded_) {
    storedIndexLoaded_ = true;
    replaceStored = loadStoredIndex(listing);
  }
  if (hooks_.scanListed) hooks_.scanListed(folderFd_.get());
  const auto changes = reconcile("", listing, true);
  {
    std::lock_guard queue(queueMutex_);
    if (stopRequested_) return;
  }
  if (!changes.empty() || replaceStored) saveIndex();
  changeStatus([](IndexStatus& s) {
    s.running = true;
    s.updating = s.scanning = s.processing = false;
    s.pendingCount = 0;
  });
  publish("ready", "");
}

FolderListing IndexClient::listFiles(const std::string& relativeFolder) {
  const uint64_t refusals = watch_->refusals();
  FolderListing listing = listFolderBelow(folderFd_.get(), relativeFolder, ignoredNames_,
                                          {longestPath_, watch_.get(), hooks_.beforeListing});
  // Only the first refusal sets the time. Moving it with each later sub-folder listing would put
  // the full rescan off again and again in a busy folder.
  if (watch_->refusals() != refusals && !unwatched_) {
    unwatched_ = true;
    nextRescan_ = std::chrono::steady_clock::now() + settings_.unwatchedRescanInterval;
  }
  if (warn_ && unwatched_ && !unwatchedWarned_) {
    unwatchedWarned_ = true;
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(settings_.unwatchedRescanInterval).count();
    warn_(watch_->lastRefusal() + ": changes in the folders without a watch are found by listing the folder again" +
          (seconds > 0 ? " every " + std::to_string(seconds) + " s or more" : std::string()));
  }
  if (warn_ && listing.tooLong && !tooLongWarned_) {
    tooLongWarned_ = true;
    warn_(std::to_string(listing.tooLong) +
          " files and folders lie deeper than the longest path the system can name (" + std::to_string(PATH_MAX) +
          " bytes) and are not indexed");
  }
  return listing;
}

// Fills an empty index from the stored file. True means that a stored file exists but gave no
// files, so the caller has to replace it even when nothing else changed.
bool IndexClient::loadStoredIndex(const FolderListing& listing) {
  uint64_t largest = kLargestStoredHeader;
  for (const auto& [path, stamp] : listing.files) {
    largest += largestStoredRecord(path.size(), largestDocumentText(fileNameOf(path), stamp.size));
  }
  // The files below a folder that could not be listed are unknown, yet their stored text is to be kept.
  if (!listing.unlisted.empty()) largest += kLargestStoredBeyondListing;
  const UniqueFd directory = openStorage(false);
  if (!directory.valid()) return false;
  StoredIndex stored = loadIndexFile(directory.get(), largest, *settings_.key);
  if (!stored.files) return stored.present;
  std::unique_lock index(indexMutex_);
  if (!index_.files().empty()) return false;
  for (auto& [path, snapshot] : *stored.files) {
    // A file not listed is measured by the size stored with it.
    auto file = listing.files.find(path);
    const uint64_t size = file != listing.files.end() ? file->second.size : snapshot.size;
    uint64_t text = 0;
    for (const DocumentChunk& chunk : snapshot.chunks) text += chunk.text.size();
    // An entry with more text than a file of that size can give is not taken over. If the file was
    // listed, reconcile() then finds it unknown and reads it again.
    if (text > largestDocumentText(fileNameOf(path), size)) continue;
    index_.putFile(path, std::move(snapshot));
  }
  return false;
}

// Reads one file and replaces its entry; false means that the path does not name a regular file
// and its entry is gone. A file that cannot be opened or read still gets an entry, marked failed,
// so that it is not tried again until its size or time changes.
bool IndexClient::updateFile(const std::string& relativePath, const FileStamp& listed) {
  FileBelow file = openRegularFileBelow(folderFd_.get(), relativePath);
  if (file.state == FileBelow::State::kNotAFile) {
    std::unique_lock index(indexMutex_);
    index_.removePath(relativePath);
    return false;
  }
  FileSnapshot snapshot;
  snapshot.size = listed.size;
  snapshot.mtimeNs = listed.mtimeNs;
  snapshot.failed = true;
  if (file.state == FileBelow::State::kOpened) {
    snapshot.size = static_cast<uint64_t>(file.info.st_size);
    // The stamp comes from the opened file, not from the listing, as it may have changed in
    // between. 5 s and 7 ns give 5000000007.
    snapshot.mtimeNs = static_cast<int64_t>(file.info.st_mtim.tv_sec) * 1000000000 + file.info.st_mtim.tv_nsec;
    DocumentReadResult read =
        readDocumentChunks(std::move(file.fd), fileNameOf(relativePath), snapshot.size);
    snapshot.failed = !read.ok;
    snapshot.chunks = std::move(read.chunks);
  }
  std::unique_lock index(indexMutex_);
  index_.putFile(relativePath, std::move(snapshot));
  return true;
}

// Brings the index below relativeFolder in line with the listing: the differences are collected
// under one lock, then applied file by file, so searches can run in between. Answers a reason and
// a path for each change; what was applied before a stop stays in the index.
std::vector<std::pair<std::string, std::string>> IndexClient::reconcile(const std::string& relativeFolder,
                                                                        const FolderListing& listing,
                                                                        bool reportProgress) {
  // Below a folder that could not be listed nothing is known to be gone.
  const auto belowUnlisted = [&](const std::string& path) {
    if (listing.unlisted.empty()) return false;
    if (listing.unlisted.count("")) return true;
    // For "a/b/c.txt" the folders tried are "a" and "a/b".
    for (size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1)) {
      if (listing.unlisted.count(path.substr(0, slash))) return true;
    }
    return false;
  };
  std::vector<std::string> removed;
  std::vector<std::pair<std::string, FileStamp>> pending;
  {
    std::unique_lock index(indexMutex_);
    // Old entries go first, so that a folder that can be listed again stops counting as a failure.
    forgetUnlistedAtOrBelow(relativeFolder);
    for (const auto& [folder, reason] : listing.unlisted) unlistedFolders_.insert(folder);
    for (const auto& [path, snapshot] : index_.files()) {
      if (path != relativeFolder && isPathAtOrBelow(path, relativeFolder) && !listing.files.count(path) &&
          !belowUnlisted(path)) {
        removed.push_back(path);
      }
    }
    for (const auto& [path, stamp] : listing.files) {
      const FileSnapshot* known = index_.find(path);
      // Any difference counts, not just a newer time, so a file replaced by an older copy is read
      // again.
      if (!known || known->size != stamp.size || known->mtimeNs != stamp.mtimeNs) pending.emplace_back(path, stamp);
    }
  }
  warnUnlisted(listing);
  if (reportProgress) {
    changeStatus([&](IndexStatus& s) {
      s.scanning = false;
      s.processing = true;
      s.updating = true;
      s.pendingCount = static_cast<int64_t>(pending.size());
    });
    publish("index", "");
  }
  std::vector<std::pair<std::string, std::string>> changes;
  for (const std::string& path : removed) {
    std::unique_lock index(indexMutex_);
    index_.removePath(path);
    changes.emplace_back("deleted", path);
  }
  auto lastProgress = std::chrono::steady_clock::now();
  for (size_t i = 0; i < pending.size(); ++i) {
    {
      std::lock_guard queue(queueMutex_);
      if (stopRequested_) return changes;
    }
    const auto& [path, stamp] = pending[i];
    bool known = false;
    {
      std::shared_lock index(indexMutex_);
      // Asked before updateFile(), which changes the answer. A file that vanished before it was
      // ever indexed gives no change at all.
      known = index_.find(path) != nullptr;
    }
    if (updateFile(path, stamp)) {
      changes.emplace_back(known ? "changed" : "added", path);
    } else if (known) {
      changes.emplace_back("deleted", path);
    }
    if (reportProgress) {
      changeStatus([&](IndexStatus& s) { s.pendingCount = static_cast<int64_t>(pending.size() - i - 1); });
      const auto now = std::chrono::steady_clock::now();
      if (now - lastProgress >= kProgressInterval) {
        lastProgress = now;
        publish("index", "");
      }
    }
  }
  return changes;
}

bool IndexClient::mayConcernIndex(const std::string& relativePath) const {
  if (isIndexableFileName(fileNameOf(relativePath))) return true;
  struct stat info;
  if (::lstat((folder_ / relativePath).c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return true;
  // A deleted folder can no longer be recognised on disk, so what the index remembers decides:
  // lower_bound on "docs/" finds the first path not sorting before it, and if that does not start
  // with "docs/", nothing lies below "docs".
  const std::string prefix = relativePath + "/";
  std::shared_lock index(indexMutex_);
  if (unlistedFolders_.count(relativePath)) return true;
  auto unlisted = unlistedFolders_.lower_bound(prefix);
  if (unlisted != unlistedFolders_.end() && unlisted->compare(0, prefix.size(), prefix) == 0) return true;
  auto below = index_.files().lower_bound(prefix);
  return below != index_.files().end() && below->first.compare(0, prefix.size(), prefix) == 0;
}

void IndexClient::forgetUnlistedAtOrBelow(const std::string& relativePath) {
  for (auto it = unlistedFolders_.lower_bound(relativePath); it != unlistedFolders_.end();) {
    if (!isPathAtOrBelow(*it, relativePath)) {
      // Names between the folder and its "/"-prefixed ones ("a-b" sorts between "a" and "a/") are skipped.
      if (it->compare(0, relativePath.size(), relativePath) != 0) break;
      ++it;
      continue;
    }
    it = unlistedFolders_.erase(it);
  }
}

void IndexClient::warnUnlisted(const FolderListing& listing) {
  if (!warn_) return;
  size_t warned = 0;
  for (const auto& [folder, reason] : listing.unlisted) {
    if (warned == kWarnedUnlistedFolders) {
      warn_("and " + std::to_string(listing.unlisted.size() - warned) + " more folders could not be listed");
      return;
    }
    ++warned;
    size_t kept = 0;
    {
      std::shared_lock index(indexMutex_);
      for (auto it = index_.files().lower_bound(folder);
           it != index_.files().end() && it->first.compare(0, folder.size(), folder) == 0; ++it) {
        // Text that starts alike is not enough: "a-b/x" begins with "a" but does not lie below it.
        if (isPathAtOrBelow(it->first, folder)) ++kept;
      }
    }
    warn_("cannot list " + quotedName(folder.empty() ? "." : folder) + " (" + reason + "): " +
          (kept ? "the " + std::to_string(kept) + " files indexed below it before are kept"
                : std::string("nothing below it is indexed")));
  }
}

void IndexClient::applyChanges(std::vector<std::string> paths) {
  // One save can report the same path several times; sorting lets unique() drop the repeats and
  // puts a folder before what lies in it.
  std::sort(paths.begin(), paths.end());
  paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
  // Changes of files of other kinds (an editor's swap file, a log) are no news for the index.
  std::erase_if(paths, [&](const std::string& path) { return !mayConcernIndex(path); });
  if (paths.empty()) return;
  changeStatus([&](IndexStatus& s) {
    s.updating = true;
    s.processing = true;
    s.pendingCount = static_cast<int64_t>(paths.size());
  });
  publish("change", paths.size() == 1 ? paths.front() : std::string());
  std::vector<std::pair<std::string, std::string>> changes;
  for (const std::string& path : paths) {
    struct stat info;
    const fs::path full = folder_ / path;
    // lstat does not follow links, so a link is neither a file nor a folder here and falls to the
    // last branch, which removes its path from the index.
    if (::lstat(full.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
      if (isIndexableFileName(fileNameOf(path))) {
        const FileStamp stamp{static_cast<uint64_t>(info.st_size),
                              static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
        bool known = false;
        bool unchanged = false;
        {
          std::shared_lock index(indexMutex_);
          const FileSnapshot* snapshot = index_.find(path);
          known = snapshot != nullptr;
          unchanged = known && snapshot->size == stamp.size && snapshot->mtimeNs == stamp.mtimeNs;
        }
        if (!unchanged) {
          if (updateFile(path, stamp)) {
            changes.emplace_back(known ? "changed" : "added", path);
          } else if (known) {
            changes.emplace_back("deleted", path);
          }
        }
      }
    } else if (::lstat(full.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
      // A folder that appeared may bring contents that had no event of their own; listing it finds
      // them and also gives its sub-folders their watches, as far as the share allows.
      auto inside = reconcile(path, listFiles(path), false);
      changes.insert(changes.end(), inside.begin(), inside.end());
    } else {
      std::vector<std::string> removed;
      {
        std::unique_lock index(indexMutex_);
        removed = index_.removePath(path);
        forgetUnlistedAtOrBelow(path);
      }
      for (std::string& gone : removed) changes.emplace_back("deleted", std::move(gone));
    }
    changeStatus([](IndexStatus& s) { s.pendingCount = std::max<int64_t>(0, s.pendingCount - 1); });
  }
  if (!changes.empty()) saveIndex();
  changeStatus([](IndexStatus& s) {
    s.running = true;
    s.updating = s.scanning = s.processing = false;
    s.pendingCount = 0;
  });
  // The flags are already cleared, so each change published here also tells that the client is
  // ready; without changes "ready" is sent by itself.
  if (changes.empty()) publish("ready", "");
  for (const auto& [reason, path] : changes) publish(reason, path);
}

UniqueFd IndexClient::openStorage(bool create) {
  IndexDirectory directory;
  if (settings_.key) {
    directory = openIndexDirectory(folderFd_.get(), create);
  } else {
    directory.unusable = settings_.keyUnusable;
  }
  // Warns only when the reason changes. A success clears the reason, so the same trouble coming
  // back later is reported anew.
  if (directory.unusable != storageWarning_) {
    storageWarning_ = directory.unusable;
    if (!storageWarning_.empty() && warn_) warn_(storageWarning_ + "; the index is kept in memory only");
  }
  return std::move(directory.fd);
}

void IndexClient::saveIndex() {
  const UniqueFd directory = openStorage(true);
  if (!directory.valid()) return;
  // The shared lock lets searches go on during the write while keeping the index unchanged.
  std::shared_lock index(indexMutex_);
  saveIndexFile(directory.get(), index_.files(), *settings_.key, nullptr);
}

}  // namespace pellan
