#pragma once

// The experts' role files on disk: one file per expert under the role folder, fetched through the expert API
// the first time it is needed. A send with an expert waits for readRoleMarkdown; choosing an expert starts
// ensureRoleMarkdown without waiting, so the file is usually there before the send.
//
//   ExpertRepository repo({.roleFolder = dataDir + "/expert_roles", .download = fetchThroughExpertApi});
//   const QString role = co_await repo.readRoleMarkdown(expert);   // "" without a role file
#include <functional>
#include <optional>

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

#include "account/experts/expert_role_source.h"

namespace dorvane {

class EventTracker;

class ExpertRepository final : public ExpertRoleSource {
 public:
  struct Options {
    QString roleFolder;
    // The role file's bytes at the address; throws when the download fails.
    std::function<QCoro::Task<QByteArray>(QString url)> download{};
    EventTracker* tracker = nullptr;  // null: failures are only logged
  };

  explicit ExpertRepository(Options options) : options_(std::move(options)) {}

  // The local role file's path, downloading it first when it is not on disk; none when the expert has no
  // role file address. A failed download is logged and tracked, then passes on to the caller.
  QCoro::Task<std::optional<QString>> ensureRoleFile(Expert expert);
  // The file an expert's role text is kept in: the id, percent-encoded, so that no id leaves the role folder.
  QString roleFilePath(const Expert& expert) const;

  QCoro::Task<QString> readRoleMarkdown(Expert expert) override;
  void ensureRoleMarkdown(const Expert& expert) override;

 private:
  Options options_;
};

}  // namespace dorvane
