// The skill centre's flows through the application's backend: the store of the stand-in backend (started in this
// process), the real engine loaded by its client, the library and installers over a temporary HOME, and the
// tracking service reporting to the stand-in.
#include "skills/centre/skill_centre_controller.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "backend/tracking_service.h"
#include "common/fake_file_picker.h"
#include "common/fake_frame_scheduler.h"
#include "common/fake_url_opener.h"
#include "common/message_bar_service.h"
#include "engine_client/borvik_client.h"
#include "skills/centre/live_skill_centre_backend.h"
#include "skills/host/skill_host_service.h"
#include "skills/library/skills_home_test_support.h"
#include "skills/store/store_download.h"
#include "skills/store/store_standin_test_support.h"
#include "testing/named_pipe.h"
#include "testing/qt_printers.h"
#include "testing/task_runner.h"
#include "testing/zip_writer.h"

namespace dorvane {
namespace {

using namespace Qt::StringLiterals;
using ::testing::Contains;
using ::testing::Not;
using testing::runTask;

// The page's events go to the application's tracking service, as the application root hands them on.
class ReportingTracker final : public EventTracker {
 public:
  explicit ReportingTracker(TrackingService& tracking) : tracking_(tracking) {}

  // The service takes an optional page name; std::nullopt marks an event that belongs to no
  // particular page.
  void track(QString eventId, nlohmann::ordered_json properties) override {
    tracking_.track(eventId, std::nullopt, std::move(properties));
  }
  void trackOnPage(QString eventId, QString pageName, nlohmann::ordered_json properties) override {
    tracking_.track(eventId, pageName, std::move(properties));
  }
  void trackPage(QString pageName) override { tracking_.trackPage(pageName); }
  void trackSystemException(QString level, QString message, QString exceptionType,
                            std::exception_ptr cause) override {
    // An empty page name stands for "no page" here; the call below turns it into std::nullopt, so
    // both exception methods share one conversion.
    trackSystemExceptionOnPage(level, message, exceptionType, QString(), cause);
  }
  // Empty texts become std::nullopt for the message and the page name, so the service can tell an
  // absent value from a given one; the exception type is passed on as it is.
  void trackSystemExceptionOnPage(QString level, QString message, QString exceptionType, QString pageName,
                                  std::exception_ptr cause) override {
    tracking_.trackSystemException(level, message.isEmpty() ? std::nullopt : std::optional<QString>(message),
                                   exceptionType, pageName.isEmpty() ? std::nullopt : std::optional<QString>(pageName),
                                   cause);
  }
  QCoro::Task<void> flush() override { co_await tracking_.flush(); }

 private:
  TrackingService& tracking_;
};

// The name fills both the name and the description: skillMd("笔记整理", "0.1.0") yields "name: 笔记整理"
// and "description: 笔记整理的说明". The three values go into one arg() call, which replaces the markers
// in a single pass, so a "%1" inside a value would stay as text.
QByteArray skillMd(const QString& name, const QString& version, const QString& body = u"# 用法\n"_s) {
  return u"---\nname: %1\ndescription: %1的说明\nversion: %2\n---\n%3"_s.arg(name, version, body).toUtf8();
}

std::string utf8(const QString& text) { return text.toStdString(); }

class SkillCentreLiveTest : public ::testing::Test {
 protected:
  // The two skills are on disk before the engine starts: an ordinary one, and one marked as built
  // in by its front matter. No test sees them in the controller until it calls refresh().
  void SetUp() override {
    home.writeSkill(u"local-notes"_s, skillMd(u"笔记整理"_s, u"0.1.0"_s));
    home.writeSkill(u"builtin-search"_s, "---\nname: 内置检索\nbuiltin: true\n---\n# 内置\n");

    engine = std::make_unique<BorvikClient>(BorvikClientOptions{.identifier = u"test-app"_s, .worker = {}});
    ASSERT_TRUE(QDir().mkpath(base.path()));
    // The engine must be initialized before the host and the controller are built over it.
    // `finished` is tested first, so the result is read only from a task that has ended.
    const auto started = runTask(engine->initialize(base.path(), QDir(base.path()).filePath(u"app.db"_s)));
    ASSERT_TRUE(started.finished && started.value()) << started.errorText();
    host = std::make_unique<SkillHostService>(*engine, standin.clock(), base.path());
    tracker = std::make_unique<ReportingTracker>(standin.backend().services->tracking());
    // The ports refer to the fixture's own fakes and services, so tests can set the picker's
    // answer or watch the message bar while the controller uses the same objects.
    controller = std::make_unique<SkillCentreController>(SkillCentreController::Ports{
        .clock = standin.clock(),
        .frames = frames,
        .messages = messages,
        .opener = opener,
        .picker = picker,
        .tracker = *tracker,
        .backend = std::make_shared<LiveSkillCentreBackend>(standin.request(), downloads, *host)});
  }
  // Takes things down in the reverse of their build order: the controller's backend was given the
  // host, and the host was given the engine, which is shut down last. SetUp may have stopped at a
  // failed ASSERT, in which case the controller and host are still null and reset() does nothing.
  void TearDown() override {
    controller.reset();
    host.reset();
    if (engine) runTask(engine->shutdown());
  }

