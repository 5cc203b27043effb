#include "cards/files/file_tree_model.h"

#include <exception>
#include <unordered_map>

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QPointer>

#include "backend/app_logger.h"
#include "backend/event_tracker.h"
#include "common/directory_watch.h"
#include "common/error_text.h"
#include "common/off_thread.h"

namespace dorvane {

namespace {

constexpr char16_t kFileTreePage[] = u"vellomir_session_create";

// Lists `folder` and, below it, every remembered folder it reaches, on a worker thread.
void prelistExpandedFolders(const FileTreeModel::Lister& lister, const FolderListing& listing,
                            const QSet<QString>& expanded, std::unordered_map<QString, FolderListing>& out) {
  for (const FolderEntry& entry : listing.entries) {
    if (!entry.isDirectory || !expanded.contains(entry.path) || out.contains(entry.path)) continue;
    FolderListing children = lister(entry.path);
    prelistExpandedFolders(lister, children, expanded, out);
    out.emplace(entry.path, std::move(children));
  }
}

// A folder listed with the root, or one listed to open it (which the log has always called the synchronous one).
enum class TreeListing { kWithRoot, kToOpen };

void logFileTreeListingError(const FolderListing& listing, TreeListing kind) {
  if (!listing.error) return;
  AppLogger::error((kind == TreeListing::kToOpen ? QStringLiteral("[FileTree] Failed to load directory sync: ")
                                                 : QStringLiteral("[FileTree] Failed to load directory: ")) +
                   *listing.error);
}

// Whether `path` lies inside the folder `folder`.
bool isTreePathBelow(const QString& path, const QString& folder) {
  return path.size() > folder.size() && path.startsWith(folder) &&
         (folder.endsWith(u'/') || path.at(folder.size()) == u'/');
}

// The shown node at `path`, looking only into open folders; null when it is not shown.
const FileTreeNode* findTreeNode(const FileTreeNodes& nodes, const QString& path) {
  for (const FileTreeNodePtr& node : nodes) {
    if (node->path == path) return node.get();
    if (!node->children.empty() && isTreePathBelow(path, node->path)) return findTreeNode(node->children, path);
  }
  return nullptr;
}

// `nodes` with the node at `path` replaced; only the folders above it are copied.
FileTreeNodes replaceTreeNode(const FileTreeNodes& nodes, const QString& path, const FileTreeNodePtr& replacement) {
  FileTreeNodes result = nodes;
  for (FileTreeNodePtr& node : result) {
    if (node->path == path) {
      node = replacement;
      break;
    }
    if (!node->children.empty() && isTreePathBelow(path, node->path)) {
      node = node->withChildren(replaceTreeNode(node->children, path, replacement));
      break;
    }
  }
  return result;
}

}  // namespace

struct FileTreeModel::RootListing {
  FolderListing root;
  // The remembered folders listed with it, by path.
  std::unordered_map<QString, FolderListing> expanded;
};

FileTreeModel::FileTreeModel(EventTracker* tracker, QObject* parent)
    : PathRowsModel(parent), tracker_(tracker), lister_(listTreeFolder) {}

FileTreeModel::~FileTreeModel() = default;

bool FileTreeModel::isWatching() const { return watch_ && watch_->isWatching(); }

void FileTreeModel::setFolder(const QString& folder) {
  DirectoryWatch::retire(watch_);
  ++generation_;
  // Every folder shows closed after this, so no listing to open one is awaited any more.
  opening_.clear();
  if (folder.isEmpty()) {
    // The root stays as it was; with nothing watched, nothing refreshes it.
    shownGeneration_ = generation_;
    publish({});
    setStatus(false, true, {});
    emit listingShown(generation_);
    return;
  }
  if (root_ != folder) {
    root_ = folder;
    emit folderChanged();
  }
  if (QFileInfo(folder).isDir()) {
    watch_ = std::make_unique<DirectoryWatch>();
    connect(watch_.get(), &DirectoryWatch::changed, this, &FileTreeModel::onWatchEvent);
    connect(watch_.get(), &DirectoryWatch::errorOccurred, this,
            [](const QString& error) { AppLogger::warning(QStringLiteral("[FileTree] Watch error: ") + error); });
    if (!watch_->start(folder)) {
      AppLogger::warning(QStringLiteral("[FileTree] Failed to start watch: ") + watch_->error());
      watch_.reset();
    }
  }
  setStatus(true, listed_, error_);
  startListing(/*restoreExpanded=*/false);
}

void FileTreeModel::refresh() {
  if (root_.isEmpty()) return;
  ++generation_;
  startListing(/*restoreExpanded=*/true);
}

void FileTreeModel::onWatchEvent(int kind, const QString& path) {
  AppLogger::info(QStringLiteral("[FileTree] Watch event: %1 %2").arg(kind).arg(path));
  refresh();
}

void FileTreeModel::startListing(bool restoreExpanded) {
  const quint64 generation = generation_;
  // A named type, not the lambda's own: the coroutine frames that hold it are declared outside this function.
  std::function<std::shared_ptr<const RootListing>()> list =
      [lister = lister_, root = root_, expanded = restoreExpanded ? expanded_ : QSet<QString>()] {
        auto listing = std::make_shared<RootListing>();
        listing->root = lister(root);
        prelistExpandedFolders(lister, listing->root, expanded, listing->expanded);
        return std::shared_ptr<const RootListing>(std::move(listing));
      };
  [](QPointer<FileTreeModel> self, quint64 generation, bool restore,
     std::function<std::shared_ptr<const RootListing>()> list) -> QCoro::Task<> {
    std::shared_ptr<const RootListing> listing;
    try {
      listing = co_await runOffThread(std::move(list));
    } catch (...) {
      // A refresh that fails leaves the tree as it was.
      co_return;
    }
    if (self) self->showListing(generation, restore, *listing);
  }(QPointer<FileTreeModel>(this), generation, restoreExpanded, std::move(list));
}

void FileTreeModel::showListing(quint64 generation, bool restore, const RootListing& listing) {
  // An older listing that ends after a newer one started would show a state the folder has already left.
  if (generation != generation_) {
    ++droppedListings_;
    return;
  }
  logFileTreeListingError(listing.root, TreeListing::kWithRoot);
  FileTreeNodes nodes = nodesOf(listing.root);
  std::vector<QString> toOpen;
  if (restore) nodes = restoreExpanded(std::move(nodes), listing, toOpen);
  shownGeneration_ = generation;
  publish(std::move(nodes));
  setStatus(false, true, {});
  for (const QString& path : toOpen) startOpening(path);
  emit listingShown(generation);
}

FileTreeNodes FileTreeModel::nodesOf(const FolderListing& listing) const {
  FileTreeNodes nodes;
  nodes.reserve(listing.entries.size());
  for (const FolderEntry& entry : listing.entries) {
    nodes.push_back(std::make_shared<const FileTreeNode>(
        FileTreeNode{.name = entry.name, .path = entry.path, .isDirectory = entry.isDirectory}));
  }
  return nodes;
}

FileTreeNodes FileTreeModel::restoreExpanded(FileTreeNodes nodes, const RootListing& prelisted,
                                             std::vector<QString>& toOpen) {
  for (FileTreeNodePtr& node : nodes) {
    if (!node->isDirectory || !expanded_.contains(node->path)) continue;
    if (auto found = prelisted.expanded.find(node->path); found != prelisted.expanded.end()) {
      logFileTreeListingError(found->second, TreeListing::kWithRoot);
      // Listed with the root: a listing started to open it before is no longer awaited.
      opening_.erase(node->path);
      node = node->withChildren(restoreExpanded(nodesOf(found->second), prelisted, toOpen), true);
      continue;
    }
    // Remembered after the listing started: its own listing is running, or has ended and shows what it found.
    if (opening_.contains(node->path)) {
      node = node->asLoading();
    } else if (const FileTreeNode* shown = findTreeNode(nodes_, node->path); shown != nullptr && shown->isExpanded) {
      node = node->withChildren(shown->children, true);
    } else {
      node = node->asLoading();
      toOpen.push_back(node->path);
    }
  }
  return nodes;
}

void FileTreeModel::toggleExpand(const QString& path) {
  if (!listed_) return;
  if (expanded_.contains(path)) {
    expanded_.remove(path);
  } else {
    expanded_.insert(path);
  }
  const FileTreeNode* node = findTreeNode(nodes_, path);
  if (node == nullptr || !node->isDirectory) return;
  if (node->isExpanded || node->isLoading) {
    // Closing a folder still being listed drops that listing.
    opening_.erase(path);
    publish(replaceTreeNode(nodes_, path, node->withChildren({}, false)));
    setStatus(loading_, true, {});
    return;
  }
  publish(replaceTreeNode(nodes_, path, node->asLoading()));
  startOpening(path);
}

void FileTreeModel::startOpening(const QString& path) {
  const quint64 token = ++openingToken_;
  opening_[path] = token;
  std::function<FolderListing()> list = [lister = lister_, path] { return lister(path); };
  [](QPointer<FileTreeModel> self, QString path, quint64 token, std::function<FolderListing()> list) -> QCoro::Task<> {
    FolderListing listing;
    std::exception_ptr error;
    try {
      listing = co_await runOffThread(std::move(list));
    } catch (...) {
      error = std::current_exception();
    }
    if (!self) co_return;
    if (error) {
      self->failOpening(path, token, error);
    } else {
      self->showOpened(path, token, listing);
    }
  }(QPointer<FileTreeModel>(this), path, token, std::move(list));
}

bool FileTreeModel::takeOpening(const QString& path, quint64 token) {
  const auto pending = opening_.find(path);
  if (pending == opening_.end() || pending->second != token) {
    ++droppedListings_;
    return false;
  }
  opening_.erase(pending);
  const FileTreeNode* node = findTreeNode(nodes_, path);
  // Gone with a folder above it that was closed, or opened meanwhile by a refresh.
  if (node == nullptr || !node->isLoading) {
    ++droppedListings_;
    return false;
  }
  return true;
}

void FileTreeModel::showOpened(const QString& path, quint64 token, const FolderListing& listing) {
  if (!takeOpening(path, token)) return;
  logFileTreeListingError(listing, TreeListing::kToOpen);
  // Children opened now all show closed, whatever is remembered.
  publish(replaceTreeNode(nodes_, path, findTreeNode(nodes_, path)->withChildren(nodesOf(listing), true)));
  setStatus(loading_, true, {});
}

void FileTreeModel::failOpening(const QString& path, quint64 token, std::exception_ptr error) {
  if (!takeOpening(path, token)) return;
  const QString message = errorText(error);
  if (tracker_) {
    tracker_->trackSystemExceptionOnPage(QString::fromUtf16(kLevelError), message, QStringLiteral("文件树加载失败"),
                                         QString::fromUtf16(kFileTreePage), error);
  }
  // The folder shows closed again; it stays remembered.
  publish(replaceTreeNode(nodes_, path, findTreeNode(nodes_, path)->withChildren({}, false)));
  setStatus(loading_, true, message);
}

void FileTreeModel::setStatus(bool loading, bool listed, QString error) {
  if (loading == loading_ && listed == listed_ && error == error_) return;
  loading_ = loading;
  listed_ = listed;
  error_ = std::move(error);
  emit statusChanged();
}

void FileTreeModel::publish(FileTreeNodes nodes) {
  nodes_ = std::move(nodes);
  std::vector<FileTreeRow> rows;
  rows.reserve(nodes_.size());
  auto flatten = [&rows](const FileTreeNodes& level, int depth, auto& self) -> void {
    for (const FileTreeNodePtr& node : level) {
      rows.push_back(FileTreeRow{node, depth});
      if (node->isExpanded) self(node->children, depth + 1, self);
    }
  };
  flatten(nodes_, 0, flatten);
  if (applyRows(std::move(rows))) emit countChanged();
}

QVariant FileTreeModel::data(const QModelIndex& index, int role) const {
  const FileTreeRow* row = rowAt(index);
  if (row == nullptr) return {};
  switch (role) {
    case kNameRole:
      return row->node->name;
    case kPathRole:
      return row->node->path;
    case kIsDirectoryRole:
      return row->node->isDirectory;
    case kIsExpandedRole:
      return row->node->isExpanded;
    case kDepthRole:
      return row->depth;
    case kIsLoadingRole:
      return row->node->isLoading;
    default:
      return {};
  }
}

QHash<int, QByteArray> FileTreeModel::roleNames() const {
  return {{kNameRole, "name"},
          {kPathRole, "path"},
          {kIsDirectoryRole, "isDirectory"},
          {kIsExpandedRole, "isExpanded"},
          {kDepthRole, "depth"},
          {kIsLoadingRole, "isLoading"}};
}

}  // namespace dorvane
