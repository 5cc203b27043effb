// The skill centre's flows over a temporary HOME (the real library listing) and a scripted store, engine and
// installer.
#include "skills/centre/skill_centre_controller.h"

#include <map>
#include <stdexcept>

#include <QDir>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include "common/fake_file_picker.h"
#include "common/fake_frame_scheduler.h"
#include "common/fake_url_opener.h"
#include "common/message_bar_service.h"
#include "skills/centre/skill_centre_test_support.h"
#include "skills/library/skills_home_test_support.h"
#include "testing/fake_event_tracker.h"
#include "testing/task_runner.h"
#include "testing/virtual_clock.h"

namespace dorvane {
namespace {

using namespace Qt::StringLiterals;
using testing::runTask;
using testing::ScriptedSkillCentreBackend;
using testing::scriptedStoreDetail;
using testing::scriptedStoreItem;
using testing::TemporarySkillsHome;

// Each test drives the controller's coroutines against a real skills folder in a temporary home,
// with fakes for the rest. A QCoro task starts running as soon as it is called, so a test can
// start a routine, look at its busy flags, open the gate or answer the dialog it waits on, and
// only then pass the task to run(). The backend supplies scripted answers and logs its calls as
// strings such as "package:s-review"; tracked events and messages are the other outcomes compared.
// The constructor loads nothing, so the lists stay empty until refresh() or the first show of the
// page.
class SkillCentreControllerTest : public ::testing::Test {
 protected:
  // The clock starts at a fixed time, so no outcome depends on when the tests run.
  SkillCentreControllerTest()
      : clock(QDateTime(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC)),
        messages(clock),
        backend(std::make_shared<ScriptedSkillCentreBackend>(home)) {
    // This skill has no store metadata, only the display name it shares with store item s-notes.
    // That shared name alone is what makes s-notes count as installed.
    home.writeSkill(u"local-notes"_s, "---\nname: 笔记整理\ndescription: 整理笔记\nversion: 0.1.0\n---\n# 用法\n正文");
    home.writeSkill(u"builtin-search"_s, "---\nname: 内置检索\nbuiltin: true\n---\n");
    // The order matters: tests pick items by index, with [0] being s-notes and [2] being s-review.
    // Only s-review has a name that no skill on disk carries, so it is the one item left to
    // install after a refresh.
    backend->storeItems = {scriptedStoreItem(u"s-notes"_s, u"笔记整理"_s, u"1.0.0"_s),
                           scriptedStoreItem(u"s-search"_s, u"内置检索"_s, u"1.0.0"_s),
                           scriptedStoreItem(u"s-review"_s, u"合同审查"_s, u"1.2.0"_s)};
    // Ports keeps plain references to everything except the backend, so the fixture's objects must
    // outlive the controller. Designated initialisers have to follow the order in which Ports
    // declares its fields.
    controller = std::make_unique<SkillCentreController>(SkillCentreController::Ports{
        .clock = clock,
        .frames = frames,
        .messages = messages,
        .opener = opener,
        .picker = picker,
        .tracker = tracker,
        .backend = backend});
  }

  // ASSERT_* leaves only the function it stands in, so a failure here ends the helper while the
  // calling test goes on. It also needs a void return type, which is why the helper hands nothing
  // back.
  void refresh(bool skipMainLoading = false) {
    const auto done = runTask(controller->syncSkillListsWithDiskAndRemote(skipMainLoading));
    ASSERT_TRUE(done.finished);
    ASSERT_FALSE(done.failed()) << done.errorText();
  }
  // Takes the task by value because it is move-only; a task kept in a variable has to be moved in.
  // It expects the routine to finish without an exception, so a routine that reports its failure
  // by message or tracking still passes here.
  void run(QCoro::Task<void> task) {
    const auto done = runTask(std::move(task));
    ASSERT_TRUE(done.finished);
    ASSERT_FALSE(done.failed()) << done.errorText();
  }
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
  QStringList eventIds() const {
    QStringList ids;
    for (const auto& event : tracker.events) ids << event.id;
    return ids;
  }
  // Returns the newest event of that name, or a null JSON value when there was none. Tests that
  // repeat an action therefore read the result of the latest attempt.
  nlohmann::ordered_json lastEvent(const QString& id) const {
    const auto found = tracker.eventsNamed(id);
    return found.empty() ? nlohmann::ordered_json() : found.back().properties;
  }

