/*
 * Runs a libcurl transfer up to a set number of times, with a fresh easy handle per attempt, and
 * returns the last handle with its result code. PerformCurlWithRetry lets the caller configure the
 * handle, runs it directly or, when a poll interval is set, through a multi handle, and then
 * either stops or waits and tries again. A CancelProbe on its stack connects the caller's cancel
 * check to both ways of running and carries an exception of that check back out.
 */
#include "base/curl_retry.h"

#include <algorithm>
#include <exception>
#include <limits>
#include <mutex>
#include <new>
#include <stdexcept>
#include <thread>
#include <utility>

namespace borvik {
namespace {

std::once_flag init_once;
CURLcode init_result = CURLE_OK;

// The lambda returns normally even when the initialisation fails, so call_once counts it as done:
// the failure is kept in init_result and later calls see the same code without a new try.
void EnsureCurlGlobalInit() {
  std::call_once(init_once, [] { init_result = curl_global_init(CURL_GLOBAL_ALL); });
}

// An exception must not unwind through libcurl's C frames, so the progress callback parks it here and the
// transfer is aborted; it is rethrown once curl_easy_perform has returned.
struct CancelProbe {
  const std::function<bool()>* should_cancel = nullptr;
  std::exception_ptr error;
};

int XferInfoCallback(void* clientp, curl_off_t /*dltotal*/, curl_off_t /*dlnow*/, curl_off_t /*ultotal*/,
                     curl_off_t /*ulnow*/) {
  auto* probe = static_cast<CancelProbe*>(clientp);
  // Returning 0 lets the transfer go on; a nonzero value makes libcurl end it with
  // CURLE_ABORTED_BY_CALLBACK.
  if (probe == nullptr || probe->should_cancel == nullptr || !*probe->should_cancel) return 0;
  try {
    return (*probe->should_cancel)() ? 1 : 0;
  } catch (...) {
    probe->error = std::current_exception();
    return 1;
  }
}

// Owns a multi handle with one easy handle added, and takes the easy handle out again when it goes.
class PolledTransfer {
 public:
  explicit PolledTransfer(CURL* easy) : easy_(easy), multi_(curl_multi_init()) {
    if (multi_ == nullptr || curl_multi_add_handle(multi_, easy_) != CURLM_OK) {
      // The destructor does not run when a constructor throws, so the multi handle has to be
      // cleaned up here.
      if (multi_ != nullptr) curl_multi_cleanup(multi_);
      throw std::runtime_error("Failed to initialize CURL");
    }
  }
  ~PolledTransfer() {
    curl_multi_remove_handle(multi_, easy_);
    curl_multi_cleanup(multi_);
  }
  PolledTransfer(const PolledTransfer&) = delete;
  PolledTransfer& operator=(const PolledTransfer&) = delete;

  // Runs the transfer to its end, waiting at most `interval` at a time, and asks `probe` between the waits. A
  // cancelled transfer ends as one its progress callback aborted.
  CURLcode Run(std::chrono::milliseconds interval, CancelProbe& probe) {
    const int wait_ms = static_cast<int>(std::max<int64_t>(1, interval.count()));
    for (;;) {
      int running = 0;
      if (curl_multi_perform(multi_, &running) != CURLM_OK) return CURLE_OUT_OF_MEMORY;
      int queued = 0;
      while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
        // The result is copied out at once, because the message is no longer valid after the easy
        // handle is removed.
        if (message->msg == CURLMSG_DONE) return message->data.result;
      }
      if (running == 0) return CURLE_OK;
      if (XferInfoCallback(&probe, 0, 0, 0, 0) != 0) return CURLE_ABORTED_BY_CALLBACK;
      // Socket activity ends the wait early, so wait_ms bounds the gap between cancel checks
      // without slowing a busy transfer.
      if (curl_multi_poll(multi_, nullptr, 0, wait_ms, nullptr) != CURLM_OK) return CURLE_OUT_OF_MEMORY;
    }
  }

 private:
  CURL* easy_;
  CURLM* multi_;
};

bool IsTransientNetworkError(CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
      return true;
    default:
      return false;
  }
}

// base << (attempt - 1), saturated so that long retry chains cannot overflow into a negative wait.
int32_t BackoffDelayMs(int32_t base_delay_ms, int32_t attempt) {
  constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
  if (base_delay_ms <= 0) return 0;
  const int shift = attempt - 1;
  // With base 1000, attempt 3 gives 4000, attempt 22 gives 2097152000, and attempt 23 would give
  // 4194304000 and is capped at 2147483647. Large shifts are answered before shifting, since they
  // could overflow even 64 bits.
  if (shift >= 32) return static_cast<int32_t>(kMax);
  return static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(base_delay_ms) << shift, kMax));
}

