/*
 * Runs PluginRuntime with the real plugin manager, skill loader, MCP manager and tool registry;
 * only the MCP server is a small shell script. The fixture writes that script below a temporary
 * plugin root, and the tests add plugins whose entries start it with different arguments. Results
 * are read from the outside, through the deferred tools, the skill folders and the log. Tool names
 * tell where a tool came from: server docs started with the argument lookup yields
 * mcp__docs__lookup, so a list of names shows exactly which servers are registered.
 */
#include "extensions/plugin_runtime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "extensions/mcp_tool_manager.h"
#include "extensions/plugin_skill_loader.h"
#include "extensions/skill_loader.h"
#include "testing/log_capture.h"
#include "testing/temp_dir.h"
#include "tools/tool_registry.h"

namespace borvik {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Strings = std::vector<std::string>;

// A minimal MCP server on standard input and output: it answers the handshake, lists one tool named by its
// first argument and answers every call with the value of LABEL.
constexpr const char* kServerScript = R"(#!/bin/sh
tool="$1"
reply() { printf '{"jsonrpc":"2.0","id":%s,"result":%s}\n' "$id" "$1"; }
while IFS= read -r line; do
  id=$(printf '%s\n' "$line" | sed -n 's/.*"id":\([0-9][0-9]*\).*/\1/p')
  case "$line" in
    *'"method":"initialize"'*)
      reply '{"protocolVersion":"2024-11-05","capabilities":{"tools":{}},"serverInfo":{"name":"t","version":"1"}}' ;;
    *'"method":"tools/list"'*)
      reply "{\"tools\":[{\"name\":\"$tool\",\"inputSchema\":{\"type\":\"object\"}}]}" ;;
    *'"method":"tools/call"'*)
      reply "{\"content\":[{\"type\":\"text\",\"text\":\"$LABEL\"}]}" ;;
  esac
done
)";

class PluginRuntimeTest : public ::testing::Test {
 protected:
  // The other parts already exist here, since member initialisers run before the constructor's
  // body. The script is written first so that plugins added later find it.
  PluginRuntimeTest() {
    WriteServer(root_);
    runtime_ = std::make_unique<PluginRuntime>(manager_, skill_loader_, mcp_, registry_, nullptr, log_.logger());
  }

  static void WriteServer(const testing::TempDir& dir) {
    const fs::path script = dir.WriteFile("bin/srv", kServerScript);
    // The script is started as a program of its own, so it needs the execute permission.
    fs::permissions(script, fs::perms::owner_all);
  }
  // A stdio server entry that lists the tool `tool`, run from the plugin's own bin/srv.
  static json Server(const std::string& tool, const std::string& label = "plugin") {
    // The command has a folder part and is therefore joined to the root of the plugin that
    // declares it; two plugins with different roots each run their own copy. The inner braces make
    // args a one-item array and env an object.
    return {{"command", "bin/srv"}, {"args", {tool}}, {"env", {{"LABEL", label}}}};
  }
  std::string Manifest(const std::string& name, const json& servers, const json& skills = json::array()) const {
    return json({{"name", name}, {"skills", skills}, {"mcpServers", servers}}).dump();
  }

