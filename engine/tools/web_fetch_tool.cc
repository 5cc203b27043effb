#include "tools/web_fetch_tool.h"

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/json_parse.h"
#include "base/string_util.h"
#include "tools/builtin_tools.h"
#include "tools/charset_conversion.h"
#include "tools/html_to_text.h"
#include "tools/tool_validation.h"

namespace borvik {
namespace {

constexpr int32_t kDefaultMaxChars = 50000;
constexpr int kMaxRedirects = 20;
// A name with many addresses must not multiply the connect time-out without bound.
constexpr std::size_t kMaxAddressesTried = 4;
// How often a request under way looks at the run's stop and at the deadline.
constexpr std::chrono::milliseconds kWatchInterval{50};

constexpr const char* kUserAgent =
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/122.0.0.0 "
    "Safari/537.36";
constexpr const char* kAccept = "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8";
constexpr const char* kAcceptLanguage = "en-US,en;q=0.9";

constexpr const char* kWebFetchSchema = R"json({
  "type": "object",
  "properties": {
    "url": {"type": "string", "description": "URL to fetch"},
    "maxChars": {"type": "integer", "minimum": 1, "description": "Max characters to return (default 50000)"}
  },
  "required": ["url"]
})json";

// Where one request goes.
struct Target {
  bool tls = false;
  std::string authority;  // as written in the URL; named in error texts
  std::string host;       // without brackets
  int port = 0;           // 0: the authority's port could not be read
  std::string path;       // path and query, never the fragment
};

// What ends a fetch early: the run's stop, or the end of the time the whole fetch may take.
class FetchLimits {
 public:
  FetchLimits(std::function<bool()> is_cancelled, std::chrono::milliseconds total)
      : is_cancelled_(std::move(is_cancelled)), total_(total), deadline_(std::chrono::steady_clock::now() + total) {}

  bool cancelled() const { return is_cancelled_ && is_cancelled_(); }
  bool expired() const { return std::chrono::steady_clock::now() >= deadline_; }
  bool reached() const { return cancelled() || expired(); }

  // Throws the error of the limit reached, if one is.
  void ThrowIfReached() const {
    if (cancelled()) throw std::runtime_error("web_fetch: cancelled");
    if (expired()) throw std::runtime_error("web_fetch: timed out after " + std::to_string(total_.count()) + " ms");
  }

  // The connect time-out of the next attempt: the configured one, cut to what is left of the deadline.
  std::chrono::microseconds ConnectTimeout(int configured_sec) const {
    using std::chrono::microseconds;
    const auto left = std::chrono::duration_cast<microseconds>(deadline_ - std::chrono::steady_clock::now());
    return std::max(microseconds(1), std::min<microseconds>(left, std::chrono::seconds(configured_sec)));
  }

 private:
  std::function<bool()> is_cancelled_;
  std::chrono::milliseconds total_;
  std::chrono::steady_clock::time_point deadline_;
};

// Ends the client's request under way from outside once a limit is reached: the client's stop() shuts its
// connection down, which ends at once a read that waits for the server. Done again at every look until the
// request returns, since a stop that comes before the request holds its connection has nothing to shut down. A
// connection attempt is not cut short (stop() waits for it); its time-out bounds it.
class RequestWatch {
 public:
  RequestWatch(httplib::ClientImpl& client, const FetchLimits& limits)
      : thread_([this, &client, &limits] { Watch(client, limits); }) {}
  ~RequestWatch() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  RequestWatch(const RequestWatch&) = delete;
  RequestWatch& operator=(const RequestWatch&) = delete;

