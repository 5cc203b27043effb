#pragma once

// The stand-in's paths: API calls answer an envelope that the dispatcher writes (encrypted where the wire rules
// say); raw routes write their own answer (pages, files, images, the chat stream).

#include <httplib.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "accounts.h"

namespace dorvane::standin {

// Who may call a route. A login-only route answers HTTP 403 without a valid login token; a model route answers
// HTTP 401 without a valid model-access token.
enum class Access { kOpen, kLogin, kModelToken };

struct ApiCall {
  const httplib::Request& http;
  const nlohmann::json& body;  // the decoded (decrypted) JSON body; null when empty or not JSON
  const Session* session;      // the caller's login when its token is valid, else null
  std::string base_url;        // "http://" and the host the client addressed, for links back to us
  mutable int http_status = 200;  // an API handler may answer its envelope with another HTTP status
};

using ApiHandler = std::function<nlohmann::json(const ApiCall&)>;
using RawHandler = std::function<void(const ApiCall&, httplib::Response&)>;

struct Route {
  std::string method;
  std::string path;
  bool prefix = false;  // `path` is a prefix of the request paths it serves
  // A raw route whose request body comes encrypted from a production host although the path is not an
  // encrypted one (the storage proxy); the dispatcher decrypts it like an encrypted path's body.
  bool sealed_body = false;
  Access access = Access::kOpen;
  ApiHandler api;
  RawHandler raw;
};

class RouteTable {
 public:
  // A POST below the API root: `path` is relative to it ("/digitalUser/checkLogin").
  void AddApi(const std::string& path, Access access, ApiHandler handler);
  // Any method at a full path (or below a full-path prefix).
  void AddRaw(const std::string& method, const std::string& path, Access access, RawHandler handler,
              bool prefix = false, bool sealed_body = false);

  // The route for the request, or null; `other_method` tells whether the path exists for another method.
  const Route* Find(const std::string& method, const std::string& path, bool* other_method) const;

 private:
  std::vector<Route> routes_;
};

}  // namespace dorvane::standin
