// The runtime bootstrap against a local archive server, with zips made per test and shell-script runtimes; the
// tools it starts (unzip, which, chmod) come from a folder of the test's making, so each test decides which
// exist.
#include <httplib.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "testing/qt_printers.h"

#include "shell/runtime/runtime_archive.h"
#include "shell/runtime/runtime_bootstrap_service.h"
#include "testing/log_capture.h"
#include "testing/task_runner.h"
#include "testing/virtual_clock.h"
#include "testing/zip_writer.h"

namespace dorvane {
namespace {

using testing::runTask;
using testing::ZipWriter;

// Both scripts ignore their arguments, print a version and exit with 0, which is what the trial
// start with --version needs to accept them.
const QByteArray kPythonScript = "#!/bin/sh\necho \"Python 3.13.12\"\n";
const QByteArray kNodeScript = "#!/bin/sh\necho \"v22.22.2\"\n";
// The paths the catalogue builds for x64-linux. A changed version there must be changed here and
// in the install roots of the fixture, or the server answers 404.
constexpr char kPythonPath[] = "/vellomir/binaries/python/x64-linux/3.13.12.zip";
constexpr char kNodePath[] = "/vellomir/binaries/node/x64-linux/22.22.2.zip";

// Serves archives by path: whole, chunked without a length, refused with a status, or held back until the test
// releases them.
class ArchiveServer {
 public:
  struct File {
    QByteArray content;
    int status = 200;
    bool chunked = false;
    bool hold = false;
  };

  // Binds to a free port before the thread starts, so url() is valid as soon as the constructor
  // returns and several test processes can run at once.
  ArchiveServer() {
    server_.Get(".*", [this](const httplib::Request& request, httplib::Response& response) { serve(request, response); });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~ArchiveServer() {
    // A handler still held back would keep its server thread waiting, and the join below would not
    // return.
    release();
    server_.stop();
    thread_.join();
  }

  QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(port_); }
  void put(const std::string& path, File file) {
    std::lock_guard lock(mutex_);
    files_[path] = std::move(file);
  }
  void release() {
    std::lock_guard lock(mutex_);
    // Never set back to false: after the first release, held files are answered at once for the
    // rest of the test.
    released_ = true;
    changed_.notify_all();
  }
  // Counts requests as they arrive, including those answered with 404 or still held back.
  int requests(const std::string& path) const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(std::count(received_.begin(), received_.end(), path));
  }
  int totalRequests() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(received_.size());
  }

 private:
  void serve(const httplib::Request& request, httplib::Response& response) {
    std::unique_lock lock(mutex_);
    // Recorded before the hold, so a test can wait until a request has arrived while its answer is
    // still outstanding.
    received_.push_back(request.path);
    const auto found = files_.find(request.path);
    if (found == files_.end()) {
      response.status = 404;
      return;
    }
    // A copy, because put may replace the map entry while this handler waits or after the lock is
    // released.
    const File file = found->second;
    // The wait gives up the mutex, so a second request can enter and be counted while this one is
    // held.
    if (file.hold) changed_.wait(lock, [this] { return released_; });
    lock.unlock();
    response.status = file.status;
    const std::string content = file.content.toStdString();
    if (!file.chunked) {
      response.set_content(content, "application/zip");
      return;
    }
    // The provider is called after this function has returned, so it owns its copy of the content.
    // Sending this way leaves the length out of the response.
    response.set_chunked_content_provider("application/zip", [content](size_t offset, httplib::DataSink& sink) {
      if (offset >= content.size()) {
        sink.done();
        return true;
      }
      // Sends at most 4096 bytes per call: content of 10000 bytes goes out as 4096, 4096 and 1808,
      // and the call after that ends the stream.
      return sink.write(content.data() + offset, std::min<size_t>(4096, content.size() - offset));
    });
  }

  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  // Mutable so that the const counters can lock it; the server's threads write the request list
  // while the test reads it.
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, File> files_;
  std::vector<std::string> received_;
  bool released_ = false;
};

// Joins neighbouring reports of the same stage, because the number of download reports depends on
// how the data arrives. Checking, downloading, downloading, ready becomes
// "checking,downloading,ready".
QString stageList(const QList<RuntimeBootstrapProgress>& reports) {
  QStringList stages;
  for (const auto& report : reports) {
    if (stages.isEmpty() || stages.last() != runtimeStageName(report.stage)) stages << runtimeStageName(report.stage);
  }
  return stages.join(',');
}

// Qt's permission flags are hexadecimal digits for owner, user, group and others, so 0x7755
// corresponds to the usual mode 0755.
bool writeScript(const QString& path, const QByteArray& content, QFile::Permissions permissions = QFile::Permissions(0x7755)) {
  QDir().mkpath(QFileInfo(path).path());
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  file.write(content);
  // Closed before anyone runs it: Linux refuses to execute a file that is still open for writing.
  file.close();
  return file.setPermissions(permissions);
}

