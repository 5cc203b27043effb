/*
 * Runs PluginManager against real temporary folders and a captured log, so results, error records
 * and log lines are compared with what is on disk. Some tests go through AddPlugin and then the
 * switches, a reload or the JSON listing; others call load_plugin directly, which leaves the table
 * alone and hands its problems back in a vector. Folders, links and list files must be written
 * before the call that reads them, and the reload tests rely on changing them afterwards. Much of
 * the expected text is exact, so rewording a log or error message in the engine breaks tests here.
 */
#include "extensions/plugin_manager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "testing/deep_json.h"
#include "testing/log_capture.h"
#include "testing/temp_dir.h"

namespace borvik {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Strings = std::vector<std::string>;

// googletest builds a new fixture for each test, so the plugin table, both folders and the log
// start fresh and no test depends on another.
class PluginManagerTest : public ::testing::Test {
 protected:
  std::string Root() const { return root_.path().string(); }
  // SKILL.md is what turns a folder into a skill. The folder is relative to the root.
  void AddSkill(const std::string& folder) { root_.WriteFile(folder + "/SKILL.md", "---\nname: x\n---\nbody\n"); }
  // Keeps the order of plugin.skills, so comparisons also check the sorting by path.
  static Strings SkillNames(const LoadedPlugin& plugin) {
    Strings names;
    for (const PluginSkill& skill : plugin.skills) names.push_back(skill.name);
    return names;
  }
  // Clearing first matters to tests that load several times: ErrorTexts() then shows the last load
  // alone.
  LoadedPlugin Load(const std::string& manifest) {
    errors_.clear();
    return manager_.load_plugin(manifest, root_.path(), errors_);
  }
  // Joins the four fields as kind|plugin|message|component, so one string comparison covers a
  // whole error. An empty component leaves a trailing bar.
  Strings ErrorTexts() const {
    Strings out;
    for (const PluginError& e : errors_) out.push_back(e.kind + "|" + e.plugin + "|" + e.message + "|" + e.component);
    return out;
  }