  Strings DeferredTools() const {
    Strings names;
    for (const auto& schema : registry_->GetDeferredToolSchemas()) names.push_back(schema.name);
    // Sorted so that expectations do not depend on the order in which the registry returns its
    // tools.
    std::sort(names.begin(), names.end());
    return names;
  }
  // The tools that are offered directly; a deferred tool must not show up here.
  Strings ListedTools() const {
    Strings names;
    for (const auto& schema : registry_->GetToolSchemas()) names.push_back(schema.name);
    return names;
  }
  Strings SkillDirs() const {
    Strings dirs;
    for (const auto& entry : skill_loader_->plugin_skill_dirs()) {
      dirs.push_back(entry.plugin_name + "|" + entry.skill_dir);
    }
    return dirs;
  }
  // Plugin tools are deferred, so the call has to allow that explicitly. The text returned is the
  // server's whole result as JSON, not only the label. Both at(0) and std::get throw when the
  // result is empty or holds no text, which fails the test.
  std::string Call(const std::string& tool) {
    ToolRegistry::ToolContext context;
    context.session_id = "session-1";
    const auto result = registry_->ExecuteTool(context, tool, json::object(), /*allow_deferred=*/true);
    return std::get<TextBlock>(result.content.at(0)).text;
  }
  // Counts the log lines that contain the text, so two hits in one line count once.
  int Count(const std::string& text) const {
    const Strings lines = log_.Lines();
    return static_cast<int>(std::count_if(lines.begin(), lines.end(),
                                          [&](const std::string& l) { return l.find(text) != std::string::npos; }));
  }

  // The order of these members matters: the initialisers below use log_ and root_, and the plugin
  // skill loader takes skills_. Destruction runs backwards, so the fixture lets go of the runtime
  // and the MCP manager before the folder with the script goes.
  testing::TempDir root_;
  testing::LogCapture log_;
  std::shared_ptr<PluginManager> manager_ = std::make_shared<PluginManager>(log_.logger());
  std::shared_ptr<SkillLoader> skills_ = std::make_shared<SkillLoader>(log_.logger());
  std::shared_ptr<PluginSkillLoader> skill_loader_ = std::make_shared<PluginSkillLoader>(log_.logger(), skills_);
  std::shared_ptr<ToolRegistry> registry_ = std::make_shared<ToolRegistry>(log_.logger(), root_.path(), nullptr, "t");
  std::shared_ptr<MCPToolManager> mcp_ = std::make_shared<MCPToolManager>(log_.logger());
  std::unique_ptr<PluginRuntime> runtime_;
};

TEST_F(PluginRuntimeTest, AddRegistersDeferredToolsAndSkillFolders) {
  root_.WriteFile("skills/brief/SKILL.md",
                  "---\nname: brief\ndescription: Briefs\nskillKey: own-key\n---\n"
                  "Run ${RUVAZA_PLUGIN_ROOT}/bin/srv from ${RUVAZA_SKILL_DIR}; ${RUVAZA_PLUGIN_ROOT} again.\n");
  const auto added = runtime_->AddPlugin(Manifest("kit", {{"docs", Server("lookup", "from-kit")}}, "skills"),
                                         root_.path());
  ASSERT_TRUE(added.has_value());
  EXPECT_EQ(SkillDirs(), Strings{"kit|" + root_.path().string() + "/skills/brief"});
  EXPECT_EQ(DeferredTools(), Strings{"mcp__docs__lookup"});
  const Strings listed = ListedTools();
  EXPECT_EQ(std::count(listed.begin(), listed.end(), "mcp__docs__lookup"), 0);
  EXPECT_TRUE(log_.Contains("[info] Plugin MCP server registered: docs (stdio)"));
  EXPECT_EQ(mcp_->ServiceOwner("docs"), "plugin:kit");
  // The environment and arguments of the entry reach the server process.
  EXPECT_EQ(Call("mcp__docs__lookup"), R"({"content":[{"text":"from-kit","type":"text"}]})");

  const auto skills = skill_loader_->GetSkills();
  ASSERT_EQ(skills.size(), 1u);
  // The key is made of the plugin's name and the skill's name; the "own-key" in the skill's header
  // has no effect.
  EXPECT_EQ(skills[0].skillKey, "kit:brief");
  const std::string root = root_.path().string();
  // Each occurrence of the plugin root is replaced, the second one too, and the skill folder is
  // filled in separately.
  EXPECT_EQ(skills[0].body, "Run " + root + "/bin/srv from " + root + "/skills/brief; " + root + " again.\n");
}

