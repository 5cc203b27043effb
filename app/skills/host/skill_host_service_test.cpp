// The skill host against the real engine (loaded by the engine client), a temporary HOME with its skills folder
// and a base directory for skills_state.json; the time limits with the scripted engine client.
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine_client/borvik_client.h"
#include "skills/host/skill_host_service.h"
#include "testing/fake_engine_client.h"
#include "testing/log_capture.h"
#include "testing/qt_printers.h"
#include "testing/task_runner.h"
#include "testing/temporary_home.h"
#include "testing/virtual_clock.h"

namespace dorvane {
namespace {

using namespace std::chrono_literals;
using ::testing::UnorderedElementsAreArray;
using testing::runTask;

// Each test gets its own engine, HOME and base folder below one temporary folder. Since the engine
// keeps real registrations, the helpers ask it directly for its state instead of trusting the
// service's answers.
class SkillHostServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(QDir().mkpath(home()));
    engine_ =
        std::make_unique<BorvikClient>(BorvikClientOptions{.identifier = QStringLiteral("test-app"), .worker = {}});
    const auto started = runTask(engine_->initialize(baseDir(), QDir(baseDir()).filePath(QStringLiteral("app.db"))));
    // Tests the finished mark before reading the value, so an engine that never answers shows up
    // as a failed set-up with its error text.
    ASSERT_TRUE(started.finished && started.value()) << started.errorText();
    service_ = std::make_unique<SkillHostService>(*engine_, clock_, baseDir());
  }
  void TearDown() override {
    // The service goes first because it refers to the engine. After a set-up that failed early
    // either pointer may still be null; resetting a null one does nothing, and the engine is
    // checked.
    service_.reset();
    if (engine_) runTask(engine_->shutdown());
  }

  QString home() const { return dir_.filePath(QStringLiteral("home")); }
  QString baseDir() const { return dir_.filePath(QStringLiteral("base")); }
  // Has to match the folder the library derives from HOME. Otherwise the installed skills would
  // count as registered from elsewhere and stale ones would never be removed.
  QString skillsFolder() const { return home() + QStringLiteral("/.vellomir/skills"); }
  QString folderOf(const QString& id) const { return skillsFolder() + u'/' + id; }
  QString skillMdOf(const QString& id) const { return folderOf(id) + QStringLiteral("/SKILL.md"); }
  QString stateFile() const { return QDir(baseDir()).filePath(QStringLiteral("skills_state.json")); }