  // Drives a task to its end and fails the test when it hangs or ends in an error. An ASSERT here
  // returns from this helper only, so the calling test goes on to its next line.
  void run(QCoro::Task<void> task) {
    const auto done = runTask(std::move(task));
    ASSERT_TRUE(done.finished);
    ASSERT_FALSE(done.failed()) << done.errorText();
  }
  // Leaves the sync's argument at its default; tests that reseed the store after a first refresh
  // pass true instead.
  void refresh() { run(controller->syncSkillListsWithDiskAndRemote()); }

  // The store: its skills (records as the stand-in's test API takes them) and its files.
  void seedStore(const nlohmann::json& skills, const nlohmann::json& files) {
    // An empty text from Seed means the seed was accepted; anything else appears in the failure
    // output. A seed replaces the catalogue instead of adding to it: after the digest test seeds
    // "tampered", that is the only skill on offer.
    ASSERT_EQ(standin.state().store.Seed({{"skills", skills}, {"files", files}}), "");
  }
  // Returns a copy, so a test can keep the item and install from it after the controller's list
  // has changed. An unknown id gives std::nullopt.
  std::optional<StoreSkillItem> storeItem(const QString& skillId) const {
    for (const StoreSkillItem& item : controller->storeItems()) {
      if (item.skillId == skillId) return item;
    }
    return std::nullopt;
  }

  // Keeps the page's order, so a test can compare the whole list and notice an extra or misplaced
  // card.
  QStringList installedIds() const {
    QStringList ids;
    for (const SkillEntry& entry : controller->installedEntries()) ids << entry.id;
    return ids;
  }
  QStringList uninstalledIds() const {
    QStringList ids;
    for (const StoreSkillItem& item : controller->uninstalledStoreItems()) ids << item.skillId;
    return ids;
  }
  // The folders in the skills folder, hidden ones included, sorted.
  QStringList skillFolders() const {
    // Hidden folders count so that a leftover working folder with a dotted name would show up, and
    // sorting by name lets tests compare the result with a fixed list.
    return QDir(home.skillsFolder()).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
  }
  // Text that is not a JSON object yields an empty object, whose value(...).toString() is empty,
  // so a missing record fails an expectation instead of stopping the test run.
  QJsonObject metaOf(const QString& folder) const {
    const QString path = home.skillFolder(folder) + u"/_skorrel_meta.json"_s;
    return QJsonDocument::fromJson(testing::TemporarySkillsHome::readBytes(path)).object();
  }