  testing::TempDir root_;
  // A second folder apart from root_, used as the target of paths that try to leave the plugin.
  testing::TempDir outside_;
  testing::LogCapture log_;
  // Must stay below log_: members are initialised in declaration order, and this initialiser calls
  // log_.logger().
  PluginManager manager_{log_.logger()};
  std::vector<PluginError> errors_;
};

// Names are unique and compared with case, so "kit" blocks a second "kit" but not "Kit".
TEST_F(PluginManagerTest, AddsOncePerName) {
  const std::string manifest = R"({"name": "kit", "version": "1.0"})";
  const auto added = manager_.AddPlugin(manifest, root_.path());
  ASSERT_TRUE(added.has_value());
  EXPECT_EQ(added->name, "kit");
  EXPECT_EQ(added->path, Root());
  EXPECT_EQ(added->manifest_json, manifest);
  EXPECT_TRUE(added->enabled);
  EXPECT_TRUE(log_.Contains("[info] Plugin added: kit (base=" + Root() + ")"));

  // This manifest has no version, so finding "1.0" below proves that the refused call did not
  // overwrite the first plugin.
  EXPECT_FALSE(manager_.AddPlugin(R"({"name": "kit"})", "").has_value());
  EXPECT_TRUE(log_.Contains("[warning] Plugin 'kit' already registered"));
  ASSERT_EQ(manager_.ListPlugins().size(), 1u);
  EXPECT_EQ(manager_.ListPlugins()[0].manifest.version, "1.0");

  // An empty root is logged as "(inline)".
  ASSERT_TRUE(manager_.AddPlugin(R"({"name": "Kit"})", "").has_value());
  EXPECT_TRUE(log_.Contains("[info] Plugin added: Kit (base=(inline))"));
}

// A rejected manifest gives no value, exactly one warning and no table entry. Several validation
// errors share that one line, joined by "; ", as the case with a bad name and a bad homepage
// shows.
TEST_F(PluginManagerTest, EveryManifestFailureIsLoggedAndLeavesTheTable) {
  struct Case {
    std::string manifest;
    std::string root;
    std::string log;  // after "AddPlugin failed: "
  };
  const std::string root = Root();
  // No manifest names this file: .mcp.json in the root is read by default. Its array-valued "type"
  // makes ExtractMcpServers throw, which has to surface as a validation failure.
  root_.WriteFile("typed/.mcp.json", R"({"db": {"type": ["stdio"]}})");
  const Case cases[] = {
      {"{ nope", root, "Manifest parse error for " + root + ": "},
      {"", "", "Manifest parse error for (inline): "},
      {R"({"name": "a b"})", "",
       "Manifest validation failed for (inline): plugin name cannot contain spaces; use kebab-case"},
      {R"({"name": 7, "homepage": false})", root,
       "Manifest validation failed for " + root +
           ": manifest key 'name' must be a string; manifest key 'homepage' must be a string"},
      {R"({"name": "t"})", root + "/typed",
       "Manifest validation failed for " + root + "/typed: MCP server 'db' has a \"type\" that is not a string"},
      {R"({"name": "t", "mcpServers": {"s": {"type": null}}})", "",
       "Manifest validation failed for (inline): MCP server 's' has a \"type\" that is not a string"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.manifest);
    // Without this the line count below would include the warnings of earlier cases.
    log_.Clear();
    EXPECT_FALSE(manager_.AddPlugin(c.manifest, c.root).has_value());
    const Strings lines = log_.Lines();
    ASSERT_EQ(lines.size(), 1u);
    // rfind with position 0 is a starts-with test. The parse error cases need it because the JSON
    // library's own text follows the prefix.
    EXPECT_EQ(lines[0].rfind("[warning] AddPlugin failed: " + c.log, 0), 0u) << lines[0];
  }
  EXPECT_TRUE(manager_.ListPlugins().empty());
}

// The name and the server's command are valid, so nesting depth is the one reason to refuse this
// manifest. It has to end as an ordinary parse error.
TEST_F(PluginManagerTest, ADeeplyNestedManifestIsAParseError) {
  const std::string manifest = R"({"name": "deep", "mcpServers": {"s": {"command": "x", "y": )" +
                               testing::DeepJsonObject(testing::kHostileDepth) + "}}}";
  EXPECT_FALSE(manager_.AddPlugin(manifest, "").has_value());
  EXPECT_TRUE(log_.Contains("[warning] AddPlugin failed: Manifest parse error for (inline): "));
  EXPECT_TRUE(manager_.ListPlugins().empty());
}

TEST_F(PluginManagerTest, SkillDiscovery) {
  AddSkill("skills/b");
  AddSkill("skills/a");
  // A subfolder without SKILL.md and a plain file next to the skills must both be passed over
  // without an error.
  fs::create_directories(root_ / "skills/empty");
  root_.WriteFile("skills/notes.txt", "");
  AddSkill("direct");
  AddSkill("direct/nested");
  // "missing" costs one error but does not stop the entries after it.
  const LoadedPlugin plugin = Load(R"({"name": "kit", "skills": ["skills", "missing", "direct", "skills/a"]})");
  EXPECT_EQ(plugin.name, "kit");
  // skill_dirs keeps the manifest's order and still holds skills/a, which "skills" already covers.
  // Duplicates are removed later, in the skills list.
  EXPECT_EQ(plugin.skill_dirs,
            (std::vector<fs::path>{root_ / "skills", root_ / "direct", root_ / "skills/a"}));
  // skills/a counts once although two entries reach it; a folder with its own SKILL.md hides its subfolders.
  EXPECT_EQ(SkillNames(plugin), (Strings{"direct", "a", "b"}));
  ASSERT_EQ(plugin.skills.size(), 3u);
  EXPECT_EQ(plugin.skills[0].path, Root() + "/direct");
  EXPECT_EQ(plugin.skills[1].key, "kit:a");
  EXPECT_EQ(plugin.skills[1].path, Root() + "/skills/a");
  EXPECT_TRUE(plugin.skills[1].enabled);
  EXPECT_EQ(ErrorTexts(), Strings{"path-not-found|kit|" + Root() + "/missing|skills"});
  EXPECT_TRUE(log_.Contains("[warning] skills path not found for plugin kit: " + Root() + "/missing"));
}

// std::filesystem gives "one/" an empty filename and "one/." the filename ".", so the name has to
// come from a cleaned path. Otherwise the key would be "kit:" or "kit:." instead of "kit:one".
TEST_F(PluginManagerTest, SkillNamesForTrailingSeparatorAndDot) {
  AddSkill("one");
  for (const char* entry : {"one/", "one/."}) {
    SCOPED_TRACE(entry);
    const LoadedPlugin plugin = Load(json({{"name", "kit"}, {"skills", entry}}).dump());
    ASSERT_EQ(plugin.skills.size(), 1u);
    EXPECT_EQ(plugin.skills[0].name, "one");
    EXPECT_EQ(plugin.skills[0].key, "kit:one");
    EXPECT_EQ(plugin.skills[0].path, Root() + "/one");
  }
}

// Tries an absolute path, a climb with "..", a link, and a folder below a link. All four targets
// are meant to lie outside the root, and each must be reported like a missing path.
TEST_F(PluginManagerTest, PathsOutsideTheRootCountAsNotFound) {
  AddSkill("inside");
  fs::create_directories(outside_ / "skills/evil");
  outside_.WriteFile("skills/evil/SKILL.md", "x");
  outside_.WriteFile("cmd.md", "x");
  fs::create_symlink(outside_ / "skills", root_ / "linked");
  fs::create_directories(root_ / "mixed");
  // Here the listed folder itself is inside the root and just one child leads out, so checking the
  // manifest entry alone would not be enough.
  fs::create_symlink(outside_ / "skills/evil", root_ / "mixed/evil");
  AddSkill("mixed/good");
  const std::string up = "../" + outside_.path().filename().string();
  struct Case {
    std::string entry;
    std::string reported;
  };
  // The reported path is the joined one, not the resolved one: ".." and link names stay visible.
  // Joining an absolute entry to the root yields that entry unchanged, so it is reported as
  // written.
  const Case cases[] = {
      {(outside_ / "skills").string(), (outside_ / "skills").string()},
      {up + "/skills", Root() + "/" + up + "/skills"},
      {"linked", Root() + "/linked"},
      {"linked/evil", Root() + "/linked/evil"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    // "inside" exists and is allowed. Its absence from the errors shows that entries are judged
    // one by one.
    const json manifest = {{"name", "kit"}, {"skills", c.entry}, {"commands", {c.entry, "inside"}}};
    const LoadedPlugin plugin = Load(manifest.dump());
    EXPECT_EQ(plugin.name, "kit");
    EXPECT_TRUE(plugin.skills.empty());
    EXPECT_EQ(ErrorTexts(), (Strings{"path-not-found|kit|" + c.reported + "|skills",
                                     "path-not-found|kit|" + c.reported + "|commands"}));
  }
  // A linked subfolder of an allowed skills folder is skipped as well.
  EXPECT_EQ(SkillNames(Load(R"({"name": "kit", "skills": "mixed"})")), Strings{"good"});
  EXPECT_TRUE(log_.Contains("[warning] skills path not found for plugin kit: " + Root() + "/mixed/evil"));
}

// With an empty root there is no folder to check against, so "s" and "c" are neither kept as
// folders nor reported as missing.
TEST_F(PluginManagerTest, WithoutRootPathsAreNotRead) {
  const LoadedPlugin plugin =
      manager_.load_plugin(R"({"name": "kit", "skills": "s", "commands": "c"})", "", errors_);
  EXPECT_EQ(plugin.name, "kit");
  EXPECT_TRUE(plugin.skill_dirs.empty());
  EXPECT_TRUE(errors_.empty());
}

// Both bad sources are recorded while the inline "db" server survives. The .mcp.json error comes
// first because that file is read before the manifest's own mcpServers value.
TEST_F(PluginManagerTest, ServerListProblemsKeepThePluginLoadable) {
  root_.WriteFile(".mcp.json", "{ broken");
  const LoadedPlugin plugin = Load(R"({"name": "kit", "mcpServers": [{"db": {"command": "d"}}, "/etc/x.json"]})");
  EXPECT_EQ(plugin.name, "kit");
  ASSERT_EQ(plugin.mcp_servers.size(), 1u);
  const Strings errors = ErrorTexts();
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0].rfind("mcp-config-invalid|kit|mcpServers file parse error: ", 0), 0u) << errors[0];
  EXPECT_EQ(errors[1], "mcp-config-invalid|kit|mcpServers file outside plugin root: /etc/x.json|mcp");
}

