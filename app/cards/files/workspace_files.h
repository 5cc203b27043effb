#pragma once

// The working folder's files as the right sidebar shows them: the file tree, the output documents and the
// previews' texts, each following the working folder of the conversation on screen. Made once by the assembly,
// which connects the working folder (SessionWorkspaceDir) to setFolder.
#include <memory>

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace dorvane {

class EventTracker;
class FileTreeModel;
class OutputDocumentsModel;
class TextPreviewCache;

class WorkspaceFiles : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the chat destination")
  Q_PROPERTY(QString folder READ folder WRITE setFolder NOTIFY folderChanged)
  // FileTreeModel: the tree's visible rows.
  Q_PROPERTY(QObject* tree READ treeObject CONSTANT)
  // OutputDocumentsModel: the documents of the folder "output" (roles path, name).
  Q_PROPERTY(QObject* outputs READ outputsObject CONSTANT)

 public:
  // `tracker` records the tree's failures to open a folder and the previews' failures to read a file; may be null.
  explicit WorkspaceFiles(EventTracker* tracker, QObject* parent = nullptr);
  ~WorkspaceFiles() override;

  QString folder() const { return folder_; }
  // The working folder; a new one rebuilds the tree and the output list and ends their old watches.
  void setFolder(const QString& folder);

  FileTreeModel& tree() const { return *tree_; }
  OutputDocumentsModel& outputs() const { return *outputs_; }
  TextPreviewCache& previews() const { return *previews_; }
  EventTracker* tracker() const { return tracker_; }

  QObject* treeObject() const;
  QObject* outputsObject() const;

 signals:
  void folderChanged();

 private:
  EventTracker* tracker_;
  QString folder_;
  bool built_ = false;
  std::unique_ptr<FileTreeModel> tree_;
  std::unique_ptr<OutputDocumentsModel> outputs_;
  std::unique_ptr<TextPreviewCache> previews_;
};

}  // namespace dorvane
