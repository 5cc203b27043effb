#include "tools/web_fetch_tool.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "base/curl_retry.h"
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

  // What is left of the time the whole fetch may take; at least a millisecond.
  std::chrono::milliseconds left() const {
    using std::chrono::milliseconds;
    return std::max(milliseconds(1),
                    std::chrono::duration_cast<milliseconds>(deadline_ - std::chrono::steady_clock::now()));
  }

  // The connect time-out of the next attempt: the configured one, cut to what is left of the deadline.
  std::chrono::milliseconds ConnectTimeout(int configured_sec) const {
    return std::min<std::chrono::milliseconds>(left(), std::chrono::seconds(configured_sec));
  }

 private:
  std::function<bool()> is_cancelled_;
  std::chrono::milliseconds total_;
  std::chrono::steady_clock::time_point deadline_;
};

struct Response {
  int status = 0;
  bool head_begun = false;  // its status line came
  bool head_ended = false;  // the blank line after its header lines came
  std::optional<std::string> location;
  std::optional<std::string> content_type;
  std::string body;
  bool capped = false;  // the body stopped at the read limit
};

// One line of a response head: a status line starts a head afresh (an interim "100 Continue" has one of its own),
// and the first Location and Content-Type of the head are kept. libcurl hands over only lines within its bounds.
size_t HeadLineCallback(char* data, size_t size, size_t count, void* target) {
  auto& response = *static_cast<Response*>(target);
  const size_t bytes = size * count;
  std::string_view line(data, bytes);
  if (line.starts_with("HTTP/")) {
    response.head_begun = true;
    response.head_ended = false;
    response.location.reset();
    response.content_type.reset();
    return bytes;
  }
  if (line == "\r\n" || line == "\n") {
    response.head_ended = true;
    return bytes;
  }
  const size_t colon = line.find(':');
  if (colon == std::string_view::npos) return bytes;
  const std::string name = AsciiLower(line.substr(0, colon));
  std::optional<std::string>* kept = name == "location"       ? &response.location
                                     : name == "content-type" ? &response.content_type
                                                              : nullptr;
  if (kept == nullptr || kept->has_value()) return bytes;
  try {
    *kept = Trim(std::string(line.substr(colon + 1)));
  } catch (...) {
    return 0;  // an exception must not unwind through libcurl; a short count ends the transfer instead
  }
  return bytes;
}

struct BodyTarget {
  Response* response;
  std::size_t max_bytes;
};

// The body, up to the read limit: what lies beyond it is never downloaded.
size_t BodyCallback(char* data, size_t size, size_t count, void* target) {
  auto& [response, max_bytes] = *static_cast<BodyTarget*>(target);
  const size_t bytes = size * count;
  const std::size_t room = max_bytes - response->body.size();
  try {
    response->body.append(data, std::min(bytes, room));
  } catch (...) {
    return 0;
  }
  if (bytes <= room) return bytes;
  response->capped = true;
  return 0;  // a short count ends the transfer
}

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

// An IPv6 address in brackets, as URLs, headers and libcurl's resolver write it; any other host as it is.
std::string Bracketed(const std::string& host) {
  return host.find(':') != std::string::npos ? "[" + host + "]" : host;
}

std::string HostHeader(const Target& target) {
  std::string host = Bracketed(target.host);
  if (target.port != (target.tls ? 443 : 80)) host += ":" + std::to_string(target.port);
  return host;
}

// The request target as it goes on the wire: bytes a request line cannot carry (controls, blanks, bytes outside
// ASCII and the characters URLs never hold as they are) percent-encoded, everything else as written.
std::string WirePath(std::string_view path) {
  constexpr std::string_view kEncoded = "\"<>\\^`{|}";
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string wire;
  wire.reserve(path.size());
  for (const char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte >= 0x7f || kEncoded.find(c) != std::string_view::npos) {
      wire += '%';
      wire += kHex[byte >> 4];
      wire += kHex[byte & 0x0f];
    } else {
      wire += c;
    }
  }
  return wire;
}

// "host:port:address" for libcurl's resolver, so that the connection goes to the address the guard approved.
std::string ResolveEntry(const Target& target, const std::string& address) {
  return target.host + ":" + std::to_string(target.port) + ":" + Bracketed(address);
}

// Whether a transfer failed without reaching the server at all, so that the next address may be tried.
bool NeverConnected(CurlHandle& handle, CURLcode code) {
  if (code == CURLE_COULDNT_CONNECT) return true;
  curl_off_t connected_after = 0;
  curl_easy_getinfo(handle.get(), CURLINFO_CONNECT_TIME_T, &connected_after);
  return code == CURLE_OPERATION_TIMEDOUT && connected_after == 0;
}