  // What the engine holds: its registered folders and the SKILL.md paths of its skills, as path keys.
  QStringList engineFolders() {
    // EXPECT is used because ASSERT cannot appear in a function that returns a value. The folders
    // become path keys here and in folderKey(), so both sides of a comparison have the same form.
    const auto listed = runTask(engine->skillDirectoryList());
    EXPECT_FALSE(listed.failed()) << listed.errorText();
    QStringList keys;
    for (const QString& folder : listed.value()) keys << SkillHostService::pathKey(folder);
    return keys;
  }
  // Complements engineFolders(): a folder may be registered without its skill having been loaded,
  // so tests look at both lists.
  QStringList engineSkillPaths() {
    const auto listed = runTask(engine->skillList());
    EXPECT_FALSE(listed.failed()) << listed.errorText();
    QStringList paths;
    for (const BorvikSkillInfo& skill : listed.value()) paths << SkillHostService::pathKey(skill.path);
    return paths;
  }
  // Expected values go through the same pathKey() as the engine's answers; comparing raw paths
  // could fail on spelling alone.
  QString folderKey(const QString& folder) const { return SkillHostService::pathKey(home.skillFolder(folder)); }
  QString skillMdKey(const QString& folder) const {
    return SkillHostService::pathKey(home.skillFolder(folder) + u"/SKILL.md"_s);
  }

  // Every event the stand-in received on its tracking path so far (whatever is queued is sent first).
  Json reportedEvents() {
    // Flushing first matters: without it, an event still in the queue would be missing and a count
    // would depend on timing.
    run(tracker->flush());
    Json events = Json::array();
    // One report may carry several events, so the batches are flattened in the order they were
    // received.
    for (const Json& report : standin.requests(u"/vellomir/tracking/report"_s)) {
      for (const Json& event : report["body"]["events"]) events.push_back(event);
    }
    return events;
  }
  // The properties of the events named `eventId` at the stand-in, oldest first.
  Json reported(const std::string& eventId) {
    Json found = Json::array();
    for (const Json& event : reportedEvents()) {
      // An event without properties is kept as an empty object, so it still counts.
      if (event["eventId"] == eventId) found.push_back(event.value("properties", Json::object()));
    }
    return found;
  }

