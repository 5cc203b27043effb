/*
 * Exercises PerformCurlWithRetry and the libcurl owners against real sockets on the loopback
 * interface. ScriptedServer answers with chosen statuses or holds a request open, DroppingServer
 * resets connections, and RefusedUrl points at a closed port, which together produce the results
 * that the retry logic tells apart. RecordedWaits stands in for the back-off sleep in many tests,
 * so that delays can be compared exactly, and LogCapture does the same for the retry lines. The
 * cancellation tests use real time, with limits kept well below the ten seconds for which a held
 * request would last.
 */
#include "base/curl_retry.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "testing/local_http_server.h"
#include "testing/log_capture.h"
#include "testing/process_probe.h"

namespace borvik {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// A local HTTP server: /status answers the scripted statuses in turn (200 once the script is used up), /hang
// holds the request open until the server is torn down.
class ScriptedServer {
 public:
  // The server starts at the end of the constructor body, when the members its handlers use have
  // been built and both routes are registered.
  explicit ScriptedServer(std::deque<int> statuses = {}) : statuses_(std::move(statuses)) {
    http_.server().Get("/status", [this](const httplib::Request&, httplib::Response& res) {
      std::lock_guard<std::mutex> lock(mutex_);
      ++status_requests_;
      res.status = 200;
      if (!statuses_.empty()) {
        res.status = statuses_.front();
        statuses_.pop_front();
      }
      res.set_content("answer " + std::to_string(res.status), "text/plain");
    });
    http_.server().Get("/hang", [this](const httplib::Request&, httplib::Response& res) {
      // Counted before the wait, so a test can tell that a request has arrived while it is still
      // being held.
      ++hang_requests_;
      std::unique_lock<std::mutex> lock(mutex_);
      // The wait gives up the mutex, so other requests and the counters stay usable meanwhile. The
      // ten seconds bound the hold should nobody release it.
      released_cv_.wait_for(lock, std::chrono::seconds(10), [this] { return released_; });
      res.set_content("late", "text/plain");
    });
    // One request per connection, so teardown never waits on an idle keep-alive connection.
    http_.server().set_keep_alive_max_count(1);
    http_.Start();
  }

  // Held requests are released before the server is stopped; otherwise a /hang handler could sit
  // out its ten seconds during teardown. The flag is set under the mutex so that a handler about
  // to wait cannot miss it.
  ~ScriptedServer() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      released_ = true;
    }
    released_cv_.notify_all();
    http_.Stop();
  }

  std::string Url(const std::string& path) const { return http_.Url() + path; }
  int status_requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return status_requests_;
  }
  int hang_requests() const { return hang_requests_; }

 private:
  // Atomic because /hang raises it without taking the mutex that guards the other counter.
  std::atomic<int> hang_requests_{0};
  testing::LocalHttpServer http_;
  std::mutex mutex_;
  std::condition_variable released_cv_;
  bool released_ = false;
  std::deque<int> statuses_;
  int status_requests_ = 0;
};

// Opens a listening socket and stores its port in `port`. The address is zeroed, so bind is asked
// for port 0 and the system picks a free one, which getsockname then reads back.
int ListenOnLoopback(int* port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof(addr);
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || listen(fd, 8) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    throw std::runtime_error("cannot listen on loopback");
  }
  *port = ntohs(addr.sin_port);
  return fd;
}

// A loopback port that nobody listens on: connections are refused at once.
std::string RefusedUrl() { return "http://127.0.0.1:" + std::to_string(testing::ClosedLocalPort()) + "/"; }

// Accepts connections, reads the request and resets the connection without answering.
class DroppingServer {
 public:
  DroppingServer() : fd_(ListenOnLoopback(&port_)) {
    thread_ = std::thread([this] {
      while (true) {
        int conn = accept(fd_, nullptr, nullptr);
        if (conn < 0) return;
        char buf[4096];
        (void)!recv(conn, buf, sizeof(buf), 0);
        // Lingering switched on with a timeout of zero makes close send a reset instead of an
        // orderly shutdown, so the client sees a broken connection and not an empty answer.
        linger reset{1, 0};
        setsockopt(conn, SOL_SOCKET, SO_LINGER, &reset, sizeof(reset));
        close(conn);
      }
    });
  }
  ~DroppingServer() {
    // Shutting the listening socket down makes the blocked accept fail, which ends the thread's
    // loop. The descriptor is closed after the join, so the thread cannot call accept on a number
    // that has been reused.
    shutdown(fd_, SHUT_RDWR);
    thread_.join();
    close(fd_);
  }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