// Why a transfer that failed after the response had begun failed, in libcurl's words where it has some.
std::string ReadFailure(CURLcode code, const Response& response, const char* error_text) {
  // A header line over libcurl's bound fails as if memory ran out, with nothing said.
  if (code == CURLE_OUT_OF_MEMORY && !response.head_ended) return "a header line is too long";
  return PrintablePeerText(error_text[0] != '\0' ? error_text : curl_easy_strerror(code), kShownPeerMessageBytes);
}

// One GET to one of the checked addresses; nullopt when no response came. Throws the limit's error when a limit
// ended it, and the reason when the response failed once it had begun. What comes before the body is bounded as
// for every request of the engine (libcurl refuses a header line over 100 KiB and a head over 300 KiB, and keeps
// nothing of a chunk's size line beyond its digits), and the body is cut at the read limit.
std::optional<Response> Request(const Target& target, const std::vector<std::string>& addresses,
                                const WebFetchOptions& options, const FetchLimits& limits) {
  const std::string url = std::string(target.tls ? "https://" : "http://") + Bracketed(target.host) + ":" +
                          std::to_string(target.port) + WirePath(target.path);
  CurlSlist headers;
  headers.Append("Host: " + HostHeader(target));
  headers.Append(std::string("Accept: ") + kAccept);
  headers.Append(std::string("Accept-Language: ") + kAcceptLanguage);

  CurlRetryOptions transfer;
  transfer.operation = "web_fetch";
  transfer.should_cancel = [&limits] { return limits.reached(); };
  transfer.cancel_poll_interval = kWatchInterval;
  for (std::size_t i = 0; i < addresses.size() && i < kMaxAddressesTried; ++i) {
    limits.ThrowIfReached();
    Response response;
    BodyTarget body{&response, options.max_body_bytes};
    char error_text[CURL_ERROR_SIZE] = {};
    CurlSlist resolve;
    resolve.Append(ResolveEntry(target, addresses[i]));
    const std::chrono::milliseconds connect_timeout = limits.ConnectTimeout(options.connect_timeout_sec);
    CurlRetryResult result = PerformCurlWithRetry(transfer, [&](CurlHandle& handle, int32_t) {
      CURL* curl = handle.get();
      curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
      curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
      curl_easy_setopt(curl, CURLOPT_PATH_AS_IS, 1L);
      // Connect to the address the guard approved; the name still goes into the Host header, SNI and the
      // certificate check. No proxy of the environment takes the request elsewhere.
      curl_easy_setopt(curl, CURLOPT_RESOLVE, resolve.get());
      curl_easy_setopt(curl, CURLOPT_PROXY, "");
      curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
      curl_easy_setopt(curl, CURLOPT_USERAGENT, kUserAgent);
      curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
      curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
      curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connect_timeout.count()));
      // The deadline ends the transfer through the stop polled above, and is then the error given; libcurl's own
      // time-out, which can end a transfer a moment before the deadline by our clock, only backs it up.
      curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>((limits.left() + 2 * kWatchInterval).count()));
      // A server that sends less than a byte of the body a second for this long (a head that does not come, a
      // chunk line that never ends) has stalled.
      curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
      curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(std::max(1, options.read_timeout_sec)));
      curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &HeadLineCallback);
      curl_easy_setopt(curl, CURLOPT_HEADERDATA, &response);
      curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &BodyCallback);
      curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
      curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_text);
    });
    if (result.code == CURLE_OK || (response.capped && response.head_ended)) {
      long status = 0;
      curl_easy_getinfo(result.handle.get(), CURLINFO_RESPONSE_CODE, &status);
      response.status = static_cast<int>(status);
      return response;
    }
    // Whatever the transfer failed with, a limit that was reached is the reason to give.
    limits.ThrowIfReached();
    if (response.head_begun) {
      throw std::runtime_error("web_fetch: reading the response from " + PrintablePeerText(target.authority) +
                               " failed: " + ReadFailure(result.code, response, error_text));
    }
    if (!NeverConnected(result.handle, result.code)) break;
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
    if (!response) {
      limits.ThrowIfReached();
      FailConnection(first_authority);
    }
    if (response->status < 301 || response->status > 399) break;
    // A redirect that cannot be followed leaves no response to show: the error says why.
    if (redirects == kMaxRedirects) {
      throw std::runtime_error("web_fetch: more than " + std::to_string(kMaxRedirects) + " redirects, starting from " +
                               PrintablePeerText(first_authority));
    }
    target = FollowLocation(*target, response->status, response->location.value_or(std::string()));
  }
  if (response->status >= 400) throw std::runtime_error("web_fetch HTTP " + std::to_string(response->status));

  const std::string content_type = ToValidUtf8(response->content_type.value_or(std::string()));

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