  testing::TemporarySkillsHome home;
  QTemporaryDir base;
  testing::StoreStandin standin;
  StoreDownloads downloads{standin.clock()};
  FakeFrameScheduler frames;
  MessageBarService messages{standin.clock()};
  FakeUrlOpener opener;
  FakeFilePicker picker;
  std::unique_ptr<BorvikClient> engine;
  std::unique_ptr<SkillHostService> host;
  std::unique_ptr<ReportingTracker> tracker;
  std::unique_ptr<SkillCentreController> controller;
};

TEST_F(SkillCentreLiveTest, RefreshListsTheLibraryAndTheStoreAndRegistersEveryInstalledSkill) {
  refresh();
  EXPECT_FALSE(controller->mainLoading());
  EXPECT_FALSE(controller->storeLoading());
  EXPECT_FALSE(controller->hasStoreError()) << controller->storeError().toStdString();
  EXPECT_EQ(installedIds(), QStringList{u"local-notes"_s}) << "a built-in skill gets no card";
  EXPECT_EQ(controller->installedEntries().first().name, u"笔记整理"_s);
  EXPECT_EQ(controller->installedEntries().first().version, u"0.1.0"_s);
  EXPECT_EQ(uninstalledIds(), (QStringList{u"contract-review"_s, u"legal-research"_s, u"case-summary"_s}));
  EXPECT_EQ(storeItem(u"contract-review"_s)->skillName, u"合同审查"_s);
  // Exactly these two folders: the built-in skill has no card but is registered all the same.
  EXPECT_THAT(engineFolders(), ::testing::UnorderedElementsAre(folderKey(u"local-notes"_s),
                                                               folderKey(u"builtin-search"_s)));
  EXPECT_THAT(engineSkillPaths(), Contains(skillMdKey(u"local-notes"_s)));
}

// Takes one skill through three steps: a fresh install of 1.2.0, an update to 1.3.0 that is
// refused, and an update that succeeds. The middle step shows that a failed update leaves the old
// version whole, and the last one starts from that state.
TEST_F(SkillCentreLiveTest, AStoreInstallThenAnUpdateReplaceTheFolderAndKeepItRegistered) {
  refresh();
  const std::optional<StoreSkillItem> review = storeItem(u"contract-review"_s);
  ASSERT_TRUE(review);
  // Success is silent, so a count of 0 is the expected outcome and any message is a failure.
  QSignalSpy shown(&messages, &MessageBarService::messageShown);

  run(controller->downloadStoreSkill(*review));
  EXPECT_EQ(shown.count(), 0) << shown.value(0).value(0).toString().toStdString();
  // The package's top folder names the skill's folder; the page lists it and the store no longer offers it.
  const QString folder = u"contract-review"_s;
  EXPECT_TRUE(QFileInfo(home.skillFolder(folder) + u"/SKILL.md"_s).isFile());
  EXPECT_TRUE(QFileInfo(home.skillFolder(folder) + u"/reference/notes.md"_s).isFile());
  // The record beside SKILL.md ties the folder to the store: installedSkillKeys() and
  // installedSkillEntry() read the source, store id and version from it.
  const QJsonObject meta = metaOf(folder);
  EXPECT_EQ(meta.value("source").toString(), u"marketplace"_s);
  EXPECT_EQ(meta.value("skillId").toString(), u"contract-review"_s);
  EXPECT_EQ(meta.value("version").toString(), u"1.2.0"_s);
  EXPECT_THAT(installedIds(), Contains(folder));
  EXPECT_THAT(uninstalledIds(), Not(Contains(u"contract-review"_s)));
  EXPECT_THAT(engineFolders(), Contains(folderKey(folder)));
  EXPECT_THAT(engineSkillPaths(), Contains(skillMdKey(folder)));
  EXPECT_TRUE(controller->downloadingIds().isEmpty());

  Json results = reported("vellomir_skill_store_install_result");
  ASSERT_EQ(results.size(), 1u) << reportedEvents().dump();
  EXPECT_EQ(results[0]["vellomir_skill_name"], "合同审查");
  EXPECT_EQ(results[0]["vellomir_is_success"], true);
  // A reason is present only on failure; a successful install leaves the property out altogether.
  EXPECT_FALSE(results[0].contains("vellomir_fail_reason"));

  // A 1.3.0 package the installer refuses: the old version stays in place and registered.
  seedStore(nlohmann::json::parse(R"([{"skillId": "contract-review", "skillName": "合同审查", "latestVersion": "1.3.0",
                                       "package": "broken.zip"}])"),
            {{"broken.zip", {{"zip", {{"contract-review/SKILL.md", "---\nname: 合同审查\n---\n"},
                                      {"../outside/SKILL.md", "# 越界\n"}}}}}});
  // The reseeded store is not known to the controller until it syncs again, and updateAvailable()
  // below depends on having seen 1.3.0.
  run(controller->syncSkillListsWithDiskAndRemote(true));
  // The update state belongs to the selected skill, so it has to be opened before
  // updateAvailable() and availableUpdate() are asked.
  controller->openInstalled(folder);
  ASSERT_TRUE(controller->updateAvailable());
  run(controller->downloadStoreSkill(*controller->availableUpdate()));
  ASSERT_EQ(shown.count(), 1);
  // The page puts its own prefix before the reason: "更新技能失败" for an update, "安装技能失败" for a first
  // install and "添加技能失败" for an added file. Tracking gets the bare reason, as checked below.
  EXPECT_EQ(shown[0][0].toString(), u"更新技能失败：zip 包含非法路径：../outside/SKILL.md"_s);
  // The refused package has no reference notes, so finding them proves the old files are still
  // there.
  EXPECT_TRUE(QFileInfo(home.skillFolder(folder) + u"/reference/notes.md"_s).isFile());
  EXPECT_EQ(metaOf(folder).value("version").toString(), u"1.2.0"_s);
  // The place "../outside" would reach from a folder directly under .vellomir. One bad entry
  // refuses the whole package, even though its first entry is acceptable.
  EXPECT_FALSE(QFileInfo::exists(home.home() + u"/.vellomir/outside"_s));
  // The full list also shows that the failed update left no working folder behind.
  EXPECT_EQ(skillFolders(), (QStringList{u"builtin-search"_s, folder, u"local-notes"_s}));
  EXPECT_THAT(engineFolders(), Contains(folderKey(folder))) << "the old version is registered again";
  results = reported("vellomir_skill_store_install_result");
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[1]["vellomir_is_success"], false);
  EXPECT_EQ(results[1]["vellomir_fail_reason"], "zip 包含非法路径：../outside/SKILL.md");
  // Drops the failure message so that the count after the next update covers that update alone.
  shown.clear();

  // The store moves on to a good 1.3.0, whose package no longer carries the reference notes.
  seedStore(nlohmann::json::parse(R"([{"skillId": "contract-review", "skillName": "合同审查", "latestVersion": "1.3.0",
                                       "descriptionZh": "逐条审查合同条款。", "package": "review-1.3.0.zip",
                                       "markdown": "review.md"}])"),
            {{"review-1.3.0.zip",
              {{"zip",
                {{"contract-review/SKILL.md", utf8(QString::fromUtf8(skillMd(u"合同审查"_s, u"1.3.0"_s, u"# 新版\n"_s)))},
                 {"contract-review/templates/clause.md", "# 条款模板\n"}}}}},
             {"review.md", {{"text", "# 合同审查\n"}}}});
  run(controller->syncSkillListsWithDiskAndRemote(true));
  controller->openInstalled(folder);
  ASSERT_TRUE(controller->updateAvailable());
  run(controller->downloadStoreSkill(*controller->availableUpdate()));
  EXPECT_EQ(shown.count(), 0) << shown.value(0).value(0).toString().toStdString();

  // The installed file equals the packaged text to the last character: installing adds its record
  // in a separate file and leaves SKILL.md as it came.
  EXPECT_EQ(QString::fromUtf8(testing::TemporarySkillsHome::readBytes(home.skillFolder(folder) + u"/SKILL.md"_s)),
            QString::fromUtf8(skillMd(u"合同审查"_s, u"1.3.0"_s, u"# 新版\n"_s)));
  EXPECT_TRUE(QFileInfo(home.skillFolder(folder) + u"/templates/clause.md"_s).isFile());
  EXPECT_FALSE(QFileInfo::exists(home.skillFolder(folder) + u"/reference"_s)) << "the old folder is replaced whole";
  EXPECT_EQ(metaOf(folder).value("version").toString(), u"1.3.0"_s);
  EXPECT_EQ(metaOf(folder).value("source").toString(), u"marketplace"_s);
  EXPECT_EQ(skillFolders(), (QStringList{u"builtin-search"_s, folder, u"local-notes"_s}))
      << "no staging or backup folder is left";
  EXPECT_THAT(engineFolders(), Contains(folderKey(folder)));
  EXPECT_THAT(engineSkillPaths(), Contains(skillMdKey(folder)));
  // The skill was opened before the update and is not opened again, so this shows that the
  // selection survives and moves to the new version.
  ASSERT_TRUE(controller->hasSelection());
  EXPECT_EQ(controller->selectedEntry()->version, u"1.3.0"_s);
  EXPECT_FALSE(controller->updateAvailable());

  results = reported("vellomir_skill_store_install_result");
  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(results[2]["vellomir_is_success"], true);
}

