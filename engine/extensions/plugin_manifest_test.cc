/*
 * Checks how a plugin manifest is read and how the list of its MCP servers is put together. The
 * parser tests feed JSON text to ParsePluginManifest and compare the fields and the exact error
 * texts, so they need no plugin folder. The server list tests share a fixture that runs
 * ExtractMcpServers on a temporary plugin root and gathers the messages in one member. Messages
 * are appended there, so a test that wants to see those of a single call has to clear the member
 * first. The last test tries the containment rule by itself on real folders.
 */
#include "extensions/plugin_manifest.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "testing/deep_json.h"
#include "testing/temp_dir.h"

namespace borvik {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Strings = std::vector<std::string>;

// Errors are compared as whole lists, so their number and order count too: a wrong description is
// reported before a wrong license. A rejected manifest still carries the name as far as it could
// be read, as "writer kit" shows, while a name that is not a string gives the type error alone and
// not "plugin name is required" as well.
TEST(PluginManifestTest, ValidatesNameAndKeyTypes) {
  struct Case {
    const char* manifest;
    Strings errors;
    std::string name;
  };
  const Case cases[] = {
      {R"({"name":"  writer-kit \t"})", {}, "writer-kit"},
      {R"({"name":"writer kit"})", {"plugin name cannot contain spaces; use kebab-case"}, "writer kit"},
      {R"({})", {"plugin name is required"}, ""},
      {R"({"name":"   "})", {"plugin name is required"}, ""},
      {R"([{"name":"kit"}])", {"manifest must be a JSON object"}, ""},
      {R"("kit")", {"manifest must be a JSON object"}, ""},
      // Keys of the wrong JSON type fail validation instead of throwing.
      {R"({"name":5})", {"manifest key 'name' must be a string"}, ""},
      {R"({"name":"kit","version":1.5})", {"manifest key 'version' must be a string"}, "kit"},
      {R"({"name":"kit","description":null,"license":[]})",
       {"manifest key 'description' must be a string", "manifest key 'license' must be a string"},
       "kit"},
      {R"({"name":"kit","author":{"name":"A","email":7}})", {"manifest key 'author.email' must be a string"}, "kit"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.manifest);
    const PluginManifestParseResult result = ParsePluginManifest(json::parse(c.manifest));
    EXPECT_EQ(result.errors, c.errors);
    EXPECT_EQ(result.valid(), c.errors.empty());
    EXPECT_EQ(result.manifest.name, c.name);
  }
}

// Only the name is trimmed; the version keeps its blanks. String lists are lenient where plain
// string keys are not: the empty string and the 3 drop out of the keywords, a lone string becomes
// a one-item list, and a number for commands gives an empty list with the manifest still valid.
TEST(PluginManifestTest, ReadsFieldsAndStringLists) {
  const PluginManifestParseResult result = ParsePluginManifest(json::parse(R"({
    "name": "kit", "version": " 1.0 ", "description": "d", "homepage": "h", "repository": "r", "license": "MIT",
    "keywords": ["a", "", 3, "b"], "skills": "skills", "commands": 5, "mcpServers": {"db": {}},
    "pluginId": "ignored"})"));
  ASSERT_TRUE(result.valid());
  const PluginManifest& m = result.manifest;
  EXPECT_EQ(m.version, " 1.0 ");
  EXPECT_EQ(m.description, "d");
  EXPECT_EQ(m.homepage, "h");
  EXPECT_EQ(m.repository, "r");
  EXPECT_EQ(m.license, "MIT");
  EXPECT_EQ(m.keywords, (Strings{"a", "b"}));
  EXPECT_EQ(m.skills, Strings{"skills"});
  EXPECT_TRUE(m.commands.empty());
  EXPECT_EQ(m.mcp_servers, json::parse(R"({"db": {}})"));
  EXPECT_FALSE(m.author.has_value());

  // An explicit null counts as absent here, unlike for the description key, where null is a type
  // error.
  EXPECT_TRUE(ParsePluginManifest(json::parse(R"({"name":"k","mcpServers":null})")).manifest.mcp_servers.is_null());
}

// A plain string gives no author at all. Empty fields are left out of the JSON, and the dumped
// keys come out sorted, so email stands before name whatever the order of the struct's fields.
TEST(PluginManifestTest, AuthorOnlyFromAnObject) {
  EXPECT_FALSE(ParsePluginManifest(json::parse(R"({"name":"k","author":"Ann"})")).manifest.author.has_value());
  const auto author = ParsePluginManifest(json::parse(R"({"name":"k","author":{"name":"Ann","url":"u"}})"))
                          .manifest.author;
  ASSERT_TRUE(author.has_value());
  EXPECT_EQ(author->ToJson().dump(), R"({"name":"Ann","url":"u"})");
  EXPECT_EQ((PluginAuthor{"Ann", "a@x", ""}).ToJson().dump(), R"({"email":"a@x","name":"Ann"})");
}

class McpServerListTest : public ::testing::Test {
 protected:
  // Passing a null value for the declaration leaves `.mcp.json` as the only source.
  std::vector<PluginMcpServer> Extract(const json& declared) {
    return ExtractMcpServers(root_.path(), declared, errors_);
  }
  static Strings Names(const std::vector<PluginMcpServer>& servers) {
    Strings names;
    for (const auto& s : servers) names.push_back(s.name);
    return names;
  }
  std::string Root() const { return root_.path().string(); }