// Slices short enough that a cancelled caller is released promptly.
constexpr std::chrono::milliseconds kBackoffPollSlice{20};

bool WaitCancellable(std::chrono::milliseconds delay, const std::function<bool()>& should_cancel) {
  if (!should_cancel) {
    std::this_thread::sleep_for(delay);
    return true;
  }
  const auto deadline = std::chrono::steady_clock::now() + delay;
  while (true) {
    // Asked before the deadline test, so a pending cancel wins even when the delay has already run
    // out.
    if (should_cancel()) return false;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return true;
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(deadline - now, kBackoffPollSlice));
  }
}

}  // namespace

CurlRetryResult PerformCurlWithRetry(const CurlRetryOptions& options,
                                     const std::function<void(CurlHandle& handle, int32_t attempt)>& setup) {
  const int32_t max_attempts = std::max<int32_t>(options.max_attempts, 1);
  const int32_t base_delay_ms = std::max<int32_t>(options.base_delay_ms, 0);
  const char* operation = options.operation != nullptr ? options.operation : "curl request";

  for (int32_t attempt = 1;; ++attempt) {
    EnsureCurlGlobalInit();
    if (init_result != CURLE_OK) {
      throw std::runtime_error(std::string("Failed to initialize libcurl: ") + curl_easy_strerror(init_result));
    }
    CurlHandle handle(curl_easy_init());
    if (!handle) throw std::runtime_error("Failed to initialize CURL");

    // Keeps libcurl from using signals for timeouts, which does not suit multithreaded programs.
    // It is set before `setup`, which may override it, while the progress options below replace
    // whatever `setup` chose.
    curl_easy_setopt(handle.get(), CURLOPT_NOSIGNAL, 1L);
    setup(handle, attempt);

    CancelProbe probe;
    if (options.should_cancel) {
      probe.should_cancel = &options.should_cancel;
      curl_easy_setopt(handle.get(), CURLOPT_NOPROGRESS, 0L);
      curl_easy_setopt(handle.get(), CURLOPT_XFERINFOFUNCTION, &XferInfoCallback);
      curl_easy_setopt(handle.get(), CURLOPT_XFERINFODATA, &probe);
    } else {
      curl_easy_setopt(handle.get(), CURLOPT_NOPROGRESS, 1L);
    }

    // The temporary PolledTransfer dies at the end of this statement, so the handle is already
    // detached from the multi handle when retry_decision or the caller receives it.
    const CURLcode code = options.cancel_poll_interval.count() > 0
                              ? PolledTransfer(handle.get()).Run(options.cancel_poll_interval, probe)
                              : curl_easy_perform(handle.get());
    if (probe.error) std::rethrow_exception(probe.error);

    bool retryable = options.retry_on_network_errors && IsTransientNetworkError(code);
    std::string error_text = retryable ? curl_easy_strerror(code) : "";
    int32_t delay_ms = BackoffDelayMs(base_delay_ms, attempt);

    // Asked after successes and after the last attempt too. Its delay and message count only if it
    // wants a retry.
    if (options.retry_decision) {
      CurlRetryOptions::RetryDecision decision = options.retry_decision(handle, code, attempt);
      if (decision.retry) {
        retryable = true;
        if (decision.delay_ms >= 0) delay_ms = decision.delay_ms;
        if (!decision.message.empty()) error_text = std::move(decision.message);
      }
    }

    const bool stop = attempt >= max_attempts || !retryable ||
                      (options.should_cancel && options.should_cancel());
    if (stop) return CurlRetryResult{std::move(handle), code, attempt};

    if (options.logger) {
      options.logger->warn("{} failed with {}; retrying in {} ms (attempt {}/{})", operation,
                           error_text.empty() ? curl_easy_strerror(code) : error_text, delay_ms, attempt + 1,
                           max_attempts);
    }

    // A zero delay skips backoff_wait altogether.
    if (delay_ms >= 1) {
      const std::chrono::milliseconds delay(delay_ms);
      const bool waited_out = options.backoff_wait ? options.backoff_wait(delay, options.should_cancel)
                                                   : WaitCancellable(delay, options.should_cancel);
      if (!waited_out) return CurlRetryResult{std::move(handle), code, attempt};
    }
  }
}

}  // namespace borvik
