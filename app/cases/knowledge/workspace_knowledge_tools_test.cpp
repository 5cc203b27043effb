// The two workspace tools over the real manager and the scripted library: argument rules and clamping, the
// error results, and the shape of their answers.
#include <gtest/gtest.h>

#include "cases/knowledge/get_workspace_knowledge_status_service.h"
#include "cases/knowledge/search_workspace_service.h"
#include "pellan_test_fixture.h"

namespace dorvane {
namespace {

using nlohmann::ordered_json;
using testing::PellanFixture;
using testing::runTask;

// Reads through the const operator[], which has no defined result for a missing key, so the answer
// must already hold at least one text item.
std::string firstText(const ordered_json& result) { return result["content"][0]["text"].get<std::string>(); }

// Checks buildOptions alone, with no manager or library: each row gives the raw arguments and the
// four limits expected from them.
TEST(WorkspaceKnowledgeToolsTest, SearchLimitsAreClampedTruncatedOrRefused) {
  struct Case {
    ordered_json arguments;
    // The empty object in the first row fixes the defaults, 10, 40, 80 and 60, which the later
    // rows expect again for each limit they leave out.
    int limit, exactLimit, vectorLimit, rerankLimit;
  };
  // An exactLimit of 500 comes down to 200, not to its default of 40, so that row proves a clamp.
  // For limit the default and the maximum are both 10, so 50 and 1e300 show only that a huge value
  // is harmless. Fractions are cut, not rounded: 2.9 gives 2 and 199.99 gives 199. An explicit
  // null counts as absent.
  const std::vector<Case> cases = {
      {ordered_json::object(), 10, 40, 80, 60},
      {{{"limit", 50}, {"exactLimit", 500}, {"vectorLimit", 200}, {"rerankLimit", 1}}, 10, 200, 200, 1},
      {{{"limit", 0}, {"exactLimit", -3}}, 1, 1, 80, 60},
      {{{"limit", -3}}, 1, 40, 80, 60},
      {{{"limit", 2.9}, {"vectorLimit", 199.99}}, 2, 40, 199, 60},
      {{{"limit", 1e300}}, 10, 40, 80, 60},
      {{{"limit", nullptr}}, 10, 40, 80, 60},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.dump());
    const PellanSearchOptions options = SearchWorkspaceService::buildOptions(c.arguments);
    EXPECT_EQ(options.limit, c.limit);
    EXPECT_EQ(options.exactLimit, c.exactLimit);
    EXPECT_EQ(options.vectorLimit, c.vectorLimit);
    EXPECT_EQ(options.rerankLimit, c.rerankLimit);
  }
  // Text is refused even when it spells a number, unlike null, which takes the default.
  EXPECT_THROW(SearchWorkspaceService::buildOptions({{"limit", "5"}}), std::invalid_argument);
  // The prefix loses its surrounding blanks before it becomes a filter.
  EXPECT_EQ(SearchWorkspaceService::buildOptions({{"pathPrefix", " out/ "}}).filters.pathPrefix, QStringLiteral("out/"));
}

// Tells two kinds of failure apart: bad arguments make the task itself fail, while an unready
// manager, a missing folder or a library failure comes back as a normal result with isError set.
TEST(WorkspaceKnowledgeToolsTest, SearchArgumentErrorsAndErrorResults) {
  PellanFixture f;
  SearchWorkspaceService search(f.manager);
  GetWorkspaceKnowledgeStatusService status(f.manager);
  // A blank query is an argument error even before the knowledge base is ready.
  const auto blank = runTask(search.execute({{"query", "   "}}, QStringLiteral("/cases/a")));
  // Must stop the test here, because rethrowing an empty exception pointer on the next line is
  // undefined.
  ASSERT_TRUE(blank.failed());
  EXPECT_THROW(std::rethrow_exception(blank.error), McpArgumentError);
  EXPECT_EQ(blank.errorText(), "query is required");

  struct Case {
    const char* name;
    // The manager is initialized at the first row that needs it and is not taken back, so the rows
    // that are not ready have to come first.
    bool ready;
    McpTool* tool;
    std::optional<QString> folder;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"search not ready", false, &search, QStringLiteral("/cases/a"), "Workspace knowledge base is not ready yet."},
      {"status not ready", false, &status, QStringLiteral("/cases/a"),
       "Workspace knowledge base runtime is not ready yet."},
      {"search without a folder", true, &search, std::nullopt,
       "No active case workspace. Open a case before searching the local knowledge base."},
      {"status with a blank folder", true, &status, QStringLiteral("  "),
       "No active case workspace. Open a case before querying knowledge base status."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.ready && !f.manager.isReady()) {
      ASSERT_TRUE(f.initialize());
    }
    // The manager's active folder is not a fallback: the tools act only in the calling session's folder.
    if (c.ready) runTask(f.manager.switchTo(QStringLiteral("/cases/a")));
    // Both tools get the same arguments, and value() is read because these refusals are answers,
    // not failed tasks.
    const ordered_json result = runTask(c.tool->execute({{"query", "q"}}, c.folder)).value();
    // Compares the whole object, so an extra key or a second content item fails too.
    EXPECT_EQ(result, (ordered_json{{"content", {{{"type", "text"}, {"text", c.text}}}}, {"isError", true}}));
  }
  // Manager and folder are in order by now, which leaves the limit as the only reason to fail.
  const auto textLimit = runTask(search.execute({{"query", "q"}, {"limit", "5"}}, QStringLiteral("/cases/a")));
  ASSERT_TRUE(textLimit.failed());
  EXPECT_EQ(textLimit.errorText(), "limit must be a number");