class RuntimeBootstrapTest : public ::testing::Test {
 protected:
  RuntimeBootstrapTest() : log_(dir_.filePath("logs"), clock_) {
    QDir().mkpath(tools());
    QDir().mkpath(temp());
    // The links are made from the machine's own tools, so unzip, which and chmod must be installed
    // where the tests run.
    for (const char* tool : {"unzip", "which", "chmod"}) addTool(tool);
    pythonZip_ = ZipWriter().file("python3", kPythonScript, 0755).bytes();
    nodeZip_ = ZipWriter().file("bin/node", kNodeScript, 0755).bytes();
    serve();
  }

  QString base() const { return dir_.filePath("home/.vellomir"); }
  QString tools() const { return dir_.filePath("tools"); }
  QString temp() const { return dir_.filePath("tmp"); }
  // Repeats the layout that installRoot in the catalogue produces; the tests use it both to plant
  // runtimes and to look for leftovers.
  QString pythonRoot() const { return base() + "/binaries/python/versions/3.13.12"; }
  QString nodeRoot() const { return base() + "/binaries/node/versions/22.22.2"; }
  QString registryText() const {
    QFile file(base() + "/binaries/.cache/registry.json");
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
  }

  // A tool of the system, reachable from the children's PATH.
  void addTool(const char* name) {
    const QString real = QStandardPaths::findExecutable(QString::fromLatin1(name));
    ASSERT_FALSE(real.isEmpty()) << name;
    // A link and not a copy, so removeTool deletes only the name in the test's folder and leaves
    // the system's program alone.
    QFile::link(real, QDir(tools()).filePath(name));
  }
  void removeTool(const char* name) { QFile::remove(QDir(tools()).filePath(name)); }

  // Publishes the present bytes of both zips. A test that changes a zip has to call this again, or
  // the server keeps sending the old one.
  void serve() {
    server_.put(kPythonPath, {pythonZip_});
    server_.put(kNodePath, {nodeZip_});
  }
  // The digests come from the present zips as well, so a service has to be made after the zips
  // were changed; otherwise its install ends in a digest mismatch.
  RuntimeArchiveSource source() const {
    return {server_.url(), testing::sha256Hex(pythonZip_), testing::sha256Hex(nodeZip_)};
  }

  std::unique_ptr<RuntimeBootstrapService> service(std::optional<RuntimeArchiveSource> archives = std::nullopt) {
    RuntimeBootstrapOptions options;
    options.clock = &clock_;
    QProcessEnvironment environment;
    // The children see only this folder, so a python or node installed on the machine is not
    // detected. The scripts still run because they name /bin/sh by its full path.
    environment.insert("PATH", tools());
    environment.insert("HOME", dir_.filePath("home"));
    options.environment = environment;
    const RuntimeArchiveSource chosen = archives.value_or(source());
    // Fixes the platform key, so the paths and versions do not depend on the machine that runs the
    // test.
    options.catalog = [chosen] { return RuntimePlatformCatalog::forPlatform("x64-linux", chosen); };
    options.temporaryDirectory = temp();
    return std::make_unique<RuntimeBootstrapService>(base(), options);
  }

  // Holds one of three outcomes: a result, the bootstrap's own exception with its progress, or the
  // text of some other exception.
  struct Run {
    std::optional<RuntimeBootstrapResult> result;
    std::optional<RuntimeBootstrapException> failure;
    std::string otherFailure;
    QList<RuntimeBootstrapProgress> reports;
  };
  Run bootstrap(RuntimeBootstrapService& service) {
    Run run;
    auto outcome = runTask(service.bootstrap([&run](const RuntimeBootstrapProgress& report) { run.reports << report; }));
    EXPECT_TRUE(outcome.finished);
    if (!outcome.failed()) {
      run.result = outcome.value();
      return run;
    }
    try {
      std::rethrow_exception(outcome.error);
    } catch (const RuntimeBootstrapException& e) {
      run.failure = e;
    } catch (const std::exception& e) {
      run.otherFailure = e.what();
    }
    return run;
  }
  // Hidden entries are counted too, so a leftover file whose name starts with a dot is also
  // noticed.
  bool tempIsEmpty() const { return QDir(temp()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden); }

  // The order of these members matters: log_ is built from dir_ and clock_, and members are
  // constructed in the order they are declared.
  QTemporaryDir dir_;
  testing::VirtualClock clock_;
  testing::LogCapture log_;
  ArchiveServer server_;
  QByteArray pythonZip_;
  QByteArray nodeZip_;
};

