/*
 * Serves one HTTP route whose handlers block on a shared flag, either before any header or between
 * single body bytes. The destructor sets that flag before it stops the server, so no handler is
 * left waiting out its interval.
 */
#include "testing/dripping_page.h"

#include <utility>

#include "testing/local_http_server.h"

namespace borvik::testing {

DrippingPage::DrippingPage(Options options) : options_(options), server_(std::make_unique<LocalHttpServer>()) {
  server_->server().Get("/page", [this](const httplib::Request&, httplib::Response& res) {
    ++requests_;
    if (options_.hold_headers && WaitForRelease(std::chrono::milliseconds::max())) {
      res.status = 503;
      return;
    }
    res.set_content_provider(options_.size, "text/plain",
                             [this](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                               // The offset counts the bytes already sent, so the first byte skips
                               // the wait. Returning false makes httplib end the connection short
                               // of the announced length.
                               if (offset > 0 && WaitForRelease(options_.interval)) return false;
                               if (!sink.write("x", 1)) return false;
                               ++bytes_sent_;
                               return true;
                             });
  });
  server_->Start();
}

DrippingPage::~DrippingPage() {
  Release();
  server_->Stop();
}

int DrippingPage::port() const { return server_->port(); }

std::string DrippingPage::Url(const std::string& host) const {
  return "http://" + host + ":" + std::to_string(port()) + "/page";
}

void DrippingPage::Release() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    released_ = true;
  }
  released_cv_.notify_all();
}

bool DrippingPage::WaitForRelease(std::chrono::milliseconds span) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (span == std::chrono::milliseconds::max()) {
    // The largest span stands for no limit and gets the untimed wait, as adding it to the current
    // time would overflow.
    released_cv_.wait(lock, [this] { return released_; });
    return true;
  }
  return released_cv_.wait_for(lock, span, [this] { return released_; });
}

}  // namespace borvik::testing