// The seeded digest has the right length, 64 hex digits, but does not belong to the package, so
// the install has to fail at the comparison and not earlier.
TEST_F(SkillCentreLiveTest, APackageThatDoesNotMatchItsDigestInstallsNothing) {
  seedStore(nlohmann::json::parse(R"([{"skillId": "tampered", "skillName": "篡改技能", "latestVersion": "1.0.0",
                                       "package": "tampered.zip", "archiveSha256": ")" +
                                  std::string(64, 'a') + R"("}])"),
            {{"tampered.zip", {{"zip", {{"tampered/SKILL.md", "---\nname: 篡改技能\n---\n"}}}}}});
  refresh();
  // Both states are recorded after the refresh, so any later difference can only come from the
  // refused install.
  const QStringList foldersBefore = skillFolders();
  const QStringList engineBefore = engineFolders();
  const std::optional<StoreSkillItem> tampered = storeItem(u"tampered"_s);
  ASSERT_TRUE(tampered);
  QSignalSpy shown(&messages, &MessageBarService::messageShown);

  run(controller->downloadStoreSkill(*tampered));

  ASSERT_EQ(shown.count(), 1);
  EXPECT_EQ(shown[0][0].toString(), u"安装技能失败：技能包校验失败：SHA-256 不一致"_s);
  // Exactly one request: the refusal comes after the download, and the package is not fetched a
  // second time.
  EXPECT_EQ(standin.received(testing::StoreStandin::filePath(u"tampered.zip"_s)), 1u) << "it was downloaded";
  EXPECT_EQ(skillFolders(), foldersBefore);
  EXPECT_EQ(engineFolders(), engineBefore);
  // The skill stays on offer, so the user can try again.
  EXPECT_EQ(uninstalledIds(), QStringList{u"tampered"_s});
  EXPECT_TRUE(controller->downloadingIds().isEmpty());

  const Json results = reported("vellomir_skill_store_install_result");
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0]["vellomir_is_success"], false);
  EXPECT_EQ(results[0]["vellomir_fail_reason"], "技能包校验失败：SHA-256 不一致");
  bool exceptionReported = false;
  // A failed install sends two kinds of event: its result, and a system exception whose type names
  // the failure. The loop looks for the second among everything reported, since its position is
  // not fixed.
  for (const Json& event : reportedEvents()) {
    if (event["eventId"] == "vellomir_system_exception" &&
        event["properties"]["vellomir_exception_type"] == "技能安装失败") {
      exceptionReported = true;
    }
  }
  EXPECT_TRUE(exceptionReported) << reportedEvents().dump();
}

