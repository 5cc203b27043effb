/*
 * Checks the arguments of a call, then uploads the listed files one after another and reports an
 * entry for each. Faulty arguments throw out of execute and fail the whole call before any file is
 * looked at. A fault of one file is caught inside the loop, written to its entry and clears
 * allSuccess, so the other files still go out. Each path is checked as text and again with its
 * links resolved before uploadOne sends it. Missing files and failed uploads are tracked; files
 * outside the folder are only reported.
 */
#include "cases/mcp/upload_file_service.h"

#include <QDir>
#include <QFileInfo>

#include "backend/request.h"
#include "backend/tracking_service.h"
#include "cases/mcp/mcp_tool_result.h"
#include "common/error_text.h"
#include "common/plain_name.h"

namespace dorvane {
namespace {

using Json = nlohmann::ordered_json;

constexpr char kUploadFailureType[] = "工作区文件上传失败";

// A JSON value in its text form: a text as it is, null or absent as the empty text, anything else as JSON.
QString uploadTextForm(const Json* value) {
  if (value == nullptr || value->is_null()) return QString();
  // Taken directly because dump() would put the text in quotes.
  if (value->is_string()) return QString::fromStdString(value->get<std::string>());
  return QString::fromStdString(value->dump());
}

// The added "/" keeps "/w/case2/a" from counting as inside "/w/case". A folder that already ends
// in one, such as "/", stays as it is, as "//" would match no cleaned path. The comparison is
// plain text, so both sides must be cleaned first.
bool isWithinUploadFolder(const QString& path, const QString& folder) {
  const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
  return path.startsWith(prefix);
}

}  // namespace

// A file the tool does not upload, with the reason.
class UploadFileRefusal : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// execute reads the same argument names and checks them itself, so a renamed argument has to
// change in both places.
Json UploadFileService::definition() const {
  return Json{
      {"name", "uploadFile"},
      {"title", "上传文件"},
      {"description",
       "Upload local files to the backend's file storage and return their storage keys. Use this before calling "
       "tools that need a file (e.g. contract review, smart document writing), then pass the returned key to those "
       "tools. businessType should match the target business tool (e.g. \"contract\", \"aidocu\")."},
      {"inputSchema",
       Json{{"type", "object"},
            {"properties",
             Json{{"filePaths", Json{{"type", "array"},
                                     {"description", "Absolute local file paths to upload."},
                                     {"items", Json{{"type", "string"}}},
                                     {"minItems", 1}}},
                  {"businessType",
                   Json{{"type", "string"},
                        {"description",
                         "Business type that decides the sub-folder in the backend's file storage, e.g. "
                         "\"contract\" for contract review, \"aidocu\" for smart document writing."}}}}},
            {"required", Json::array({"filePaths", "businessType"})},
            {"additionalProperties", false}}}};
}

// `cause` may be null, as for a missing file, where nothing was thrown yet.
void UploadFileService::trackFailure(const QString& message, std::exception_ptr cause) {
  if (!tracking_) return;
  tracking_->trackSystemException(QString::fromUtf8(kErrorLevelError), message, QString::fromUtf8(kUploadFailureType),
                                  std::nullopt, std::move(cause));
}

// The parameters are taken by value so that they live in the coroutine and stay valid across its
// waits.
QCoro::Task<Json> UploadFileService::execute(Json arguments, std::optional<QString> workspaceDir) {
  QStringList paths;
  if (const auto listed = arguments.find("filePaths"); listed != arguments.end() && listed->is_array()) {
    for (const Json& item : *listed) {
      // Null and blank items are dropped without an entry, so the report can be shorter than the
      // list: [" a.pdf ", null] gives one entry, for "a.pdf".
      const QString path = uploadTextForm(&item).trimmed();
      if (!path.isEmpty()) paths.push_back(path);
    }
  }
  if (paths.isEmpty()) throw McpArgumentError("filePaths is required and must be a non-empty list");
  const auto typeAt = arguments.find("businessType");
  // A wrong kind, such as 5, is a plain runtime error, while an absent, null or blank type is an
  // argument error below.
  if (typeAt != arguments.end() && !typeAt->is_null() && !typeAt->is_string()) {
    throw std::runtime_error("businessType must be a string");
  }
  const QString typeText = typeAt != arguments.end() && typeAt->is_string()
                              ? QString::fromStdString(typeAt->get<std::string>()).trimmed()
                              : QString();
  if (typeText.isEmpty()) throw McpArgumentError("businessType is required");
  // It names the storage folder ("vellomir/<type>"): a path would put the files elsewhere.
  const std::optional<QString> plainType = plainName(typeText);
  if (!plainType) {
    throw McpArgumentError("businessType must be a plain name (not \".\" or \"..\", without \"/\" or \"\\\"): " +
                           typeText.toStdString());
  }
  const QString businessType = *plainType;

  const QString folder = workspaceDir ? QDir::cleanPath(workspaceDir->trimmed()) : QString();
  // Empty when the folder is unknown, blank or doesn't exist, as canonicalFilePath() gives an
  // empty text for a missing path. The loop then refuses every file.
  const QString realFolder = folder.isEmpty() ? QString() : QFileInfo(folder).canonicalFilePath();

  bool allSuccess = true;
  Json files = Json::array();
  for (const QString& path : paths) {
    const QFileInfo named(path);
    const QString fileName = named.fileName();
    // Starts as a failure without a reason. Success sets key and success, a failure sets just
    // error, so key and error are never both filled.
    Json entry{{"filePath", path.toStdString()},
               {"fileName", fileName.toStdString()},
               {"fileSuffix", named.suffix().toStdString()},
               {"key", nullptr},
               {"success", false},
               {"error", nullptr}};
    try {
      const QString outside = QStringLiteral("File is outside the session's working folder: ") + path;
      if (realFolder.isEmpty()) throw UploadFileRefusal(outside.toStdString());
      // An absolute path stays as it is, a relative one is joined to the folder. Cleaning resolves
      // ".." as text: "../x" in "/w/case" becomes "/w/x" and fails the check below.
      const QString absolute = QDir::cleanPath(QDir(folder).absoluteFilePath(path));
      // The resolved folder counts too, for a session folder that is itself reached through a
      // link. This comes before the look at the disk, so a path refused here gets the same answer
      // whether or not it exists.
      if (!isWithinUploadFolder(absolute, folder) && !isWithinUploadFolder(absolute, realFolder)) {
        throw UploadFileRefusal(outside.toStdString());
      }
      const QFileInfo file(absolute);
      if (!file.exists() || !file.isFile()) {
        const QString missing = QStringLiteral("File not found: ") + path;
        // Tracked here because the handler for refusals doesn't track. A directory ends up here
        // too.
        trackFailure(missing, nullptr);
        throw UploadFileRefusal(missing.toStdString());
      }
      // A link inside the folder passes the text check, so its target is compared as well, and
      // with the resolved folder only, since a canonical path has no links left.
      if (!isWithinUploadFolder(file.canonicalFilePath(), realFolder)) throw UploadFileRefusal(outside.toStdString());
      // Sends the resolved path that was just checked, under the name the caller gave.
      const QString key = co_await uploadOne(file.canonicalFilePath(), fileName, businessType);
      entry["key"] = key.toStdString();
      entry["success"] = true;
    } catch (const UploadFileRefusal& refusal) {
      allSuccess = false;
      entry["error"] = refusal.what();
    } catch (...) {
      allSuccess = false;
      const std::exception_ptr failure = std::current_exception();
      const QString text = errorText(failure);
      // The tracked message carries the path; the entry has it in filePath already.
      trackFailure(path + QStringLiteral(": ") + text, failure);
      entry["error"] = text.toStdString();
    }
    files.push_back(std::move(entry));
  }

  Json structured{{"businessType", businessType.toStdString()}, {"allSuccess", allSuccess}, {"files", std::move(files)}};
  // dump() throws on invalid UTF-8 by default; replacing the bad bytes keeps a strange file name
  // or backend message from failing the report. This has to run before `structured` is moved away
  // below.
  Json content = Json::array(
      {mcpTextItem(QString::fromStdString(structured.dump(2, ' ', false, Json::error_handler_t::replace)))});
  // One failed file is enough for isError, yet the keys of the stored files are still in the
  // report.
  co_return Json{{"content", std::move(content)}, {"structuredContent", std::move(structured)}, {"isError", !allSuccess}};
}

QCoro::Task<QString> UploadFileService::uploadOne(QString path, QString fileName, QString businessType) {
  MultipartForm form;
  form.files.push_back(MultipartForm::File{QStringLiteral("file"), fileName, path, QByteArray()});
  form.fields.push_back({QStringLiteral("businessType"), businessType});
  form.fields.push_back({QStringLiteral("folderName"), QStringLiteral("vellomir/") + businessType});
  const Json reply = co_await request_.upload(std::move(form));
  const auto dataAt = reply.find("data");
  // An absent, null or empty "data" means that nothing was stored, even if the upload itself
  // returned normally.
  const QString key = uploadTextForm(dataAt == reply.end() ? nullptr : &*dataAt);
  if (!key.isEmpty()) co_return key;
  const auto messageAt = reply.find("msg");
  const QString message = uploadTextForm(messageAt == reply.end() ? nullptr : &*messageAt);
  // Caught in execute's loop, where this text becomes the error of the file's entry.
  throw std::runtime_error(message.isEmpty() ? std::string("上传失败：未返回文件 key") : message.toStdString());
}

}  // namespace dorvane
