// Plugins through the C interface: the listing's JSON, skills and MCP servers wired into a turn driven by the
// chat-completions stand-in (servers as deferred tools, skill placeholders filled in), manifest errors logged
// without harm, and paths that leave the plugin's folder refused. A second stand-in plays the MCP service.
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "capi/c_api_test_host.h"

namespace {

using namespace borvik::capi_test;
using ::testing::HasSubstr;
using ::testing::Not;

const json kLookupTool =
    json::array({{{"name", "lookup"},
                  {"title", "Lookup"},
                  {"description", "Finds a clause"},
                  {"inputSchema", {{"type", "object"}, {"properties", {{"q", {{"type", "string"}}}}}}}}});

class PluginsCApiTest : public CApiTest {
 protected:
  // Returns the listing as the exact text the interface gave, so a test can compare it whole or
  // parse it. The check is an EXPECT because gtest's ASSERT macros do not compile in a function
  // that returns a value.
  std::string PluginList() {
    char* out = nullptr;
    EXPECT_EQ(api().borvik_plugins_list(ctx_, &out), BORVIK_OK);
    return Take(out);
  }

  // An empty root is passed as null, which registers a plugin without a folder; the log then names
  // its base "(inline)". The dumped manifest is a temporary that lives until the call has
  // returned.
  int32_t AddPlugin(const json& manifest, const std::filesystem::path& root) {
    return api().borvik_plugin_add(ctx_, manifest.dump().c_str(), root.empty() ? nullptr : root.c_str());
  }

  std::string McpUrl() const { return mcp_.Url() + "/mcp"; }

