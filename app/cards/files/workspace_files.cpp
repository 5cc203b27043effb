/*
 * Owns the file tree, the output list and the preview cache, and passes each change of working
 * folder to the first two before announcing it.
 */
#include "cards/files/workspace_files.h"

#include "cards/files/file_tree_model.h"
#include "cards/files/output_documents_model.h"
#include "cards/files/text_preview_cache.h"

namespace dorvane {

WorkspaceFiles::WorkspaceFiles(EventTracker* tracker, QObject* parent)
    : QObject(parent),
      tracker_(tracker),
      tree_(std::make_unique<FileTreeModel>(tracker)),
      outputs_(std::make_unique<OutputDocumentsModel>()),
      previews_(std::make_unique<TextPreviewCache>()) {}

// Defined here because the owned types are complete only in this file, as their unique_ptr members
// require.
WorkspaceFiles::~WorkspaceFiles() = default;

void WorkspaceFiles::setFolder(const QString& folder) {
  // The flag lets the very first call through even for an empty folder, which equals the initial
  // folder_.
  if (built_ && folder == folder_) return;
  built_ = true;
  folder_ = folder;
  tree_->setFolder(folder);
  outputs_->setFolder(folder);
  emit folderChanged();
}

QObject* WorkspaceFiles::treeObject() const { return tree_.get(); }
QObject* WorkspaceFiles::outputsObject() const { return outputs_.get(); }

}  // namespace dorvane