TEST_F(RuntimeBootstrapTest, AFreshInstallDownloadsBothSideBySideAndRegistersThem) {
  // Held back, so that neither download can finish before the other one has been asked for.
  server_.put(kPythonPath, {pythonZip_, 200, false, true});
  server_.put(kNodePath, {nodeZip_, 200, false, true});
  auto bootstrapper = service();
  QList<RuntimeBootstrapProgress> reports;
  testing::RunningTask running(bootstrapper->bootstrap([&](const RuntimeBootstrapProgress& p) { reports << p; }));
  // Both requests arrive while neither has an answer: the downloads overlap.
  ASSERT_TRUE(testing::waitUntil([&] { return server_.totalRequests() == 2; }));
  server_.release();
  const auto& outcome = running.wait();
  ASSERT_FALSE(outcome.failed()) << outcome.errorText();
  const RuntimeBootstrapResult& result = outcome.value();

  EXPECT_EQ(result.managedPython,
            (RuntimeBootstrapBinarySelection{RuntimeSource::managed, "3.13.12", pythonRoot() + "/python3", pythonRoot()}));
  EXPECT_EQ(result.managedNode,
            (RuntimeBootstrapBinarySelection{RuntimeSource::managed, "22.22.2", nodeRoot() + "/bin/node", nodeRoot()}));
  EXPECT_FALSE(result.systemPython);
  EXPECT_FALSE(result.systemNode);

  // Guards the indexed reads below, which would otherwise run past the end of a short list.
  ASSERT_GE(reports.size(), 6);
  EXPECT_EQ(reports[0], (RuntimeBootstrapProgress{RuntimeStage::checking, 0, 0, std::nullopt}));
  EXPECT_EQ(reports[1].stage, RuntimeStage::downloading);
  EXPECT_EQ(reports[2].stage, RuntimeStage::installing);
  // Both installs announce themselves before any download report, because no data flows until both
  // requests have reached the server.
  EXPECT_EQ(reports[3].stage, RuntimeStage::installing);
  EXPECT_EQ(reports.last(), (RuntimeBootstrapProgress{RuntimeStage::ready, 1, 1, std::nullopt}));
  // One verifying report for each runtime.
  EXPECT_EQ(std::count_if(reports.begin(), reports.end(), [](const auto& p) { return p.stage == RuntimeStage::verifying; }), 2);

  // The virtual clock stands still during this test, so the installation times and the last update
  // can be compared as exact text.
  const QString now = QString::number(clock_.now().toMSecsSinceEpoch());
  // The places take the version, the executable, the install root and the time. The expected text
  // has Python first, although either install may end first.
  const QString entry = QStringLiteral(
      "      \"%1\": {\n"
      "        \"source\": \"managed\",\n"
      "        \"executablePath\": \"%2\",\n"
      "        \"installPath\": \"%3\",\n"
      "        \"installedAt\": %4,\n"
      "        \"verified\": true\n"
      "      }\n");
  EXPECT_EQ(registryText(), QStringLiteral("{\n  \"version\": 1,\n  \"lastUpdated\": %1,\n  \"binaries\": {\n"
                                           "    \"python\": {\n%2    },\n    \"node\": {\n%3    }\n  },\n"
                                           "  \"systemDetectionCache\": {}\n}")
                                .arg(now, entry.arg("3.13.12", pythonRoot() + "/python3", pythonRoot(), now),
                                     entry.arg("22.22.2", nodeRoot() + "/bin/node", nodeRoot(), now)));
  EXPECT_TRUE(tempIsEmpty());

  // The next start finds both in the registry and runs nothing.
  EXPECT_TRUE(runTask(bootstrapper->quickCheckManagedReady()).value());
  const Run again = bootstrap(*bootstrapper);
  EXPECT_EQ(stageList(again.reports), "checking,ready");
  // Both fractions are 0 here, in contrast to the first run, because they belong to a single run
  // and this one downloaded nothing.
  EXPECT_EQ(again.reports.last(), (RuntimeBootstrapProgress{RuntimeStage::ready, 0, 0, std::nullopt}));
  EXPECT_EQ(server_.totalRequests(), 2);
}

TEST_F(RuntimeBootstrapTest, ALostRegistryIsRebuiltFromTheInstallRootsWithoutDownloading) {
  // Planted at the third candidate path and without a registry entry, so only the search of the
  // install root can find it.
  ASSERT_TRUE(writeScript(pythonRoot() + "/bin/python3", kPythonScript));
  ASSERT_TRUE(writeScript(nodeRoot() + "/22.22.2/node", kNodeScript));  // still in its version folder
  auto bootstrapper = service();
  EXPECT_TRUE(runTask(bootstrapper->quickCheckManagedReady()).value());
  // Both entries survive: each check saves on top of the other's.
  EXPECT_TRUE(registryText().contains(pythonRoot() + "/bin/python3"));
  // The file was planted one level deeper, in 22.22.2/node; the check moved it up before recording
  // its path.
  EXPECT_TRUE(registryText().contains(nodeRoot() + "/node"));
  EXPECT_FALSE(QFileInfo::exists(nodeRoot() + "/22.22.2"));

  // The runtimes stay on disk and only the record goes, so the full bootstrap has to rebuild it
  // during its checking stage.
  QFile::remove(base() + "/binaries/.cache/registry.json");
  const Run run = bootstrap(*bootstrapper);
  ASSERT_TRUE(run.result);
  EXPECT_EQ(stageList(run.reports), "checking,ready");
  EXPECT_EQ(run.result->managedPython.executablePath, pythonRoot() + "/bin/python3");
  EXPECT_EQ(server_.totalRequests(), 0);
  EXPECT_TRUE(registryText().contains(pythonRoot() + "/bin/python3"));
  EXPECT_TRUE(registryText().contains(nodeRoot() + "/node"));
}