 private:
  // Must stay declared before fd_: fd_'s initialiser writes the port through a pointer, and a
  // port_ initialised later would be set back to 0.
  int port_ = 0;
  int fd_;
  std::thread thread_;
};

// Must return the full byte count; libcurl takes a smaller number as a write error and ends the
// transfer.
size_t AppendBody(char* data, size_t size, size_t count, void* target) {
  static_cast<std::string*>(target)->append(data, size * count);
  return size * count;
}

// Gives 0 when no response was received, for instance after a refused connection.
long ResponseStatus(const CurlHandle& handle) {
  long status = 0;
  curl_easy_getinfo(handle.get(), CURLINFO_RESPONSE_CODE, &status);
  return status;
}

// Builds the expected line as the log capture shows it. `next` is the attempt about to start, not
// the one that failed: a first failure out of three reads "attempt 2/3".
std::string RetryLine(const std::string& operation, const std::string& error, int delay, int next, int max) {
  return "[warning] " + operation + " failed with " + error + "; retrying in " + std::to_string(delay) +
         " ms (attempt " + std::to_string(next) + "/" + std::to_string(max) + ")";
}

// Records the back-off waits instead of sleeping.
struct RecordedWaits {
  std::vector<int64_t> delays;
  // The returned function points at this object, which therefore has to outlive the options that
  // hold it. Returning true reports a wait that ran in full, so the next attempt follows at once.
  auto Hook() {
    return [this](milliseconds delay, const std::function<bool()>&) {
      delays.push_back(delay.count());
      return true;
    };
  }
};

// Without a write function libcurl would print response bodies to standard output.
size_t DiscardBody(char*, size_t size, size_t count, void*) { return size * count; }

// The URL is captured by value because the returned function outlives the argument. libcurl copies
// the string when the option is set, so the pointer need not last longer than that call.
auto SetUrl(const std::string& url) {
  return [url](CurlHandle& handle, int32_t) {
    curl_easy_setopt(handle.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle.get(), CURLOPT_WRITEFUNCTION, &DiscardBody);
  };
}

// Retries are enabled and a delay is set, so the empty log and the empty list of waits show that a
// success at the first attempt bypasses both.
TEST(CurlRetryTest, SuccessReturnsOpenHandleAfterOneAttempt) {
  ScriptedServer server;
  testing::LogCapture log;
  RecordedWaits waits;
  CurlRetryOptions options;
  options.max_attempts = 3;
  options.base_delay_ms = 1000;
  options.logger = log.logger();
  options.retry_on_network_errors = true;
  options.backoff_wait = waits.Hook();
  std::string body;
  std::vector<int32_t> attempts_seen;

  CurlRetryResult result = PerformCurlWithRetry(options, [&](CurlHandle& handle, int32_t attempt) {
    attempts_seen.push_back(attempt);
    curl_easy_setopt(handle.get(), CURLOPT_URL, server.Url("/status").c_str());
    curl_easy_setopt(handle.get(), CURLOPT_WRITEFUNCTION, &AppendBody);
    curl_easy_setopt(handle.get(), CURLOPT_WRITEDATA, &body);
  });

  EXPECT_EQ(result.code, CURLE_OK);
  EXPECT_EQ(result.attempts, 1);
  ASSERT_TRUE(result.handle);
  EXPECT_EQ(ResponseStatus(result.handle), 200);
  EXPECT_EQ(body, "answer 200");
  EXPECT_EQ(attempts_seen, std::vector<int32_t>{1});
  EXPECT_TRUE(log.Lines().empty());
  EXPECT_TRUE(waits.delays.empty());
}