// Adds a zip and then a single markdown file through the upload dialog, within one session, so the
// second case also runs with the first skill already installed.
TEST_F(SkillCentreLiveTest, APickedZipOrMarkdownFileIsAddedAndRegistered) {
  const QString downloads = home.home() + u"/Downloads"_s;
  ASSERT_TRUE(QDir().mkpath(downloads));
  ASSERT_TRUE(testing::ZipWriter()
                  .file(u"brief-kit/SKILL.md"_s, skillMd(u"文书起草"_s, u"2.0.0"_s))
                  .file(u"brief-kit/templates/complaint.md"_s, "# 起诉状\n")
                  .save(downloads + u"/brief-kit.zip"_s));
  // The file's base name and its front matter name are the same, so this case does not show which
  // of the two names the folder.
  testing::TemporarySkillsHome::writeBytes(downloads + u"/deadline-check.md"_s,
                                           "---\nname: deadline-check\ndescription: 期限核对\n---\n# 期限\n");
  struct Case {
    QString file;
    QString folder;
    QString name;  // as the page shows it and tracking records it
    QString extraFile;
  };
  const Case cases[] = {
      {u"brief-kit.zip"_s, u"brief-kit"_s, u"文书起草"_s, u"templates/complaint.md"_s},
      {u"deadline-check.md"_s, u"deadline-check"_s, u"deadline-check"_s, QString()},
  };
  refresh();
  int added = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file.toStdString());
    // The task starts running at once and stops where it waits for the dialog, which is why the
    // dialog is already open on the next line. It is kept and finished later by run().
    auto adding = controller->onAddSkill();
    ASSERT_TRUE(controller->uploadDialogOpen());
    // The fake picker answers from this value, so it must be set before pickUploadFile() asks for
    // a file.
    picker.filesAnswer = {downloads + u'/' + c.file};
    controller->pickUploadFile();
    run(std::move(adding));
    ++added;

    EXPECT_FALSE(controller->uploadDialogOpen());
    EXPECT_TRUE(QFileInfo(home.skillFolder(c.folder) + u"/SKILL.md"_s).isFile());
    if (!c.extraFile.isEmpty()) {
      // For the zip, the files beside SKILL.md must arrive too, under the same relative path.
      EXPECT_TRUE(QFileInfo(home.skillFolder(c.folder) + u'/' + c.extraFile).isFile());
    }
    EXPECT_EQ(metaOf(c.folder).value("source").toString(), u"local"_s);
    EXPECT_TRUE(QFileInfo::exists(downloads + u'/' + c.file)) << "the picked file stays where it was";
    EXPECT_THAT(installedIds(), Contains(c.folder));
    EXPECT_THAT(engineFolders(), Contains(folderKey(c.folder)));
    EXPECT_THAT(engineSkillPaths(), Contains(skillMdKey(c.folder)));

    const Json results = reported("vellomir_skill_store_install_result");
    ASSERT_EQ(results.size(), size_t(added));
    // The zip's skill is reported by its front matter name, "文书起草", and not by its folder,
    // "brief-kit".
    EXPECT_EQ(results.back()["vellomir_skill_name"], utf8(c.name));
    EXPECT_EQ(results.back()["vellomir_is_success"], true);
  }
  // One click per onAddSkill() call, separate from the install results.
  EXPECT_EQ(reported("vellomir_skill_store_add_click").size(), 2u);
}

