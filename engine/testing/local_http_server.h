#pragma once

// A real HTTP server on 127.0.0.1 at a free port, for tests (and benchmarks) that talk to one over the network.
// Header-only, so that a benchmark can use it without the test library.
//
//   LocalHttpServer server({.record_requests = true});
//   server.server().Get("/page", [](const httplib::Request&, httplib::Response& res) { res.set_content(...); });
//   server.Start();
//   Fetch(server.Url() + "/page");
//   server.requests().size();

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
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace borvik::testing {

struct LocalHttpServerOptions {
  // HTTPS with a certificate made for the run and signed by nobody, which clients that verify certificates
  // must refuse.
  bool tls = false;
  // Keeps a copy of every request served, for requests(); off where a test must not hold on to memory.
  bool record_requests = false;
};

// Serves on a thread of its own from Start() until Stop() or its destruction. Routes and settings go on
// server() before Start().
class LocalHttpServer {
 public:
  explicit LocalHttpServer(LocalHttpServerOptions options = LocalHttpServerOptions()) : tls_(options.tls) {
    if (options.tls) {
      MakeSelfSignedCertificate();
      server_ = std::make_unique<httplib::SSLServer>(cert_, key_);
    } else {
      server_ = std::make_unique<httplib::Server>();
    }
    if (options.record_requests) {
      // Recorded before the response is written, so a client that has its answer finds its request here.
      server_->set_post_routing_handler([this](const httplib::Request& request, httplib::Response&) {
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
      });
    }
  }
  // Serves with `server`, e.g. one that handles its connections in a way of its own.
  explicit LocalHttpServer(std::unique_ptr<httplib::Server> server) : server_(std::move(server)) {}
  ~LocalHttpServer() {
    Stop();
    server_.reset();
    X509_free(cert_);
    EVP_PKEY_free(key_);
  }
  LocalHttpServer(const LocalHttpServer&) = delete;
  LocalHttpServer& operator=(const LocalHttpServer&) = delete;

  httplib::Server& server() { return *server_; }

  // Binds a free port and returns once the server accepts connections. Throws std::runtime_error when no port
  // can be bound.
  void Start() {
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("cannot bind a port on 127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  // Stops serving and waits for the server's thread; a second call does nothing.
  void Stop() {
    server_->stop();
    if (thread_.joinable()) thread_.join();
  }

  int port() const { return port_; }
  // "http://127.0.0.1:<port>", or https with TLS.
  std::string Url() const { return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_); }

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

  bool tls_ = false;
  std::unique_ptr<httplib::Server> server_;
  X509* cert_ = nullptr;
  EVP_PKEY* key_ = nullptr;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::vector<httplib::Request> requests_;
};

// A port on 127.0.0.1 where nothing listens (bound for a moment, then released): connections are refused.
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