TEST_F(RuntimeBootstrapTest, OnlyTheMissingRuntimeIsDownloaded) {
  ASSERT_TRUE(writeScript(pythonRoot() + "/python3", kPythonScript));
  const Run run = bootstrap(*service());
  ASSERT_TRUE(run.result) << run.otherFailure;
  // The first downloading is the run's own report before any install starts; the second stands for
  // the progress reports of the Node.js download.
  EXPECT_EQ(stageList(run.reports), "checking,downloading,installing,downloading,verifying,ready");
  EXPECT_EQ(run.result->managedPython.executablePath, pythonRoot() + "/python3");
  EXPECT_EQ(server_.requests(kPythonPath), 0);
  EXPECT_EQ(server_.requests(kNodePath), 1);
}

TEST_F(RuntimeBootstrapTest, OneFailedDownloadFailsTheRunButKeepsTheOtherAndARetryFetchesOnlyIt) {
  // Python is answered with a server error while Node.js is still served, so exactly one of the
  // two installs fails.
  server_.put(kPythonPath, {"", 500});
  auto bootstrapper = service();
  const Run failed = bootstrap(*bootstrapper);
  ASSERT_TRUE(failed.failure) << failed.otherFailure;
  EXPECT_TRUE(failed.failure->message().startsWith("Python: HTTP 500")) << failed.failure->message().toStdString();
  EXPECT_EQ(failed.failure->progress().stage, RuntimeStage::error);
  // The exception keeps the fraction of the install that succeeded.
  EXPECT_EQ(failed.failure->progress().nodeProgress, 1.0);
  EXPECT_EQ(failed.failure->progress().error, failed.failure->message());
  EXPECT_EQ(failed.failure->toString(), "RuntimeBootstrapException(message: " + failed.failure->message() + ")");
  // The error stage appears only in the exception, so a listener that relies on the callback alone
  // does not learn of the failure.
  EXPECT_NE(failed.reports.last().stage, RuntimeStage::error);
  EXPECT_FALSE(QFileInfo::exists(pythonRoot()));
  EXPECT_TRUE(registryText().contains(nodeRoot() + "/bin/node"));
  EXPECT_TRUE(tempIsEmpty());

  serve();
  const Run retried = bootstrap(*bootstrapper);
  ASSERT_TRUE(retried.result) << retried.otherFailure;
  // One request from the failed run and one from the retry. Node.js stays at one because the
  // failed run had recorded it.
  EXPECT_EQ(server_.requests(kPythonPath), 2);
  EXPECT_EQ(server_.requests(kNodePath), 1);
}

TEST_F(RuntimeBootstrapTest, ADigestThatDiffersOrIsNotConfiguredRefusesTheInstall) {
  RuntimeArchiveSource wrong = source();
  // Has the length and the alphabet of a real digest, so it is the comparison that refuses it; the
  // empty one is refused earlier, before the download.
  wrong.pythonSha256 = QString(64, 'a');
  wrong.nodeSha256.clear();
  const Run run = bootstrap(*service(wrong));
  ASSERT_TRUE(run.failure) << run.otherFailure;
  // Node's refusal comes first: it fails before anything is fetched.
  EXPECT_EQ(run.failure->message(), "Node: No SHA-256 digest is configured for the node archive; Python: Archive "
                                    "digest mismatch: expected " + QString(64, 'a') + ", got " +
                                        testing::sha256Hex(pythonZip_));
  EXPECT_EQ(server_.requests(kNodePath), 0);  // refused before downloading
  EXPECT_FALSE(QFileInfo::exists(pythonRoot()));
  EXPECT_FALSE(QFileInfo::exists(pythonRoot() + "/python3"));
  EXPECT_TRUE(tempIsEmpty());
}

