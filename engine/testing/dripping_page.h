#pragma once

// A page on a local HTTP server that never hurries: it announces its whole size (Content-Length) and then sends
// its body one byte at a time, one every `interval`, as a slow or hostile server would; or, holding its headers,
// it sends nothing at all. For tests of the clients that must not wait on such a page for ever.
//
//   DrippingPage page({.size = 100000, .interval = std::chrono::seconds(1)});
//   Fetch(page.Url("drip.test"));  // a name the test's fetch guard maps to 127.0.0.1
//   Eventually([&] { return page.bytes_sent() >= 2; });
//   page.Release();  // ends the responses still under way; the destructor does too

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>

namespace borvik::testing {

class LocalHttpServer;

class DrippingPage {
 public:
  struct Options {
    std::size_t size = 100000;
    // The first byte goes out at once, every other one this long after the one before.
    std::chrono::milliseconds interval{1000};
    // Sends neither headers nor body until released.
    bool hold_headers = false;
  };

  // Serves at once, on 127.0.0.1 at a free port.
  explicit DrippingPage(Options options);
  // Releases, then stops the server.
  ~DrippingPage();
  DrippingPage(const DrippingPage&) = delete;
  DrippingPage& operator=(const DrippingPage&) = delete;

  int port() const;
  // "http://<host>:<port>/page".
  std::string Url(const std::string& host = "127.0.0.1") const;

  // Requests that reached the page, and body bytes sent, so far.
  int requests() const { return requests_; }
  std::size_t bytes_sent() const { return bytes_sent_; }

  // Ends every response under way (its connection closes with the body unfinished) and every later one at once.
  void Release();

 private:
  // Waits up to `span` for the release; true once released.
  bool WaitForRelease(std::chrono::milliseconds span);

  Options options_;
  std::mutex mutex_;
  std::condition_variable released_cv_;
  bool released_ = false;
  std::atomic<int> requests_{0};
  std::atomic<std::size_t> bytes_sent_{0};
  std::unique_ptr<LocalHttpServer> server_;  // last: it serves with the members above
};

}  // namespace borvik::testing