// Walks two plugins through each switch. A false return means that the plugin, skill or server was
// not found.
TEST_F(PluginManagerTest, SwitchesAndTheirLogs) {
  AddSkill("skills/a");
  AddSkill("skills/b");
  ASSERT_TRUE(manager_.AddPlugin(R"({"name": "p", "skills": "skills", "mcpServers": {"s1": {"command": "x"},
                                     "s2": {"command": "y"}}})",
                                 root_.path()));
  ASSERT_TRUE(manager_.AddPlugin(R"({"name": "q", "mcpServers": {"t": {"command": "z"}}})", ""));

  EXPECT_TRUE(manager_.SetSkillEnabled("p", "a", false));
  EXPECT_TRUE(manager_.SetSkillEnabled("p", "p:b", false));
  // A key only matches within its own plugin: "q:a" does not reach skill a of p.
  EXPECT_FALSE(manager_.SetSkillEnabled("p", "q:a", true));
  EXPECT_FALSE(manager_.SetSkillEnabled("nobody", "a", true));
  EXPECT_TRUE(log_.Contains("[info] Plugin skill p:a disabled"));
  EXPECT_TRUE(log_.Contains("[info] Plugin skill p:b disabled"));

  EXPECT_TRUE(manager_.SetMcpServerEnabled("p", "s1", false));
  // Server names are case-sensitive, so "S2" misses "s2".
  EXPECT_FALSE(manager_.SetMcpServerEnabled("p", "S2", false));
  EXPECT_TRUE(log_.Contains("[info] Plugin MCP server p:s1 disabled"));

  std::vector<std::string> active;
  for (const auto& s : manager_.GetPluginMcpServers()) active.push_back(s.name);
  // s1 is off, which leaves s2 from p, followed by t from q in the order the plugins were added.
  EXPECT_EQ(active, (Strings{"s2", "t"}));

  EXPECT_TRUE(manager_.SetEnabled("p", false));
  EXPECT_FALSE(manager_.SetEnabled("P", false));
  EXPECT_TRUE(log_.Contains("[info] Plugin p disabled"));
  active.clear();
  for (const auto& s : manager_.GetPluginMcpServers()) active.push_back(s.name);
  // s2 was not switched off itself; it drops out because its plugin is disabled.
  EXPECT_EQ(active, Strings{"t"});
  ASSERT_EQ(manager_.GetEnabledPlugins().size(), 1u);
  EXPECT_EQ(manager_.GetEnabledPlugins()[0].name, "q");

  EXPECT_FALSE(manager_.RemovePlugin("nobody"));
  EXPECT_TRUE(manager_.RemovePlugin("p"));
  EXPECT_TRUE(log_.Contains("[info] Plugin removed: p"));
  EXPECT_FALSE(manager_.Find("p").has_value());
  // Removal frees the name. The new p is appended, so it now stands at index 1, behind q.
  ASSERT_TRUE(manager_.AddPlugin(R"({"name": "p"})", ""));
  EXPECT_EQ(manager_.ListPlugins()[1].name, "p");
}

