#pragma once

// The backend's expert calls: the expert list, the summon that counts a use, and the download of a role file,
// either straight from an http(s) address or, for a storage key, through the backend's storage proxy
// ("/fileStorage/s3/download", which answers the file's text itself). The application makes one and shares it.
// Its network clients go with it, ending the downloads still running; every call resumed after its services began
// to go (those downloads included) throws ServicesGoingError, and a call made then starts nothing.
#include <memory>
#include <stdexcept>

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include "account/experts/expert.h"
#include "backend/service_lifetime.h"

namespace dorvane {

class Clock;
class DownloadClient;
class HttpClient;
class Preferences;
class Request;

// A role file that cannot be had for a reason of its own (no address, an unsafe address, an empty file).
class ExpertRoleFileError : public std::runtime_error {
 public:
  explicit ExpertRoleFileError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

class ExpertApi {
 public:
  static constexpr char kListPath[] = "/vellomir/expert/list";
  static constexpr char kSummonPath[] = "/vellomir/expert/summon";
  static constexpr char kStorageDownloadPath[] = "/fileStorage/s3/download";
  // A role file is the agent's instructions, sent with every message: 4 MiB is more than a model's whole context
  // holds, so a larger one is refused while it downloads.
  static constexpr qint64 kMaxRoleFileBytes = 4LL * 1024 * 1024;

  // `preferences`: the stored login the storage proxy is called with; `clock`: the downloads' time limits;
  // `services`: the lifetime of the services this belongs to (none: they never go).
  ExpertApi(Request& request, Preferences& preferences, Clock& clock, ServiceLifetime::Token services = {});
  ~ExpertApi();

  // The experts of the backend's list in its order, records without an id left out. Throws what the request
  // client throws, and RequestException for a failure envelope it lets through.
  QCoro::Task<QList<Expert>> fetchExpertList();
  // Counts a use of the expert at the backend; a blank id, or services going, sends nothing. Never fails.
  QCoro::Task<void> summon(QString expertId);
  // The role file's text (UTF-8, invalid bytes replaced). ExpertRoleFileError for a blank address
  // ("角色文件地址为空"), an "http://" address in a production build ("角色文件地址不安全") and an empty body
  // ("角色文件内容为空"); the HTTP client's error for a failed exchange, a stalled one, a body beyond
  // kMaxRoleFileBytes or a status outside 200–399; ServicesGoingError once the services are going.
  QCoro::Task<QString> downloadRoleMarkdown(QString address);

  // The two routes: a GET of the absolute address without headers, and the storage proxy's POST for a key.
  QCoro::Task<QString> _downloadFromUrl(QString address);
  QCoro::Task<QString> _downloadFromS3Key(QString key);

 private:
  Request& request_;
  Preferences& preferences_;
  Clock& clock_;
  ServiceLifetime::Token services_;
  // The role files' addresses' client (the download rules of common/download_client.h, at most
  // kMaxRoleFileBytes).
  std::unique_ptr<DownloadClient> addressClient_;
  // The storage proxy's client (30 s to connect, then at least 64 KiB every 120 s while the answer arrives, at
  // most kMaxRoleFileBytes). It outlives each exchange: a caller resumed inside the client's own signal must not
  // destroy it there.
  std::unique_ptr<HttpClient> proxyClient_;
};

}  // namespace dorvane
