// The address rules every download follows (the transfers themselves are tested against the stand-in backend
// with the store's downloads).
#include "common/download_client.h"

#include <gtest/gtest.h>

namespace dorvane {
namespace {

TEST(DownloadAddressTest, HttpsOrHttpToThisMachine) {
  struct Case {
    const char* address;
    bool allowed;
  };
  const Case cases[] = {
      {"https://cdn.example.com/a.zip", true},
      {"HTTPS://cdn.example.com/a.zip", true},
      {"http://localhost:8080/a.zip", true},
      {"http://127.0.0.2/a.zip", true},
      {"http://[::1]:9/a.zip", true},
      {"http://192.168.1.5/a.zip", false},
      {"http://localhost.example.com/a", false},
      {"ftp://localhost/a.zip", false},
      {"file:///etc/passwd", false},
      {"https:///no-host", false},
      {"cdn.example.com/a.zip", false},
      {"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isAllowedDownloadAddress(QUrl(QString::fromUtf8(c.address))), c.allowed) << c.address;
  }
}

TEST(DownloadAddressTest, RedirectsNeverLeaveHttpsForHttp) {
  struct Case {
    const char* from;
    const char* to;
    bool allowed;
  };
  const Case cases[] = {
      {"https://a.example/x", "https://b.example/y", true}, {"http://localhost/x", "https://b.example/y", true},
      {"http://localhost/x", "http://127.0.0.1/y", true},   {"https://a.example/x", "http://localhost/y", false},
      {"https://a.example/x", "http://b.example/y", false}, {"http://localhost/x", "http://b.example/y", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isAllowedDownloadRedirect(QUrl(QString::fromUtf8(c.from)), QUrl(QString::fromUtf8(c.to))), c.allowed)
        << c.from << " -> " << c.to;
  }
}

TEST(DownloadAddressTest, TheDefaultLimits) {
  const DownloadLimits limits;
  EXPECT_EQ(limits.connect, std::chrono::seconds(30));
  EXPECT_EQ(limits.receive, std::chrono::seconds(120));
  EXPECT_EQ(limits.maxRedirects, 5);
}

}  // namespace
}  // namespace dorvane