  // Declaration order is construction order: home comes before the backend that is built on it,
  // and clock before messages. The controller stands last so that it is destroyed first, while the
  // objects its ports refer to still exist.
  TemporarySkillsHome home;
  testing::VirtualClock clock;
  FakeFrameScheduler frames;
  MessageBarService messages;
  FakeUrlOpener opener;
  FakeFilePicker picker;
  testing::FakeEventTracker tracker;
  std::shared_ptr<ScriptedSkillCentreBackend> backend;
  std::unique_ptr<SkillCentreController> controller;
};

TEST_F(SkillCentreControllerTest, FirstShowTracksThePageAndLoadsOnceAfterAFrame) {
  // Another page must neither ask for a frame nor start a load; mainLoading is true here only
  // because that is its initial value.
  controller->setNavigationItem(NavigationItem::chat);
  EXPECT_EQ(frames.pendingCount(), 0);
  EXPECT_TRUE(controller->mainLoading());
  controller->setNavigationItem(NavigationItem::skillStore);
  EXPECT_EQ(eventIds(), QStringList{u"$$_page_start"_s});
  // The page view is tracked at once, but loading waits for a frame, so nothing is listed until
  // this call.
  frames.presentFrame();
  // Both flags are needed: storeLoading starts out false, so waiting for it alone could end before
  // the load has begun.
  testing::waitUntil([&] { return !controller->storeLoading() && !controller->mainLoading(); });
  EXPECT_EQ(installedIds(), QStringList{u"local-notes"_s});
  controller->setNavigationItem(NavigationItem::chat);
  controller->setNavigationItem(NavigationItem::skillStore);
  // Gives a second load the frame it would need to start; without this, the count of one below
  // would prove little.
  frames.presentFrame();
  EXPECT_EQ(backend->calls.count(u"list"_s), 1) << "the lists load on the first visit only";
  EXPECT_EQ(tracker.eventsNamed(u"$$_page_start"_s).size(), 2u) << "every visit is a page view";
}

TEST_F(SkillCentreControllerTest, RefreshListsInstalledAndUninstalledSkills) {
  QSignalSpy lists(controller.get(), &SkillCentreController::listsChanged);
  refresh();
  EXPECT_FALSE(controller->mainLoading());
  EXPECT_FALSE(controller->storeLoading());
  // Two skills lie on disk and both go to the engine, yet only one gets a card. Registration works
  // on the whole library, the cards on the part without built-in skills.
  EXPECT_EQ(backend->registeredCount, 2) << "built-in skills are registered too";
  EXPECT_EQ(installedIds(), QStringList{u"local-notes"_s}) << "built-in skills get no card";
  const SkillEntry notes = controller->installedEntries().first();
  EXPECT_EQ(notes.name, u"笔记整理"_s);
  EXPECT_EQ(notes.version, u"0.1.0"_s);
  EXPECT_EQ(notes.body, u"# 用法\n正文"_s);
  EXPECT_TRUE(notes.enabled);
  // A store skill named like a local skill or a built-in one counts as installed.
  EXPECT_EQ(uninstalledIds(), QStringList{u"s-review"_s});
  // A lower bound, so the routine may announce further steps in between without breaking this
  // test.
  EXPECT_GE(lists.count(), 2);
}

TEST_F(SkillCentreControllerTest, StoreFailureKeepsInstalledCardsAndClearsStoreLoading) {
  refresh();
  backend->storeError = u"connection refused"_s;
  // refresh() also asserts that the task did not fail: a store error ends up in storeError and in
  // tracking, whereas a failure of the installed part reaches the caller.
  refresh(true);
  EXPECT_EQ(installedIds(), QStringList{u"local-notes"_s});
  EXPECT_FALSE(controller->storeLoading());
  EXPECT_TRUE(controller->hasStoreError());
  EXPECT_EQ(controller->storeError(), u"connection refused"_s);
  // The first refresh had filled this list with three items; a failed reload empties it rather
  // than leaving old items beside the error.
  EXPECT_TRUE(controller->storeItems().isEmpty());
  ASSERT_EQ(tracker.exceptions.size(), 1u);
  EXPECT_EQ(tracker.exceptions[0].level, u"警告"_s);
  EXPECT_EQ(tracker.exceptions[0].type, u"技能列表加载失败"_s);
  backend->storeError.reset();
  refresh();
  EXPECT_FALSE(controller->hasStoreError()) << "a refresh clears the error";
}

TEST_F(SkillCentreControllerTest, InstalledPartFailureIsPassedOnAndClearsBothSpinners) {
  refresh();
  backend->listingError = u"skills folder unreadable"_s;
  // Calls runTask directly because refresh() would treat the expected exception as a test failure.
  const auto done = runTask(controller->syncSkillListsWithDiskAndRemote());
  ASSERT_TRUE(done.finished);
  EXPECT_EQ(done.errorText(), "skills folder unreadable") << "passed on to the caller";
  EXPECT_FALSE(controller->mainLoading());
  EXPECT_FALSE(controller->storeLoading()) << "the store part never runs, its spinner must not stay";
  // The one call comes from the first refresh, which shows that the failed run stopped before it
  // asked the store.
  EXPECT_EQ(backend->calls.count(u"list"_s), 1);
  EXPECT_EQ(installedIds(), QStringList{u"local-notes"_s}) << "the previous cards stay";
}

TEST_F(SkillCentreControllerTest, PreviewLoadsAfterAFrameAndDropsStaleReplies) {
  refresh();
  // The detail's name is left empty so that the name has to come from the front matter of the
  // markdown, 审查.
  backend->details[u"s-review"_s] = scriptedStoreDetail(u"s-review"_s, u""_s, u"1.2.0"_s);
  backend->markdown[u"https://store/md"_s] = u"---\nname: 审查\nsource: marketplace\n---\n## 步骤"_s;
  run(controller->openStoreSkillPreview(controller->storeItems()[2]));
  ASSERT_TRUE(controller->hasPreviewEntry());
  EXPECT_EQ(controller->previewEntry()->id, u"store:s-review"_s);
  EXPECT_EQ(controller->previewEntry()->name, u"审查"_s) << "the markdown's name when the detail has none";
  EXPECT_EQ(controller->previewEntry()->version, u"1.2.0"_s);
  EXPECT_FALSE(controller->previewContentReady());
  frames.presentFrame();
  EXPECT_TRUE(controller->previewContentReady());
  // Tracking uses the store item's name, 合同审查, not the name 审查 that the preview ended up showing.
  EXPECT_EQ(lastEvent(u"vellomir_skill_store_skill_detail_view"_s)["vellomir_skill_name"], "合同审查");

  // An earlier preview that answers after a later one was opened is dropped.
  backend->details[u"s-notes"_s] = scriptedStoreDetail(u"s-notes"_s, u"笔记整理"_s, u"1.0.0"_s);
  // The backend holds a copy of this completion, and resolving either one releases the waiting
  // detail request. That lets the test decide which of two previews answers last.
  Completion<void> gate;
  backend->detailGates[u"s-notes"_s] = gate;
  auto first = controller->openStoreSkillPreview(controller->storeItems()[0]);
  EXPECT_TRUE(controller->previewLoading());
  // The second preview opens and finishes while the first is still held at the gate. When the gate
  // opens, the late s-notes reply must find that the page has moved on and leave the s-review
  // preview as it is.
  run(controller->openStoreSkillPreview(controller->storeItems()[2]));
  gate.resolve();
  run(std::move(first));
  EXPECT_EQ(controller->previewItem()->skillId, u"s-review"_s);
  EXPECT_EQ(controller->previewEntry()->id, u"store:s-review"_s);

  controller->closeStorePreview();
  EXPECT_FALSE(controller->hasPreview());
  EXPECT_FALSE(controller->hasPreviewEntry());
}

TEST_F(SkillCentreControllerTest, PreviewWithoutContentAddressFails) {
  refresh();
  // The content address is two spaces: a blank address counts as empty and is refused with a
  // message of its own.
  backend->details[u"s-review"_s] = scriptedStoreDetail(u"s-review"_s, u"合同审查"_s, u"1.2.0"_s, u"  "_s);
  run(controller->openStoreSkillPreview(controller->storeItems()[2]));
  EXPECT_FALSE(controller->previewLoading());
  EXPECT_FALSE(controller->hasPreviewEntry());
  EXPECT_EQ(controller->previewError(), u"技能正文地址为空"_s);
  ASSERT_EQ(tracker.exceptions.size(), 1u);
  EXPECT_EQ(tracker.exceptions[0].type, u"技能详情加载失败"_s);
  EXPECT_EQ(tracker.exceptions[0].level, u"错误"_s);
}

TEST_F(SkillCentreControllerTest, InstallFromStoreListsTheSkillAndTracksTheResult) {
  refresh();
  backend->details[u"s-review"_s] = scriptedStoreDetail(u"s-review"_s, u"合同审查"_s, u"1.2.0"_s);
  // The item is passed by value, so the flow keeps its own copy while the reload at its end
  // replaces the controller's store list.
  auto install = controller->downloadStoreSkill(controller->storeItems()[2]);
  // A second press while the first runs does nothing.
  EXPECT_TRUE(controller->downloadingIds().contains(u"s-review"_s));
  run(std::move(install));
  // The package file is named from the skill's name and version: 合同审查 and 1.2.0 give
  // 合同审查-1.2.0.zip.
  EXPECT_TRUE(backend->calls.contains(u"install:合同审查-1.2.0.zip"_s));
  EXPECT_EQ(backend->calls.count(u"package:s-review"_s), 1);
  EXPECT_TRUE(controller->downloadingIds().isEmpty());
  EXPECT_TRUE(installedIds().contains(u"合同审查"_s));
  EXPECT_TRUE(uninstalledIds().isEmpty());
  const auto result = lastEvent(u"vellomir_skill_store_install_result"_s);
  EXPECT_EQ(result["vellomir_is_success"], true);
  // Absence is checked with contains(), because indexing a const JSON object with a missing key is
  // undefined behaviour.
  EXPECT_FALSE(result.contains("vellomir_fail_reason"));
}

TEST_F(SkillCentreControllerTest, InstallFailuresShowAMessageAndTrackTheReason) {
  refresh();
  backend->details[u"s-review"_s] = scriptedStoreDetail(u"s-review"_s, u"合同审查"_s, u"1.2.0"_s);
  struct Case {
    std::optional<QString> packageError;
    SkillCentreBackend::Failure installFailure;
    QString message;
    QString reason;
  };
  // The message carries the full error text, while tracking gets a shortened reason. A timeout
  // becomes 超时, a connection error 网络异常, and other text is kept but cut to 200 characters, so 250
  // x's are tracked as 200. The cases also cover both stages, fetching the package and installing
  // it.
  const Case cases[] = {
      {u"request timed out"_s, std::nullopt, u"安装技能失败：request timed out"_s, u"超时"_s},
      {u"Connection refused (HTTP 404)"_s, std::nullopt, u"安装技能失败：Connection refused (HTTP 404)"_s, u"网络异常"_s},
      {std::nullopt, u"zip 包含非法路径：../x"_s, u"安装技能失败：zip 包含非法路径：../x"_s, u"zip 包含非法路径：../x"_s},
      {QString(250, u'x'), std::nullopt, u"安装技能失败："_s + QString(250, u'x'), QString(200, u'x')},
  };
  for (const Case& c : cases) {
    backend->packageError = c.packageError;
    backend->installFailure = c.installFailure;
    messages.clear();
    QSignalSpy shown(&messages, &MessageBarService::messageShown);
    run(controller->downloadStoreSkill(controller->storeItems()[2]));
    ASSERT_EQ(shown.count(), 1) << c.message.toStdString();
    EXPECT_EQ(shown[0][0].toString(), c.message);
    const auto result = lastEvent(u"vellomir_skill_store_install_result"_s);
    EXPECT_EQ(result["vellomir_is_success"], false);
    EXPECT_EQ(QString::fromStdString(result["vellomir_fail_reason"].get<std::string>()), c.reason);
    EXPECT_EQ(tracker.exceptions.back().type, u"技能安装失败"_s);
    // The next case depends on this: an id left in the busy set would make its download be
    // ignored, and no message would appear.
    EXPECT_TRUE(controller->downloadingIds().isEmpty());
  }
}

TEST_F(SkillCentreControllerTest, UpdateReplacesTheInstalledSkillAndClearsTheUpdateButton) {
  SkillInstallMetadata metadata;
  metadata.name = u"合同审查"_s;
  metadata.source = u"marketplace"_s;
  metadata.version = u"1.0.0"_s;
  // The store id in the metadata ties the folder "review" to store item s-review; the local id and
  // the store id differ. Installed version 1.0.0 against the store's 1.2.0 then makes the update
  // available.
  metadata.skillId = u"s-review"_s;
  metadata.skillName = u"合同审查"_s;
  backend->writeStoreSkill(u"review"_s, metadata);
  refresh();
  controller->openInstalled(u"review"_s);
  frames.presentFrame();
  EXPECT_TRUE(controller->detailContentReady());
  ASSERT_TRUE(controller->updateAvailable());
  backend->details[u"s-review"_s] = scriptedStoreDetail(u"s-review"_s, u"合同审查"_s, u"1.2.0"_s);
  // This entry point returns nothing to await, so the end is seen through updating(). The detail
  // has to be scripted before the call, as the flow starts at once.
  controller->updateSelected();
  EXPECT_TRUE(controller->updating());
  testing::waitUntil([&] { return !controller->updating(); });
  EXPECT_TRUE(backend->calls.contains(u"unregister:review"_s));
  EXPECT_TRUE(backend->calls.contains(u"replace:review:合同审查-1.2.0.zip"_s));
  // contains() compares whole entries, so the "unregister:review" entry cannot satisfy this check.
  EXPECT_TRUE(backend->calls.contains(u"register:review"_s));
  ASSERT_TRUE(controller->selectedEntry().has_value());
  // The selection is a copy of the entry, not a view into the list, so the update has to renew it
  // as well as the list.
  EXPECT_EQ(controller->selectedEntry()->version, u"1.2.0"_s) << "the detail shows the new version";
  EXPECT_FALSE(controller->updateAvailable());

  // A store version that is not newer: nothing downloaded, tracked unsuccessful without a reason.
  backend->calls.clear();
  // Installed and store version are now both 1.2.0. Equal is not newer, so the flow stops before
  // fetching a package.
  run(controller->downloadStoreSkill(controller->storeItems()[2]));
  EXPECT_FALSE(backend->calls.contains(u"package:s-review"_s));
  const auto result = lastEvent(u"vellomir_skill_store_install_result"_s);
  EXPECT_EQ(result["vellomir_is_success"], false);
  EXPECT_FALSE(result.contains("vellomir_fail_reason"));
}

TEST_F(SkillCentreControllerTest, FailedReplaceRegistersTheOldVersionAgain) {
  SkillInstallMetadata metadata;
  metadata.source = u"marketplace"_s;
  metadata.version = u"1.0.0"_s;
  metadata.skillId = u"s-review"_s;
  metadata.skillName = u"合同审查"_s;
  backend->writeStoreSkill(u"review"_s, metadata);
  refresh();
  backend->details[u"s-review"_s] = scriptedStoreDetail(u"s-review"_s, u"合同审查"_s, u"1.2.0"_s);
  // The failure strikes after the old version has been unregistered. Without registering it again,
  // the skill would still lie on disk but be unknown to the engine.
  backend->installFailure = u"写入失败：磁盘已满"_s;
  QSignalSpy shown(&messages, &MessageBarService::messageShown);
  run(controller->downloadStoreSkill(controller->storeItems()[2]));
  // filter() matches substrings, so "unregister:review" is counted along with "register:review",
  // which makes two.
  EXPECT_EQ(backend->calls.filter(u"register:review"_s).size(), 2);  // unregister + register again
  ASSERT_EQ(shown.count(), 1);
  EXPECT_EQ(shown[0][0].toString(), u"更新技能失败：写入失败：磁盘已满"_s);
  EXPECT_TRUE(installedIds().contains(u"review"_s));
}

TEST_F(SkillCentreControllerTest, LocalAdditionsByKind) {
  refresh();
  const QString folder = home.home() + u"/incoming"_s;
  QDir().mkpath(folder + u"/folder-skill"_s);
  TemporarySkillsHome::writeBytes(folder + u"/folder-skill/SKILL.md"_s, "---\nname: x\n---\n");
  QDir().mkpath(folder + u"/empty-folder"_s);
  struct Case {
    QString name;
    std::optional<ZipSkillPrecheckResult> precheck;
    bool success;
    QString reason;
    QString call;
  };
  // Only the two folders exist on disk; the file cases are told apart by name, and upper-case
  // suffixes count too. A zip goes through the precheck before it is installed, and a precheck
  // that fails without a reason is tracked as zip 预检失败.
  const Case cases[] = {
      {u"notes.MD"_s, std::nullopt, true, QString(), u"pickerInstall:notes.MD"_s},
      {u"bad.zip"_s, ZipSkillPrecheckResult{false, u"zip 中未找到 SKILL.md"_s, std::nullopt}, false,
       u"zip 中未找到 SKILL.md"_s, u"precheck:bad.zip"_s},
      {u"quiet.zip"_s, ZipSkillPrecheckResult{false, QString(), std::nullopt}, false, u"zip 预检失败"_s,
       u"precheck:quiet.zip"_s},
      {u"good.ZIP"_s, ZipSkillPrecheckResult{true, QString(), u"good"_s}, true, QString(), u"pickerInstall:good.ZIP"_s},
      {u"readme.txt"_s, std::nullopt, false, u"不支持的文件类型"_s, QString()},
      {u"folder-skill"_s, std::nullopt, true, QString(), u"folderInstall:folder-skill"_s},
      {u"empty-folder"_s, std::nullopt, false, u"所选文件夹中缺少 SKILL.md"_s, u"folderInstall:empty-folder"_s},
  };
  for (const Case& c : cases) {
    backend->precheck = c.precheck;
    backend->calls.clear();
    run(controller->doInstallFile(folder + u"/"_s + c.name, c.name));
    // An empty call marks the unsupported type, for which there is no backend call to look up.
    if (!c.call.isEmpty()) {
      EXPECT_TRUE(backend->calls.contains(c.call)) << c.name.toStdString();
    }
    const auto result = lastEvent(u"vellomir_skill_store_install_result"_s);
    EXPECT_EQ(result["vellomir_is_success"], c.success) << c.name.toStdString();
    EXPECT_EQ(result["vellomir_skill_name"], c.name.toStdString());
    if (!c.reason.isEmpty()) {
      EXPECT_EQ(QString::fromStdString(result["vellomir_fail_reason"].get<std::string>()), c.reason)
          << c.name.toStdString();
    }
  }
  EXPECT_TRUE(installedIds().contains(u"notes"_s));
  EXPECT_TRUE(installedIds().contains(u"folder-skill"_s));
  EXPECT_FALSE(backend->calls.contains(u"pickerInstall:bad.zip"_s));
}

TEST_F(SkillCentreControllerTest, AFailedLocalAdditionSaysWhyOnceTheDialogHasClosed) {
  refresh();
  const QString folder = home.home() + u"/incoming"_s;
  QDir().mkpath(folder + u"/empty-folder"_s);
  // Each message is the prefix 添加技能失败： followed by the same reason that tracking records. The last
  // case succeeds and must stay silent.
  const struct {
    QString name;
    std::optional<ZipSkillPrecheckResult> precheck;
    QString message;  // "" for none
  } cases[] = {
      {u"bad.zip"_s, ZipSkillPrecheckResult{false, u"读取 zip 失败：不是普通文件"_s, std::nullopt},
       u"添加技能失败：读取 zip 失败：不是普通文件"_s},
      {u"quiet.zip"_s, ZipSkillPrecheckResult{false, QString(), std::nullopt}, u"添加技能失败：zip 预检失败"_s},
      {u"readme.txt"_s, std::nullopt, u"添加技能失败：不支持的文件类型"_s},
      {u"empty-folder"_s, std::nullopt, u"添加技能失败：所选文件夹中缺少 SKILL.md"_s},
      {u"notes.md"_s, std::nullopt, QString()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name.toStdString());
    backend->precheck = c.precheck;
    QSignalSpy shown(&messages, &MessageBarService::messageShown);
    run(controller->doInstallFile(folder + u"/"_s + c.name, c.name));
    if (c.message.isEmpty()) {
      EXPECT_EQ(shown.count(), 0);
    } else {
      ASSERT_EQ(shown.count(), 1);
      EXPECT_EQ(shown[0][0].toString(), c.message);
    }
    messages.clear();
  }
}

TEST_F(SkillCentreControllerTest, UploadDialogAnswersWithTheDropOrThePickedFile) {
  refresh();
  QSignalSpy requested(controller.get(), &SkillCentreController::uploadDialogRequested);
  QSignalSpy closing(controller.get(), &SkillCentreController::uploadDialogClosing);
  // The routine runs until it waits for the dialog's answer. Passing it to run() before a drop,
  // pick or dismissal would wait for an answer that nobody gives.
  auto adding = controller->onAddSkill();
  ASSERT_EQ(requested.count(), 1);
  EXPECT_EQ(eventIds().last(), u"vellomir_skill_store_add_click"_s);
  // A cancelled panel leaves the dialog open and usable.
  picker.filesAnswer = {};
  run(controller->openUploadPicker());
  EXPECT_TRUE(controller->uploadDialogOpen());
  EXPECT_FALSE(controller->uploadPicking());
  // Only the first dropped item counts.
  controller->dropUploadItems({QUrl::fromLocalFile(home.home() + u"/a.txt"_s), QUrl::fromLocalFile(u"/tmp/b.md"_s)});
  EXPECT_EQ(closing.count(), 1);
  run(std::move(adding));
  EXPECT_EQ(lastEvent(u"vellomir_skill_store_install_result"_s)["vellomir_skill_name"], "a.txt");
  EXPECT_EQ(lastEvent(u"vellomir_skill_store_install_result"_s)["vellomir_fail_reason"], "不支持的文件类型");

  // Picked: the dialog closes with the file and installs it.
  auto again = controller->onAddSkill();
  // The spaces around the path must be trimmed, or the name would not come out as picked.md.
  picker.filesAnswer = {u"  "_s + home.home() + u"/picked.md  "_s};
  run(controller->openUploadPicker());
  run(std::move(again));
  EXPECT_EQ(picker.openRequests.last().multiple, false);
  EXPECT_TRUE(backend->calls.contains(u"pickerInstall:picked.md"_s));
  EXPECT_TRUE(installedIds().contains(u"picked"_s));

  // Dismissed: nothing installed.
  backend->calls.clear();
  auto dismissed = controller->onAddSkill();
  // Dismissing still answers the waiting routine, only without a selection, so the task can
  // finish; the empty log shows that not even a list reload follows.
  controller->dismissUpload();
  run(std::move(dismissed));
  EXPECT_TRUE(backend->calls.isEmpty());
}

TEST_F(SkillCentreControllerTest, UninstallOutcomes) {
  refresh();
  QSignalSpy asked(controller.get(), &SkillCentreController::uninstallConfirmRequested);
  QSignalSpy shown(&messages, &MessageBarService::messageShown);
  // Built by hand because a built-in skill has no card from which to take an entry.
  SkillEntry builtin;
  builtin.id = u"builtin-search"_s;
  builtin.name = u"内置检索"_s;

  // Cancelled: nothing happens, nothing tracked.
  auto cancelled = controller->confirmAndUninstallSkill(controller->installedEntries()[0]);
  ASSERT_EQ(asked.count(), 1);
  EXPECT_EQ(asked[0][1].toString(), u"确定卸载技能「笔记整理」吗？此操作将删除本地技能目录。"_s);
  controller->answerUninstall(false);
  run(std::move(cancelled));
  EXPECT_TRUE(tracker.eventsNamed(u"vellomir_skill_store_uninstall_result"_s).empty());

  // Refused by the library: registered again, tracked with the reason, no message.
  auto refused = controller->confirmAndUninstallSkill(builtin);
  controller->answerUninstall(true);
  run(std::move(refused));
  // The engine lets go of the skill before the library is asked to delete it, so a refusal by the
  // library has to be undone by registering again.
  EXPECT_TRUE(backend->calls.contains(u"register:builtin-search"_s));
  auto result = lastEvent(u"vellomir_skill_store_uninstall_result"_s);
  EXPECT_EQ(result["vellomir_is_success"], false);
  EXPECT_EQ(result["vellomir_fail_reason"], "内置技能不可卸载");
  EXPECT_EQ(tracker.exceptions.back().type, u"技能卸载失败"_s);
  EXPECT_EQ(shown.count(), 0);

  // The engine refuses: the folder stays and a message says so.
  backend->unregisterAnswer = false;
  auto engineRefused = controller->confirmAndUninstallSkill(controller->installedEntries()[0]);
  controller->answerUninstall(true);
  run(std::move(engineRefused));
  // The engine's refusal comes first and ends the flow, so the folder is never touched.
  EXPECT_FALSE(backend->calls.contains(u"uninstall:local-notes"_s));
  ASSERT_EQ(shown.count(), 1);
  EXPECT_EQ(shown[0][0].toString(), u"技能运行时注销失败，请稍后重试"_s);
  EXPECT_EQ(lastEvent(u"vellomir_skill_store_uninstall_result"_s)["vellomir_fail_reason"], "技能运行时注销失败");

  // Success: folder gone, stored state removed, selection cleared, lists reloaded.
  backend->unregisterAnswer = true;
  // Selects the skill first, so that clearing the selection after the uninstall can be observed.
  controller->openInstalled(u"local-notes"_s);
  auto done = controller->confirmAndUninstallSkill(controller->installedEntries()[0]);
  controller->answerUninstall(true);
  run(std::move(done));
  EXPECT_TRUE(backend->calls.contains(u"removeState:local-notes"_s));
  EXPECT_FALSE(controller->hasSelection());
  EXPECT_TRUE(installedIds().isEmpty());
  // Four attempts have run by now, three of them confirmed, yet this event was recorded once; the
  // result event, in contrast, is also recorded for refused attempts.
  EXPECT_EQ(tracker.eventsNamed(u"vellomir_skill_store_uninstall"_s).size(), 1u);
  EXPECT_EQ(lastEvent(u"vellomir_skill_store_uninstall_result"_s)["vellomir_is_success"], true);
}

TEST_F(SkillCentreControllerTest, SwitchIsBusyWhileChangingAndKeepsItsFlagOnFailure) {
  refresh();
  Completion<void> gate;
  // Holds the switch request open so that the busy state can be seen. Once resolved, the gate no
  // longer blocks, and the later switch passes straight through.
  backend->switchGate = gate;
  auto first = controller->setSkillEnabled(controller->installedEntries()[0], false);
  EXPECT_EQ(controller->togglingIds(), QStringList{u"local-notes"_s});
  // The task finishes although the gate is still closed, which shows that it returned early
  // instead of queuing behind the first.
  run(controller->setSkillEnabled(controller->installedEntries()[0], false));  // ignored while busy
  EXPECT_EQ(backend->calls.filter(u"enable:"_s).size(), 1);
  gate.resolve();
  run(std::move(first));
  EXPECT_TRUE(controller->togglingIds().isEmpty());
  EXPECT_FALSE(controller->installedEntries()[0].enabled);

  backend->setEnabledAnswer = false;
  QSignalSpy shown(&messages, &MessageBarService::messageShown);
  run(controller->setSkillEnabled(controller->installedEntries()[0], true));
  // The entry was off and turning it on was refused, so the flag must still read false, not the
  // requested value.
  EXPECT_FALSE(controller->installedEntries()[0].enabled);
  ASSERT_EQ(shown.count(), 1);
  EXPECT_EQ(shown[0][0].toString(), u"技能状态更新失败，请稍后重试"_s);
}

TEST_F(SkillCentreControllerTest, OpenFolderOnlyWhenItExists) {
  refresh();
  run(controller->openInstalledSkillFolder(controller->installedEntries()[0]));
  EXPECT_EQ(opener.openedPaths, QStringList{home.skillFolder(u"local-notes"_s)});
  // An id without a folder, as after a deletion outside the app: the routine ends normally and
  // opens nothing, so the count stays at one.
  SkillEntry gone;
  gone.id = u"deleted-outside"_s;
  run(controller->openInstalledSkillFolder(gone));
  EXPECT_EQ(opener.openedPaths.size(), 1);
}

}  // namespace
}  // namespace dorvane
