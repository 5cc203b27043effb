#pragma once

// The documents in the folder "output" directly inside the working folder, as the output catalog lists them. The
// output folder's direct entries are watched and every change lists it again (off the GUI thread); while it does
// not exist, the working folder is watched until it appears. Every listing carries a generation, and only the
// newest one started is shown.
#include <functional>
#include <memory>

#include <QString>
#include <QtQml/qqmlregistration.h>

#include "cards/files/folder_listing.h"
#include "cards/files/path_rows_model.h"

namespace dorvane {

class DirectoryWatch;

struct OutputDocumentFile {
  QString filePath;
  QString name;
  QString path() const { return filePath; }
  bool operator==(const OutputDocumentFile&) const = default;
};

class OutputDocumentsModel : public PathRowsModel<OutputDocumentFile> {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("owned by WorkspaceFiles")
  Q_PROPERTY(QString outputFolder READ outputFolder NOTIFY outputFolderChanged)
  Q_PROPERTY(bool loading READ isLoading NOTIFY loadingChanged)
  Q_PROPERTY(int count READ count NOTIFY countChanged)

 public:
  enum Role { kPathRole = Qt::UserRole + 1, kNameRole };
  enum class Watching { kNothing, kOutputFolder, kWorkingFolder };
  using Lister = std::function<FolderListing(const QString& folder)>;

  explicit OutputDocumentsModel(QObject* parent = nullptr);
  ~OutputDocumentsModel() override;

  // Follows a new working folder: watches and lists its output folder, or waits for it.
  void setFolder(const QString& workingFolder);
  // Lists the output folder again (what each change of it does).
  void relist();

  QString outputFolder() const { return outputFolder_; }
  bool isLoading() const { return loading_; }
  int count() const { return rowCount(); }
  Watching watching() const { return watching_; }
  quint64 generation() const { return generation_; }
  void setLister(Lister lister) { lister_ = std::move(lister); }

  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

 signals:
  void outputFolderChanged();
  void loadingChanged();
  void countChanged();
  void listingShown(quint64 generation);

 private:
  void build();
  void startListing();
  void show(quint64 generation, const FolderListing& listing);
  void publish(const FolderListing& listing);
  void setLoading(bool loading);

  Lister lister_;
  std::unique_ptr<DirectoryWatch> watch_;
  Watching watching_ = Watching::kNothing;
  QString workingFolder_;
  QString outputFolder_;
  bool loading_ = true;
  quint64 generation_ = 0;
};

}  // namespace dorvane