// Reload must carry over the switches by name and still pick up what changed on disk.
TEST_F(PluginManagerTest, ReloadKeepsFlagsAndReadsDiskAgain) {
  AddSkill("skills/a");
  AddSkill("skills/b");
  root_.WriteFile(".mcp.json", R"({"s": {"command": "x"}})");
  ASSERT_TRUE(manager_.AddPlugin(R"({"name": "p", "version": "2.1", "skills": "skills"})", root_.path()));
  ASSERT_TRUE(manager_.AddPlugin(R"({"name": "off"})", ""));
  manager_.SetSkillEnabled("p", "a", false);
  manager_.SetMcpServerEnabled("p", "s", false);
  manager_.SetEnabled("off", false);
  // From here the disk differs from what AddPlugin read: skill c and server t are new.
  AddSkill("skills/c");
  root_.WriteFile(".mcp.json", R"({"s": {"command": "x"}, "t": {"command": "y"}})");

  const PluginLoadResult result = manager_.ReloadAll();
  ASSERT_EQ(result.enabled_plugins.size(), 1u);
  ASSERT_EQ(result.disabled_plugins.size(), 1u);
  EXPECT_EQ(result.disabled_plugins[0].name, "off");
  EXPECT_TRUE(result.errors.empty());
  const LoadedPlugin p = *manager_.Find("p");
  ASSERT_EQ(SkillNames(p), (Strings{"a", "b", "c"}));
  // The indexes follow the sorted order a, b, c. The old a stays off, and the new c starts
  // enabled.
  EXPECT_FALSE(p.skills[0].enabled);
  EXPECT_TRUE(p.skills[2].enabled);
  ASSERT_EQ(p.mcp_servers.size(), 2u);
  // Servers come out in key order, so index 0 is s, still off, and index 1 is the new t.
  EXPECT_FALSE(p.mcp_servers[0].enabled);
  EXPECT_TRUE(p.mcp_servers[1].enabled);
  EXPECT_TRUE(log_.Contains("[info] Plugin reloaded: p v2.1 (enabled)"));
  // This plugin has no version, so nothing follows the "v".
  EXPECT_TRUE(log_.Contains("[info] Plugin reloaded: off v (disabled)"));
}