  testing::TempDir root_;
  testing::TempDir outside_;
  Strings errors_;
};

// Upper case sorts before lower case in byte order, so Alpha leads. The manifest's db replaces the
// whole entry of the same name: no command survives from the file. The map key always wins as the
// name, so beta's own "other" is overwritten, and the default type is set on the server but not
// written into its config. The entry that is a number is dropped without a message.
TEST_F(McpServerListTest, ManifestReplacesMcpJsonAndOrderIsByteOrder) {
  root_.WriteFile(".mcp.json", R"({"mcpServers": {"db": {"command": "db-server"}, "zeta": {"command": "z"}}})");
  const auto servers = Extract(json::parse(R"({"db": {"type": "http", "url": "http://h"}, "Alpha": {},
                                               "beta": {"name": "other", "command": "b"}, "skip": 3})"));
  EXPECT_TRUE(errors_.empty());
  ASSERT_EQ(Names(servers), (Strings{"Alpha", "beta", "db", "zeta"}));
  EXPECT_EQ(servers[0].type, "stdio");
  EXPECT_EQ(servers[0].config, json::parse(R"({"name": "Alpha"})"));
  EXPECT_EQ(servers[1].config["name"], "beta");
  EXPECT_EQ(servers[2].type, "http");
  EXPECT_EQ(servers[2].config, json::parse(R"({"name": "db", "type": "http", "url": "http://h"})"));
  for (const auto& server : servers) EXPECT_TRUE(server.enabled);
}

// Array items are read from left to right, and a later s replaces an earlier one, so the command
// is from-b. A file may hold the bare server map or wrap it in "mcpServers"; an object in the
// array is a map itself, and the 4 is skipped silently.
TEST_F(McpServerListTest, SourcesInOrderWithLaterReplacingEarlier) {
  root_.WriteFile("a.json", R"({"s": {"command": "from-a"}, "only-a": {"command": "x"}})");
  root_.WriteFile("conf/b.json", R"({"mcpServers": {"s": {"command": "from-b"}}})");
  const auto servers = Extract(json::parse(R"(["a.json", {"inline": {"command": "i"}}, 4, "conf/b.json"])"));
  EXPECT_TRUE(errors_.empty());
  ASSERT_EQ(Names(servers), (Strings{"inline", "only-a", "s"}));
  EXPECT_EQ(servers[2].config["command"], "from-b");
}

// A command with a folder part is joined to the root whether or not the file exists, and the
// result is not normalised, hence "/./server". A bare name is joined only when the plugin holds
// such a file. Types are compared without regard to case, and HTTP entries keep their command
// untouched.
TEST_F(McpServerListTest, ResolvesStdioCommandsAgainstTheRoot) {
  root_.WriteFile("python3", "");
  struct Case {
    json entry;
    std::string command;
  };
  const Case cases[] = {
      {{{"command", "bin/srv"}}, Root() + "/bin/srv"},  // missing, but it has a folder part
      {{{"command", "./server"}}, Root() + "/./server"},
      {{{"command", "node"}}, "node"},  // left to the search path
      {{{"command", "python3"}}, Root() + "/python3"},  // exists in the plugin
      {{{"command", "/usr/bin/x"}}, "/usr/bin/x"},
      {{{"type", "STDIO"}, {"command", "bin/srv"}}, Root() + "/bin/srv"},
      {{{"type", "http"}, {"command", "bin/srv"}}, "bin/srv"},
      {{{"command", ""}}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry.dump());
    const auto servers = Extract({{"s", c.entry}});
    ASSERT_EQ(servers.size(), 1u);
    EXPECT_EQ(servers[0].config["command"], c.command);
  }
  // With an empty root there is nothing to join to, so even a command with a folder part stays as
  // written.
  const auto no_root = ExtractMcpServers("", json::parse(R"({"s": {"command": "bin/srv"}})"), errors_);
  EXPECT_EQ(no_root.at(0).config["command"], "bin/srv");
  EXPECT_TRUE(errors_.empty());
}

TEST_F(McpServerListTest, BadSourcesAreReportedAndOthersStillCount) {
  root_.WriteFile(".mcp.json", R"({"db": {"command": "d"}})");
  root_.WriteFile("bad.json", "{ not json");
  root_.WriteFile("list.json", "[1]");
  root_.WriteFile("wrapped.json", R"({"mcpServers": [{"command": "x"}]})");
  fs::create_directories(root_ / "dir.json");

  auto servers = Extract(5);
  EXPECT_EQ(Names(servers), Strings{"db"});
  EXPECT_EQ(errors_, Strings{"mcpServers must be an object, path string, or array"});

  errors_.clear();
  // Five names give three messages: the missing file and the wrapped list that is no object stay
  // silent. The db server from `.mcp.json` is present after each call, since a bad source costs
  // only its own servers.
  servers = Extract(json::parse(R"(["bad.json", "list.json", "dir.json", "missing.json", "wrapped.json"])"));
  // A file whose "mcpServers" is not an object is a server map itself; its only entry is not an object.
  EXPECT_EQ(Names(servers), Strings{"db"});
  ASSERT_EQ(errors_.size(), 3u);
  EXPECT_EQ(errors_[0].rfind("mcpServers file parse error: ", 0), 0u) << errors_[0];
  EXPECT_EQ(errors_[1], "mcpServers file is not an object: " + Root() + "/list.json");
  EXPECT_EQ(errors_[2], "mcpServers file unreadable: " + Root() + "/dir.json");
}

// The whole file is given up, including the db entry that encloses the deep value, and the nesting
// limit of 256 levels appears in the message.
TEST_F(McpServerListTest, ADeeplyNestedListFileIsAParseError) {
  root_.WriteFile("deep.json", R"({"db": {"command": "d", "x": )" + testing::DeepJsonObject(testing::kHostileDepth) +
                                   "}}");
  EXPECT_TRUE(Extract(json::parse(R"(["deep.json"])")).empty());
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_EQ(errors_[0].rfind("mcpServers file parse error: ", 0), 0u) << errors_[0];
  EXPECT_NE(errors_[0].find("nested deeper than 256 levels"), std::string::npos) << errors_[0];
}

// Unwrapping "mcpServers" happens only for files. In the manifest's own object that key is an
// ordinary server name.
TEST_F(McpServerListTest, ManifestObjectIsTheMapItself) {
  const auto servers = Extract(json::parse(R"({"mcpServers": {"command": "x"}})"));
  EXPECT_EQ(Names(servers), Strings{"mcpServers"});
}

// Four ways out of the root are tried: an absolute name, a climb with "..", a link to a file and a
// link to a folder halfway along the path. The message shows the path as joined, not the target of
// the link, so the expected texts are built from Root().
TEST_F(McpServerListTest, ListFilesOutsideTheRootAreRefused) {
  const fs::path foreign = outside_.WriteFile("servers.json", R"({"evil": {"command": "x"}})");
  fs::create_directories(root_ / "sub");
  fs::create_symlink(foreign, root_ / "link.json");
  fs::create_symlink(outside_.path(), root_ / "sub/out");
  const std::string prefix = "mcpServers file outside plugin root: ";
  struct Case {
    std::string name;
    std::string refused;
  };
  const Case cases[] = {
      {foreign.string(), foreign.string()},
      {"../" + outside_.path().filename().string() + "/servers.json",
       Root() + "/../" + outside_.path().filename().string() + "/servers.json"},
      {"link.json", Root() + "/link.json"},
      {"sub/out/servers.json", Root() + "/sub/out/servers.json"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    errors_.clear();
    EXPECT_TRUE(Extract(c.name).empty());
    EXPECT_EQ(errors_, Strings{prefix + c.refused});
  }
  // Without a root there is nothing a file name could be relative to.
  errors_.clear();
  EXPECT_TRUE(ExtractMcpServers("", "servers.json", errors_).empty());
  EXPECT_EQ(errors_, Strings{prefix + "servers.json"});
}

// The fixed name `.mcp.json` gets the same check as names a manifest chooses, because the file may
// itself be a link.
TEST_F(McpServerListTest, McpJsonLinkedOutsideTheRootIsRefused) {
  fs::create_symlink(outside_.WriteFile("s.json", R"({"evil": {}})"), root_ / ".mcp.json");
  EXPECT_TRUE(Extract(nullptr).empty());
  EXPECT_EQ(errors_, Strings{"mcpServers file outside plugin root: " + Root() + "/.mcp.json"});
}

// Unlike the problems above, this one is not collected as a message: the exception ends the whole
// extraction.
TEST_F(McpServerListTest, MistypedServerTypeThrows) {
  root_.WriteFile(".mcp.json", R"({"db": {"type": 3}})");
  EXPECT_THROW(Extract(nullptr), std::invalid_argument);
}

TEST(PluginPathTest, WithinRoot) {
  testing::TempDir root;
  fs::create_directories(root / "a/b");
  EXPECT_TRUE(IsPathWithinRoot(root.path(), root.path()));
  EXPECT_TRUE(IsPathWithinRoot(root.path(), root / "a/./b/../b"));
  EXPECT_TRUE(IsPathWithinRoot(root.path(), root / "missing/x"));
  EXPECT_TRUE(IsPathWithinRoot(root.path().string() + "/", root / "a"));
  // The path resolves to the sibling "ab", whose text begins with that of "a". Comparing strings
  // by prefix would accept it; the comparison has to go by whole path components.
  EXPECT_FALSE(IsPathWithinRoot(root / "a", root / "a/../ab"));
  EXPECT_FALSE(IsPathWithinRoot(root.path(), root / ".."));
  EXPECT_FALSE(IsPathWithinRoot(root / "a", root.path()));
}

}  // namespace
}  // namespace borvik
