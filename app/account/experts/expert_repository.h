#pragma once

// The experts' role files on disk, one a version: HOME/.vellomir/experts/<id>/role_v<version>.md (see
// ExpertPaths). A file is downloaded when it is missing, downloaded again on request, read by the chat at every
// send with the expert, and compared with the backend's version to offer an update. Without HOME nothing is
// stored. Two downloads of one file may run at once; each writes a temporary file and renames it, so the file
// on disk is always one whole download.
#include <functional>
#include <optional>

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include "account/experts/expert_role_source.h"

namespace dorvane {

class EventTracker;
class ExpertApi;

class ExpertRepository final : public ExpertRoleSource {
 public:
  // The page the failures are recorded on.
  static constexpr char kPageName[] = "vellomir_expert_store_entry";

  struct Options {
    // The role file's text at an address (ExpertApi::downloadRoleMarkdown); throws when it cannot be had.
    std::function<QCoro::Task<QString>(QString address)> download;
    EventTracker* tracker = nullptr;  // null: failures are only logged
  };

  explicit ExpertRepository(Options options) : options_(std::move(options)) {}
  // Downloads through `api`.
  ExpertRepository(ExpertApi& api, EventTracker* tracker);

  // The local path of the expert's current role file, downloading it first when no file is there (an existing
  // file is taken as it is). None without a role file address or without HOME. A failure is logged and
  // recorded as a warning, then passes on; a download ended by its services going (ServicesGoingError) is only
  // logged, and passes on.
  QCoro::Task<std::optional<QString>> ensureRoleMarkdown(Expert expert);
  // Downloads the current role file again and replaces the local one. None as for ensure; a failure is logged
  // and recorded as an error, then passes on.
  QCoro::Task<std::optional<QString>> refreshRoleMarkdown(Expert expert);
  // The role text after ensureRoleMarkdown: "" without a role file or when the file cannot be read; a failed
  // download passes on.
  QCoro::Task<QString> readRoleMarkdown(Expert expert) override;
  // Starts ensureRoleMarkdown without anyone waiting; a failure is only logged and recorded.
  void startEnsureRoleMarkdown(const Expert& expert) override;

  // The version parts of the role files in the expert's folder, in listing order; synchronous.
  static QStringList localVersions(const QString& expertId);
  // Whether the backend's version is missing on disk while another version is there; synchronous.
  static bool hasUpdate(const Expert& expert);

 private:
  Options options_;
};

}  // namespace dorvane
