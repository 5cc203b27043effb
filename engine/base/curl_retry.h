#pragma once

#include <curl/curl.h>
#include <spdlog/logger.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "base/curl_handles.h"

namespace borvik {

struct CurlRetryOptions {
  struct RetryDecision {
    bool retry = false;
    // Negative keeps the doubling back-off.
    int32_t delay_ms = -1;
    // The failure text for the retry log line; empty keeps libcurl's description of the code.
    std::string message;
  };

  // Values below 1 count as 1.
  int32_t max_attempts = 1;
  // Values below 0 count as 0; doubled after each failed attempt.
  int32_t base_delay_ms = 0;
  // Name for the retry log line; null stands for "curl request".
  const char* operation = nullptr;
  std::shared_ptr<spdlog::logger> logger;
  // Polled during a transfer (aborting it) and during the waits between attempts.
  std::function<bool()> should_cancel;
  // When positive, `should_cancel` is asked at least this often during a transfer, also while the peer sends
  // nothing (libcurl itself asks only about once a second then).
  std::chrono::milliseconds cancel_poll_interval{0};
  // Can make an attempt retryable (e.g. on an HTTP status) but cannot veto a retry of a network failure.
  std::function<RetryDecision(CurlHandle& handle, CURLcode code, int32_t attempt)> retry_decision;
  // Retries could-not-resolve, could-not-connect, timed-out, send and receive failures.
  bool retry_on_network_errors = false;

  // Waits between attempts; returns false when `should_cancel` (which may be empty) cut the wait short. Empty
  // means a real wait that polls the predicate every few milliseconds. Tests set it to skip real time.
  std::function<bool(std::chrono::milliseconds delay, const std::function<bool()>& should_cancel)> backoff_wait;
};

struct CurlRetryResult {
  // The last attempt's handle, still open so that the caller can read the response status from it.
  CurlHandle handle;
  CURLcode code = CURLE_OK;
  // Number of the last attempt, from 1.
  int32_t attempts = 0;
};

// Runs one HTTP transfer with a fresh easy handle per attempt; `setup` configures each attempt's handle (URL,
// headers, body, callbacks). Failed transfers are reported through `code`, never thrown; throws
// std::runtime_error only when libcurl cannot be initialised or cannot create a handle.
CurlRetryResult PerformCurlWithRetry(const CurlRetryOptions& options,
                                     const std::function<void(CurlHandle& handle, int32_t attempt)>& setup);

}  // namespace borvik
