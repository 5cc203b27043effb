#pragma once

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace borvik::testing {

// A real HTTP server on 127.0.0.1 at a free port for the web tools' tests; routes are added to `server()` before
// Start(). It remembers every request it served and stops when destroyed. With `tls` it serves HTTPS with a
// certificate made for the run and signed by nobody, which clients that verify certificates must refuse.
class HttpTestServer {
 public:
  explicit HttpTestServer(bool tls = false) {
    if (tls) {
      MakeSelfSignedCertificate();
      server_ = std::make_unique<httplib::SSLServer>(cert_, key_);
    } else {
      server_ = std::make_unique<httplib::Server>();
    }
    // Recorded before the response is written, so a client that has its answer finds its request here.
    server_->set_post_routing_handler([this](const httplib::Request& request, httplib::Response&) {
      std::lock_guard lock(mutex_);
      requests_.push_back(request);
    });
  }
  ~HttpTestServer() {
    server_->stop();
    if (thread_.joinable()) thread_.join();
    server_.reset();
    X509_free(cert_);
    EVP_PKEY_free(key_);
  }
  HttpTestServer(const HttpTestServer&) = delete;
  HttpTestServer& operator=(const HttpTestServer&) = delete;

  httplib::Server& server() { return *server_; }

  void Start() {
    port_ = server_->bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  int port() const { return port_; }
  std::vector<httplib::Request> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  void MakeSelfSignedCertificate() {
    key_ = EVP_EC_gen("P-256");
    cert_ = X509_new();
    ASN1_INTEGER_set(X509_get_serialNumber(cert_), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert_), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert_), 3600);
    X509_NAME* name = X509_get_subject_name(cert_);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("fixture.test"), -1,
                               -1, 0);
    X509_set_issuer_name(cert_, name);
    X509_set_pubkey(cert_, key_);
    X509_sign(cert_, key_, EVP_sha256());
  }

  std::unique_ptr<httplib::Server> server_;
  X509* cert_ = nullptr;
  EVP_PKEY* key_ = nullptr;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::vector<httplib::Request> requests_;
};

// A port on 127.0.0.1 where nothing listens (bound for a moment, then released).
inline int ClosedLocalPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

}  // namespace borvik::testing
