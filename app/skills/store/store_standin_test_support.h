#pragma once

// The stand-in backend for the store's tests: a logged-in request client against it, the addresses of the files it
// serves, and answers put in place of its own for a file (a status, a body, a redirect, a delay).
#include <QString>
#include <QUrl>
#include <optional>
#include <string>

#include "testing/detail_standin.h"

namespace dorvane::testing {

class StoreStandin : public DetailStandin {
 public:
  // "http://localhost:<port>", the address the stand-in's records name.
  QString base() {
    const QUrl api(request().env().apiBaseUrl());
    return QStringLiteral("http://%1:%2").arg(api.host()).arg(api.port());
  }
  QString fileUrl(const QString& name) { return base() + QStringLiteral("/store/files/") + name; }
  static std::string filePath(const QString& name) { return "/store/files/" + name.toStdString(); }

  struct FileAnswer {
    int status = 200;
    std::optional<std::string> body;  // none: an empty body
    std::string location;
    int64_t delayMs = 0;
    bool answers = true;  // false: only delays the stand-in's own answer
  };
  // An answer with `status`, `body` (none: empty) and, for a redirect, a Location.
  static FileAnswer answer(int status, std::optional<std::string> body = std::nullopt, std::string location = {}) {
    FileAnswer answer;
    answer.status = status;
    answer.body = std::move(body);
    answer.location = std::move(location);
    return answer;
  }
  // The stand-in's own answer, `delayMs` later.
  static FileAnswer slowAnswer(int64_t delayMs) {
    FileAnswer answer;
    answer.delayMs = delayMs;
    answer.answers = false;
    return answer;
  }
  // Answers requests of the path (below the server root, e.g. "/store/files/a.zip") this way until removed.
  void answerPath(const std::string& path, const FileAnswer& answer) {
    standin::Override override;
    override.path = path;
    override.answers = answer.answers;
    override.status = answer.status;
    override.raw_body = answer.body;
    override.location = answer.location;
    override.delay_ms = answer.delayMs;
    state().overrides.Set(override);
  }
  // How many requests of the path (below the server root) the stand-in received.
  size_t received(const std::string& path) { return state().requests.Query(0, path)["requests"].size(); }
};

}  // namespace dorvane::testing