TEST(CurlRetryTest, UnreachableHostIsRetriedWithDoublingDelays) {
  testing::LogCapture log;
  RecordedWaits waits;
  CurlRetryOptions options;
  options.max_attempts = 3;
  options.base_delay_ms = 1000;
  options.operation = "Test fetch";
  options.logger = log.logger();
  options.retry_on_network_errors = true;
  options.backoff_wait = waits.Hook();
  std::vector<int32_t> attempts_seen;
  const std::string url = RefusedUrl();

  CurlRetryResult result = PerformCurlWithRetry(options, [&](CurlHandle& handle, int32_t attempt) {
    attempts_seen.push_back(attempt);
    curl_easy_setopt(handle.get(), CURLOPT_URL, url.c_str());
  });

  EXPECT_EQ(result.code, CURLE_COULDNT_CONNECT);
  EXPECT_EQ(result.attempts, 3);
  EXPECT_TRUE(result.handle);
  EXPECT_EQ(attempts_seen, (std::vector<int32_t>{1, 2, 3}));
  // Two waits for three attempts: 1000 after the first failure and 2000 after the second. The
  // third failure is returned without a wait of 4000.
  EXPECT_EQ(waits.delays, (std::vector<int64_t>{1000, 2000}));
  const std::string error = curl_easy_strerror(CURLE_COULDNT_CONNECT);
  EXPECT_EQ(log.Lines(), (std::vector<std::string>{RetryLine("Test fetch", error, 1000, 2, 3),
                                                   RetryLine("Test fetch", error, 2000, 3, 3)}));
}

TEST(CurlRetryTest, RealBackoffWaitsTheDoubledDelays) {
  CurlRetryOptions options;
  options.max_attempts = 3;
  options.base_delay_ms = 30;
  options.retry_on_network_errors = true;
  const auto start = steady_clock::now();

  CurlRetryResult result = PerformCurlWithRetry(options, SetUrl(RefusedUrl()));

  const auto elapsed = steady_clock::now() - start;
  EXPECT_EQ(result.attempts, 3);
  // The waits are 30 ms and 60 ms, 90 ms together. sleep_for does not return early, so the lower
  // bound is firm, while the upper one leaves room for a slow machine.
  EXPECT_GE(elapsed, milliseconds(90));
  EXPECT_LT(elapsed, milliseconds(2000));
}

// retry_on_network_errors keeps its default of false. The timeout would otherwise count as
// transient, and with three attempts allowed it would be retried and logged.
TEST(CurlRetryTest, NetworkErrorsAreNotRetriedWhenSwitchedOff) {
  ScriptedServer server;
  testing::LogCapture log;
  CurlRetryOptions options;
  options.max_attempts = 3;
  options.base_delay_ms = 1000;
  options.logger = log.logger();

  CurlRetryResult result = PerformCurlWithRetry(options, [&](CurlHandle& handle, int32_t) {
    curl_easy_setopt(handle.get(), CURLOPT_URL, server.Url("/hang").c_str());
    curl_easy_setopt(handle.get(), CURLOPT_TIMEOUT_MS, 100L);
  });

  EXPECT_EQ(result.code, CURLE_OPERATION_TIMEDOUT);
  EXPECT_EQ(result.attempts, 1);
  EXPECT_TRUE(log.Lines().empty());
}

TEST(CurlRetryTest, AtMostOneAttemptWhateverTheDecisionSays) {
  // Limits below 1 are raised to 1, so these three values must behave alike. A second 503 is
  // scripted, and the request count proves that it was not fetched although the decision asks for
  // a retry each time.
  for (int32_t max_attempts : {-5, 0, 1}) {
    SCOPED_TRACE(max_attempts);
    ScriptedServer server({503, 503});
    testing::LogCapture log;
    CurlRetryOptions options;
    options.max_attempts = max_attempts;
    options.logger = log.logger();
    options.retry_decision = [](CurlHandle&, CURLcode, int32_t) {
      return CurlRetryOptions::RetryDecision{true, 0, "always"};
    };

    CurlRetryResult result = PerformCurlWithRetry(options, SetUrl(server.Url("/status")));

    EXPECT_EQ(result.attempts, 1);
    EXPECT_EQ(ResponseStatus(result.handle), 503);
    EXPECT_EQ(server.status_requests(), 1);
    EXPECT_TRUE(log.Lines().empty());
  }
}