TEST_F(PluginRuntimeTest, ServerProblemsAreLoggedAndTheOthersRegister) {
  // JSON objects iterate in key order, so the servers are tried as A, gone, nocmd, typed, web, z.
  // That z registers shows that four failures in a row stop nothing. The upper-case type also
  // shows that the comparison ignores case.
  const json servers = {{"A", {{"type", "STDIO"}, {"command", "bin/srv"}, {"args", {"a"}}}},
                        {"web", {{"type", "http"}}},
                        {"nocmd", {{"args", {"x"}}}},
                        {"typed", {{"command", 5}}},
                        {"gone", {{"command", "bin/missing"}}},
                        {"z", Server("z")}};
  ASSERT_TRUE(runtime_->AddPlugin(Manifest("kit", servers), root_.path()).has_value());
  EXPECT_EQ(DeferredTools(), (Strings{"mcp__A__a", "mcp__z__z"}));
  EXPECT_TRUE(log_.Contains("[info] Plugin MCP server registered: A (stdio)"));
  EXPECT_TRUE(log_.Contains("[warning] Plugin MCP server 'web' missing url"));
  EXPECT_TRUE(log_.Contains("[warning] Plugin MCP server 'nocmd' missing command"));
  EXPECT_TRUE(log_.Contains("[warning] Plugin MCP server 'typed' failed: "));
  EXPECT_TRUE(log_.Contains("[warning] Plugin MCP server 'gone' failed: "));
  // Failed servers leave the plugin itself enabled.
  EXPECT_TRUE(manager_->Find("kit")->enabled);
}

// One URL has a foreign scheme and the other none at all. Both are turned down with the same
// message.
TEST_F(PluginRuntimeTest, HttpServersOnlyUseHttpUrls) {
  const json servers = {{"local", {{"type", "http"}, {"url", "file:///etc/passwd"}}},
                        {"bare", {{"type", "http"}, {"url", "example.test/mcp"}}},
                        {"z", Server("z")}};
  ASSERT_TRUE(runtime_->AddPlugin(Manifest("kit", servers), root_.path()).has_value());
  EXPECT_EQ(DeferredTools(), Strings{"mcp__z__z"});
  EXPECT_TRUE(log_.Contains("[warning] Plugin MCP server 'local' url is not an http:// or https:// URL"));
  EXPECT_TRUE(log_.Contains("[warning] Plugin MCP server 'bare' url is not an http:// or https:// URL"));
  // The URL is judged before discovery starts, so not even the first log line of an attempt may
  // appear.
  EXPECT_FALSE(log_.Contains("Discovering tools from MCP server 'local'"));
}

