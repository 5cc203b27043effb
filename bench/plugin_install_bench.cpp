// Installing a plugin package of 100 MB in 5,000 entries into the plugin library, against `unzip` of the same file
// into an empty folder: wall time of each (medians of several rounds, both with a warm page cache) and their ratio.
// The install's time includes the unpack from the package file and the manifest completion.
// Then a plugin download whose answer never ends, from a local server, until the size cap cuts it: the bytes it
// took, how long it ran and the most resident memory it added over what the program held before (sampled every
// 5 ms).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "common/clock.h"
#include "skills/plugins/borvik_plugins_repository.h"
#include "skills/store/plugins_api.h"
#include "skills/store/store_download.h"
#include "skills/store/store_plugin_records.h"
#include "testing/backend_harness.h"
#include "testing/task_runner.h"
#include "testing/zip_writer.h"

namespace {

using namespace dorvane;

constexpr int kEntries = 5000;
constexpr qint64 kTotalBytes = 100LL * 1000 * 1000;
constexpr int kRounds = 5;

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Text-like content that compresses about as well as program files and assets do.
QByteArray content(int index, qint64 size) {
  QByteArray bytes(size, Qt::Uninitialized);
  quint32 state = 2463534242u + static_cast<quint32>(index) * 7919u;
  for (qint64 i = 0; i < size; ++i) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    bytes[i] = static_cast<char>((state & 0x3) == 0 ? ' ' : 'a' + (state >> 8) % 26);
  }
  return bytes;
}

QByteArray makePackage() {
  testing::ZipWriter zip;
  zip.file(QStringLiteral(".zandrel-plugin/plugin.json"), R"({"name": "bench-kit", "version": "1.0.0"})");
  const qint64 perEntry = kTotalBytes / (kEntries - 1);
  for (int i = 0; i < kEntries - 1; ++i) {
    const QString name = QStringLiteral("lib/part%1/file%2.dat").arg(i / 100).arg(i);
    zip.file(name, content(i, perEntry), i % 50 == 0 ? 0755 : 0644);
  }
  return zip.bytes();
}

double unzipMs(const QString& package, const QString& target) {
  QDir(target).removeRecursively();
  QElapsedTimer timer;
  timer.start();
  QProcess unzip;
  unzip.start(QStringLiteral("unzip"), {QStringLiteral("-q"), QStringLiteral("-o"), package, QStringLiteral("-d"), target});
  unzip.waitForFinished(-1);
  const double elapsed = timer.nsecsElapsed() / 1e6;
  if (unzip.exitCode() != 0) std::fprintf(stderr, "unzip failed: %s\n", unzip.readAllStandardError().constData());
  return elapsed;
}

double installMs(BorvikPluginsRepository& repository, const QString& package) {
  StorePluginItem item;
  item.key = QStringLiteral("bench-kit");
  item.name = item.key;
  item.version = QStringLiteral("1.0.0");
  QElapsedTimer timer;
  timer.start();
  const auto installed = testing::runTask(repository.installStorePlugin(item, package), std::chrono::minutes(10));
  const double elapsed = timer.nsecsElapsed() / 1e6;
  if (installed.failed()) {
    std::fprintf(stderr, "install failed: %s\n", installed.errorText().c_str());
    return elapsed;
  }
  testing::runTask(repository.rollbackInstallation(installed.value()));
  return elapsed;
}

// The resident memory of this process in bytes.
qint64 residentBytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stoll(line.substr(6)) * 1024;
  }
  return 0;
}

// A server on 127.0.0.1 whose one answer never ends: a body without a length, written until the client goes.
class EndlessServer {
 public:
  EndlessServer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    ::listen(listener_, 4);
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~EndlessServer() {
    ::shutdown(listener_, SHUT_RDWR);
    thread_.join();
    ::close(listener_);
  }
  int port() const { return port_; }

 private:
  void serve() {
    const int connection = ::accept(listener_, nullptr, nullptr);
    if (connection < 0) return;
    char request[4096];
    (void)::recv(connection, request, sizeof request, 0);
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/zip\r\nConnection: close\r\n\r\n";
    const std::string piece(256 * 1024, 'z');
    bool open = ::send(connection, head.data(), head.size(), MSG_NOSIGNAL) > 0;
    while (open) open = ::send(connection, piece.data(), piece.size(), MSG_NOSIGNAL) > 0;
    ::close(connection);
  }

  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
};

// A plugin download from a local server whose answer never ends.
void endlessDownload() {
  EndlessServer server;
  // The request client is not used by a download; any will do.
  testing::BackendHarness backend({.apiBaseUrl = QStringLiteral("http://127.0.0.1:1/lawyer/"),
                                   .aesKey = testing::randomKey(16),
                                   .smsKey = testing::randomKey(27)});
  StoreDownloads downloads(systemClock());
  PluginsApi api(backend.services->request(), downloads);
  const qint64 before = residentBytes();
  std::atomic<bool> sampling{true};
  std::atomic<qint64> most{before};
  std::thread sampler([&] {
    while (sampling) {
      most = std::max(most.load(), residentBytes());
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  QElapsedTimer timer;
  timer.start();
  const auto outcome = testing::runTask(
      api.downloadPluginPackage(QStringLiteral("http://127.0.0.1:%1/endless.zip").arg(server.port())),
      std::chrono::minutes(10));
  const double seconds = timer.nsecsElapsed() / 1e9;
  sampling = false;
  sampler.join();
  std::printf("endless plugin download: %s after %.1f s; resident memory %.1f MB before, at most %.1f MB added "
              "(goal < 50 MB)\n",
              outcome.failed() ? outcome.errorText().c_str() : "not cut", seconds, before / 1e6,
              (most.load() - before) / 1e6);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QTemporaryDir dir;
  qputenv("HOME", QFile::encodeName(dir.path() + QStringLiteral("/home")));
  const QString package = dir.path() + QStringLiteral("/package.zip");
  {
    const QByteArray bytes = makePackage();
    QFile file(package);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    std::printf("package: %d entries, %.1f MB uncompressed, %.1f MB compressed\n", kEntries, kTotalBytes / 1e6,
                bytes.size() / 1e6);
  }

  BorvikPluginsRepository repository;
  std::vector<double> unzipTimes, installTimes;
  for (int round = 0; round < kRounds; ++round) {
    unzipTimes.push_back(unzipMs(package, dir.path() + QStringLiteral("/unzipped")));
    installTimes.push_back(installMs(repository, package));
  }
  const double unzipMedian = median(unzipTimes);
  const double installMedian = median(installTimes);
  std::printf("unzip:   %8.1f ms (median of %d)\n", unzipMedian, kRounds);
  std::printf("install: %8.1f ms (median of %d)\n", installMedian, kRounds);
  std::printf("ratio install/unzip: %.2f (goal <= 1.50)\n", installMedian / unzipMedian);
  endlessDownload();
  return 0;
}
