#pragma once

#include <chrono>
#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>

#include "tools/tool_registry.h"
#include "tools/web_fetch_guard.h"

namespace borvik {

struct WebFetchOptions {
  // Decides every host before it is contacted, the first and each redirect target. Empty: CheckFetchHost with
  // the system resolver.
  FetchHostGuard guard;
  // The body is read up to this many bytes (after decompression); the rest is never downloaded.
  std::size_t max_body_bytes = 10 * 1024 * 1024;
  int connect_timeout_sec = 10;
  // A response that brings less than a byte of its body a second for this long fails the fetch: a server that
  // sends nothing, or that sends only what comes before the body (a chunk's size line that never ends).
  int read_timeout_sec = 20;
  // The whole fetch, redirects included, ends after this long, however the server paces its bytes.
  std::chrono::milliseconds total_timeout{std::chrono::seconds(60)};
};

// Fetches `arguments["url"]` and returns {"content","contentType","url"} as compact JSON text, the content
// converted to readable UTF-8 text and cut to `arguments["maxChars"]` bytes (default 50000). What comes before the
// body is bounded as for every request of the engine: a header line over 100 KiB or a head over 300 KiB fails the
// fetch at once with "web_fetch: reading the response from <authority> failed: <why>", and a chunk's size line is
// read without being kept. Throws std::runtime_error with the text the model sees on every failure. The fetch ends early with
// "web_fetch: cancelled" once `context.is_cancelled` (may be empty; it is also called from a second thread)
// reports the run's stop, and with "web_fetch: timed out after <n> ms" at the total time-out; both are noticed
// within a fraction of a second while the server is sending or waiting, and after the connection attempt under
// way (at most the connect time-out).
std::string RunWebFetch(const ToolRegistry::ToolContext& context, const nlohmann::json& arguments,
                        const WebFetchOptions& options = {});

}  // namespace borvik