  // A skill folder whose engine name is its id.
  static void writeSkillAt(const QString& folder, const QString& name) {
    // A failed ASSERT leaves this helper only; the test that called it runs on with the failure
    // recorded.
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile file(folder + QStringLiteral("/SKILL.md"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The front matter's name equals the id, which lets engineFlags be looked up by id.
    file.write(QStringLiteral("---\nname: %1\ndescription: %1 prüfen\n---\n# %1\n").arg(name).toUtf8());
  }
  InstalledSkillInfo installSkill(const QString& id) {
    writeSkillAt(folderOf(id), id);
    InstalledSkillInfo skill;
    skill.id = id;
    skill.name = id;
    skill.skillMdPath = skillMdOf(id);
    return skill;
  }
  // Writes the state file by hand and takes the paths exactly as given, so a test can store a
  // spelling the application itself might not write.
  void storeDisabled(const QStringList& paths) {
    QDir().mkpath(baseDir());
    QFile file(stateFile());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(QJsonObject{{"version", 1},
                                         {"updatedAt", "2026-01-05T09:00:00.000Z"},
                                         {"disabled", QJsonArray::fromStringList(paths)}})
                   .toJson());
  }
  QStringList storedDisabled() const {
    QFile file(stateFile());
    // A missing file reads the same as an empty list here. Tests that mean "nothing was written"
    // check for the file's existence instead.
    if (!file.open(QIODevice::ReadOnly)) return {};
    QStringList paths;
    for (const QJsonValue& path : QJsonDocument::fromJson(file.readAll()).object().value("disabled").toArray()) {
      paths << path.toString();
    }
    return paths;
  }

  // What the engine holds: its registered folders as path keys, and each skill's flag by name.
  QStringList engineFolders() {
    QStringList keys;
    const QStringList folders = runTask(engine_->skillDirectoryList()).value();
    // Compared as keys because the engine may hold another spelling of a folder, such as one with
    // a trailing slash.
    for (const QString& folder : folders) keys << SkillHostService::pathKey(folder);
    return keys;
  }
  QMap<QString, bool> engineFlags() {
    QMap<QString, bool> flags;
    const QList<BorvikSkillInfo> skills = runTask(engine_->skillList()).value();
    for (const BorvikSkillInfo& skill : skills) flags.insert(skill.name, skill.enabled);
    return flags;
  }
  // Goes past the service to create registrations it did not make itself.
  bool registerDirectly(const QString& folder) { return runTask(engine_->skillAdd(folder)).value(); }

  // Members are built in this order: the HOME and the log need the temporary folder's path, and
  // the log also needs the clock. Moving the folder further down would break both.
  QTemporaryDir dir_;
  testing::TemporaryHome temporaryHome_{home()};
  testing::VirtualClock clock_;
  testing::LogCapture log_{dir_.filePath(QStringLiteral("log")), clock_};
  std::unique_ptr<BorvikClient> engine_;
  std::unique_ptr<SkillHostService> service_;
};

// Puts every branch of the reconciliation into one run: a folder outside, a stale one inside, one
// known under another spelling and one that is new.
TEST_F(SkillHostServiceTest, StartRegistersTheLibraryRemovesStaleFoldersOnlyInsideItAndAppliesStoredStates) {
  const InstalledSkillInfo alpha = installSkill(QStringLiteral("alpha"));
  const InstalledSkillInfo beta = installSkill(QStringLiteral("beta"));
  // Registered from elsewhere: never the library's business.
  const QString outside = dir_.filePath(QStringLiteral("elsewhere/outside"));
  writeSkillAt(outside, QStringLiteral("outside"));
  ASSERT_TRUE(registerDirectly(outside));
  // A skill folder deleted by hand while it was registered.
  writeSkillAt(folderOf(QStringLiteral("stale")), QStringLiteral("stale"));
  ASSERT_TRUE(registerDirectly(folderOf(QStringLiteral("stale"))));
  // Deleted after registering, so the engine still holds a folder that no longer exists on disk.
  // It is found by its key lying below the skills folder, not by looking at the disk.
  ASSERT_TRUE(QDir(folderOf(QStringLiteral("stale"))).removeRecursively());
  // Alpha is already registered under another spelling of its folder, and switched off without a stored state.
  ASSERT_TRUE(registerDirectly(skillsFolder() + QStringLiteral("/./alpha/")));
  // The engine says off while the file has no entry, so the wanted state is on and the run must
  // send one switch for alpha.
  ASSERT_TRUE(runTask(engine_->skillSetEnabled(alpha.skillMdPath, false)).value());
  // The blanks around the path check that the stored entry is still recognised as beta's SKILL.md.
  storeDisabled({QStringLiteral(" ") + beta.skillMdPath + QStringLiteral(" ")});

  const auto reconciled = runTask(service_->registerInstalled(QList<InstalledSkillInfo>{beta, alpha}));
  ASSERT_FALSE(reconciled.failed()) << reconciled.errorText();
  EXPECT_TRUE(reconciled.value());

  // Three folders remain: the outside one is not below the skills folder, alpha was there already
  // and beta was added. Just the stale one is gone.
  EXPECT_THAT(engineFolders(),
              UnorderedElementsAreArray({SkillHostService::pathKey(outside), folderOf("alpha"), folderOf("beta")}));
  const QMap<QString, bool> expected{{"outside", true}, {"alpha", true}, {"beta", false}};
  EXPECT_EQ(engineFlags(), expected);
  const QStringList lines = log_.lines();
  // One line for each change sent: one removal, one add, alpha switched on and beta switched off.
  // The closing line counts two skills but one new registration, as alpha had been registered
  // before.
  const QStringList expectedLines{"[SKILL] skillRemove 成功: " + folderOf("stale"),
                                  "[SKILL] skillAdd 成功: " + folderOf("beta"),
                                  "[SKILL] 启用成功: " + alpha.skillMdPath, "[SKILL] 停用成功: " + beta.skillMdPath,
                                  "[SKILL] 已同步 2 个本地技能，本次新增注册 1 个"};
  // Looks for each line anywhere in the log, so their order is not checked.
  for (const QString& line : expectedLines) {
    EXPECT_TRUE(log_.contains(line)) << line.toStdString() << "\n" << log_.text().toStdString();
  }
  // The spelling with "/./" and a trailing slash normalises to alpha's key. A comparison of the
  // plain texts would have added the folder a second time.
  EXPECT_FALSE(log_.contains("skillAdd 成功: " + folderOf("alpha"))) << "alpha was registered already";
}

TEST_F(SkillHostServiceTest, ARefreshRemovesASkillDeletedByHandAndWithoutHomeNothingIsRemoved) {
  const InstalledSkillInfo alpha = installSkill(QStringLiteral("alpha"));
  const InstalledSkillInfo beta = installSkill(QStringLiteral("beta"));
  ASSERT_TRUE(runTask(service_->registerInstalled(QList<InstalledSkillInfo>{alpha, beta})).value());
  ASSERT_TRUE(QDir(folderOf("beta")).removeRecursively());

  // Beta is missing from the given list but still registered below the skills folder, and this
  // alone makes it stale.
  EXPECT_TRUE(runTask(service_->registerInstalled(QList<InstalledSkillInfo>{alpha})).value());
  EXPECT_EQ(engineFolders(), QStringList{folderOf("alpha")});

  // Without HOME there is no skills folder to own registrations in.
  testing::TemporaryHome noHome(std::nullopt);
  // An empty list would make alpha stale if the skills folder were known. Without the folder the
  // removal step is skipped as a whole, and the run still counts as successful.
  EXPECT_TRUE(runTask(service_->registerInstalled(QList<InstalledSkillInfo>{})).value());
  EXPECT_EQ(engineFolders(), QStringList{folderOf("alpha")});
  EXPECT_TRUE(log_.contains("[SKILL] 已同步 0 个本地技能，本次新增注册 0 个"));
}

TEST_F(SkillHostServiceTest, WithoutAListTheLibraryIsListed) {
  installSkill(QStringLiteral("alpha"));
  installSkill(QStringLiteral("beta"));
  storeDisabled({skillMdOf("alpha")});
  // Called without an argument, so the two skills have to be found on disk; the stored state of
  // alpha is applied just as with a given list.
  const auto reconciled = runTask(service_->registerInstalled());
  ASSERT_FALSE(reconciled.failed()) << reconciled.errorText();
  EXPECT_TRUE(reconciled.value());
  EXPECT_THAT(engineFolders(), UnorderedElementsAreArray({folderOf("alpha"), folderOf("beta")}));
  const QMap<QString, bool> expected{{"alpha", false}, {"beta", true}};
  EXPECT_EQ(engineFlags(), expected);
}

TEST_F(SkillHostServiceTest, AnEngineThatHasNotStartedIsLeftAlone) {
  // Never initialised, which is the one thing that differs from the fixture's engine.
  BorvikClient idle;
  SkillHostService service(idle, clock_, baseDir());
  const InstalledSkillInfo alpha = installSkill(QStringLiteral("alpha"));
  EXPECT_FALSE(runTask(service.registerInstalled(QList<InstalledSkillInfo>{alpha})).value());
  EXPECT_TRUE(log_.contains("[SKILL] Borvik 未初始化，跳过技能注册"));
  // The skill's folder and SKILL.md exist, so the refusal comes from the engine not having
  // started, and it comes before the state file is touched.
  EXPECT_FALSE(runTask(service.setSkillEnabled(QStringLiteral("alpha"), false)).value());
  EXPECT_FALSE(QFileInfo::exists(stateFile()));
}

TEST_F(SkillHostServiceTest, RegisterAndUnregisterOneSkill) {
  installSkill(QStringLiteral("alpha"));
  // A folder without a SKILL.md: it cannot be registered, yet its name is valid, so unregistering
  // it finds nothing to do and succeeds.
  ASSERT_TRUE(QDir().mkpath(folderOf("empty")));
  storeDisabled({skillMdOf("alpha")});
  struct Case {
    QString folderName;
    bool unregistered;  // rejected names are refused; others are simply not registered
  };
  // The first four names are refused before the engine is asked, so both operations answer false.
  // The last two resolve to a path, which is why unregistering answers true even for a folder that
  // does not exist.
  for (const Case& row : {Case{QString(), false}, Case{QStringLiteral(".."), false}, Case{QStringLiteral("a/b"), false},
                          Case{QStringLiteral(" alpha/.."), false}, Case{QStringLiteral("empty"), true},
                          Case{QStringLiteral("missing"), true}}) {
    EXPECT_FALSE(runTask(service_->registerSkill(row.folderName)).value()) << row.folderName.toStdString();
    EXPECT_EQ(runTask(service_->unregisterSkill(row.folderName)).value(), row.unregistered)
        << row.folderName.toStdString();
  }
  EXPECT_TRUE(engineFolders().isEmpty());

  EXPECT_TRUE(runTask(service_->unregisterSkill(QStringLiteral("alpha"))).value()) << "not registered: nothing to do";
  EXPECT_TRUE(runTask(service_->registerSkill(QStringLiteral("alpha"))).value());
  EXPECT_EQ(engineFolders(), QStringList{folderOf("alpha")});
  // The fallback is true, so a skill missing from the engine's list fails the check instead of
  // passing as switched off.
  EXPECT_EQ(engineFlags().value("alpha", true), false) << "switched off as stored";
  EXPECT_TRUE(runTask(service_->registerSkill(QStringLiteral("alpha"))).value()) << "registered already";
  // A second registration must not add the folder again; it just sends the stored flag once more.
  EXPECT_EQ(engineFolders().size(), 1);

  EXPECT_TRUE(runTask(service_->unregisterSkill(QStringLiteral("alpha"))).value());
  EXPECT_TRUE(engineFolders().isEmpty());
  EXPECT_EQ(storedDisabled(), QStringList{skillMdOf("alpha")}) << "the stored state outlives the registration";
}

TEST_F(SkillHostServiceTest, SwitchesChangeTheEngineThenTheFileAndTwoQuickOnesKeepBoth) {
  const InstalledSkillInfo alpha = installSkill(QStringLiteral("alpha"));
  const InstalledSkillInfo beta = installSkill(QStringLiteral("beta"));
  ASSERT_TRUE(runTask(service_->registerSkill(QStringLiteral("alpha"))).value());
  ASSERT_TRUE(runTask(service_->registerSkill(QStringLiteral("beta"))).value());

  // Both switches are started before either is waited for, so their reads and writes of the state
  // file can overlap. If one write replaced the other's result, one of the two paths would be
  // missing below.
  testing::RunningTask<bool> first(service_->setSkillEnabled(QStringLiteral("beta"), false));
  testing::RunningTask<bool> second(service_->setSkillEnabled(QStringLiteral("alpha"), false));
  EXPECT_TRUE(first.wait().value());
  EXPECT_TRUE(second.wait().value());
  // Beta is switched first, yet alpha is expected first in the file: the stored order does not
  // follow the order of the switches.
  EXPECT_EQ(storedDisabled(), (QStringList{skillMdOf("alpha"), skillMdOf("beta")}));
  const QMap<QString, bool> bothOff{{"alpha", false}, {"beta", false}};
  EXPECT_EQ(engineFlags(), bothOff);
  // Never written to disk or registered. Its state comes out as enabled simply because no stored
  // entry names it.
  InstalledSkillInfo gamma;
  gamma.id = QStringLiteral("gamma");
  gamma.skillMdPath = skillMdOf("gamma");
  const QMap<QString, bool> stored{{"alpha", false}, {"beta", false}, {"gamma", true}};
  EXPECT_EQ(runTask(service_->loadEnabledStates({alpha, beta, gamma})).value(), stored);
  EXPECT_TRUE(runTask(service_->loadEnabledStates({})).value().isEmpty());

  EXPECT_TRUE(runTask(service_->setSkillEnabled(QStringLiteral("alpha"), true)).value());
  // Switching on takes the path out of the disabled list; no entry for an enabled skill is kept.
  EXPECT_EQ(storedDisabled(), QStringList{skillMdOf("beta")});
  EXPECT_TRUE(engineFlags().value("alpha"));
}

TEST_F(SkillHostServiceTest, AFailedStoreSetsTheEngineBackAndARefusedSwitchStoresNothing) {
  installSkill(QStringLiteral("alpha"));
  // Has a valid folder and SKILL.md but is never registered, so the switch gets past the service's
  // own checks and is refused by the engine.
  installSkill(QStringLiteral("loose"));
  ASSERT_TRUE(runTask(service_->registerSkill(QStringLiteral("alpha"))).value());

  // The engine does not know "loose": nothing is stored.
  EXPECT_FALSE(runTask(service_->setSkillEnabled(QStringLiteral("loose"), false)).value());
  EXPECT_FALSE(QFileInfo::exists(stateFile()));

  // A state file that cannot be replaced (root may write anywhere, but not over a folder).
  ASSERT_TRUE(QDir().mkpath(stateFile()));
  // Traced through: the stored state is on, the engine is switched off, writing the file fails
  // because a folder stands in its place, and the engine is switched on again.
  EXPECT_FALSE(runTask(service_->setSkillEnabled(QStringLiteral("alpha"), false)).value());
  // The fallback is false here, so a skill that has vanished from the engine cannot pass as
  // switched on.
  EXPECT_TRUE(engineFlags().value("alpha", false)) << "set back to the stored state";
  // This line and the next show that the engine really was switched off and then on. The flag
  // alone would look the same if no switch had been sent.
  EXPECT_TRUE(log_.contains("[SKILL] 停用成功: " + skillMdOf("alpha")));
  EXPECT_TRUE(log_.contains("[SKILL] 启用成功: " + skillMdOf("alpha")));
  EXPECT_TRUE(log_.contains("[SKILL] 保存技能配置失败: alpha"));

  // The same blocked file makes the removal fail as well; the task must still end normally and
  // leave just a log line.
  runTask(service_->removeSkillState(QStringLiteral("alpha")));
  EXPECT_TRUE(log_.contains("[SKILL] 删除技能配置失败: alpha"));
}

TEST_F(SkillHostServiceTest, RemovingAStoredStateWorksAfterTheFolderIsGone) {
  installSkill(QStringLiteral("alpha"));
  storeDisabled({skillMdOf("alpha"), QStringLiteral("/elsewhere/SKILL.md")});
  // The stored entry is found by the path built from the folder name, so the folder itself is not
  // needed. This lets an uninstall delete the files first.
  ASSERT_TRUE(QDir(folderOf("alpha")).removeRecursively());
  runTask(service_->removeSkillState(QStringLiteral("alpha")));
  // The entry of another skill has to survive, since the whole list shares one file.
  EXPECT_EQ(storedDisabled(), QStringList{QStringLiteral("/elsewhere/SKILL.md")});
}

// The engine's list answers, waited for 3 s on the clock; a later answer changes nothing.
class SkillHostTimeLimitTest : public ::testing::Test {
 protected:
  // Makes a record without any file on disk. This is enough for registerInstalled with a given
  // list, which works on the paths and does not check the files.
  InstalledSkillInfo skill(const QString& id) const {
    InstalledSkillInfo info;
    info.id = id;
    info.skillMdPath = dir_.filePath(id + QStringLiteral("/SKILL.md"));
    return info;
  }
  QTemporaryDir dir_;
  testing::TemporaryHome temporaryHome_{dir_.filePath(QStringLiteral("home"))};
  testing::VirtualClock clock_;
  testing::LogCapture log_{dir_.filePath(QStringLiteral("log")), clock_};
  testing::FakeEngineClient engine_;
  // Declared last, so it is built after the engine and the clock it refers to and destroyed before
  // them.
  SkillHostService service_{engine_, clock_, dir_.filePath(QStringLiteral("base"))};
};

TEST_F(SkillHostTimeLimitTest, ASilentFolderListEndsTheReconciliationBeforeAnyChange) {
  engine_.hold(QStringLiteral("skillsList"));
  testing::RunningTask<bool> reconciling(service_.registerInstalled(QList<InstalledSkillInfo>{skill("alpha")}));
  // One millisecond short of the limit: the task must still be waiting. The next step brings the
  // total to exactly 3000 ms, and the wait ends there.
  clock_.advance(2999ms);
  testing::processEvents();
  EXPECT_FALSE(reconciling.finished());
  clock_.advance(1ms);
  EXPECT_FALSE(reconciling.wait().value());
  EXPECT_TRUE(log_.contains("[SKILL] 读取 Borvik 技能注册目录失败"));

  // The answer now arrives after the operation has given up. It must not set off the adds and
  // switches it would have led to in time.
  engine_.release(QStringLiteral("skillsList"));
  testing::processEvents();
  EXPECT_TRUE(engine_.callsOf(QStringLiteral("skillAdd")).isEmpty());
  EXPECT_TRUE(engine_.callsOf(QStringLiteral("skillSetEnabled")).isEmpty());

  // Unlike the reconciliation above, registerSkill looks for the SKILL.md on disk, so an empty one
  // is created where HOME says the library is. Without it the call would answer false before
  // reaching the held list.
  const QString folder = dir_.filePath(QStringLiteral("home/.vellomir/skills/alpha"));
  QDir().mkpath(folder);
  QFile skillMd(folder + QStringLiteral("/SKILL.md"));
  ASSERT_TRUE(skillMd.open(QIODevice::WriteOnly));
  skillMd.close();
  engine_.hold(QStringLiteral("skillsList"));
  // Both operations stop at their own folder list request, so a single step of the clock ends the
  // two waits.
  testing::RunningTask<bool> registering(service_.registerSkill(QStringLiteral("alpha")));
  testing::RunningTask<bool> unregistering(service_.unregisterSkill(QStringLiteral("alpha")));
  clock_.advance(3000ms);
  EXPECT_FALSE(registering.wait().value());
  EXPECT_FALSE(unregistering.wait().value());
  engine_.release(QStringLiteral("skillsList"));
  testing::processEvents();
  EXPECT_TRUE(engine_.callsOf(QStringLiteral("skillAdd")).isEmpty());
}

TEST_F(SkillHostTimeLimitTest, ASilentSkillListLeavesTheFoldersReconciledAndSendsTheStoredStates) {
  // The fake knows both list requests, folders and flags, under this one name. The test therefore
  // lets the first through and holds the second.
  engine_.hold(QStringLiteral("skillsList"));
  engine_.hold(QStringLiteral("skillAdd"));
  testing::RunningTask<bool> reconciling(service_.registerInstalled(QList<InstalledSkillInfo>{skill("alpha")}));
  ASSERT_TRUE(testing::waitUntil([&] { return engine_.waiting(QStringLiteral("skillsList")) == 1; }));
  engine_.release(QStringLiteral("skillsList"));
  ASSERT_TRUE(testing::waitUntil([&] { return engine_.waiting(QStringLiteral("skillAdd")) == 1; }));
  // Held again while the add is still waiting. Set after the release of the add, the hold might
  // come too late and the flags would be answered.
  engine_.hold(QStringLiteral("skillsList"));
  engine_.release(QStringLiteral("skillAdd"));
  ASSERT_TRUE(testing::waitUntil([&] { return engine_.waiting(QStringLiteral("skillsList")) == 1; }));
  // Ends the wait for the flags. The folder has been added by now, and a missing flag list does
  // not count as a failed step.
  clock_.advance(3000ms);
  // Without the engine's flags every skill is sent its stored state.
  EXPECT_TRUE(reconciling.wait().value());
  const QList<testing::FakeEngineClient::Call> switched = engine_.callsOf(QStringLiteral("skillSetEnabled"));
  ASSERT_EQ(switched.size(), 1);
  // The base folder has no state file, so alpha is not disabled and the state sent is true.
  EXPECT_EQ(switched[0].arguments, (QVariantList{skill("alpha").skillMdPath, true}));
  EXPECT_EQ(engine_.callsOf(QStringLiteral("skillAdd")).size(), 1);
  EXPECT_TRUE(log_.contains("[SKILL] 读取 Borvik 技能状态失败"));
  EXPECT_TRUE(log_.contains("[SKILL] 已同步 1 个本地技能，本次新增注册 1 个"));
}

}  // namespace
}  // namespace dorvane