TEST_F(PluginRuntimeTest, EnableDisableFollowsTheFlags) {
  root_.WriteFile("skills/a/SKILL.md", "---\nname: a\ndescription: A\n---\nbody\n");
  ASSERT_TRUE(runtime_->AddPlugin(Manifest("kit", {{"s1", Server("one")}, {"s2", Server("two")}}, "skills"),
                                  root_.path()));
  ASSERT_EQ(DeferredTools(), (Strings{"mcp__s1__one", "mcp__s2__two"}));

  // Cleared so that the counts below cover only what follows, not the registrations made by
  // AddPlugin.
  log_.Clear();
  EXPECT_TRUE(runtime_->SetEnabled("kit", true));  // already so: nothing moves
  EXPECT_EQ(Count("MCP server"), 0);

  EXPECT_TRUE(runtime_->SetEnabled("kit", false));
  EXPECT_TRUE(DeferredTools().empty());
  EXPECT_TRUE(SkillDirs().empty());
  EXPECT_EQ(Count("Unregistered MCP server"), 2);

  // A server switched off while the plugin is off changes its flag only, and stays off when the plugin returns.
  log_.Clear();
  EXPECT_TRUE(runtime_->SetMcpServerEnabled("kit", "s2", false));
  EXPECT_EQ(Count("Unregistered MCP server"), 0);
  // Only s1 returns, because the runtime reads the server flags when the plugin is switched on and
  // s2 was turned off in between.
  EXPECT_TRUE(runtime_->SetEnabled("kit", true));
  EXPECT_EQ(DeferredTools(), Strings{"mcp__s1__one"});
  EXPECT_EQ(SkillDirs().size(), 1u);

  // With the plugin on, a server's flag takes effect at once, in both directions.
  EXPECT_TRUE(runtime_->SetMcpServerEnabled("kit", "s2", true));
  EXPECT_EQ(DeferredTools(), (Strings{"mcp__s1__one", "mcp__s2__two"}));
  EXPECT_TRUE(runtime_->SetMcpServerEnabled("kit", "s1", false));
  EXPECT_EQ(DeferredTools(), Strings{"mcp__s2__two"});

  // Unknown plugins and unknown servers give false, whereas asking for the present state above
  // gave true.
  EXPECT_FALSE(runtime_->SetEnabled("nobody", true));
  EXPECT_FALSE(runtime_->SetMcpServerEnabled("kit", "nobody", true));
  EXPECT_FALSE(runtime_->SetMcpServerEnabled("nobody", "s1", true));

  // Switching a plugin skill goes through the manager, then the folder list is rebuilt.
  ASSERT_TRUE(runtime_->plugin_manager()->SetSkillEnabled("kit", "kit:a", false));
  // The manager knows nothing of the skill loader, so a change made directly on it shows only
  // after this call.
  runtime_->refresh_skill_dirs();
  EXPECT_TRUE(SkillDirs().empty());
}

TEST_F(PluginRuntimeTest, RemoveUnregistersAndForgets) {
  root_.WriteFile("skills/a/SKILL.md", "---\nname: a\ndescription: A\n---\nbody\n");
  ASSERT_TRUE(runtime_->AddPlugin(Manifest("kit", {{"s1", Server("one")}}, "skills"), root_.path()));
  EXPECT_TRUE(runtime_->RemovePlugin("kit"));
  EXPECT_TRUE(DeferredTools().empty());
  EXPECT_TRUE(SkillDirs().empty());
  EXPECT_FALSE(mcp_->ServiceOwner("s1").has_value());
  // The second removal finds no such plugin and reports false.
  EXPECT_FALSE(runtime_->RemovePlugin("kit"));

  ASSERT_TRUE(runtime_->AddPlugin(Manifest("kit", {{"s1", Server("one")}}), root_.path()));
  // Removal must also work for a disabled plugin, whose servers are already unregistered by then.
  ASSERT_TRUE(runtime_->SetEnabled("kit", false));
  EXPECT_TRUE(runtime_->RemovePlugin("kit"));
  EXPECT_TRUE(manager_->ListPlugins().empty());
}

TEST_F(PluginRuntimeTest, ServerNamesOfOtherOwnersAreRefusedAndKept) {
  // The application's own service.
  testing::TempDir app_dir;
  WriteServer(app_dir);
  MCPStdioConfig app;
  app.name = "docs";
  app.command = (app_dir / "bin/srv").string();
  app.args = {"search"};
  mcp_->DiscoverStdioService(app);
  // No owner is passed, so the service belongs to the application, as the last checks confirm. It
  // is not deferred, which puts its tool into ListedTools and keeps it apart from the plugins'
  // tools.
  mcp_->RegisterServiceInto(*registry_, "docs", nullptr, /*deferred=*/false);
  ASSERT_EQ(ListedTools(), Strings{"mcp__docs__search"});

  // Losing docs to the application does not fail the add; the plugin's other server still
  // registers.
  ASSERT_TRUE(runtime_->AddPlugin(Manifest("kit", {{"docs", Server("lookup")}, {"own", Server("x")}}),
                                  root_.path()));
  EXPECT_TRUE(log_.Contains(
      "[warning] Plugin MCP server 'docs' failed: MCP service 'docs' is already registered by another owner"));
  EXPECT_EQ(DeferredTools(), Strings{"mcp__own__x"});

  // A second plugin may not take the first one's server either.
  testing::TempDir other;
  WriteServer(other);
  ASSERT_TRUE(runtime_->AddPlugin(Manifest("other", {{"own", Server("y")}}), other.path()));
  EXPECT_TRUE(log_.Contains("[warning] Plugin MCP server 'own' failed: MCP service 'own' is already registered"));
  // Removing this plugin asks to unregister "own" under "plugin:other". The service belongs to
  // "plugin:kit", so the request is refused and the tool stays.
  EXPECT_TRUE(runtime_->RemovePlugin("other"));
  EXPECT_EQ(DeferredTools(), Strings{"mcp__own__x"});

  // Disabling, enabling, reloading and removing each go through kit's full server list, docs
  // included, and none of them may disturb the application's service.
  for (const bool enabled : {false, true}) runtime_->SetEnabled("kit", enabled);
  runtime_->ReloadAll();
  EXPECT_TRUE(runtime_->RemovePlugin("kit"));
  EXPECT_EQ(ListedTools(), Strings{"mcp__docs__search"});
  EXPECT_EQ(mcp_->ServiceOwner("docs"), MCPToolManager::kApplicationOwner);
  EXPECT_TRUE(DeferredTools().empty());
}