// A plugin that fails to reload appears in neither result list, yet the table keeps its earlier
// state, switches included.
TEST_F(PluginManagerTest, FailedReloadKeepsThePreviousPlugin) {
  AddSkill("skills/a");
  root_.WriteFile(".mcp.json", R"({"s": {"command": "x"}})");
  ASSERT_TRUE(manager_.AddPlugin(R"({"name": "p", "skills": "skills"})", root_.path()));
  manager_.SetSkillEnabled("p", "a", false);
  // This is valid JSON with a numeric type, which fails the whole load. Broken JSON would not do
  // here, since it is merely recorded and the plugin still loads.
  root_.WriteFile(".mcp.json", R"({"s": {"type": 1}})");

  const PluginLoadResult result = manager_.ReloadAll();
  EXPECT_TRUE(result.enabled_plugins.empty());
  EXPECT_TRUE(result.disabled_plugins.empty());
  ASSERT_EQ(result.errors.size(), 1u);
  EXPECT_EQ(result.errors[0].kind, "manifest-validation-error");
  // For this kind of error the plugin field holds the root, not the name "p".
  EXPECT_EQ(result.errors[0].plugin, Root());
  const LoadedPlugin p = *manager_.Find("p");
  ASSERT_EQ(p.skills.size(), 1u);
  EXPECT_FALSE(p.skills[0].enabled);
  EXPECT_EQ(p.mcp_servers.at(0).config["command"], "x");
}