 private:
  void Watch(httplib::ClientImpl& client, const FetchLimits& limits) {
    for (;;) {
      {
        std::unique_lock<std::mutex> lock(mutex_);
        if (wake_.wait_for(lock, kWatchInterval, [this] { return done_; })) return;
      }
      if (limits.reached()) client.stop();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  bool done_ = false;
  std::thread thread_;  // last: it starts once the members above exist
};

struct Response {
  int status = 0;
  httplib::Headers headers;
  std::string body;
  bool capped = false;  // the body stopped at the read limit
};

// A fragment only names a place inside the document: it is not part of what is asked of the server.
std::string WithoutFragment(std::string path) {
  const std::size_t hash = path.find('#');
  if (hash != std::string::npos) path.erase(hash);
  return path;
}

int ParsePort(std::string_view text) {
  if (text.empty() || text.size() > 5) return 0;
  int port = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return 0;
    port = port * 10 + (c - '0');
  }
  return port >= 1 && port <= 65535 ? port : 0;
}

// Host and port of an authority: "[v6]" or "[v6]:port", "host" or "host:port".
void SplitAuthority(Target& target) {
  const std::string& authority = target.authority;
  const int default_port = target.tls ? 443 : 80;
  std::string_view port_text;
  bool has_port = false;
  if (!authority.empty() && authority[0] == '[') {
    const std::size_t close = authority.find(']');
    target.host = authority.substr(1, close == std::string::npos ? std::string::npos : close - 1);
    if (close != std::string::npos && close + 1 < authority.size()) {
      if (authority[close + 1] != ':') {
        target.port = 0;
        return;
      }
      has_port = true;
      port_text = std::string_view(authority).substr(close + 2);
    }
  } else {
    const std::size_t colon = authority.find(':');
    target.host = authority.substr(0, colon);
    if (colon != std::string::npos) {
      has_port = true;
      port_text = std::string_view(authority).substr(colon + 1);
    }
  }
  target.port = has_port ? ParsePort(port_text) : default_port;
}

// "scheme://authority/path..." with the scheme already chosen; the rest starts after "//". The authority ends at
// the first "/", or at a "?" or "#" that comes before any "/" ("host?q=1" asks for "/?q=1" from "host").
Target TargetFromRest(bool tls, std::string_view rest) {
  Target target;
  target.tls = tls;
  const std::size_t end = rest.find_first_of("/?#");
  target.authority = std::string(rest.substr(0, end));
  std::string path = end == std::string_view::npos ? std::string() : std::string(rest.substr(end));
  if (path.empty() || path[0] != '/') path.insert(0, "/");
  target.path = WithoutFragment(std::move(path));
  SplitAuthority(target);
  return target;
}

bool HasScheme(std::string_view location) {
  const std::size_t colon = location.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  for (std::size_t i = 0; i < colon; ++i) {
    const char c = location[i];
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                    (i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'));
    if (!ok) return false;
  }
  return true;
}

// The next request of a redirect `status` of `current` to `location`; throws what makes it one that is not followed.
Target FollowLocation(const Target& current, int status, std::string location) {
  location = Trim(location);
  if (location.empty()) {
    throw std::runtime_error("web_fetch: redirect (HTTP " + std::to_string(status) + ") from " +
                             PrintablePeerText(current.authority) + " has no Location");
  }
  const std::string lower = AsciiLower(location);
  if (lower.starts_with("https://")) return TargetFromRest(true, std::string_view(location).substr(8));
  if (lower.starts_with("http://")) return TargetFromRest(false, std::string_view(location).substr(7));
  if (location.starts_with("//")) return TargetFromRest(current.tls, std::string_view(location).substr(2));
  if (HasScheme(location)) {
    // Another scheme would read a local file or speak another protocol to the host.
    throw std::runtime_error("web_fetch: redirect to an unsupported scheme (" +
                             PrintablePeerText(lower.substr(0, lower.find(':') + 1)) +
                             ") refused; only http:// and https:// are followed");
  }

  Target next = current;
  if (location[0] == '/') {
    next.path = WithoutFragment(location);
  } else {
    const std::string base = current.path.substr(0, current.path.find('?'));
    if (location[0] == '?') {
      next.path = WithoutFragment(base + location);
    } else if (location[0] == '#') {
      next.path = current.path;
    } else {
      next.path = WithoutFragment(base.substr(0, base.rfind('/') + 1) + location);
    }
  }
  if (next.path.empty()) next.path = "/";
  return next;
}

std::string HostHeader(const Target& target) {
  std::string host = target.host.find(':') != std::string::npos ? "[" + target.host + "]" : target.host;
  if (target.port != (target.tls ? 443 : 80)) host += ":" + std::to_string(target.port);
  return host;
}

// One GET to one of the checked addresses; nullopt when no response came. Throws the limit's error when a limit
// ended it.
std::optional<Response> Request(const Target& target, const std::vector<std::string>& addresses,
                                const WebFetchOptions& options, const FetchLimits& limits) {
  const httplib::Headers headers = {{"User-Agent", kUserAgent},
                                    {"Accept", kAccept},
                                    {"Accept-Language", kAcceptLanguage},
                                    {"Host", HostHeader(target)}};
  for (std::size_t i = 0; i < addresses.size() && i < kMaxAddressesTried; ++i) {
    limits.ThrowIfReached();
    std::unique_ptr<httplib::ClientImpl> client;
    if (target.tls) {
      auto tls = std::make_unique<httplib::SSLClient>(target.host, target.port);
      tls->enable_server_certificate_verification(true);
      client = std::move(tls);
    } else {
      client = std::make_unique<httplib::ClientImpl>(target.host, target.port);
    }
    // Connect to the address the guard approved; the name still goes into the Host header, SNI and the
    // certificate check.
    client->set_hostname_addr_map({{target.host, addresses[i]}});
    const std::chrono::microseconds connect_timeout = limits.ConnectTimeout(options.connect_timeout_sec);
    client->set_connection_timeout(connect_timeout.count() / 1000000, connect_timeout.count() % 1000000);
    client->set_read_timeout(options.read_timeout_sec, 0);
    client->set_follow_location(false);

    Response response;
    bool headers_seen = false;
    httplib::Result result = [&] {
      RequestWatch watch(*client, limits);
      return client->Get(
          target.path, headers,
          [&](const httplib::Response& head) {
            response.status = head.status;
            response.headers = head.headers;
            headers_seen = true;
            return !limits.reached();
          },
          [&](const char* data, std::size_t length) {
            if (limits.reached()) return false;
            const std::size_t room = options.max_body_bytes - response.body.size();
            if (length <= room) {
              response.body.append(data, length);
              return true;
            }
            response.body.append(data, room);
            response.capped = true;
            return false;
          });
    }();
    if (result) {
      response.status = result->status;
      response.headers = result->headers;
      return response;
    }
    if (result.error() == httplib::Error::Canceled && response.capped && headers_seen) return response;
    // Whatever the request failed with, a limit that was reached is the reason to give.
    limits.ThrowIfReached();
    if (result.error() != httplib::Error::Connection && result.error() != httplib::Error::ConnectionTimeout) break;
  }
  return std::nullopt;
}

// The body as UTF-8: text already in UTF-8 stays as it is; otherwise the charset of the Content-Type, or of
// the page's own meta tag, converts it; bytes nothing can explain become U+FFFD.
std::string DecodeBody(const std::string& body, const std::string& content_type) {
  if (IsValidUtf8(body)) return body;
  std::string charset = CharsetFromContentType(content_type);
  if (charset.empty() && content_type.find("html") != std::string::npos) charset = FindHtmlMetaCharset(body);
  if (charset != "utf-8" && charset != "utf8") {
    if (auto converted = ConvertCharsetToUtf8(body, charset))
      return IsValidUtf8(*converted) ? *converted : ToValidUtf8(*converted);
  }
  return ToValidUtf8(body);
}

std::string BuildContent(const std::string& body, const std::string& content_type) {
  if (content_type.size() < 4) return body;
  if (content_type.find("html") != std::string::npos) return HtmlToText(body);
  if (content_type.find("json") != std::string::npos) return ParseJson(body).dump(2);
  return body;
}

[[noreturn]] void FailConnection(const std::string& authority) {
  throw std::runtime_error("web_fetch: connection to " + PrintablePeerText(authority) + " failed");
}

}  // namespace

std::string RunWebFetch(const ToolRegistry::ToolContext& context, const nlohmann::json& arguments,
                        const WebFetchOptions& options) {
  std::string url;
  int32_t max_chars = kDefaultMaxChars;
  if (arguments.is_object()) {
    if (auto it = arguments.find("url"); it != arguments.end() && it->is_string()) url = it->get<std::string>();
    if (auto it = arguments.find("maxChars"); it != arguments.end()) {
      max_chars = common::parse_numeric_json_value(*it, "maxChars");
    }
  }
  if (url.empty()) throw std::runtime_error("url is required");
  if (max_chars < 1) throw std::runtime_error("maxChars must be greater than 0");

  std::optional<Target> target;
  if (url.starts_with("https://")) {
    target = TargetFromRest(true, std::string_view(url).substr(8));
  } else if (url.starts_with("http://")) {
    target = TargetFromRest(false, std::string_view(url).substr(7));
  } else {
    throw std::runtime_error("Only http:// and https:// URLs are supported");
  }
  const std::string first_authority = target->authority;
  const FetchHostGuard guard =
      options.guard ? options.guard : [](const std::string& host) { return CheckFetchHost(host); };

  const FetchLimits limits(context.is_cancelled, options.total_timeout);
  std::optional<Response> response;
  for (int redirects = 0;; ++redirects) {
    limits.ThrowIfReached();
    const FetchHostCheck check = guard(target->host);
    if (check.verdict == FetchHostCheck::Verdict::kBlocked) {
      throw std::runtime_error("SSRF guard: blocked host " + PrintablePeerText(target->authority));
    }
    if (check.verdict != FetchHostCheck::Verdict::kAllowed || target->port == 0) FailConnection(first_authority);
    response = Request(*target, check.addresses, options, limits);
    if (!response) FailConnection(first_authority);
    if (response->status < 301 || response->status > 399) break;
    // A redirect that cannot be followed leaves no response to show: the error says why.
    if (redirects == kMaxRedirects) {
      throw std::runtime_error("web_fetch: more than " + std::to_string(kMaxRedirects) + " redirects, starting from " +
                               PrintablePeerText(first_authority));
    }
    const auto location = response->headers.find("Location");
    target = FollowLocation(*target, response->status,
                            location == response->headers.end() ? std::string() : location->second);
  }
  if (response->status >= 400) throw std::runtime_error("web_fetch HTTP " + std::to_string(response->status));

  std::string content_type;
  if (auto it = response->headers.find("Content-Type"); it != response->headers.end()) content_type = it->second;
  content_type = ToValidUtf8(content_type);

  std::string content = BuildContent(DecodeBody(response->body, content_type), content_type);
  if (content.size() > static_cast<std::size_t>(max_chars)) {
    content = Utf8SafeSubstring(content, 0, static_cast<std::size_t>(max_chars)) + "\n\n[truncated at " +
              std::to_string(max_chars) + " chars]";
  } else if (response->capped) {
    content += "\n\n[truncated at " + std::to_string(options.max_body_bytes) + " bytes]";
  }
  const nlohmann::json result = {{"content", std::move(content)}, {"contentType", content_type}, {"url", url}};
  return result.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void RegisterWebFetchTool(ToolRegistry& registry) {
  registry.register_tool(
      "WebFetch", "Fetch and extract readable content from a URL", nlohmann::json::parse(kWebFetchSchema),
      [](const ToolRegistry::ToolContext& context, const nlohmann::json& arguments) {
        return ToolRegistry::ToolResult{ToolResultContent{TextBlock{RunWebFetch(context, arguments)}}};
      },
      /*user_response=*/false, /*deferred=*/false, 50000);
}

}  // namespace borvik