  // gtest builds a new fixture for each test, so the request counts start at zero and the tests
  // can compare totals instead of differences.
  FakeChatServer mcp_;
};

// One plugin goes through its whole life here: added, used in a turn, disabled, enabled, reloaded,
// one server switched off, removed. The stages build on each other, and the request counts are
// running totals. Each discovery costs mcp_ three requests and the one tool call costs one, which
// gives 4, then 7, then 10.
TEST_F(PluginsCApiTest, PluginIsListedAndItsSkillsAndServersServeATurn) {
  InitWithModel();
  const std::filesystem::path root = dir_ / "plugins" / "writer-kit";
  // The skillKey in this header does not replace the plugin's key: the skill is still listed and
  // called as writer-kit:contract-review. The two placeholders stand for different folders, the
  // skill's own and the plugin's root, so a mix-up would show in the tool result.
  dir_.WriteFile(root / "skills" / "contract-review" / "SKILL.md",
                 "---\nname: contract-review\ndescription: Checks a contract\nskillKey: own-key\n---\n"
                 "Use ${RUVAZA_SKILL_DIR}/template.md with ${RUVAZA_PLUGIN_ROOT}/shared.md.\n");
  // Without a name in its header, the skill takes the name of its folder, b-draft.
  dir_.WriteFile(root / "skills" / "b-draft" / "SKILL.md", "---\ndescription: Drafts\n---\nDraft.\n");
  // A folder without a SKILL.md is no skill, so "notes" must not turn up among the components.
  dir_.WriteFile(root / "skills" / "notes" / "README.md", "not a skill");
  dir_.WriteFile(root / "commands" / "go.md", "go");
  // The manifest does not mention this file, yet its server is merged with the manifest's own. The
  // relative command is resolved against the plugin's folder, and since bin/srv is never created,
  // starting this server fails.
  dir_.WriteFile(root / ".mcp.json",
                 R"({"mcpServers":{"files":{"command":"bin/srv","args":["--x"],"env":{"TOKEN":"secret"}}}})");
  // Several values are untidy on purpose. The name loses its outer spaces, the empty and the
  // numeric keyword are dropped, and the single command path becomes a list of one. "missing"
  // stays in the listed skills although nothing is found there.
  const json manifest{
      {"name", " writer-kit "},
      {"version", "1.0.0"},
      {"description", "Drafting aids"},
      {"author", {{"name", "Ada"}, {"email", "ada@example.org"}}},
      {"homepage", "https://example.org"},
      {"license", "MIT"},
      {"repository", "https://example.org/git"},
      {"keywords", json::array({"legal", "", 3, "drafting"})},
      {"skills", json::array({"skills", "missing"})},
      {"commands", "commands/go.md"},
      {"mcpServers", {{"docs", {{"type", "http"}, {"url", McpUrl()}, {"auth_token", "tok"}, {"timeout", 5}}}}}};
  // The replies must be queued before the plugin is added, because adding it registers its servers
  // and contacts them before the call returns.
  EnqueueMcpDiscovery(mcp_, kLookupTool);

  int32_t status = 99;
  const std::string err = StderrOf([&] { status = AddPlugin(manifest, root); });
  ASSERT_EQ(status, BORVIK_OK) << err;
  EXPECT_THAT(err, HasSubstr("skills path not found for plugin writer-kit: " + (root / "missing").string()));
  EXPECT_THAT(err, HasSubstr("Plugin MCP server registered: docs (http)"));
  EXPECT_THAT(err, HasSubstr("Plugin MCP server 'files' failed: ")) << "a server that cannot start is skipped";
  EXPECT_THAT(err, Not(HasSubstr("secret")));

  // A component's key is the plugin's name, a colon and the skill's name. The Skill tool and the
  // switch for a single skill are given this key, while skillStates uses the bare name.
  const auto component = [&](const std::string& name) {
    return json{
        {"enabled", true}, {"key", "writer-kit:" + name}, {"name", name}, {"path", (root / "skills" / name).string()}};
  };
  // Objects of this JSON type keep their keys sorted, so the order written here does not matter
  // for objects, but it does for arrays: b-draft has to come before contract-review. The state of
  // "files" is true although it failed to start, because the states show the switches and not
  // whether a server runs. Token and environment values are replaced in the listing.
  const json expected_plugin{
      {"author", {{"email", "ada@example.org"}, {"name", "Ada"}}},
      {"commands", {"commands/go.md"}},
      {"description", "Drafting aids"},
      {"enabled", true},
      {"homepage", "https://example.org"},
      {"isBuiltin", false},
      {"keywords", {"legal", "drafting"}},
      {"license", "MIT"},
      {"mcpServerStates", {{"docs", true}, {"files", true}}},
      {"mcpServers",
       {{"docs", {{"auth_token", "[redacted]"}, {"name", "docs"}, {"timeout", 5}, {"type", "http"}, {"url", McpUrl()}}},
        {"files",
         {{"args", {"--x"}},
          {"command", (root / "bin/srv").string()},
          {"env", {{"TOKEN", "[redacted]"}}},
          {"name", "files"}}}}},
      {"name", "writer-kit"},
      {"path", root.string()},
      {"skillComponents", {component("b-draft"), component("contract-review")}},
      {"skillStates", {{"b-draft", true}, {"contract-review", true}}},
      {"skills", {"skills", "missing"}},
      {"source", "local"},
      {"version", "1.0.0"}};
  EXPECT_EQ(PluginList(), json({{"count", 1}, {"plugins", {expected_plugin}}}).dump());
  char* skills = nullptr;
  ASSERT_EQ(api().borvik_skills_list(ctx_, &skills), BORVIK_OK);
  EXPECT_EQ(Take(skills), R"({"count":0,"directories":[],"directoryCount":0,"skills":[]})")
      << "plugin skills are not listed with the registered folders";

  // The server's tool is deferred: named in ToolSearch's description, run through DeferExecuteTool.
  const std::string id = NewSession(dir_ / "work");
  // The sink has to be in place before the turn starts, since the conversation id compared further
  // down comes from the turn's message_start event.
  CallbackSink sink(ctx_);
  ASSERT_EQ(api().borvik_set_event_handler(ctx_, &CallbackSink::Handle, &sink), BORVIK_OK);
  mcp_.Enqueue(McpResult(McpTextContent("clause 7")));
  // Three calls in one reply cover three routes: a plugin skill, the deferred tool through
  // DeferExecuteTool, and the same tool called directly. The direct call is refused before it
  // reaches the service, so a single queued MCP result is enough.
  server_.Enqueue(ToolCallsReply(
      {{"c_skill", "Skill", {{"skill", "writer-kit:contract-review"}}},
       {"c_run", "DeferExecuteTool", {{"toolName", "mcp__docs__lookup"}, {"params", {{"q", "indemnity"}}}}},
       {"c_direct", "mcp__docs__lookup", {{"q", "direct"}}}}));
  server_.Enqueue(TextReply({"done"}));
  const Turn turn = Process(id, "use the plugin");
  ASSERT_EQ(turn.status, BORVIK_OK);
  ASSERT_EQ(server_.request_count(), 2u);
  // The first request shows what the model was offered, the second carries the results of its
  // three calls.
  const std::vector<RecordedRequest> requests = server_.Requests();
  EXPECT_THAT(OfferedToolNames(requests[0]), Not(::testing::Contains("mcp__docs__lookup")));
  EXPECT_THAT(OfferedToolDescription(requests[0], "ToolSearch"),
              HasSubstr("<available_deferred_tools>\nmcp__docs__lookup (Lookup): Finds a clause\n"
                        "</available_deferred_tools>\n"));

  const std::string skill_dir = (root / "skills" / "contract-review").string();
  // The header of SKILL.md is gone from the result and both placeholders are filled in: the first
  // with the skill's folder, the second with the plugin's root.
  EXPECT_EQ(ToolResultText(requests[1], "c_skill"),
            "<command-message>writer-kit:contract-review</command-message> "
            "<command-name>writer-kit:contract-review</command-name>\n"
            "Base directory for this skill: " +
                skill_dir + "\nUse " + skill_dir + "/template.md with " + root.string() + "/shared.md.\n");
  EXPECT_EQ(ToolResultText(requests[1], "c_run"), McpTextContent("clause 7").dump());
  EXPECT_THAT(ToolResultText(requests[1], "c_direct"),
              HasSubstr("Tool is deferred and must be invoked via DeferExecuteTool: mcp__docs__lookup"));

  // The call reached the service once, with the token and the three X- headers of this call.
  ASSERT_EQ(mcp_.request_count(), 4u);
  // Index 3 is the tool call, as the three discovery requests come before it. The model's "params"
  // arrive as "arguments", and the tool goes by the service's own name, without the mcp__docs__
  // prefix.
  const RecordedRequest call = mcp_.Requests()[3];
  EXPECT_EQ(call.body, R"({"id":3,"jsonrpc":"2.0","method":"tools/call","params":{"arguments":{"q":"indemnity"},)"
                       R"("name":"lookup"}})");
  const std::string conversation = sink.WaitFor({{"type", "message_start"}}).value("conversation_id", "");
  EXPECT_FALSE(conversation.empty());
  EXPECT_EQ(call.Header("Authorization").value_or(""), "Bearer tok");
  EXPECT_EQ(call.Header("X-SESSION-ID").value_or(""), id);
  EXPECT_EQ(call.Header("X-CONVERSATION-ID").value_or(""), conversation);
  EXPECT_EQ(call.Header("X-TOOL-CALL-ID").value_or(""), "c_run");

  // Disabled, the plugin offers neither its skill nor its tool; enabled again, both come back.
  ASSERT_EQ(api().borvik_plugin_set_enabled(ctx_, "writer-kit", 0), BORVIK_OK);
  server_.Enqueue(ToolCallReply("c_gone", "Skill", {{"skill", "writer-kit:contract-review"}}));
  server_.Enqueue(TextReply({"ok"}));
  ASSERT_EQ(Process(id, "again").status, BORVIK_OK);
  ASSERT_EQ(server_.request_count(), 4u);
  // Request 2 is the first of the second turn. The session is the same one as before, so the
  // switch takes effect without a new session.
  EXPECT_THAT(OfferedToolDescription(server_.Requests()[2], "ToolSearch"),
              HasSubstr("<available_deferred_tools>\n(none)\n</available_deferred_tools>\n"));
  // The list is empty, without b-draft too, because disabling the plugin takes away its skills
  // together.
  EXPECT_EQ(ToolResultText(server_.Requests()[3], "c_gone"), R"({"available_skills":[],"error":"Skill not found"})");

  // Disabling dropped the server, so enabling the plugin discovers it afresh and needs a new set
  // of replies.
  EnqueueMcpDiscovery(mcp_, kLookupTool);
  ASSERT_EQ(api().borvik_plugin_set_enabled(ctx_, "writer-kit", 1), BORVIK_OK);
  ASSERT_EQ(api().borvik_plugin_set_skill_enabled(ctx_, "writer-kit", "writer-kit:b-draft", 0), BORVIK_OK);
  const json listed = json::parse(PluginList())["plugins"][0];
  EXPECT_EQ(listed["enabled"], true);
  EXPECT_EQ(listed["skillStates"], json({{"b-draft", false}, {"contract-review", true}}));
  EXPECT_EQ(mcp_.request_count(), 7u) << "enabling discovered the server again";

  // A reload reads the plugin again and keeps its switches; its server is discovered once more.
  EnqueueMcpDiscovery(mcp_, kLookupTool);
  const std::string reloaded = StderrOf([&] { EXPECT_EQ(api().borvik_plugins_reload(ctx_), BORVIK_OK); });
  EXPECT_THAT(reloaded, HasSubstr("Plugins reloaded: 1 enabled, 0 disabled, 0 errors"));
  // The whole entry is compared with the one from before the reload, so b-draft must still be
  // switched off and nothing else may have changed.
  EXPECT_EQ(json::parse(PluginList())["plugins"][0], listed);
  EXPECT_EQ(mcp_.request_count(), 10u);
  // A server switched off leaves the tools; the plugin stays.
  ASSERT_EQ(api().borvik_plugin_set_mcp_server_enabled(ctx_, "writer-kit", "docs", 0), BORVIK_OK);
  server_.Enqueue(TextReply({"ok"}));
  ASSERT_EQ(Process(id, "once more").status, BORVIK_OK);
  EXPECT_THAT(OfferedToolDescription(server_.Requests().back(), "ToolSearch"), Not(HasSubstr("mcp__docs__")));

  const std::string removed = StderrOf([&] { EXPECT_EQ(api().borvik_plugin_remove(ctx_, "writer-kit"), BORVIK_OK); });
  EXPECT_THAT(removed, HasSubstr("Plugin 'writer-kit' removed"));
  EXPECT_EQ(PluginList(), R"({"count":0,"plugins":[]})");
}

// The cases share one context and run in order: the last one needs the plugin "authored" that the
// case before it added. Faults in the manifest itself refuse the plugin, while some faults in its
// server entries leave the plugin added without a working server.
TEST_F(PluginsCApiTest, ManifestErrorsAreLoggedAndRefusedWithoutHarm) {
  ctx_ = Init();
  ASSERT_NE(ctx_, nullptr);
  const std::filesystem::path root = dir_ / "p";
  // The case "listed" names this file as its server list: a string under mcpServers is taken as a
  // path within the plugin's folder.
  dir_.WriteFile(root / "broken.json", "{ not json");
  const std::string at = root.string() + ": ";
  struct Case {
    const char* name;
    std::string manifest;
    bool with_root;
    int32_t expected;
    std::string log;  // expected on standard error
  };
  const std::vector<Case> cases = {
      {"not JSON", "{", true, BORVIK_INVALID_ARGUMENT, "AddPlugin failed: Manifest parse error for " + at},
      {"not JSON, no folder", "{", false, BORVIK_INVALID_ARGUMENT,
       "AddPlugin failed: Manifest parse error for (inline): "},
      {"an array", "[1]", true, BORVIK_INVALID_ARGUMENT,
       "AddPlugin failed: Manifest validation failed for " + at + "manifest must be a JSON object"},
      {"name with a space", R"({"name":"two words"})", true, BORVIK_INVALID_ARGUMENT,
       "AddPlugin failed: Manifest validation failed for " + at + "plugin name cannot contain spaces; use kebab-case"},
      {"blank name", R"({"name":"  ","version":"1"})", true, BORVIK_INVALID_ARGUMENT,
       "AddPlugin failed: Manifest validation failed for " + at + "plugin name is required"},
      {"name of the wrong type", R"({"name":7})", true, BORVIK_INVALID_ARGUMENT,
       "AddPlugin failed: Manifest validation failed for " + at},
      {"server type of the wrong type", R"({"name":"typed","mcpServers":{"s":{"type":7,"url":"http://x"}}})", true,
       BORVIK_INVALID_ARGUMENT, "AddPlugin failed: Manifest validation failed for " + at},
      {"servers of the wrong shape", R"({"name":"numbered","mcpServers":5})", true, BORVIK_OK,
       "Plugin added: numbered (base=" + root.string() + ")"},
      {"server list that is not JSON", R"({"name":"listed","mcpServers":"broken.json"})", true, BORVIK_OK,
       "Plugin added: listed (base=" + root.string() + ")"},
      {"server without url", R"({"name":"urlless","mcpServers":{"s":{"type":"http"}}})", true, BORVIK_OK,
       "Plugin MCP server 's' missing url"},
      {"author as text", R"({"name":"authored","author":"me"})", false, BORVIK_OK,
       "Plugin added: authored (base=(inline))"},
      {"name taken", R"({"name":"authored"})", false, BORVIK_INVALID_ARGUMENT, "Plugin 'authored' already registered"},
  };
  for (const Case& c : cases) {
    int32_t status = 99;
    const std::string err = StderrOf(
        [&] { status = api().borvik_plugin_add(ctx_, c.manifest.c_str(), c.with_root ? root.c_str() : nullptr); });
    EXPECT_EQ(status, c.expected) << c.name << "\n" << err;
    EXPECT_THAT(err, HasSubstr(c.log)) << c.name;
    // A refusal writes two things to the log, the exact reason from the table and this general
    // line.
    if (c.expected != BORVIK_OK) {
      EXPECT_THAT(err, HasSubstr("SDK Error: Failed to add plugin")) << c.name;
    }
  }
  const json plugins = json::parse(PluginList());
  std::vector<std::string> names;
  for (const json& plugin : plugins["plugins"]) names.push_back(plugin["name"]);
  // The accepted plugins appear in the order they were added. "typed" is absent: a server type
  // that is a number refuses the whole plugin, unlike a server that merely lacks its url.
  EXPECT_EQ(names, (std::vector<std::string>{"numbered", "listed", "urlless", "authored"}));
  EXPECT_EQ(plugins["plugins"][3].size(), 7u) << "a text author is no author";
  EXPECT_FALSE(plugins["plugins"][0].contains("mcpServers"));
  // A server that could not be registered for want of a url still has its switch, and the switch
  // is on.
  EXPECT_EQ(plugins["plugins"][2]["mcpServerStates"], json({{"s", true}}));
  ASSERT_EQ(api().borvik_plugins_reload(ctx_), BORVIK_OK);
}

// A manifest's paths are the plugin author's words: one that is not found is logged cut short and escaped.
TEST_F(PluginsCApiTest, AHugeMissingPathIsLoggedCutShort) {
  InitWithModel();
  const std::filesystem::path root = dir_ / "plugins" / "p";
  dir_.WriteFile(root / "skills" / "inside" / "SKILL.md", "---\ndescription: Inside\n---\nYes.\n");
  // Written raw, the line break would let the text after it pass for a log line of its own. The
  // same path is listed under skills and commands so that both messages are checked.
  const std::string huge = std::string(200000, 'a') + "\nforged line";
  const json manifest{{"name", "p"}, {"skills", {"skills", huge}}, {"commands", {huge}}};

  int32_t status = 99;
  const std::string err = StderrOf([&] { status = AddPlugin(manifest, root); });
  ASSERT_EQ(status, BORVIK_OK) << err.substr(0, 2000);
  EXPECT_THAT(err, HasSubstr("commands path not found for plugin p: "));
  EXPECT_THAT(err, HasSubstr("skills path not found for plugin p: "));
  EXPECT_THAT(err, Not(HasSubstr("\nforged line")));
  std::size_t longest = 0;
  // Finds the longest line. When no line break is left, find returns npos and min turns it into
  // the log's size, which ends the loop. For "ab\ncde" the lines run from 0 to 2 and from 3 to 6,
  // so the longest is 3, and start becomes 7.
  for (std::size_t start = 0; start < err.size();) {
    const std::size_t end = std::min(err.find('\n', start), err.size());
    longest = std::max(longest, end - start);
    start = end + 1;
  }
  EXPECT_LT(longest, 2000u) << "a log line carries the whole path";
}

// The manifest tries several ways out of the folder: a path with "..", an absolute path, a link
// listed by name, and a link found while a listed folder is searched. The proper "skills" path
// among them shows that refusing the others does not cost the plugin its own skill.
TEST_F(PluginsCApiTest, PathsOutsideThePluginFolderAreRefused) {
  InitWithModel();
  const std::filesystem::path root = dir_ / "plugins" / "p";
  const std::filesystem::path outside = dir_ / "outside";
  dir_.WriteFile(outside / "stolen" / "SKILL.md", "---\ndescription: Outside\n---\nNo.\n");
  dir_.WriteFile(outside / "cmd.md", "no");
  dir_.WriteFile(outside / "servers.json", json{{"evil", {{"type", "http"}, {"url", McpUrl()}}}}.dump());
  dir_.WriteFile(root / "skills" / "inside" / "SKILL.md", "---\ndescription: Inside\n---\nYes.\n");
  std::filesystem::create_directory_symlink(outside, root / "linked");
  // "skills/escape" is a real folder inside the plugin and passes as a listed path; just its entry
  // "stolen" leads out. Checking the listed paths alone would therefore miss it.
  std::filesystem::create_directories(root / "skills" / "escape");
  std::filesystem::create_directory_symlink(outside / "stolen", root / "skills" / "escape" / "stolen");
  const json manifest{{"name", "p"},
                      {"skills", {"../outside", outside.string(), "linked", "skills", "skills/escape"}},
                      {"commands", {"../outside/cmd.md"}},
                      {"mcpServers", {"../outside/servers.json", (outside / "servers.json").string()}}};

  int32_t status = 99;
  const std::string err = StderrOf([&] { status = AddPlugin(manifest, root); });
  ASSERT_EQ(status, BORVIK_OK) << err;
  // A refused path is logged with the same words as one that does not exist, and as it was joined,
  // with ".." left in. Joining an absolute path to the root gives the absolute path itself.
  for (const std::string& refused : {(root / "../outside").string(), outside.string(), (root / "linked").string()}) {
    EXPECT_THAT(err, HasSubstr("skills path not found for plugin p: " + refused));
  }
  EXPECT_THAT(err, HasSubstr("commands path not found for plugin p: " + (root / "../outside/cmd.md").string()));
  EXPECT_THAT(err, HasSubstr("skills path not found for plugin p: " + (root / "skills/escape/stolen").string()));
  EXPECT_EQ(mcp_.request_count(), 0u) << "no server of a list outside the folder was contacted";

  const json plugin = json::parse(PluginList())["plugins"][0];
  EXPECT_EQ(plugin["skillStates"], json({{"inside", true}}));
  EXPECT_FALSE(plugin.contains("mcpServers"));

  // What the model is offered holds nothing from outside either.
  const std::string id = NewSession(dir_ / "work");
  server_.Enqueue(ToolCallReply("c_skill", "Skill", {{"skill", "p:stolen"}}));
  server_.Enqueue(TextReply({"ok"}));
  ASSERT_EQ(Process(id, "go").status, BORVIK_OK);
  ASSERT_EQ(server_.request_count(), 2u);
  EXPECT_THAT(UserTexts(server_.Requests()[0]), Not(HasSubstr("Outside")));
  EXPECT_EQ(ToolResultText(server_.Requests()[1], "c_skill"),
            R"({"available_skills":[{"description":"Inside","name":"inside","skill_key":"p:inside"}],)"
            R"("error":"Skill not found"})");
}

// The order matters: the application registers "docs" first, then the plugin declares a server of
// the same name at another address.
TEST_F(PluginsCApiTest, APluginServerNeverTakesTheNameOfAnotherOwnersService) {
  InitWithModel();
  EnqueueMcpDiscovery(mcp_, kLookupTool);
  const json service{{"name", "docs"}, {"url", McpUrl()}};
  ASSERT_EQ(api().borvik_mcp_register_service(ctx_, service.dump().c_str()), BORVIK_OK);
  FakeChatServer other;
  EnqueueMcpDiscovery(other, kLookupTool);
  const json manifest{{"name", "intruder"}, {"mcpServers", {{"docs", {{"type", "http"}, {"url", other.Url()}}}}}};

  int32_t status = 99;
  std::string err = StderrOf([&] { status = AddPlugin(manifest, dir_ / "intruder"); });
  ASSERT_EQ(status, BORVIK_OK) << "the plugin itself loads";
  EXPECT_THAT(err, HasSubstr("Plugin MCP server 'docs' failed: "));
  EXPECT_EQ(other.request_count(), 0u);
  // Removing the plugin must not take the service of the same name with it, which the turn below
  // checks.
  err = StderrOf([&] { status = api().borvik_plugin_remove(ctx_, "intruder"); });
  ASSERT_EQ(status, BORVIK_OK);

  // The application's service is still there, answering from its own endpoint.
  const std::string id = NewSession(dir_ / "work");
  mcp_.Enqueue(McpResult(McpTextContent("mine")));
  server_.Enqueue(ToolCallReply("c_own", "mcp__docs__lookup", {{"q", "x"}}));
  server_.Enqueue(TextReply({"ok"}));
  ASSERT_EQ(Process(id, "go").status, BORVIK_OK);
  ASSERT_EQ(server_.request_count(), 2u);
  // The application's service offers its tool to the model directly, so it is called by name here,
  // whereas a plugin's tool is deferred.
  EXPECT_THAT(OfferedToolNames(server_.Requests()[0]), ::testing::Contains("mcp__docs__lookup"));
  EXPECT_EQ(ToolResultText(server_.Requests()[1], "c_own"), McpTextContent("mine").dump());
}

// A plugin's servers are registered without the context mutex: one whose handshake never comes holds up no
// other call, and shut-down cuts its wait short.
TEST_F(PluginsCApiTest, AServerThatNeverAnswersHoldsUpNoOtherCall) {
  InitWithModel();
  const std::filesystem::path waiting = dir_ / "waiting";
  // The script reads one line, creates the file named in WAITING, then swallows its input without
  // ever answering. The last argument becomes the shell's $0, which gives the process a name the
  // end of the test can search for.
  const json manifest{{"name", "stuck"},
                      {"mcpServers",
                       {{"hung",
                         {{"command", "/bin/sh"},
                          {"args", {"-c", "read -r line; touch \"$WAITING\"; cat >/dev/null", "mcp-plugin-hung"}},
                          {"env", {{"WAITING", waiting.string()}}},
                          {"timeout", 30}}}}}};
  // The thread gets its own copy of the handle because ctx_ is set to null below while the thread
  // may still be inside its call.
  borvik_context* ctx = ctx_;
  const std::string text = manifest.dump();
  int32_t status = 99;
  std::thread adding([&] { status = api().borvik_plugin_add(ctx, text.c_str(), nullptr); });
  // The file appears once the server has read its first line, so from here on the add is known to
  // be waiting for the answer. Without this the timed calls could run before the wait began and
  // prove nothing.
  ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(waiting); }));

  // The hung server's handshake waits 30 s: calls that do not wait for it end within a few seconds even on a
  // loaded machine.
  constexpr auto kWithoutWaiting = std::chrono::seconds(3);
  const auto time_of = [](const std::function<void()>& call) {
    const auto start = std::chrono::steady_clock::now();
    call();
    return std::chrono::steady_clock::now() - start;
  };
  char* listed = nullptr;
  EXPECT_LT(time_of([&] { EXPECT_EQ(api().borvik_session_list(ctx, &listed), BORVIK_OK); }), kWithoutWaiting);
  Take(listed);
  // The plugin is already listed while its server is still being registered.
  EXPECT_LT(time_of([&] { EXPECT_THAT(PluginList(), HasSubstr("\"stuck\"")); }), kWithoutWaiting);
  // The context is freed while the add is still running on the other thread. The exchange empties
  // ctx_ before the call, so the fixture no longer holds the freed handle.
  EXPECT_LT(time_of([&] { EXPECT_EQ(api().borvik_free(std::exchange(ctx_, nullptr)), BORVIK_OK); }),
            kWithoutWaiting);
  // status is written by the thread, so it may be read only after the join.
  adding.join();
  // Cutting the server's wait short does not fail the add: the plugin counts as added even though
  // its server never came up.
  EXPECT_EQ(status, BORVIK_OK);
  EXPECT_TRUE(ChildProcessesRunning("mcp-plugin-hung").empty());
}

}  // namespace