// Whole-text comparison works because nlohmann::json sorts object keys, so dump() gives the same
// order each time. "repository" is set but must not appear in the listing.
TEST_F(PluginManagerTest, JsonFormIsExact) {
  AddSkill("skills/a");
  AddSkill("skills/b");
  root_.WriteFile("cmds/go.md", "");
  root_.WriteFile(".mcp.json", R"({"web": {"type": "http", "url": "https://h/mcp", "auth_token": "s3cret",
                                           "timeout": 5}})");
  ASSERT_TRUE(manager_.AddPlugin(R"({"name": "kit", "version": "1.0", "description": "Drafting aids",
      "author": {"name": "Ann", "email": "ann@x"}, "homepage": "https://kit", "repository": "not listed",
      "license": "MIT", "keywords": ["draft"], "skills": ["skills"], "commands": "cmds",
      "mcpServers": {"local": {"command": "bin/srv", "args": ["--v"], "env": {"API_KEY": "k", "N": 1}}}})",
                                 root_.path()));
  // One skill and one server are turned off so that the state maps show both true and false.
  manager_.SetSkillEnabled("kit", "b", false);
  manager_.SetMcpServerEnabled("kit", "web", false);
  // bin/srv does not exist on disk but is still expanded, because it has a folder part. Under
  // "env" even the number 1 is redacted, while the keys stay readable.
  std::string expected =
      R"({"author":{"email":"ann@x","name":"Ann"},"commands":["cmds"],"description":"Drafting aids",)"
      R"("enabled":true,"homepage":"https://kit","isBuiltin":false,"keywords":["draft"],"license":"MIT",)"
      R"("mcpServerStates":{"local":true,"web":false},)"
      R"("mcpServers":{"local":{"args":["--v"],"command":"ROOT/bin/srv",)"
      R"("env":{"API_KEY":"[redacted]","N":"[redacted]"},"name":"local"},)"
      R"("web":{"auth_token":"[redacted]","name":"web","timeout":5,"type":"http","url":"https://h/mcp"}},)"
      R"("name":"kit","path":"ROOT",)"
      R"("skillComponents":[{"enabled":true,"key":"kit:a","name":"a","path":"ROOT/skills/a"},)"
      R"({"enabled":false,"key":"kit:b","name":"b","path":"ROOT/skills/b"}],)"
      R"("skillStates":{"a":true,"b":false},"skills":["skills"],"source":"local","version":"1.0"})";
  // The temporary folder's path is known only at run time, so each four-letter marker is replaced
  // here.
  for (std::size_t at; (at = expected.find("ROOT")) != std::string::npos;) expected.replace(at, 4, Root());
  EXPECT_EQ(manager_.Find("kit")->ToJson().dump(), expected);
  // Only the listing is redacted; the registration still gets the real values.
  EXPECT_EQ(manager_.Find("kit")->mcp_servers[1].config["auth_token"], "s3cret");

  // An author that is not an object is ignored without failing the load. Empty lists are left out
  // of the form, whereas description, path and version appear even when empty.
  ASSERT_TRUE(manager_.AddPlugin(R"({"name": "bare", "author": "someone"})", ""));
  EXPECT_EQ(manager_.Find("bare")->ToJson().dump(),
            R"({"description":"","enabled":true,"isBuiltin":false,"name":"bare","path":"","source":"local",)"
            R"("version":""})");
}

// The bytes 0xFF and 0xFE never occur in UTF-8, and by default nlohmann's dump() throws on such
// text. ToJson therefore has to put U+FFFD, the bytes EF BF BD, in place of each one.
TEST_F(PluginManagerTest, JsonFormCarriesInvalidPathBytesAsReplacementCharacters) {
  const fs::path odd = root_ / "r\xff";
  fs::create_directories(odd / "skills/s\xfe");
  // The temporary stream closes at the end of this statement, so the file is complete before
  // AddPlugin looks for it.
  std::ofstream(odd / "skills/s\xfe/SKILL.md") << "x";
  ASSERT_TRUE(manager_.AddPlugin(R"({"name": "kit", "skills": "skills"})", odd));
  const json listed = manager_.Find("kit")->ToJson();
  EXPECT_EQ(listed["path"], Root() + "/r\xEF\xBF\xBD");
  EXPECT_EQ(listed["skillComponents"][0]["name"], "s\xEF\xBF\xBD");
  EXPECT_NO_THROW(listed.dump());
}

}  // namespace
}  // namespace borvik
