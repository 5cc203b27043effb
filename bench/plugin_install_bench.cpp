// Installing a plugin package of 100 MB in 5,000 entries into the plugin library, against `unzip` of the same file
// into an empty folder: wall time of each (medians of several rounds, both with a warm page cache) and their ratio.
// The install's time includes reading the package file, the unpack and the manifest completion.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "skills/plugins/borvik_plugins_repository.h"
#include "skills/store/store_plugin_records.h"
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
  QFile file(package);
  file.open(QIODevice::ReadOnly);
  const auto installed = testing::runTask(repository.installStorePlugin(item, file.readAll()), std::chrono::minutes(10));
  const double elapsed = timer.nsecsElapsed() / 1e6;
  if (installed.failed()) {
    std::fprintf(stderr, "install failed: %s\n", installed.errorText().c_str());
    return elapsed;
  }
  testing::runTask(repository.rollbackInstallation(installed.value()));
  return elapsed;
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
  return 0;
}
