/*
 * Tests the plugin switches through real files in a temporary folder, with a virtual clock so that
 * the time stamp can be compared exactly. The repository tests run a change to its end, then look
 * at the answered states, the file's bytes or its mode, and a fresh load. Others start several
 * changes at once to check their order and what a failed write does to those behind it. A table of
 * texts at the end checks the parser on its own.
 */
#include "skills/plugins/plugin_state_repository.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "skills/plugins/plugin_state_file.h"
#include "testing/file_modes.h"
#include "testing/task_runner.h"
#include "testing/virtual_clock.h"

namespace dorvane {
namespace {

using testing::runTask;
using testing::RunningTask;

// The order of the members matters: repository_ is built from base(), which reads dir_, and keeps
// a reference to clock_, so both must be declared before it.
class PluginStateRepositoryTest : public ::testing::Test {
 protected:
  QString base() const { return dir_.path() + QStringLiteral("/.vellomir"); }
  // The marker keeps a file that cannot be opened apart from an empty one in a failed comparison.
  QByteArray fileText() const {
    QFile file(repository_.filePath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
  }
  void writeFile(const QByteArray& text) {
    // The base folder does not exist when a test starts, so a test that writes the file itself has
    // to make it first.
    QDir().mkpath(base());
    QFile file(repository_.filePath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
  }
  StoredPluginStates load() { return runTask(repository_.load()).value(); }

  QTemporaryDir dir_;
  testing::VirtualClock clock_;
  PluginStateRepository repository_{base(), clock_};
};

TEST_F(PluginStateRepositoryTest, DisablingASkillCreatesTheFileByteForByte) {
  EXPECT_TRUE(load().isEmpty());
  const StoredPluginStates states =
      runTask(repository_.setSkillEnabled(QStringLiteral(" p "), QStringLiteral("alpha"), false)).value();
  ASSERT_EQ(states.size(), 1);
  EXPECT_EQ(fileText(),
            "{\n"
            "  \"version\": 1,\n"
            "  \"updatedAt\": \"2026-01-05T09:00:00.000Z\",\n"
            "  \"plugins\": {\n"
            "    \"p\": {\n"
            "      \"enabled\": true,\n"
            "      \"disabledSkills\": [\n"
            "        \"alpha\"\n"
            "      ],\n"
            "      \"disabledMcpServers\": []\n"
            "    }\n"
            "  }\n"
            "}");
  // The comparison covers the order of the plugins as well as their switches, so the file gives
  // back exactly what the change answered.
  EXPECT_EQ(load(), states);

  // Enabled again, p is back to the default and leaves the file; the stamp moves on.
  clock_.advance(std::chrono::milliseconds(1500));
  EXPECT_TRUE(runTask(repository_.setSkillEnabled(QStringLiteral("p"), QStringLiteral("alpha"), true)).value().isEmpty());
  EXPECT_EQ(fileText(),
            "{\n"
            "  \"version\": 1,\n"
            "  \"updatedAt\": \"2026-01-05T09:00:01.500Z\",\n"
            "  \"plugins\": {}\n"
            "}");
}

// The switches are the user's: the file is 0600 in a folder 0700 when it is made, and what an older version left
// readable by others is narrowed when it is read and when it is written.
TEST_F(PluginStateRepositoryTest, TheFileAndItsFolderAreTheOwnersOnly) {
  // Under this umask an ordinary new file would be 0644 and a folder 0755, so the modes below must
  // come from the repository's own file handling.
  testing::ScopedUmask mask(022);
  ASSERT_FALSE(runTask(repository_.setSkillEnabled("p", "alpha", false)).failed());
  EXPECT_EQ(testing::fileModeOf(repository_.filePath()), 0600u);
  EXPECT_EQ(testing::fileModeOf(base()), 0700u);

  // Both are widened by hand to stand for what an older version left behind; the load alone has to
  // narrow them.
  ASSERT_TRUE(testing::setFileMode(repository_.filePath(), 0644));
  ASSERT_TRUE(testing::setFileMode(base(), 0755));
  EXPECT_TRUE(load().contains("p"));
  EXPECT_EQ(testing::fileModeOf(repository_.filePath()), 0600u) << "narrowed when read";
  EXPECT_EQ(testing::fileModeOf(base()), 0700u);

  // This time the change does it. Enabling alpha leaves no states at all, yet the file is still
  // replaced, and the new one has the narrow mode.
  ASSERT_TRUE(testing::setFileMode(repository_.filePath(), 0644));
  ASSERT_FALSE(runTask(repository_.setSkillEnabled("p", "alpha", true)).failed());
  EXPECT_EQ(testing::fileModeOf(repository_.filePath()), 0600u) << "a new file in its place";
}

TEST_F(PluginStateRepositoryTest, WritesNamesSortedAndKeepsThePluginsInFileOrder) {
  // zeta stands before alpha in the file and is enabled again below, so its entry goes, alpha
  // moves up to index 0 and new is appended behind it.
  writeFile(R"({"version": 1, "plugins": {"zeta": {"enabled": false}, "alpha": {"enabled": false}}})");
  // b is switched off before a, so the sorted list expected below cannot come from the order of
  // the calls.
  runTask(repository_.setSkillEnabled(QStringLiteral("alpha"), QStringLiteral("b"), false)).value();
  runTask(repository_.setSkillEnabled(QStringLiteral("alpha"), QStringLiteral("a"), false)).value();
  runTask(repository_.setMcpServerEnabled(QStringLiteral("new"), QStringLiteral("srv"), false)).value();
  runTask(repository_.setPluginEnabled(QStringLiteral("zeta"), true)).value();
  const QByteArray text = fileText();
  EXPECT_LT(text.indexOf("\"alpha\""), text.indexOf("\"new\""));
  EXPECT_EQ(text.indexOf("\"zeta\""), -1) << text.toStdString();
  EXPECT_NE(text.indexOf("\"disabledSkills\": [\n        \"a\",\n        \"b\"\n      ]"), -1) << text.toStdString();

  const StoredPluginStates states = load();
  ASSERT_EQ(states.size(), 2);
  EXPECT_EQ(states.entries()[0].first, QStringLiteral("alpha"));
  // Two skill changes later alpha is still off: a change to one switch keeps the plugin's others.
  EXPECT_FALSE(states.entries()[0].second.enabled);
  EXPECT_EQ(states.entries()[1].second.mcpServerStates, (QMap<QString, bool>{{QStringLiteral("srv"), false}}));
}

// Three changes are started without waiting in between, two of them to p. If they read the file at
// the same time, the last write would drop what the others stored.
TEST_F(PluginStateRepositoryTest, TwoQuickChangesNeverLoseEachOther) {
  RunningTask<StoredPluginStates> first(
      repository_.setSkillEnabled(QStringLiteral("p"), QStringLiteral("draft"), false));
  RunningTask<StoredPluginStates> second(
      repository_.setMcpServerEnabled(QStringLiteral("q"), QStringLiteral("search"), false));
  RunningTask<StoredPluginStates> third(repository_.setPluginEnabled(QStringLiteral("p"), false));
  // The steps run one after another, so when the third has finished the first two must have
  // finished too, which the next line checks.
  third.wait();
  ASSERT_TRUE(first.outcome().finished && second.outcome().finished);
  // Two entries from three changes: the third one joined the entry that the first made for p.
  EXPECT_EQ(third.outcome().value().size(), 2);
  const StoredPluginStates states = load();
  ASSERT_TRUE(states.contains(QStringLiteral("p")) && states.contains(QStringLiteral("q")));
  EXPECT_FALSE(states.find(QStringLiteral("p"))->enabled);
  // The fallback is true, so a skill missing from the map would fail here; false means that the
  // switch was really stored.
  EXPECT_FALSE(states.find(QStringLiteral("p"))->skillStates.value(QStringLiteral("draft"), true));
  EXPECT_FALSE(states.find(QStringLiteral("q"))->mcpServerStates.value(QStringLiteral("search"), true));
}

TEST_F(PluginStateRepositoryTest, NamesThatCannotBeStoredChangeNothingButBlankPluginsWriteNothing) {
  // The refused skill name leaves p at its default, so no entry is made, but the step still runs
  // and writes an empty set.
  runTask(repository_.setSkillEnabled(QStringLiteral("p"), QStringLiteral("a/b"), false)).value();
  EXPECT_NE(fileText().indexOf("\"plugins\": {}"), -1) << "a skill name with a slash still rewrites the file";

  QFile::remove(repository_.filePath());
  // The skill name is valid here, so it is the blank plugin name alone that keeps the file from
  // being written.
  EXPECT_TRUE(runTask(repository_.setSkillEnabled(QStringLiteral("  "), QStringLiteral("x"), false)).value().isEmpty());
  EXPECT_TRUE(runTask(repository_.setMcpServerEnabled(QString(), QStringLiteral("x"), false)).value().isEmpty());
  EXPECT_FALSE(QFile::exists(repository_.filePath()));
  // Removal has no blank check: the file is written in any case.
  runTask(repository_.removePlugin(QStringLiteral(" "))).value();
  EXPECT_TRUE(QFile::exists(repository_.filePath()));
}

TEST_F(PluginStateRepositoryTest, AFailedWriteFailsOnlyItsOwnChangeAndLeavesTheChainGoing) {
  runTask(repository_.setPluginEnabled(QStringLiteral("p"), false)).value();
  const QByteArray before = fileText();
  // Running as root, permissions do not stop a write; a directory in the file's place does.
  ASSERT_TRUE(QFile::remove(repository_.filePath()));
  // In this state the load inside a step finds no file it can open and gives no states, so the
  // step gets as far as the write and fails there.
  ASSERT_TRUE(QDir().mkpath(repository_.filePath()));
  RunningTask<StoredPluginStates> failing(repository_.setPluginEnabled(QStringLiteral("q"), false));
  // Queued while the first change is still under way. It fails as well because the directory is
  // still there, which shows that the chain went on to run it.
  RunningTask<StoredPluginStates> next(repository_.removePlugin(QStringLiteral("p")));
  failing.wait();
  EXPECT_TRUE(failing.outcome().failed());
  next.wait();
  EXPECT_TRUE(next.outcome().failed());

  ASSERT_TRUE(QDir(repository_.filePath()).removeRecursively());
  // The earlier bytes hold p switched off, so the empty answer below shows that the same chain
  // works again and read the restored file.
  writeFile(before);
  EXPECT_TRUE(runTask(repository_.removePlugin(QStringLiteral("p"))).value().isEmpty());
  // Hidden files are listed too, so a temporary file left by one of the failed writes would show
  // up here.
  EXPECT_EQ(QDir(base()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList{QStringLiteral("plugins_state.json")});
}

// One text and the summary expected of it. "p:off::" is a plugin switched off with no disabled
// skill or server.
struct ParseCase {
  const char* text;
  // name:enabled:skill,skill:server,server; plugins joined by " "
  const char* states;
};

// Puts the states into one comparable line. Plugins keep their stored order, while names within a
// plugin come out sorted because QMap iterates by key. The stored values are not printed, just the
// names.
QString describe(const StoredPluginStates& states) {
  QStringList parts;
  for (const auto& [name, state] : states) {
    QStringList skills, servers;
    for (auto it = state.skillStates.cbegin(); it != state.skillStates.cend(); ++it) skills << it.key();
    for (auto it = state.mcpServerStates.cbegin(); it != state.mcpServerStates.cend(); ++it) servers << it.key();
    parts << name + QLatin1Char(':') + (state.enabled ? "on" : "off") + QLatin1Char(':') + skills.join(',') +
                 QLatin1Char(':') + servers.join(',');
  }
  return parts.join(' ');
}

class PluginStateFileParseTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(PluginStateFileParseTest, ReadsWhatItCanAndNeverFails) {
  const ParseCase& c = GetParam();
  EXPECT_EQ(describe(parsePluginStateFile(c.text)).toStdString(), c.states) << c.text;
}

// In the long skill list the blank, the slash name and null drop out, "  y  " is trimmed and the
// number 7 becomes text, which gives 7,x,y in key order. The string "false" does not switch a
// plugin off. " p " and "p" are the same name after trimming and the later one wins, so p is on.
// The last row shows that another version number is accepted and that b stays before a.
INSTANTIATE_TEST_SUITE_P(
    Table, PluginStateFileParseTest,
    ::testing::Values(
        ParseCase{"", ""}, ParseCase{"not json", ""}, ParseCase{"[1, 2]", ""},
        ParseCase{R"({"plugins": []})", ""},
        ParseCase{R"({"plugins": {"p": {"enabled": "false"}}})", "p:on::"},
        ParseCase{R"({"plugins": {"p": {"enabled": false}}})", "p:off::"},
        ParseCase{R"({"plugins": {"p": {"disabledSkills": ["x", "", "  y  ", "a/b", null, 7]}}})", "p:on:7,x,y:"},
        ParseCase{R"({"plugins": {"p": {"disabledSkills": "x", "disabledMcpServers": [" s ", "a/b"]}}})",
                  "p:on::a/b,s"},
        ParseCase{R"({"plugins": {" ": {"enabled": false}, "q": 3, " p ": {"enabled": false}, "p": {}}})",
                  "p:on::"},
        ParseCase{R"({"version": 9, "plugins": {"b": {"enabled": false}, "a": {"enabled": false}}})",
                  "b:off:: a:off::"}));

}  // namespace
}  // namespace dorvane
