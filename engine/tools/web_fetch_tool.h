#pragma once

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
  int read_timeout_sec = 20;
};

// Fetches `arguments["url"]` and returns {"content","contentType","url"} as compact JSON text, the content
// converted to readable UTF-8 text and cut to `arguments["maxChars"]` bytes (default 50000). Throws
// std::runtime_error with the text the model sees on every failure. The context is not used: time-outs bound
// the fetch, not the run's abort.
std::string RunWebFetch(const ToolRegistry::ToolContext& context, const nlohmann::json& arguments,
                        const WebFetchOptions& options = {});

}  // namespace borvik