// Both files have an accepted extension, so their names alone do not rule them out; the refusal
// has to come from what they are: a pipe, and a file over the size limit.
TEST_F(SkillCentreLiveTest, APickedFileThatCannotBeASkillIsRefusedAtOnceWithAMessage) {
  const QString downloads = home.home() + u"/Downloads"_s;
  ASSERT_TRUE(QDir().mkpath(downloads));
  // Opening a pipe for reading normally waits until something writes to it. Nothing does here, so
  // the installer must notice that it is no regular file before it reads, or the task would not
  // finish.
  testing::NamedPipe pipe(downloads + u"/skill.zip"_s);
  ASSERT_TRUE(pipe.made());
  {
    // The enclosing block closes the file before the controller is asked to read it.
    QFile huge(downloads + u"/huge.md"_s);
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
    ASSERT_TRUE(huge.resize(8 * 1024 * 1024));  // sparse: no room taken
  }
  const struct {
    QString file;
    QString message;
  } cases[] = {
      {u"skill.zip"_s, u"添加技能失败：读取 zip 失败：不是普通文件"_s},
      {u"huge.md"_s, u"添加技能失败：读取文件失败：文件超过 4 MB 的上限"_s},
  };
  refresh();
  // Taken once for both cases: a refusal must add no folder, so the same list holds after each.
  const QStringList before = skillFolders();
  QSignalSpy shown(&messages, &MessageBarService::messageShown);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file.toStdString());
    // Each case then expects a count of exactly 1 for its own message.
    shown.clear();
    auto adding = controller->onAddSkill();
    picker.filesAnswer = {downloads + u'/' + c.file};
    controller->pickUploadFile();
    run(std::move(adding));
    ASSERT_EQ(shown.count(), 1);
    EXPECT_EQ(shown[0][0].toString(), c.message);
    EXPECT_EQ(skillFolders(), before);
    const Json results = reported("vellomir_skill_store_install_result");
    EXPECT_EQ(results.back()["vellomir_is_success"], false);
    messages.clear();  // the next message shows at once
  }
}

