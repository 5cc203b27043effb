#pragma once

// The zipped transcript of one conversation for a feedback report: from the engine's transcript folder of the
// conversation's working folder, only "<session id>.jsonl" and the folder "<session id>/" with everything below
// it. The zip is written into a private folder (mode 0700) made for it below the temporary directory, the file
// created exclusively; entries are sorted, named relative to the transcript folder with "/" separators (folders
// end in "/"), carry their permission bits and modification time in whole seconds, and symbolic links are left
// out. Blocking: callers run makeFeedbackLogBundle off the GUI thread.
#include <memory>

#include <QString>

namespace dorvane {

// A zip on disk; its private folder is removed (with the zip) when the last handle goes, or by remove().
class FeedbackLogBundle {
 public:
  FeedbackLogBundle(QString folder, QString zipPath) : folder_(std::move(folder)), zipPath_(std::move(zipPath)) {}
  ~FeedbackLogBundle();
  FeedbackLogBundle(const FeedbackLogBundle&) = delete;
  FeedbackLogBundle& operator=(const FeedbackLogBundle&) = delete;

  const QString& zipPath() const { return zipPath_; }
  // Removes the zip and its folder; a failure is ignored. Blocking (a delete), safe to call twice.
  void remove();

 private:
  QString folder_;
  QString zipPath_;
};

struct FeedbackLogBundleRequest {
  QString transcriptFolder;  // the engine's transcript folder of the working folder
  QString sessionId;         // whose files go in
  QString tempRoot;          // where the private folder is made; empty: the platform's temporary directory
  qint64 nowMs = 0;          // names the zip: "<transcript folder name>_<nowMs>.zip"
};

// Null when the session has no files there (nothing to send). Throws std::runtime_error when the folder or the
// zip cannot be made; nothing is left behind then.
std::shared_ptr<FeedbackLogBundle> makeFeedbackLogBundle(const FeedbackLogBundleRequest& request);

// Whether a session id names a file of its own in the transcript folder: not empty, no "/" or "\0", not "." or
// "..". Others give no bundle.
bool isBundleableSessionId(const QString& sessionId);

}  // namespace dorvane
