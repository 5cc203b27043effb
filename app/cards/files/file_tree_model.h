#pragma once

// The working folder as the tree the workspace panel shows: one row per visible entry, in tree order, with its
// depth. The folder's direct entries are watched; every change lists the folder again (off the GUI thread) and
// re-opens the folders the user opened, and the rows follow by path: a refresh inserts, removes and changes rows,
// never resets them. Every listing carries a generation, and only the newest one started is shown. A folder the
// user opens is listed off the GUI thread too and shows as loading meanwhile; its listing is dropped when the
// folder was closed (or a folder above it), or the working folder set again, before it ended.
#include <exception>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include <QSet>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include "cards/files/file_tree_node.h"
#include "cards/files/folder_listing.h"
#include "cards/files/path_rows_model.h"

namespace dorvane {

class DirectoryWatch;
class EventTracker;

// One visible entry and its depth (0 for the working folder's own entries).
struct FileTreeRow {
  FileTreeNodePtr node;
  int depth = 0;
  QString path() const { return node->path; }
  bool operator==(const FileTreeRow& other) const { return node == other.node && depth == other.depth; }
};

class FileTreeModel : public PathRowsModel<FileTreeRow> {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("owned by WorkspaceFiles")
  Q_PROPERTY(QString folder READ folder NOTIFY folderChanged)
  // The listing after a change of working folder is running (the previous rows stay until it ends).
  Q_PROPERTY(bool loading READ isLoading NOTIFY statusChanged)
  // A listing has been shown since the tree was made (false only before the first one).
  Q_PROPERTY(bool listed READ isListed NOTIFY statusChanged)
  // Why opening or closing a folder failed; empty otherwise.
  Q_PROPERTY(QString error READ error NOTIFY statusChanged)
  Q_PROPERTY(int count READ count NOTIFY countChanged)

 public:
  enum Role { kNameRole = Qt::UserRole + 1, kPathRole, kIsDirectoryRole, kIsExpandedRole, kDepthRole, kIsLoadingRole };
  // Lists one folder; listTreeFolder outside tests.
  using Lister = std::function<FolderListing(const QString& folder)>;

  explicit FileTreeModel(EventTracker* tracker, QObject* parent = nullptr);
  ~FileTreeModel() override;

  // Follows a new working folder: ends the watch, watches `folder` when it exists and lists it. The folders the
  // user opened are remembered across folders but show closed until the next refresh.
  void setFolder(const QString& folder);
  // Lists the folder again and re-opens the remembered folders (what each change of the folder does).
  void refresh();
  // Opens or closes the folder at `path`; nothing before the first listing. Opening lists the folder off the GUI
  // thread; a second toggle while that runs closes it again.
  Q_INVOKABLE void toggleExpand(const QString& path);

  QString folder() const { return root_; }
  int count() const { return rowCount(); }
  bool isLoading() const { return loading_; }
  bool isListed() const { return listed_; }
  QString error() const { return error_; }
  const FileTreeNodes& nodes() const { return nodes_; }
  const QSet<QString>& expandedPaths() const { return expanded_; }
  bool isWatching() const;
  // The watch of the working folder; null while not watching (tests).
  DirectoryWatch* watch() const { return watch_.get(); }
  // The generation of the newest listing started, and of the one shown last.
  quint64 generation() const { return generation_; }
  quint64 shownGeneration() const { return shownGeneration_; }
  // Listings that ended after a newer one had started, or after their folder was closed, and were dropped.
  int droppedListings() const { return droppedListings_; }
  // Folders whose listing to open them has not ended yet.
  bool isOpening() const { return !opening_.empty(); }

  void setLister(Lister lister) { lister_ = std::move(lister); }

  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

 signals:
  void folderChanged();
  void statusChanged();
  void countChanged();
  // A listing was shown (its generation); tests and benchmarks wait for it.
  void listingShown(quint64 generation);

 private:
  struct RootListing;

  void startListing(bool restoreExpanded);
  void showListing(quint64 generation, bool restoreExpanded, const RootListing& listing);
  FileTreeNodes nodesOf(const FolderListing& listing) const;
  // `toOpen` gathers the remembered folders that were not listed with the root and have no listing running.
  FileTreeNodes restoreExpanded(FileTreeNodes nodes, const RootListing& prelisted, std::vector<QString>& toOpen);
  // Lists the folder at `path` off the GUI thread and opens it when that ends, if it is still waiting for it.
  void startOpening(const QString& path);
  void showOpened(const QString& path, quint64 token, const FolderListing& listing);
  void failOpening(const QString& path, quint64 token, std::exception_ptr error);
  // Whether the listing `token` for `path` is still awaited; forgets it either way.
  bool takeOpening(const QString& path, quint64 token);
  void publish(FileTreeNodes nodes);
  void onWatchEvent(int kind, const QString& path);
  void setStatus(bool loading, bool listed, QString error);

  EventTracker* tracker_;
  Lister lister_;
  std::unique_ptr<DirectoryWatch> watch_;
  QString root_;
  QSet<QString> expanded_;
  FileTreeNodes nodes_;
  bool loading_ = true;
  bool listed_ = false;
  QString error_;
  quint64 generation_ = 0;
  quint64 shownGeneration_ = 0;
  int droppedListings_ = 0;
  // The folders being listed to open them, each with the token of its newest listing.
  std::unordered_map<QString, quint64> opening_;
  quint64 openingToken_ = 0;
};

}  // namespace dorvane
