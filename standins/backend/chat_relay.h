#pragma once

// Forwards a chat-completions request to an OpenAI-compatible upstream and passes its answer back as it arrives:
// the upstream's status and content type, then its body chunk by chunk (a stream stays a stream).

#include <httplib.h>
#include <spdlog/logger.h>

#include <memory>
#include <string>

#include "stop_signal.h"

namespace dorvane::standin {

class ChatRelay {
 public:
  // `base_url` is the upstream's base address (e.g. "http://127.0.0.1:8080/v1"); requests go to its
  // "/chat/completions". `api_key` (may be empty) is sent as a bearer token.
  ChatRelay(const std::string& base_url, std::string api_key, StopSignal& stop, std::shared_ptr<spdlog::logger> log);

  // Sends `body` upstream and sets `response` to relay the answer; 502 when the upstream cannot be reached.
  void Forward(const std::string& body, httplib::Response& response);

 private:
  std::string origin_;  // scheme, host and port
  std::string path_;    // the chat-completions path at the upstream
  std::string api_key_;
  StopSignal& stop_;
  std::shared_ptr<spdlog::logger> log_;
};

// Splits "scheme://host[:port][/path]" into the origin and the path without a trailing "/"; throws
// std::invalid_argument for anything else (only http and https).
std::pair<std::string, std::string> SplitBaseUrl(const std::string& base_url);

}  // namespace dorvane::standin
