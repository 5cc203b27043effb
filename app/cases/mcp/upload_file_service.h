#pragma once

// The uploadFile tool: uploads files of the calling session's working folder to the backend's file storage and
// returns their storage keys, for the backend's tools that take a file key. Files outside that folder (symbolic
// links resolved) are refused; so is every file when the session's folder is not known.
#include "cases/mcp/mcp_tool.h"

namespace dorvane {

class Request;
class TrackingService;

class UploadFileService : public McpTool {
 public:
  // `tracking` may be null.
  UploadFileService(Request& request, TrackingService* tracking) : request_(request), tracking_(tracking) {}

  std::string name() const override { return "uploadFile"; }
  std::vector<std::string> aliases() const override { return {"upload_file", "file_upload"}; }
  nlohmann::ordered_json definition() const override;
  QCoro::Task<nlohmann::ordered_json> execute(nlohmann::ordered_json arguments,
                                              std::optional<QString> workspaceDir) override;

 private:
  // The storage key of one file; throws with the reason it was not stored.
  QCoro::Task<QString> uploadOne(QString path, QString fileName, QString businessType);
  void trackFailure(const QString& message, std::exception_ptr cause);

  Request& request_;
  TrackingService* tracking_;
};

}  // namespace dorvane