TEST_F(RuntimeBootstrapTest, EntriesThatLeaveTheFolderOrAreLinksAreRefused) {
  struct Case {
    const char* name;
    ZipWriter zip;
    bool withUnzip;
    QString message;
  };
  const QList<Case> cases = {
      {"parent", ZipWriter().file("python3", kPythonScript, 0755).file("../x", "x"), false, "invalid path: ../x"},
      {"absolute", ZipWriter().file("/x", "x"), false, "invalid path: /x"},
      {"inner parent", ZipWriter().file("a/../b", "x"), false, "invalid path: a/../b"},
      {"dots in a name", ZipWriter().file("a..b", "x"), false, "invalid path: a..b"},
      {"link, no unzip", ZipWriter().link("python3", "/usr/bin/python3"), false, "a link entry: python3"},
      {"link, with unzip", ZipWriter().link("python3", "/usr/bin/python3"), true, "a link entry: python3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    removeTool("unzip");
    // With unzip present the link must still be refused, which shows that the entries are checked
    // before the system's program gets the archive.
    if (c.withUnzip) addTool("unzip");
    pythonZip_ = c.zip.bytes();
    serve();
    // The service is made anew for each case and takes the digest of the new zip, so the refusal
    // comes from the entry check and not from the digest.
    const Run run = bootstrap(*service());
    ASSERT_TRUE(run.failure) << run.otherFailure;
    EXPECT_TRUE(run.failure->message().startsWith("Python: Archive contains " + c.message)) << run.failure->message().toStdString();
    EXPECT_FALSE(QFileInfo::exists(pythonRoot()));
    // This is where "../x" would land when unpacked into the 3.13.12 folder.
    EXPECT_FALSE(QFileInfo::exists(base() + "/binaries/python/versions/x"));
    EXPECT_FALSE(QFileInfo::exists(base() + "/binaries/python/versions/3.13.12/python3"));
    EXPECT_TRUE(tempIsEmpty());
  }
}

TEST_F(RuntimeBootstrapTest, WithoutUnzipTheArchiveIsReadInProcessAndTheExecutableMadeRunnable) {
  removeTool("unzip");
  // Python sits in a folder named after its version; Node's executable has no execute permission.
  pythonZip_ = ZipWriter().folder("3.13.12/").file("3.13.12/bin/python3", kPythonScript, 0755).file("3.13.12/LICENSE", "l").bytes();
  // Unpacked with mode 0644 it cannot be executed, so the trial start is denied, chmod adds u+x
  // and the second start succeeds.
  nodeZip_ = ZipWriter().file("node", kNodeScript, 0644).bytes();
  serve();
  const Run run = bootstrap(*service());
  ASSERT_TRUE(run.result) << run.otherFailure;
  // The archive held 3.13.12/bin/python3; the version folder was lifted away before the path was
  // chosen, and LICENSE moved up with it.
  EXPECT_EQ(run.result->managedPython.executablePath, pythonRoot() + "/bin/python3");
  EXPECT_TRUE(QFileInfo::exists(pythonRoot() + "/LICENSE"));
  EXPECT_FALSE(QFileInfo::exists(pythonRoot() + "/3.13.12"));
  EXPECT_TRUE(QFileInfo(nodeRoot() + "/node").isExecutable());
  // Shows that the unpack really took the in-process route.
  EXPECT_TRUE(log_.contains("System unzip unavailable, fallback to archive: "));
}

TEST_F(RuntimeBootstrapTest, OnlyACleanExitWithOutputOrTheVersionVerifiesARuntime) {
  struct Case {
    const char* name;
    QByteArray script;
    bool verified;
  };
  // Each script is tried against the version 22.22.2. The third passes on its text alone, despite
  // exit 3; the last prints a different version and ends by a signal, so neither ground for
  // acceptance holds.
  const Case cases[] = {
      {"version, exit 0", "#!/bin/sh\necho v22.22.2\n", true},
      {"other output, exit 0", "#!/bin/sh\necho ok\n", true},
      {"version on stderr, exit 3", "#!/bin/sh\necho 'node v22.22.2 (debug)' >&2\nexit 3\n", true},
      {"not found on stderr, exit 127", "#!/bin/sh\necho 'sh: 1: node22: not found' >&2\nexit 127\n", false},
      {"nothing, exit 0", "#!/bin/sh\nexit 0\n", false},
      {"killed", "#!/bin/sh\necho v1.0.0\nkill -9 $$\n", false},
  };
  auto bootstrapper = service();
  for (const Case& c : cases) {
    const QString path = dir_.filePath(QStringLiteral("verify/%1").arg(c.name));
    ASSERT_TRUE(writeScript(path, c.script));
    EXPECT_EQ(runTask(bootstrapper->verifyExecutable(path, "22.22.2")).value(), c.verified) << c.name;
  }
  // A path that does not exist cannot be started, and no permission is granted to it; the answer
  // is false with a warning, not an exception.
  EXPECT_FALSE(runTask(bootstrapper->verifyExecutable(dir_.filePath("missing"), "22.22.2")).value());
  EXPECT_TRUE(log_.contains("Runtime executable verification failed: "));

  // A refused runtime fails its install and leaves nothing behind.
  nodeZip_ = ZipWriter().file("node", cases[3].script, 0755).bytes();
  serve();
  const Run run = bootstrap(*service());
  ASSERT_TRUE(run.failure) << run.otherFailure;
  EXPECT_EQ(run.failure->message(), "Node: Executable verification failed: " + nodeRoot() + "/node");
  EXPECT_FALSE(QFileInfo::exists(nodeRoot()));
  // The Python install of the same run succeeded and stays recorded.
  EXPECT_TRUE(registryText().contains(pythonRoot() + "/python3"));
}

TEST_F(RuntimeBootstrapTest, AnArchiveWithoutTheExecutableFails) {
  // No file of this archive is named like a candidate, so both the direct lookup and the tree
  // search come back empty.
  nodeZip_ = ZipWriter().file("README", "no runtime here").bytes();
  serve();
  const Run run = bootstrap(*service());
  ASSERT_TRUE(run.failure) << run.otherFailure;
  EXPECT_EQ(run.failure->message(), "Node: Install finished but node executable was not found");
}

TEST_F(RuntimeBootstrapTest, SystemRuntimesAreFoundOnThePathAndRecorded) {
  // There is no python3 yet, so its lookup fails and the detection goes on to python.
  ASSERT_TRUE(writeScript(tools() + "/python", "#!/bin/sh\necho Python 3.11.2\n"));
  ASSERT_TRUE(writeScript(tools() + "/node", "#!/bin/sh\necho v22.22.2-nightly\n"));
  auto bootstrapper = service();
  const auto python = runTask(bootstrapper->detectSystemCandidate(RuntimeKind::python)).value();
  ASSERT_TRUE(python);
  EXPECT_EQ(python->path, tools() + "/python");
  EXPECT_EQ(python->version, "3.11.2");
  EXPECT_EQ(runTask(bootstrapper->detectSystemCandidate(RuntimeKind::node)).value()->version, "22.22.2-nightly");

  // Now python3 is found first and wins, although python reports a usable version. Its output
  // "Python" is only a leading word, so nothing is left of it and the version falls back to
  // "system".
  ASSERT_TRUE(writeScript(tools() + "/python3", "#!/bin/sh\necho Python\n"));
  const auto python3 = runTask(bootstrapper->detectSystemCandidate(RuntimeKind::python)).value();
  EXPECT_EQ(python3->path, tools() + "/python3");
  EXPECT_EQ(python3->version, "system");

  const Run run = bootstrap(*bootstrapper);
  ASSERT_TRUE(run.result) << run.otherFailure;
  // The executable path stands in both path fields of a system runtime.
  EXPECT_EQ(run.result->systemPython,
            (RuntimeBootstrapBinarySelection{RuntimeSource::system, "system", tools() + "/python3", tools() + "/python3"}));
  EXPECT_EQ(run.result->systemNode->version, "22.22.2-nightly");
  const QString now = QString::number(clock_.now().toMSecsSinceEpoch());
  EXPECT_TRUE(registryText().contains(QStringLiteral("  \"systemDetectionCache\": {\n    \"python\": {\n      \"path\": \"%1\",\n"
                                                     "      \"version\": \"system\",\n      \"detectedAt\": %2\n    },")
                                          .arg(tools() + "/python3", now)))
      << registryText().toStdString();

  // A `which` that says "not found" and fails names no path.
  removeTool("which");
  // The link had to be removed first: writing to it would have gone through to the system's own
  // program.
  ASSERT_TRUE(writeScript(tools() + "/which", "#!/bin/sh\necho \"$1 not found\"\nexit 1\n"));
  EXPECT_FALSE(runTask(bootstrapper->detectSystemCandidate(RuntimeKind::node)).value());
  removeTool("which");
  // With no which at all the lookup cannot even start. That is logged, unlike a lookup that ran
  // and failed.
  EXPECT_FALSE(runTask(bootstrapper->detectSystemCandidate(RuntimeKind::node)).value());
  EXPECT_TRUE(log_.contains("Failed to resolve system command node: "));
}

TEST_F(RuntimeBootstrapTest, ADownloadWithoutALengthReportsNoFraction) {
  // Node.js is already in place, so every download report in this run belongs to Python.
  ASSERT_TRUE(writeScript(nodeRoot() + "/node", kNodeScript));
  QByteArray padding(300 * 1024, '#');
  pythonZip_ = ZipWriter().file("python3", kPythonScript, 0755).file("padding", padding).bytes();
  // Sent in chunks, so the client does not learn the total size in advance.
  server_.put(kPythonPath, {pythonZip_, 200, true});
  const Run run = bootstrap(*service());
  ASSERT_TRUE(run.result) << run.otherFailure;
  QList<double> fractions;
  for (const auto& report : run.reports) {
    if (report.stage == RuntimeStage::downloading) fractions << report.pythonProgress;
  }
  // The run's own downloading report and at least one from the download itself; this also makes
  // the removal below valid.
  ASSERT_GE(fractions.size(), 2);
  fractions.removeLast();  // the download's end may name the size it reached
  for (double fraction : fractions) EXPECT_EQ(fraction, 0.0);
}

TEST_F(RuntimeBootstrapTest, ADownloadWithoutDataFor60sFails) {
  ASSERT_TRUE(writeScript(nodeRoot() + "/node", kNodeScript));
  // The request is accepted but never answered, which looks to the client like a connection that
  // has gone silent.
  server_.put(kPythonPath, {pythonZip_, 200, false, true});
  auto bootstrapper = service();
  // Runs without a progress callback, which the reports have to tolerate.
  testing::RunningTask running(bootstrapper->bootstrap(nullptr));
  ASSERT_TRUE(testing::waitUntil([&] { return server_.requests(kPythonPath) == 1; }));
  // One second short of the default limit of 60000 ms. The events are processed so that a timer
  // firing too early would show.
  clock_.advance(std::chrono::seconds(59));
  testing::processEvents();
  EXPECT_FALSE(running.finished());
  clock_.advance(std::chrono::seconds(1));
  const auto& outcome = running.wait();
  ASSERT_TRUE(outcome.failed());
  // The stall goes through the same path as other failed installs, which is why the message
  // carries the runtime's label.
  EXPECT_EQ(outcome.errorText(), "Python: No data received for 60 s");
  EXPECT_TRUE(tempIsEmpty());
}

TEST_F(RuntimeBootstrapTest, DownloadsInProgressEndWithTheServiceAndLeaveNothingBehind) {
  server_.put(kPythonPath, {pythonZip_, 200, false, true});
  server_.put(kNodePath, {nodeZip_, 200, false, true});
  auto bootstrapper = service();
  testing::RunningTask running(bootstrapper->bootstrap(nullptr));
  ASSERT_TRUE(testing::waitUntil([&] { return server_.totalRequests() == 2; }));
  // As at exit: the service goes and no event is handled afterwards.
  bootstrapper.reset();
  // Checked without running the event loop again: the cancelled downloads, the removal of the
  // folders and the end of the run all happened inside the reset.
  ASSERT_TRUE(running.finished());
  // The text comes from the liveness check and not from the list of install errors, because that
  // check stands before the errors are joined.
  EXPECT_EQ(running.outcome().errorText(), "the runtime bootstrap ended with its service");
  EXPECT_TRUE(tempIsEmpty());
  EXPECT_FALSE(QFileInfo::exists(pythonRoot()));
  EXPECT_FALSE(QFileInfo::exists(nodeRoot()));
}

TEST_F(RuntimeBootstrapTest, AnUnsupportedProcessorEndsTheChecksBeforeAnyReport) {
  RuntimeBootstrapOptions options;
  options.clock = &clock_;
  // Stands in for a machine that has no catalogue; both public calls ask for the catalogue before
  // doing anything else.
  options.catalog = []() -> RuntimePlatformCatalog { throw UnsupportedPlatformError(kUnsupportedArchitecture); };
  RuntimeBootstrapService bootstrapper(base(), options);
  EXPECT_EQ(runTask(bootstrapper.quickCheckManagedReady()).errorText(), "Current Linux architecture is not supported");
  int reports = 0;
  EXPECT_EQ(runTask(bootstrapper.bootstrap([&](const RuntimeBootstrapProgress&) { ++reports; })).errorText(),
            "Current Linux architecture is not supported");
  // Not even the checking stage was reported, because the catalogue is made before the first
  // report.
  EXPECT_EQ(reports, 0);
}

TEST(RuntimeCatalogTest, PlatformKeysAndArchiveAddresses) {
  struct Case {
    const char* descriptor;
    std::optional<QString> uname;
    const char* key;
  };
  // The descriptor decides when it names a known processor, in either letter case, and ARM wins
  // when both are named. Otherwise the uname text is used, with its line break ignored; a null key
  // marks a combination that must throw.
  const Case cases[] = {
      {"x86_64-little_endian-lp64 x86_64", std::nullopt, "x64-linux"},
      {"arm64-little_endian-lp64 arm64", std::nullopt, "arm64-linux"},
      {"ARM64 and X64", std::nullopt, "arm64-linux"},
      {"amd64", std::nullopt, "x64-linux"},
      {"riscv64", QString("aarch64\n"), "arm64-linux"},
      {"riscv64", QString("x86_64"), "x64-linux"},
      {"riscv64", QString("riscv64"), nullptr},
      {"riscv64", std::nullopt, nullptr},
  };
  for (const Case& c : cases) {
    const auto uname = [&c] { return c.uname; };
    if (c.key) {
      EXPECT_EQ(linuxPlatformKey(c.descriptor, uname), c.key) << c.descriptor;
    } else {
      EXPECT_THROW(linuxPlatformKey(c.descriptor, uname), UnsupportedPlatformError) << c.descriptor;
    }
  }
  // Holds only on a 64-bit x86 Linux machine, since it asks for the platform the test runs on.
  EXPECT_EQ(currentLinuxPlatformKey(), "x64-linux");

  // The trailing slash of the address must not be doubled in the download paths, and the
  // upper-case digest must come out in lower case to match what sha256OfFile returns.
  const auto catalog = RuntimePlatformCatalog::forPlatform("x64-linux", {"https://archives.example/", "AB", ""});
  EXPECT_EQ(catalog.python.downloadUrl, "https://archives.example/vellomir/binaries/python/x64-linux/3.13.12.zip");
  EXPECT_EQ(catalog.node.downloadUrl, "https://archives.example/vellomir/binaries/node/x64-linux/22.22.2.zip");
  EXPECT_EQ(catalog.python.archiveSha256, "ab");
  EXPECT_EQ(catalog.python.executableCandidates, QStringList({"python3", "python", "bin/python3", "bin/python"}));
  EXPECT_EQ(catalog.node.executableCandidates, QStringList({"node", "bin/node"}));
  EXPECT_EQ(catalog.node.installRoot("/h/.vellomir"), "/h/.vellomir/binaries/node/versions/22.22.2");
}

TEST(RuntimeArchiveTest, EntryNameRule) {
  // A null second value means that the name is refused. In " lib\\x.py " the C++ literal holds one
  // backslash, which becomes a slash after which the outer spaces go; "dir/" keeps its final
  // slash.
  const std::pair<const char*, const char*> cases[] = {
      {"bin/python3", "bin/python3"}, {" lib\\x.py ", "lib/x.py"}, {"dir/", "dir/"}, {"", nullptr},
      {"  ", nullptr},  {"/x", nullptr}, {"\\x", nullptr},   {"../x", nullptr}, {"a/../b", nullptr},
      {"a..b", nullptr}, {"..", nullptr},
  };
  for (const auto& [name, expected] : cases) {
    const auto normalized = normalizeArchiveEntryName(QString::fromUtf8(name));
    if (expected) {
      EXPECT_EQ(normalized, QString::fromUtf8(expected)) << name;
    } else {
      EXPECT_FALSE(normalized) << name;
    }
  }
}

TEST(RuntimeArchiveTest, FindsTheExecutableByCandidateThenByTreeSearch) {
  QTemporaryDir dir;
  const QStringList candidates{"python3", "python", "bin/python3", "bin/python"};
  // An install root that does not exist gives none and no error.
  EXPECT_FALSE(findExecutablePath(dir.filePath("none"), candidates));
  ASSERT_TRUE(writeScript(dir.filePath("a/bin/python3"), kPythonScript));
  EXPECT_EQ(findExecutablePath(dir.filePath("a"), candidates), dir.filePath("a/bin/python3"));
  ASSERT_TRUE(writeScript(dir.filePath("b/python/bin/python3"), kPythonScript));
  // The folder b/python has the name of a candidate but is not a file, so it is passed over and
  // the search descends through it to python3.
  EXPECT_EQ(findExecutablePath(dir.filePath("b"), candidates), dir.filePath("b/python/bin/python3"));
  // Links are neither followed nor matched.
  QDir().mkpath(dir.filePath("c/sub"));
  QFile::link(dir.filePath("a/bin/python3"), dir.filePath("c/sub/python3"));
  QFile::link(dir.filePath("a/bin"), dir.filePath("c/linked-folder"));
  // Folder c offers python3 only through links, one to the file and one to its folder, so nothing
  // may be found.
  EXPECT_FALSE(findExecutablePath(dir.filePath("c"), {"python3"}));
}

TEST(RuntimeRegistryTest, ReadsWhatItCanAndNothingOfAFileWithAWrongField) {
  QTemporaryDir dir;
  testing::VirtualClock clock;
  testing::LogCapture log(dir.filePath("logs"), clock);
  const QString path = dir.filePath("registry.json");
  const auto load = [&](const QByteArray& text) {
    QFile file(path);
    // Truncating matters because the same file is rewritten with shorter texts; old bytes left at
    // the end would spoil the JSON.
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
    file.close();
    // The 42 is the time an empty registry receives, so a result equal to the empty one shows that
    // the file was given up.
    return loadRuntimeRegistry(path, 42);
  };
  const RuntimeRegistry empty = RuntimeRegistry::empty(42);
  EXPECT_EQ(loadRuntimeRegistry(dir.filePath("none.json"), 42).toJson(), empty.toJson());
  EXPECT_EQ(load("  \n").toJson(), empty.toJson());
  EXPECT_EQ(load("[1]").toJson(), empty.toJson());

  RuntimeRegistry read = load(R"({"version":2.7,"binaries":7})");
  // A fractional version is cut to 2, not rounded to 3; a missing update time reads as 0 and the
  // unusable binaries become two empty maps.
  EXPECT_EQ(read.version, 2);
  EXPECT_EQ(read.lastUpdated, 0);
  EXPECT_EQ(read.toJson().dump(), R"({"version":2,"lastUpdated":0,"binaries":{"python":{},"node":{}},"systemDetectionCache":{}})");
  // Shows the lenient side: the entry 5 is dropped, the number under python becomes an empty map,
  // the unknown runtime ruby is kept, and missing entry fields take defaults.
  read = load(R"({"binaries":{"node":{"1":{"executablePath":"/n"},"2":5},"python":3,"ruby":{}},"systemDetectionCache":[]})");
  EXPECT_EQ(read.version, 1);
  EXPECT_EQ(read.toJson()["binaries"].dump(),
            R"({"node":{"1":{"source":"","executablePath":"/n","installPath":"","installedAt":0,"verified":false}},"python":{},"ruby":{}})");
  EXPECT_EQ(read.entryFor("node", "1")->executablePath, "/n");
  EXPECT_FALSE(read.entryFor("python", "1"));

  // None of the texts so far may have caused a warning; this has to be checked before the next
  // load, which does cause one.
  EXPECT_FALSE(log.contains("Failed to read runtime registry"));
  // A field of the wrong type inside an entry discards the whole file, unlike an entry that is no
  // object at all.
  EXPECT_EQ(load(R"({"binaries":{"python":{"3":{"executablePath":5}}}})").toJson(), empty.toJson());
  EXPECT_TRUE(log.contains("Failed to read runtime registry: "));
  EXPECT_EQ(load(R"({"version":"1"})").toJson(), empty.toJson());
  EXPECT_EQ(load("{").toJson(), empty.toJson());

  // Saving replaces the file whole and makes its folder.
  const QString saved = dir.filePath("deep/.cache/registry.json");
  saveRuntimeRegistry(saved, empty.withEntry("python", "3", {"managed", "/p", "/r", 7, true}, 43));
  // Loaded with time 0, so the 43 expected below can only have come from the file.
  const RuntimeRegistry back = loadRuntimeRegistry(saved, 0);
  EXPECT_EQ(back.lastUpdated, 43);
  EXPECT_EQ(back.entryFor("python", "3"), (RuntimeRegistryEntry{"managed", "/p", "/r", 7, true}));
  // Listing hidden files as well shows that saving left no temporary file beside the registry.
  EXPECT_EQ(QDir(dir.filePath("deep/.cache")).entryList(QDir::Files | QDir::Hidden), QStringList({"registry.json"}));
}

}  // namespace
}  // namespace dorvane