  // The switch's status snapshot has been taken, so the scripted failure meets the search's own call.
  ASSERT_TRUE(testing::waitUntil([&] {
    // Can be empty, so it is tested before its phase is read.
    const auto known = f.manager.knownState(QStringLiteral("/cases/a"));
    return known && known->phase == QStringLiteral("知识库已就绪");
  }));
  // The scripted failure is used up by the next client call, whichever that is, so no other call
  // may come between this line and the search.
  DORVANE_PELLAN_STUB_CALL(pellan_stub_fail_next)(-3, "");
  // No client was opened for this folder before, so the search has to create one first. That
  // creation meets the failure, as the expected text shows.
  const ordered_json failed = runTask(search.execute({{"query", "q"}}, QStringLiteral("/cases/new"))).value();
  EXPECT_EQ(firstText(failed), "Workspace search failed: Failed to create Pellan client: not initialized");
  EXPECT_EQ(failed["isError"], true);
}

// Follows one search from padded arguments to both forms of its answer, the text and the
// structured content.
TEST(WorkspaceKnowledgeToolsTest, SearchAnswersTheTextAndTheStructuredResult) {
  PellanFixture f;
  ASSERT_TRUE(f.initialize());
  SearchWorkspaceService search(f.manager);
  const ordered_json result =
      runTask(search.execute({{"query", " 租金 "}, {"limit", 1}, {"pathPrefix", "out"}}, QStringLiteral(" /cases/a ")))
          .value();
  // The query appears without the blanks it was given with, and the limit of 1 leaves a single
  // numbered entry.
  EXPECT_EQ(firstText(result), "Query: 租金\nRelevant workspace context:\n[1] a.pdf - 3 (score: 0.8)\n    x");
  const ordered_json& structured = result["structuredContent"];
  std::vector<std::string> keys;
  // ordered_json iterates in insertion order, so comparing this list checks the order of the keys
  // as well as their names.
  for (const auto& item : structured.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"status", "query", "results", "indexedFileCount", "indexedChunkCount",
                                            "pendingCount", "options"}));
  EXPECT_EQ(structured["results"].size(), 1u);
  EXPECT_EQ(structured["indexedFileCount"], 3);
  // A count without a value is written as null, not left out, which keeps the key list above the
  // same.
  EXPECT_TRUE(structured["pendingCount"].is_null());
  EXPECT_EQ(structured["options"]["filters"]["pathPrefix"], "out");
  // The options are echoed as the search used them, with the given limit of 1 in place of the
  // default 10.
  EXPECT_EQ(structured["options"]["limit"], 1);
  EXPECT_EQ(result["isError"], false);
  EXPECT_TRUE(f.manager.hasClient(QStringLiteral("/cases/a")));  // opened for the call and kept
}