TEST(CurlRetryTest, DecisionRetriesHttpStatusWithItsDelayAndMessage) {
  struct Case {
    int32_t decision_delay_ms;
    std::string message;
    std::vector<int64_t> expected_waits;
    std::vector<std::string> expected_log;
  };
  const std::string no_error = curl_easy_strerror(CURLE_OK);
  const std::vector<Case> cases = {
      {0, "HTTP 429", {}, {RetryLine("API", "HTTP 429", 0, 2, 3), RetryLine("API", "HTTP 429", 0, 3, 3)}},
      {-1, "HTTP 429", {500, 1000}, {RetryLine("API", "HTTP 429", 500, 2, 3), RetryLine("API", "HTTP 429", 1000, 3, 3)}},
      {250, "", {250, 250}, {RetryLine("API", no_error, 250, 2, 3), RetryLine("API", no_error, 250, 3, 3)}},
  };
  // A delay of 0 goes to the log but skips the wait hook, hence no recorded waits. A delay of -1
  // keeps the doubling, 500 then 1000. A delay of 250 replaces it and stays at 250, and the empty
  // message falls back to libcurl's text for the code, which is CURLE_OK here.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.decision_delay_ms);
    ScriptedServer server({429, 429});
    testing::LogCapture log;
    RecordedWaits waits;
    CurlRetryOptions options;
    options.max_attempts = 3;
    options.base_delay_ms = 500;
    options.operation = "API";
    options.logger = log.logger();
    options.backoff_wait = waits.Hook();
    std::vector<int32_t> decided_attempts;
    options.retry_decision = [&](CurlHandle& handle, CURLcode code, int32_t attempt) {
      decided_attempts.push_back(attempt);
      CurlRetryOptions::RetryDecision decision;
      // A 429 is a completed transfer for libcurl, so the code is CURLE_OK and the status has to
      // be read from the handle. The third answer is 200, the decision stays at its default, and
      // the loop ends.
      if (code == CURLE_OK && ResponseStatus(handle) == 429) decision = {true, c.decision_delay_ms, c.message};
      return decision;
    };

    CurlRetryResult result = PerformCurlWithRetry(options, SetUrl(server.Url("/status")));

    EXPECT_EQ(result.code, CURLE_OK);
    EXPECT_EQ(result.attempts, 3);
    EXPECT_EQ(ResponseStatus(result.handle), 200);
    EXPECT_EQ(decided_attempts, (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(waits.delays, c.expected_waits);
    EXPECT_EQ(log.Lines(), c.expected_log);
  }
}

TEST(CurlRetryTest, DecisionCannotVetoNetworkRetry) {
  testing::LogCapture log;
  RecordedWaits waits;
  CurlRetryOptions options;
  options.max_attempts = 2;
  options.base_delay_ms = 40;
  options.logger = log.logger();
  options.retry_on_network_errors = true;
  options.backoff_wait = waits.Hook();
  options.retry_decision = [](CurlHandle&, CURLcode, int32_t) {
    // With `retry` false the delay of 5 and the message are dropped as well: the wait stays at 40
    // and the log shows libcurl's own text.
    return CurlRetryOptions::RetryDecision{false, 5, "ignored"};
  };

  CurlRetryResult result = PerformCurlWithRetry(options, SetUrl(RefusedUrl()));

  EXPECT_EQ(result.attempts, 2);
  EXPECT_EQ(waits.delays, std::vector<int64_t>{40});
  EXPECT_EQ(log.Lines(),
            std::vector<std::string>{RetryLine("curl request", curl_easy_strerror(CURLE_COULDNT_CONNECT), 40, 2, 2)});
}

TEST(CurlRetryTest, DroppedConnectionIsRetriedOntoAnAnsweringServer) {
  DroppingServer dropping;
  ScriptedServer server;
  testing::LogCapture log;
  RecordedWaits waits;
  CurlRetryOptions options;
  options.max_attempts = 2;
  options.base_delay_ms = 1000;
  options.logger = log.logger();
  options.retry_on_network_errors = true;
  options.backoff_wait = waits.Hook();
  std::vector<CURLcode> codes;
  options.retry_decision = [&](CurlHandle&, CURLcode code, int32_t) {
    codes.push_back(code);
    // A default decision asks for nothing, so the hook merely observes. It sees the successful
    // second attempt too, which is why two codes are expected.
    return CurlRetryOptions::RetryDecision{};
  };

  CurlRetryResult result = PerformCurlWithRetry(options, [&](CurlHandle& handle, int32_t attempt) {
    SetUrl(attempt == 1 ? dropping.Url() : server.Url("/status"))(handle, attempt);
  });

  EXPECT_EQ(result.code, CURLE_OK);
  EXPECT_EQ(result.attempts, 2);
  EXPECT_EQ(ResponseStatus(result.handle), 200);
  ASSERT_EQ(codes.size(), 2u);
  // Whether the reset hits libcurl while sending or while receiving depends on timing, so either
  // code is accepted.
  EXPECT_TRUE(codes[0] == CURLE_RECV_ERROR || codes[0] == CURLE_SEND_ERROR) << codes[0];
  EXPECT_EQ(log.Lines(), std::vector<std::string>{RetryLine("curl request", curl_easy_strerror(codes[0]), 1000, 2, 2)});
  EXPECT_EQ(server.status_requests(), 1);
}

TEST(CurlRetryTest, CancelDuringTransferAbortsWithoutRetry) {
  ScriptedServer server;
  testing::LogCapture log;
  CurlRetryOptions options;
  options.max_attempts = 3;
  options.base_delay_ms = 1000;
  options.logger = log.logger();
  options.retry_on_network_errors = true;
  std::atomic<bool> cancel{false};
  options.should_cancel = [&] { return cancel.load(); };
  std::thread canceller([&] {
    std::this_thread::sleep_for(milliseconds(100));
    cancel = true;
  });
  const auto start = steady_clock::now();

  CurlRetryResult result = PerformCurlWithRetry(options, SetUrl(server.Url("/hang")));

  canceller.join();
  // This code is not among the transient errors, so the attempt is not repeated even though
  // network retries are on.
  EXPECT_EQ(result.code, CURLE_ABORTED_BY_CALLBACK);
  EXPECT_EQ(result.attempts, 1);
  // With no poll interval set, libcurl may take about a second to ask on a silent connection. The
  // limit allows for that and still lies below the ten seconds of the hold.
  EXPECT_LT(steady_clock::now() - start, milliseconds(5000));
  EXPECT_TRUE(log.Lines().empty());
}

// With a poll interval, a cancel reaches a transfer whose peer sends nothing within about that interval (libcurl by
// itself looks only about once a second then), and an exception of the check still surfaces.
TEST(CurlRetryTest, APollIntervalBringsACancelToASilentTransferPromptly) {
  ScriptedServer server;
  CurlRetryOptions options;
  options.cancel_poll_interval = milliseconds(20);
  std::atomic<bool> cancel{false};
  options.should_cancel = [&] { return cancel.load(); };
  steady_clock::time_point cancelled_at;
  std::thread canceller([&] {
    testing::Eventually([&] { return server.hang_requests() >= 1; });
    // Taken before the flag is set, so the measured time covers the whole reaction. The main
    // thread reads it only after the join, which makes the plain variable usable across the
    // threads.
    cancelled_at = steady_clock::now();
    cancel = true;
  });

  CurlRetryResult result = PerformCurlWithRetry(options, SetUrl(server.Url("/hang")));

  const auto ended = steady_clock::now();
  canceller.join();
  EXPECT_EQ(result.code, CURLE_ABORTED_BY_CALLBACK);
  EXPECT_LT(ended - cancelled_at, milliseconds(300));

  options.should_cancel = [&]() -> bool {
    // The counter still includes the request of the first run, so 2 means that the second one has
    // reached the server and the exception comes from the middle of a transfer.
    if (server.hang_requests() >= 2) throw std::logic_error("cancel");
    return false;
  };
  EXPECT_THROW(PerformCurlWithRetry(options, SetUrl(server.Url("/hang"))), std::logic_error);
}

TEST(CurlRetryTest, CancelEndsBackoffWait) {
  testing::LogCapture log;
  CurlRetryOptions options;
  options.max_attempts = 3;
  options.base_delay_ms = 60000;
  options.logger = log.logger();
  options.retry_on_network_errors = true;
  std::atomic<bool> cancel{false};
  options.should_cancel = [&] { return cancel.load(); };
  // Cancel only once the retry has been announced, so the cut is certain to land inside the wait.
  std::thread canceller([&] {
    while (!log.Contains("retrying in 60000 ms")) std::this_thread::sleep_for(milliseconds(2));
    std::this_thread::sleep_for(milliseconds(30));
    cancel = true;
  });
  const auto start = steady_clock::now();

  CurlRetryResult result = PerformCurlWithRetry(options, SetUrl(RefusedUrl()));

  canceller.join();
  // The refused attempt is what comes back: a cancel during the wait returns the last result and
  // does not turn it into an abort code.
  EXPECT_EQ(result.code, CURLE_COULDNT_CONNECT);
  EXPECT_EQ(result.attempts, 1);
  EXPECT_TRUE(result.handle);
  EXPECT_LT(steady_clock::now() - start, milliseconds(5000));
  EXPECT_EQ(log.Lines().size(), 1u);
}

TEST(CurlRetryTest, CancelBetweenAttemptsStopsBeforeLogging) {
  ScriptedServer server({503});
  testing::LogCapture log;
  RecordedWaits waits;
  CurlRetryOptions options;
  options.max_attempts = 3;
  options.base_delay_ms = 1000;
  options.logger = log.logger();
  options.backoff_wait = waits.Hook();
  // A plain bool is enough, because the check and the decision both run on the calling thread.
  bool cancel = false;
  options.should_cancel = [&] { return cancel; };
  options.retry_decision = [&](CurlHandle&, CURLcode, int32_t) {
    // Set once the transfer has ended, so the cancel is first noticed by the check that follows
    // the decision. That check precedes the log call, and so no retry is announced that would not
    // take place.
    cancel = true;
    return CurlRetryOptions::RetryDecision{true, -1, "HTTP 503"};
  };

  CurlRetryResult result = PerformCurlWithRetry(options, SetUrl(server.Url("/status")));

  EXPECT_EQ(result.code, CURLE_OK);
  EXPECT_EQ(result.attempts, 1);
  EXPECT_EQ(ResponseStatus(result.handle), 503);
  EXPECT_TRUE(log.Lines().empty());
  EXPECT_TRUE(waits.delays.empty());
}

TEST(CurlRetryTest, CallbackExceptionsPropagate) {
  ScriptedServer server;
  const std::string url = server.Url("/status");
  {
    CurlRetryOptions options;
    EXPECT_THROW(PerformCurlWithRetry(options, [](CurlHandle&, int32_t) { throw std::logic_error("setup"); }),
                 std::logic_error);
    // An empty `setup` is not tested for; calling it raises the standard library's own exception.
    EXPECT_THROW(PerformCurlWithRetry(options, {}), std::bad_function_call);
  }
  {
    CurlRetryOptions options;
    options.retry_decision = [](CurlHandle&, CURLcode, int32_t) -> CurlRetryOptions::RetryDecision {
      throw std::logic_error("decision");
    };
    EXPECT_THROW(PerformCurlWithRetry(options, SetUrl(url)), std::logic_error);
  }
  {
    // Thrown from inside the transfer: it must surface to the caller, not unwind through libcurl.
    CurlRetryOptions options;
    options.should_cancel = []() -> bool { throw std::logic_error("cancel"); };
    const auto start = steady_clock::now();
    // /hang would keep the transfer open for ten seconds, so finishing within three shows that the
    // exception ended it.
    EXPECT_THROW(PerformCurlWithRetry(options, SetUrl(server.Url("/hang"))), std::logic_error);
    EXPECT_LT(steady_clock::now() - start, milliseconds(3000));
  }
}

TEST(CurlRetryTest, ConcurrentCallsEachCompleteOnce) {
  ScriptedServer server;
  std::vector<std::thread> threads;
  std::atomic<int> ok{0};
  // Each call makes its own easy handle. If this is the first use of libcurl in the process, the
  // threads also meet in the one-time initialisation.
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&] {
      CurlRetryResult result = PerformCurlWithRetry(CurlRetryOptions{}, SetUrl(server.Url("/status")));
      // Counted in an atomic and checked after the joins, when no thread can still change it.
      if (result.code == CURLE_OK && ResponseStatus(result.handle) == 200) ++ok;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(ok.load(), 4);
  EXPECT_EQ(server.status_requests(), 4);
}

TEST(CurlRetryTest, OwnersReleaseAndTransferOwnership) {
  CurlSlist headers;
  EXPECT_FALSE(headers);
  headers.Append("X-One: 1");
  headers.Append("X-Two: 2");
  CurlSlist moved(std::move(headers));
  // The moved-from owner is read on purpose: the move constructor takes the pointer through
  // release(), which must leave null behind, or both owners would free the same list.
  EXPECT_FALSE(headers);
  ASSERT_TRUE(moved);
  EXPECT_STREQ(moved.get()->data, "X-One: 1");
  EXPECT_STREQ(moved.get()->next->data, "X-Two: 2");

  CurlHandle handle(curl_easy_init());
  CurlHandle other;
  other = std::move(handle);
  EXPECT_FALSE(handle);
  EXPECT_TRUE(other);
  // Assigning an empty owner is another way to let go of a handle: the old one is cleaned up and
  // null takes its place.
  other = CurlHandle();
  EXPECT_FALSE(other);
}

}  // namespace
}  // namespace borvik
