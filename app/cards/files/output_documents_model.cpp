/*
 * Keeps a list of rows in step with one folder's direct entries. Setting a folder runs build(),
 * which picks what to watch and either starts a listing or shows an empty list at once. A listing
 * runs on another thread and comes back to show(), which drops it unless its number still equals
 * generation_, then hands the entries to the base class to be merged row by row. A change heard by
 * the watch starts the cycle again.
 */
#include "cards/files/output_documents_model.h"

#include <QFileInfo>
#include <QPointer>

#include "backend/app_logger.h"
#include "common/directory_watch.h"
#include "common/off_thread.h"

namespace dorvane {

OutputDocumentsModel::OutputDocumentsModel(QObject* parent) : PathRowsModel(parent), lister_(listOutputFiles) {}

OutputDocumentsModel::~OutputDocumentsModel() = default;

void OutputDocumentsModel::setFolder(const QString& workingFolder) {
  workingFolder_ = workingFolder;
  build();
}

void OutputDocumentsModel::build() {
  // This may run inside the changed handler of the very watch being replaced, since the working
  // folder's watch calls build() itself.
  DirectoryWatch::retire(watch_);
  watching_ = Watching::kNothing;
  // Raised even when no listing follows, so one still running for the previous folder fails the
  // check in show() and cannot fill the new list.
  ++generation_;
  const QString outputFolder = joinFolderPath(workingFolder_, QStringLiteral("output"));
  if (outputFolder != outputFolder_) {
    outputFolder_ = outputFolder;
    emit outputFolderChanged();
  }
  if (QFileInfo(outputFolder_).isDir()) {
    watch_ = std::make_unique<DirectoryWatch>();
    connect(watch_.get(), &DirectoryWatch::changed, this, [this](int, const QString&) { relist(); });
    if (watch_->start(outputFolder_)) {
      watching_ = Watching::kOutputFolder;
    } else {
      AppLogger::warning(QStringLiteral("[OutputDocs] Failed to watch: ") + watch_->error());
      // A failed watch does not stop the listing below: the folder is shown once, and watching_
      // stays kNothing.
      watch_.reset();
    }
    setLoading(true);
    startListing();
    return;
  }
  // Waiting for the output folder: each change of the working folder checks whether it is there now.
  if (!workingFolder_.isEmpty() && QFileInfo(workingFolder_).isDir()) {
    watch_ = std::make_unique<DirectoryWatch>();
    connect(watch_.get(), &DirectoryWatch::changed, this, [this](int, const QString&) {
      if (QFileInfo(outputFolder_).isDir()) build();
    });
    if (watch_->start(workingFolder_)) {
      watching_ = Watching::kWorkingFolder;
    } else {
      watch_.reset();
    }
  }
  publish(FolderListing{});
  setLoading(false);
  emit listingShown(generation_);
}

void OutputDocumentsModel::relist() {
  ++generation_;
  startListing();
}

void OutputDocumentsModel::startListing() {
  // A named type, not the lambda's own: the coroutine frames that hold it are declared outside this function.
  std::function<FolderListing()> list = [lister = lister_, folder = outputFolder_] { return lister(folder); };
  // The lambda captures nothing and takes its state as parameters, because parameters are copied
  // into the coroutine frame while captures would go with the temporary closure. The QPointer
  // turns null if the model is destroyed during the wait.
  [](QPointer<OutputDocumentsModel> self, quint64 generation, std::function<FolderListing()> list) -> QCoro::Task<> {
    FolderListing listing;
    try {
      listing = co_await runOffThread(std::move(list));
    } catch (...) {
      co_return;  // the list stays as it was
    }
    if (self) self->show(generation, listing);
  }(QPointer<OutputDocumentsModel>(this), generation_, std::move(list));
}

void OutputDocumentsModel::show(quint64 generation, const FolderListing& listing) {
  // Only the newest listing started tells what the folder holds now.
  if (generation != generation_) return;
  if (listing.error) AppLogger::error(QStringLiteral("[OutputDocs] Failed to load: ") + *listing.error);
  publish(listing);
  setLoading(false);
  emit listingShown(generation);
}

void OutputDocumentsModel::publish(const FolderListing& listing) {
  std::vector<OutputDocumentFile> files;
  files.reserve(listing.entries.size());
  for (const FolderEntry& entry : listing.entries) files.push_back(OutputDocumentFile{entry.path, entry.name});
  // A rename, say three rows before and three after, changes rows without emitting countChanged.
  if (applyRows(std::move(files))) emit countChanged();
}

void OutputDocumentsModel::setLoading(bool loading) {
  if (loading == loading_) return;
  loading_ = loading;
  emit loadingChanged();
}

QVariant OutputDocumentsModel::data(const QModelIndex& index, int role) const {
  const OutputDocumentFile* file = rowAt(index);
  if (file == nullptr) return {};
  if (role == kPathRole) return file->filePath;
  if (role == kNameRole) return file->name;
  return {};
}

QHash<int, QByteArray> OutputDocumentsModel::roleNames() const { return {{kPathRole, "path"}, {kNameRole, "name"}}; }

}  // namespace dorvane