TEST(WorkspaceKnowledgeToolsTest, StatusAnswersTheTextAndTheStructuredResultInOrder) {
  PellanFixture f;
  ASSERT_TRUE(f.initialize());
  GetWorkspaceKnowledgeStatusService status(f.manager);
  const ordered_json result = runTask(status.execute(ordered_json::object(), QStringLiteral("/cases/a"))).value();
  // The text is compared whole, so the line order and the missing line break at the end are part
  // of the format.
  EXPECT_EQ(firstText(result),
            "知识库已就绪\nflags: running=true, updating=false, scanning=false, processing=false\npendingCount=0\n"
            "indexed: files=3, chunks=12, embeddings=12\nfailedFileCount=0\nworkspaceDir=/cases/a");
  std::vector<std::string> keys;
  for (const auto& item : result["structuredContent"].items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"phase", "busy", "running", "updating", "scanning", "processing",
                                            "pendingCount", "indexedFileCount", "indexedChunkCount",
                                            "indexedEmbeddingCount", "failedFileCount", "workspaceDir", "raw"}));
  // The raw entry keeps a field that none of the other keys carries.
  EXPECT_EQ(result["structuredContent"]["raw"]["extra"], 1);
}

// Calls the static formatting directly, so it needs neither a fixture nor a folder that is really
// being scanned.
TEST(WorkspaceKnowledgeToolsTest, StatusTextForAScanningFolderWithoutAFolderLine) {
  // Only two fields are given: the absent flags read as false and the absent counts as 0 in the
  // text below.
  const PellanIndexStatus scanning = PellanIndexStatus::fromMap({{"scanning", true}, {"processing", false}});
  // A folder of blanks counts as none, so the text ends without a workspaceDir line.
  const PellanKnowledgeUiState state = PellanKnowledgeUiState::fromIndexStatus(scanning, QStringLiteral(" "));
  EXPECT_TRUE(state.busy);
  EXPECT_EQ(GetWorkspaceKnowledgeStatusService::formatText(scanning, state),
            QStringLiteral("正在扫描工作区…\nflags: running=false, updating=false, scanning=true, processing=false\n"
                           "pendingCount=0\nindexed: files=0, chunks=0, embeddings=0\nfailedFileCount=0"));
}

TEST(WorkspaceKnowledgeToolsTest, DefinitionsNameTheToolsAndTheirAliases) {
  // Left uninitialized on purpose: names and definitions must be available before the manager is
  // ready.
  PellanFixture f;
  SearchWorkspaceService search(f.manager);
  GetWorkspaceKnowledgeStatusService status(f.manager);
  EXPECT_EQ(search.aliases(), (std::vector<std::string>{"search_workspace", "workspace_search", "pellan_search"}));
  EXPECT_EQ(status.aliases(), (std::vector<std::string>{"get_workspace_knowledge_status", "workspace_knowledge_status",
                                                        "pellan_status"}));
  const ordered_json definition = search.definition();
  std::vector<std::string> properties;
  for (const auto& item : definition["inputSchema"]["properties"].items()) properties.push_back(item.key());
  EXPECT_EQ(properties, (std::vector<std::string>{"query", "limit", "pathPrefix", "exactLimit", "vectorLimit",
                                                  "rerankLimit"}));
  // Compared as dumped text, so key order and number types count too.
  EXPECT_EQ(definition["inputSchema"]["properties"]["limit"].dump(),
            R"({"type":"integer","description":"Max number of final results to return. Defaults to 10, maximum 10.",)"
            R"("default":10,"minimum":1,"maximum":10})");
  EXPECT_EQ(status.definition()["inputSchema"].dump(),
            R"({"type":"object","properties":{},"additionalProperties":false})");
  EXPECT_EQ(status.definition()["title"], "知识库索引状态");
}

}  // namespace
}  // namespace dorvane
