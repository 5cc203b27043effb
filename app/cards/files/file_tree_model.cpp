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

void logFileTreeListingError(const FolderListing& listing, bool sync) {
  if (!listing.error) return;
  AppLogger::error((sync ? QStringLiteral("[FileTree] Failed to load directory sync: ")
                         : QStringLiteral("[FileTree] Failed to load directory: ")) +
                   *listing.error);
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
  auto list = [lister = lister_, root = root_, expanded = restoreExpanded ? expanded_ : QSet<QString>()] {
    auto listing = std::make_shared<RootListing>();
    listing->root = lister(root);
    prelistExpandedFolders(lister, listing->root, expanded, listing->expanded);
    return std::shared_ptr<const RootListing>(std::move(listing));
  };
  [](QPointer<FileTreeModel> self, quint64 generation, bool restore, auto list) -> QCoro::Task<> {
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
  logFileTreeListingError(listing.root, /*sync=*/false);
  FileTreeNodes nodes = nodesOf(listing.root);
  if (restore) nodes = restoreExpanded(std::move(nodes), listing);
  shownGeneration_ = generation;
  publish(std::move(nodes));
  setStatus(false, true, {});
  emit listingShown(generation);
}

FileTreeNodes FileTreeModel::nodesOf(const FolderListing& listing) const {
  FileTreeNodes nodes;
  nodes.reserve(listing.entries.size());
  for (const FolderEntry& entry : listing.entries) {
    nodes.push_back(std::make_shared<const FileTreeNode>(FileTreeNode{entry.name, entry.path, entry.isDirectory}));
  }
  return nodes;
}

FileTreeNodes FileTreeModel::restoreExpanded(FileTreeNodes nodes, const RootListing& prelisted) const {
  for (FileTreeNodePtr& node : nodes) {
    if (!node->isDirectory || !expanded_.contains(node->path)) continue;
    FileTreeNodes children;
    // A folder remembered after the listing started is listed now.
    if (auto found = prelisted.expanded.find(node->path); found != prelisted.expanded.end()) {
      logFileTreeListingError(found->second, /*sync=*/false);
      children = nodesOf(found->second);
    } else {
      children = listSync(node->path);
    }
    node = node->withChildren(restoreExpanded(std::move(children), prelisted), true);
  }
  return nodes;
}

FileTreeNodes FileTreeModel::listSync(const QString& folder) const {
  const FolderListing listing = lister_(folder);
  logFileTreeListingError(listing, /*sync=*/true);
  return nodesOf(listing);
}

void FileTreeModel::toggleExpand(const QString& path) {
  if (!listed_) return;
  if (expanded_.contains(path)) {
    expanded_.remove(path);
  } else {
    expanded_.insert(path);
  }
  try {
    publish(toggledNodes(nodes_, path));
    setStatus(false, true, {});
  } catch (...) {
    const QString message = errorText(std::current_exception());
    if (tracker_) {
      tracker_->trackSystemExceptionOnPage(QString::fromUtf16(kLevelError), message,
                                           QStringLiteral("文件树加载失败"), QString::fromUtf16(kFileTreePage),
                                           std::current_exception());
    }
    setStatus(false, true, message);
  }
}

FileTreeNodes FileTreeModel::toggledNodes(const FileTreeNodes& nodes, const QString& path) const {
  FileTreeNodes result;
  result.reserve(nodes.size());
  for (const FileTreeNodePtr& node : nodes) {
    if (node->isDirectory && node->path == path) {
      // Children opened now all show closed, whatever is remembered.
      result.push_back(node->isExpanded ? node->withChildren({}, false) : node->withChildren(listSync(path), true));
    } else if (!node->children.empty()) {
      result.push_back(node->withChildren(toggledNodes(node->children, path)));
    } else {
      result.push_back(node);
    }
  }
  return result;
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
    default:
      return {};
  }
}

QHash<int, QByteArray> FileTreeModel::roleNames() const {
  return {{kNameRole, "name"},
          {kPathRole, "path"},
          {kIsDirectoryRole, "isDirectory"},
          {kIsExpandedRole, "isExpanded"},
          {kDepthRole, "depth"}};
}

}  // namespace dorvane