TEST_F(PluginRuntimeTest, ReloadRereadsServersAndKeepsFlags) {
  root_.WriteFile(".mcp.json", json({{"s1", Server("one")}, {"s2", Server("two")}}).dump());
  // The manifest declares no servers itself, so the list comes from `.mcp.json` alone, which holds
  // the bare map.
  ASSERT_TRUE(runtime_->AddPlugin(Manifest("kit", nullptr), root_.path()));
  ASSERT_TRUE(runtime_->SetMcpServerEnabled("kit", "s2", false));
  // Changes the tool of s1, keeps s2 as it was and adds s3. The running services notice nothing
  // until the reload.
  root_.WriteFile(".mcp.json", json({{"s1", Server("uno")}, {"s2", Server("two")}, {"s3", Server("three")}}).dump());

  const PluginLoadResult result = runtime_->ReloadAll();
  EXPECT_EQ(result.enabled_plugins.size(), 1u);
  EXPECT_TRUE(result.errors.empty());
  // The server's old tool left with its unregistration; the reloaded list brought the new ones.
  EXPECT_EQ(DeferredTools(), (Strings{"mcp__s1__uno", "mcp__s3__three"}));
}

TEST_F(PluginRuntimeTest, MissingPartsMakeNoOps) {
  // Without a manager each operation returns its empty or false result before it touches the other
  // parts, which are missing here too.
  PluginRuntime bare(nullptr, nullptr, nullptr, nullptr, nullptr, log_.logger());
  EXPECT_FALSE(bare.AddPlugin(R"({"name": "kit"})", "").has_value());
  EXPECT_FALSE(bare.RemovePlugin("kit"));
  EXPECT_FALSE(bare.SetEnabled("kit", true));
  EXPECT_FALSE(bare.SetMcpServerEnabled("kit", "s", true));
  const PluginLoadResult result = bare.ReloadAll();
  EXPECT_TRUE(result.enabled_plugins.empty() && result.disabled_plugins.empty() && result.errors.empty());

  // Without an MCP manager, plugins and skills still work; servers are simply not registered.
  PluginRuntime no_mcp(manager_, skill_loader_, nullptr, registry_, nullptr, log_.logger());
  root_.WriteFile("skills/a/SKILL.md", "---\nname: a\ndescription: A\n---\nbody\n");
  ASSERT_TRUE(no_mcp.AddPlugin(Manifest("kit", {{"s", Server("one")}}, "skills"), root_.path()));
  EXPECT_EQ(SkillDirs().size(), 1u);
  EXPECT_TRUE(DeferredTools().empty());
  EXPECT_TRUE(no_mcp.RemovePlugin("kit"));
}

}  // namespace
}  // namespace borvik
