// The records read from the library's answers, the search text the model reads, the knowledge state in words
// and the provider configurations.
#include "cases/knowledge/pellan_records.h"

#include <gtest/gtest.h>

#include "cases/knowledge/pellan_knowledge_ui_state.h"
#include "cases/knowledge/pellan_provider_configs.h"

namespace dorvane {
namespace {

using nlohmann::json;

// Covers both sides of the reading rule: absent members take their defaults and unknown ones
// survive in `raw`, while a present member of the wrong type must throw.
TEST(PellanRecordsTest, StatusesReadTheirMembersStrictlyAndDefaultWhatIsAbsent) {
  const PellanIndexStatus status = PellanIndexStatus::fromMap(
      json{{"running", true}, {"pendingCount", 2}, {"workspaceDir", "/w"}, {"extra", "kept"}});
  EXPECT_TRUE(status.running);
  EXPECT_FALSE(status.scanning);
  EXPECT_EQ(status.pendingCount, 2);
  EXPECT_EQ(status.failedFileCount, 0);
  EXPECT_EQ(status.workspaceDir, QStringLiteral("/w"));
  EXPECT_EQ(status.raw["extra"], "kept");
  EXPECT_EQ(PellanIndexStatus::fromMap(json::object()).workspaceDir, std::nullopt);

  // Each entry breaks one rule: a text for a flag, a fraction for a count, a number for a text, a
  // text for a count. The last is an array, which fails the object check before any member is
  // read.
  const std::vector<json> wrong = {{{"running", "true"}}, {{"pendingCount", 1.5}}, {{"workspaceDir", 3}},
                                   {{"indexedChunkCount", "9"}}, json::array()};
  for (const json& map : wrong) {
    SCOPED_TRACE(map.dump());
    EXPECT_THROW(PellanIndexStatus::fromMap(map), PellanSdkException);
  }
  // The first three members have no field in PellanKnowledgeStatus, so only the explicit checks in
  // its fromMap can make these throw. The 1 for "updating" shows that numbers do not pass as
  // booleans.
  const std::vector<json> wrongEvents = {{{"sequence", "1"}}, {{"reason", 2}}, {{"indexedFileCount", true}},
                                         {{"clientId", 5}}, {{"updating", 1}}};
  for (const json& map : wrongEvents) {
    SCOPED_TRACE(map.dump());
    EXPECT_THROW(PellanKnowledgeStatus::fromMap(map), PellanSdkException);
  }
  const PellanKnowledgeStatus event = PellanKnowledgeStatus::fromMap(
      json{{"clientId", "c1"}, {"sequence", 4}, {"reason", "scan"}, {"pendingCount", 1}});
  EXPECT_EQ(event.clientId, QStringLiteral("c1"));
  EXPECT_EQ(event.pendingCount, 1);
}

// Comparing the dumped text makes the member order part of the check, and shows that untouched
// options are sent with their defaults.
TEST(PellanRecordsTest, SearchOptionsKeepTheirMemberOrder) {
  PellanSearchOptions options;
  options.filters.pathPrefix = QStringLiteral("contracts/");
  EXPECT_EQ(options.toJson().dump(),
            R"({"limit":10,"exactLimit":40,"vectorLimit":80,"rerankLimit":60,"enableTextSearch":true,)"
            R"("enableVectorSearch":true,"enableRerank":true,"includeText":true,"includeScores":true,)"
            R"("filters":{"pathPrefix":"contracts/"}})");
}

// Each case goes through fromMap and text() together, so dropping items, numbering and the choice
// of members are tested as one. In the fourth case the 7 is dropped before numbering: the result
// with the null title becomes "[1] Result 1" and the file result becomes [2].
TEST(PellanRecordsTest, SearchTextNamesEachResultWithItsFallbacks) {
  struct Case {
    const char* name;
    json result;
    int max;
    QString text;
  };
  const std::vector<Case> cases = {
      {"no results", json{{"query", "租金"}}, 10, QStringLiteral("Query: 租金\nNo matching workspace context found.")},
      {"path, page, score and snippet",
       json{{"query", "q"}, {"results", {{{"path", "a.pdf"}, {"page", 3}, {"score", 0.8}, {"snippet", "x"}}}}}, 10,
       QStringLiteral("Query: q\nRelevant workspace context:\n[1] a.pdf - 3 (score: 0.8)\n    x")},
      {"title first, empty location and text left out",
       json{{"query", "q"}, {"results", {{{"title", "T"}, {"path", "p"}, {"location", ""}, {"text", ""}}}}}, 10,
       QStringLiteral("Query: q\nRelevant workspace context:\n[1] T")},
      {"no title, items that are no maps dropped, a null title skipped",
       json{{"query", "q"}, {"results", {7, {{"title", nullptr}, {"content", "c"}}, {{"file", "f"}, {"range", "1-2"}}}}},
       10, QStringLiteral("Query: q\nRelevant workspace context:\n[1] Result 1\n    c\n[2] f - 1-2")},
      {"only the first max results",
       json{{"query", "q"}, {"results", {{{"path", "a"}}, {{"path", "b"}}, {{"path", "c"}}}}}, 2,
       QStringLiteral("Query: q\nRelevant workspace context:\n[1] a\n[2] b")},
      {"trailing white space removed",
       json{{"query", "q"}, {"results", {{{"path", "a"}, {"snippet", "tail \n"}}}}}, 10,
       QStringLiteral("Query: q\nRelevant workspace context:\n[1] a\n    tail")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PellanSearchResponse::fromMap(c.result).text(c.max), c.text);
  }
  // A "results" of the wrong type is tolerated, in contrast to the status records, and an absent
  // "status" reads as an empty text.
  const PellanSearchResponse odd = PellanSearchResponse::fromMap(json{{"results", "none"}});
  EXPECT_TRUE(odd.results.empty());
  EXPECT_TRUE(odd.status.isEmpty());
}

// Runs the same flags through both factories, so a snapshot and an event cannot drift apart in
// wording. The second case differs from the first in that processing is on too, which moves the
// text from scanning to updating.
TEST(PellanRecordsTest, KnowledgeStateInWords) {
  struct Case {
    json status;
    bool busy;
    const char16_t* phase;
  };
  // The case with 5 pending has no activity flag set: a count above zero alone makes the state
  // busy, and it outranks "running".
  const std::vector<Case> cases = {
      {{{"scanning", true}, {"processing", false}, {"running", true}}, true, u"正在扫描工作区…"},
      {{{"scanning", true}, {"processing", true}}, true, u"本地知识库更新中…"},
      {{{"updating", true}}, true, u"本地知识库更新中…"},
      {{{"pendingCount", 5}, {"running", true}}, true, u"本地知识库更新中（待处理 5）"},
      {{{"running", true}}, false, u"知识库已就绪"},
      {json::object(), false, u"知识库未运行"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status.dump());
    // The snapshot carries no folder here, so "/w" can only come from the argument.
    const auto fromSnapshot = PellanKnowledgeUiState::fromIndexStatus(PellanIndexStatus::fromMap(c.status), "/w");
    EXPECT_EQ(fromSnapshot, (PellanKnowledgeUiState{c.busy, QString::fromUtf16(c.phase), QStringLiteral("/w")}));
    json event = c.status;
    // The spaces check the trimming: the event's own folder must come out as "/e", with no folder
    // passed by the caller.
    event["workspaceDir"] = " /e ";
    const auto fromEvent = PellanKnowledgeUiState::fromStatus(PellanKnowledgeStatus::fromMap(event));
    EXPECT_EQ(fromEvent, (PellanKnowledgeUiState{c.busy, QString::fromUtf16(c.phase), QStringLiteral("/e")}));
  }
}

// The first base has spaces around it and a slash at the end, so it passes only if trimming comes
// before the slash is removed. The third ends in two slashes and keeps one, which pins the removal
// to a single character.
TEST(PellanRecordsTest, ProviderConfigsLiveUnderTheBaseAddressWithOneTrailingSlashRemoved) {
  const std::vector<std::pair<QString, std::string>> bases = {
      {QStringLiteral(" https://api.example/lawyer/ "), "https://api.example/lawyer"},
      {QStringLiteral("https://api.example"), "https://api.example"},
      {QStringLiteral("https://api.example//"), "https://api.example/"},
  };
  for (const auto& [base, root] : bases) {
    SCOPED_TRACE(base.toStdString());
    const nlohmann::ordered_json configs = buildPellanProviderConfigs(base, QStringLiteral("tok"));
    // The whole text is compared, so member order, the model names and the key in each of the
    // three sections are fixed by this one check.
    EXPECT_EQ(configs.dump(),
              R"({"fileParser":{"base_url":")" + root + R"(/vellomir/v1/pellan/file-parser","api_key":"tok"},)" +
                  R"("embedding":{"base_url":")" + root +
                  R"(/vellomir/v1/pellan/embedding/v1","model":"BAAI/bge-m3","api_key":"tok"},)" +
                  R"("reranker":{"base_url":")" + root +
                  R"(/vellomir/v1/pellan/reranker/v1","model":"BAAI/bge-reranker-v2-m3","api_key":"tok"}})");
  }
}

}  // namespace
}  // namespace dorvane