TEST_F(SkillCentreLiveTest, AStoreSkillWithAHugeVersionNumberPreviewsAndInstalls) {
  // 300,000 digits in a 300 KB text (a few hundred bytes zipped): reading it as a number took minutes.
  const QString version(300000, u'9');
  // The same text serves as the packaged SKILL.md and as the preview's markdown, so both paths
  // have to cope with the long version.
  const QByteArray markdown = skillMd(u"长版本"_s, version);
  seedStore(nlohmann::json::parse(R"([{"skillId": "long-version", "skillName": "长版本", "latestVersion": "1.0.0",
                                       "package": "long.zip", "markdown": "long.md"}])"),
            {{"long.zip", {{"zip", {{"long/SKILL.md", markdown.toStdString()}}}}},
             {"long.md", {{"text", markdown.toStdString()}}}});
  refresh();
  const std::optional<StoreSkillItem> item = storeItem(u"long-version"_s);
  ASSERT_TRUE(item);
  run(controller->openStoreSkillPreview(*item));
  ASSERT_TRUE(controller->hasPreviewEntry()) << controller->previewError().toStdString();
  // The preview is closed before installing, so the install runs from the item alone.
  controller->closeStorePreview();

  run(controller->downloadStoreSkill(*item));
  // The folder is called "long" after the package's top folder, not "long-version" after the store
  // id.
  EXPECT_THAT(installedIds(), Contains(u"long"_s));
  // The recorded version is the store's latestVersion, not the 300,000 digits in the front matter.
  EXPECT_EQ(metaOf(u"long"_s).value("version").toString(), u"1.0.0"_s);
}

// Removes an ordinary skill first, then asks for the same with a built-in one, and compares disk,
// engine and reported events for both.
TEST_F(SkillCentreLiveTest, UninstallRemovesTheFolderAndItsRegistrationButABuiltInSkillStays) {
  refresh();
  // Checked beforehand because the "not contained" expectations below would also pass if the skill
  // had never been registered.
  ASSERT_THAT(engineFolders(), Contains(folderKey(u"local-notes"_s)));
  controller->openInstalled(u"local-notes"_s);
  QSignalSpy asked(controller.get(), &SkillCentreController::uninstallConfirmRequested);

  // The task runs up to the confirmation and waits there. answerUninstall(true) lets it go on, and
  // only then can run() bring it to its end.
  auto uninstalling = controller->confirmAndUninstallSkill(controller->installedEntries().first());
  ASSERT_EQ(asked.count(), 1);
  controller->answerUninstall(true);
  run(std::move(uninstalling));

  EXPECT_FALSE(QFileInfo::exists(home.skillFolder(u"local-notes"_s)));
  EXPECT_THAT(engineFolders(), Not(Contains(folderKey(u"local-notes"_s))));
  EXPECT_THAT(engineSkillPaths(), Not(Contains(skillMdKey(u"local-notes"_s))));
  EXPECT_TRUE(installedIds().isEmpty());
  // The removed skill was the selected one, so the selection has to go with it.
  EXPECT_FALSE(controller->hasSelection());
  EXPECT_EQ(reported("vellomir_skill_store_uninstall").size(), 1u);
  Json results = reported("vellomir_skill_store_uninstall_result");
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0]["vellomir_skill_name"], "笔记整理");
  EXPECT_EQ(results[0]["vellomir_is_success"], true);

  // A built-in skill has no card; were its uninstall asked for, the library refuses and the engine keeps it.
  SkillEntry builtin;
  // Built by hand, since the page's list has no built-in entry to take.
  builtin.id = u"builtin-search"_s;
  builtin.name = u"内置检索"_s;
  builtin.builtin = true;
  auto refused = controller->confirmAndUninstallSkill(builtin);
  controller->answerUninstall(true);
  run(std::move(refused));

  EXPECT_TRUE(QFileInfo(home.skillFolder(u"builtin-search"_s) + u"/SKILL.md"_s).isFile());
  EXPECT_THAT(engineFolders(), Contains(folderKey(u"builtin-search"_s)));
  EXPECT_THAT(engineSkillPaths(), Contains(skillMdKey(u"builtin-search"_s)));
  results = reported("vellomir_skill_store_uninstall_result");
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[1]["vellomir_skill_name"], "内置检索");
  EXPECT_EQ(results[1]["vellomir_is_success"], false);
  EXPECT_EQ(results[1]["vellomir_fail_reason"], "内置技能不可卸载");
  // Still 1: the refused attempt reports a failed result but no second uninstall event.
  EXPECT_EQ(reported("vellomir_skill_store_uninstall").size(), 1u);
}

}  // namespace
}  // namespace dorvane
