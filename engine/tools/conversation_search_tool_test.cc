/*
 * Checks the conversation search against a real database in a temporary folder: tokens, exact
 * scores, limits, date bounds, excerpts and registration. Tests add sessions first and search
 * afterwards, because the fixture's first Search writes the chosen update times to the table and
 * then opens the manager that the tool reads. Later searches reuse that manager unless a test
 * resets it. Expected scores and excerpt offsets are worked out by hand, so a change to the
 * formula or to the cutting rules shows up here as a changed number.
 */
#include "tools/conversation_search_tool.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "model/database.h"
#include "model/message.h"
#include "model/session_manager.h"
#include "testing/log_capture.h"
#include "testing/temp_dir.h"
#include "tools/builtin_tools.h"
#include "tools/tool_registry.h"

namespace borvik {
namespace {

using Json = nlohmann::json;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

using MessageList = std::vector<std::shared_ptr<Message>>;

std::shared_ptr<Message> User(const std::string& text) { return std::make_shared<UserMessage>(text); }
std::shared_ptr<Message> Assistant(const std::string& text) { return std::make_shared<AssistantMessage>(text); }
// Its text is set through the `content` member, unlike the two helpers above, which pass it to the
// constructor.
std::shared_ptr<Message> System(const std::string& text) {
  auto message = std::make_shared<SystemMessage>();
  message->content = text;
  return message;
}

// Midnight UTC on the two days that the date cases use as edges; they lie 25 days of 86400000 ms
// apart.
constexpr int64_t kMarch1 = 1772323200000;   // 2026-03-01T00:00:00Z
constexpr int64_t kMarch26 = 1774483200000;  // 2026-03-26T00:00:00Z

// Sessions with chosen update times: they are written through a first manager, their times set in the table, and
// the tool reads them through a second manager, as after a restart.
class ConversationSearchTest : public ::testing::Test {
 protected:
  ConversationSearchTest()
      : db_(std::make_shared<Database>(dir_ / "engine.db", log_.logger())),
        writer_(std::make_shared<SessionManager>(log_.logger(), db_, dir_ / "base")) {}

  // The update time is merely noted here and reaches the table in the first Search. The returned
  // id lets a test look up the history or expect the id as a name.
  std::string AddSession(const std::string& title, const MessageList& messages, int64_t updated_at) {
    const std::string id = writer_->CreateSession(title, dir_ / "work").id;
    for (const auto& message : messages) writer_->AppendMessage(id, message);
    times_.emplace_back(id, updated_at);
    return id;
  }

  Json Search(const Json& arguments) {
    // Runs when the context has no manager yet. A session added after that needs
    // context_.session_manager reset, or its update time is never written.
    if (!context_.session_manager) {
      for (const auto& [id, time] : times_) {
        db_->Execute("UPDATE sessions SET updated_at = ? WHERE id = ?", [&](Database::Binder& b) {
          b.BindInt64(1, time);
          b.BindText(2, id);
        });
      }
      context_.session_manager = std::make_shared<SessionManager>(log_.logger(), db_, dir_ / "base");
    }
    return Json::parse(ConversationSearch(context_, arguments));
  }

  // Members are built in this order and destroyed in reverse: the database and the writer need the
  // folder and the logger to exist first.
  testing::TempDir dir_;
  testing::LogCapture log_;
  std::shared_ptr<Database> db_;
  std::shared_ptr<SessionManager> writer_;
  std::vector<std::pair<std::string, int64_t>> times_;
  ToolRegistry::ToolContext context_;
};

// Digits and letters stay together in "v2", while the dot and the underscore split. The "é" of
// "café" is two non-ASCII bytes, so the word ends at "caf".
TEST(TokenizeTest, SplitsOnEveryByteThatIsNotAnAsciiLetterOrDigit) {
  EXPECT_THAT(tokenize("Report 合同REPORT, v2.0_x\tlease"), ElementsAre("report", "report", "v2", "0", "x", "lease"));
  EXPECT_THAT(tokenize("合同审查"), IsEmpty());
  EXPECT_THAT(tokenize(""), IsEmpty());
  EXPECT_THAT(tokenize("café"), ElementsAre("caf"));
}

// The corpus, in listing order (newest session first), with each document's tokens:
//   A0 "Review the report"                    review the report                              3 tokens
//   A1 "The report covers the lease ..."      the report covers the lease terms and the ...   10 tokens
//   A2 an assistant tool call only            (not indexed: no text)
//   A3 a user tool result with text           (not indexed)
//   A4 "Lease signed."                        lease signed                                    2 tokens
//   B0 "合同 report"                          report                                          1 token
//   B1 system "Context compacted"             context compacted                               2 tokens
//   B2 "合同审查"                             (no tokens: counts in N and in the average)      0 tokens
//   B3 "Deadline moved to Friday"             deadline moved to friday                        4 tokens
// N = 7, average length 22/7. Query "Report 合同 REPORT lease" -> report, report, lease.
// df(report) = 3, idf = ln((7-3+0.5)/(3+0.5)+1) = ln(16/7); df(lease) = 2, idf = ln((7-2+0.5)/(2+0.5)+1) = ln(3.2).
// score = sum over query tokens of idf * tf * 2.2 / (tf + 1.2 * (0.25 + 0.75 * len / (22/7))).
TEST_F(ConversationSearchTest, ScoresEqualBm25ComputedByHand) {
  // Added first but given the older time, so the listing must order sessions by update time and
  // not by creation.
  AddSession(
      "Second",
      {User("合同 report"), System("Context compacted"), User("合同审查"), Assistant("Deadline moved to Friday")},
      kMarch1);
  // Its text holds both query words. If it were indexed, the document frequencies, the average
  // length and with them each expected score would change.
  auto with_tool_result = std::make_shared<UserMessage>(
      std::vector<ContentBlock>{MakeToolResult("t1", "report report", false), TextBlock{"report lease"}});
  auto tool_call_only =
      std::make_shared<AssistantMessage>(std::vector<ContentBlock>{ToolUseBlock{"t1", "Read", Json::object()}});
  // Without a title the session has to appear under its id, so the id is kept for the
  // expectations.
  const std::string first =
      AddSession("",
                 {User("Review the report"), Assistant("The report covers the lease terms and the report deadline"),
                  tool_call_only, with_tool_result, Assistant("Lease signed.")},
                 kMarch1 + 1000);

  const Json result = Search({{"query", "Report 合同 REPORT lease"}});
  EXPECT_EQ(result["query"], "Report 合同 REPORT lease");
  EXPECT_EQ(result["total_searched"], 7);

  const double avg = 22.0 / 7.0;
  const double idf_report = std::log(16.0 / 7.0), idf_lease = std::log(3.2);
  // The scorer's formula written out again with its constants: 2.2 is k1 + 1, 1.2 is k1, and 0.25
  // is 1 - b.
  auto term = [&](double idf, double tf, double len) {
    return idf * tf * 2.2 / (tf + 1.2 * (0.25 + 0.75 * len / avg));
  };
  // Each score is given by formula and as a literal, so a slip in the lambda is caught as well.
  // The one-token message wins: 2.2 / 1.586 is about 1.387, times ln(16/7) and counted twice,
  // gives 2.293. "Lease signed." has index 4 because the two unindexed messages before it still
  // hold their places.
  const struct {
    std::string session_name;
    int message_index;
    std::string role;
    double by_formula;
    double expected;
  } expected[] = {
      {"Second", 0, "user", 2 * term(idf_report, 1, 1), 2.2929079049930228},
      {first, 1, "assistant", 2 * term(idf_report, 2, 10) + term(idf_lease, 1, 10), 2.0234371850303847},
      {first, 0, "user", 2 * term(idf_report, 1, 3), 1.6846839133527682},
      {first, 4, "assistant", term(idf_lease, 1, 2), 1.3664198833639554},
  };
  ASSERT_EQ(result["results"].size(), std::size(expected));
  // Timestamps are set when the messages are made, so the expected one is read back from the
  // history.
  const auto history = context_.session_manager->GetHistory(first, -1);
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(i);
    const Json& entry = result["results"][i];
    EXPECT_NEAR(expected[i].by_formula, expected[i].expected, 1e-12);
    EXPECT_NEAR(entry["score"].get<double>(), expected[i].expected, 1e-12);
    EXPECT_TRUE(entry["score"].is_number_float());
    EXPECT_EQ(entry["session_name"], expected[i].session_name) << "an empty display name shows the id";
    EXPECT_EQ(entry["message_index"], expected[i].message_index);
    EXPECT_EQ(entry["role"], expected[i].role);
  }
  EXPECT_EQ(result["results"][1]["session_id"], first);
  EXPECT_EQ(result["results"][1]["timestamp"], history[1]->timestamp);
  EXPECT_EQ(result["results"][1]["snippet"], "The report covers the lease terms and the report deadline");
  // Keys in byte order, compact.
  EXPECT_THAT(ConversationSearch(context_, {{"query", "signed"}}),
              ::testing::StartsWith(R"({"query":"signed","results":[{"message_index":4,"role":"assistant","score":)"));
}

TEST_F(ConversationSearchTest, RefusesAMissingManagerOrQueryAndAnswersEmptySearches) {
  auto error_of = [](const ToolRegistry::ToolContext& context, const Json& arguments) -> std::string {
    try {
      ConversationSearch(context, arguments);
    } catch (const std::runtime_error& error) {
      return error.what();
    }
    return "(no error)";
  };
  // The context is empty and the query valid, so the missing manager is what gets reported.
  EXPECT_EQ(error_of({}, {{"query", "report"}}),
            "ConversationSearch: session_manager is not available in tool context");
  // This call also opens the manager that the checks below rely on, at a time when no session
  // exists.
  EXPECT_EQ(Search({{"query", "report"}}), Json::parse(R"({"results":[],"total_searched":0})"));
  EXPECT_EQ(ConversationSearch(context_, {{"query", "report"}}), R"({"results":[],"total_searched":0})");
  EXPECT_EQ(error_of(context_, {{"query", ""}}), "ConversationSearch: query is required");
  EXPECT_EQ(error_of(context_, Json::object()), "ConversationSearch: query is required");
  EXPECT_EQ(error_of(context_, {{"query", "x"}, {"limit", "many"}}),
            "Parameter 'limit' must be a number or numeric string");

  AddSession("s", {User("report")}, kMarch1);
  // Forces the next Search to store the new session's time and to open a manager that knows about
  // it.
  context_.session_manager.reset();
  EXPECT_EQ(Search({{"query", "report"}})["total_searched"], 1);
  EXPECT_EQ(ConversationSearch(context_, {{"query", "合同审查"}}), "[]") << "no ASCII token: nothing is read";
  // One message was searched and none matched, so the query is echoed; the answer for an empty
  // store above has no such key.
  EXPECT_EQ(ConversationSearch(context_, {{"query", "lease"}}), R"({"query":"lease","results":[],"total_searched":1})");
}

TEST_F(ConversationSearchTest, LimitDefaultsToFiveAndStaysWithinOneToFifty) {
  MessageList messages;
  // Sixty matches, more than the cap of 50, so the cap can be told apart from running out of
  // messages.
  for (int i = 0; i < 60; ++i) messages.push_back(User("report " + std::to_string(i)));
  AddSession("many", messages, kMarch1);
  const struct {
    Json limit;
    std::size_t results;
  } cases[] = {{nullptr, 5}, {0, 5}, {-3, 5}, {0.5, 5}, {80, 50}, {7.9, 7}, {1, 1}, {"3", 3}, {50, 50}};
  // The null entry stands for leaving the argument out. 0.5 is cut to 0 and so gives the default,
  // 7.9 is cut to 7, and the text "3" is read as a number.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.limit.dump());
    Json arguments = {{"query", "report"}};
    if (!c.limit.is_null()) arguments["limit"] = c.limit;
    const Json result = Search(arguments);
    EXPECT_EQ(result["results"].size(), c.results);
    // The limit shortens the results but not the count of messages searched.
    EXPECT_EQ(result["total_searched"], 60);
  }
}

TEST_F(ConversationSearchTest, DatesFilterWholeSessionsByLastUpdate) {
  // The four sessions sit on either side of the bounds, one millisecond apart at each edge, so an
  // off-by-one in a comparison changes the names.
  AddSession("before start", {User("report")}, kMarch1 - 1);
  AddSession("at start", {User("report")}, kMarch1);
  AddSession("end of end day", {User("report")}, kMarch26 - 1);
  AddSession("after end day", {User("report")}, kMarch26);
  // The start with a time of noon still admits the session updated at midnight, so the day alone
  // counts. "March 1st, 2026" is not read as a date and 1970-01-01 gives 0, so neither sets a
  // bound.
  const struct {
    const char* start;
    const char* end;
    std::vector<std::string> names;  // newest first
  } cases[] = {
      {"", "", {"after end day", "end of end day", "at start", "before start"}},
      {"2026-03-01", "", {"after end day", "end of end day", "at start"}},
      {"", "2026-03-25", {"end of end day", "at start", "before start"}},
      {"2026-03-01T12:00:00Z", "2026-03-25", {"end of end day", "at start"}},
      {"March 1st, 2026", "", {"after end day", "end of end day", "at start", "before start"}},
      {"1970-01-01", "1970-01-01", {"after end day", "end of end day", "at start", "before start"}},
      {"2026-03-26", "", {"after end day"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.start) + " .. " + c.end);
    Json arguments = {{"query", "report"}, {"limit", 10}};
    if (*c.start) arguments["start_date"] = c.start;
    if (*c.end) arguments["end_date"] = c.end;
    const Json result = Search(arguments);
    std::vector<std::string> names;
    for (const auto& entry : result["results"]) names.push_back(entry["session_name"]);
    // The messages are identical and score the same, so this order comes from the session listing
    // and from the stable sort.
    EXPECT_EQ(names, c.names);
    EXPECT_EQ(result["total_searched"], c.names.size());
  }
}

TEST_F(ConversationSearchTest, SnippetsCutAroundTheFirstMatchOnCharacterBoundaries) {
  // The 299 letters and one blank put the match at byte 300, so the excerpt starts at 300 - 66 =
  // 234.
  const std::string long_match = std::string(299, 'a') + " Report " + std::string(193, 'b');  // match at byte 300
  ASSERT_EQ(long_match.size(), 500u);
  // The match at byte 4 is nearer to the start than the lead-in, so the excerpt begins at 0 and
  // has dots only at its end.
  const std::string early_match = "The report " + std::string(300, 'c');
  // The start (104 - 66 = 38) falls inside the second 合 and moves on to byte 40; the 200-byte cut would end
  // inside the 合 at bytes 238..240, so the excerpt stops at byte 237.
  const std::string wide = std::string(34, 'x') + "合合" + " " + std::string(62, 'y') + " report " +
                           std::string(127, 'z') + "合" + std::string(10, 'w');
  // The first query token found decides, whatever comes first in the text, and it may sit inside a word.
  const std::string query_order = "reporting " + std::string(100, 'q') + " ddd " + std::string(150, 'v') + " report";
  // In the last case "dd" comes first in the query and is found inside "ddd" at byte 111, so the
  // excerpt starts at 45, although "report" already occurs at byte 0. That message is a match at
  // all through its final word "report", as "dd" is not one of its tokens.
  const struct {
    std::string text;
    std::string snippet;
  } cases[] = {
      {"report " + std::string(193, 'e'), "report " + std::string(193, 'e')},  // 200 bytes: whole
      {long_match, "..." + long_match.substr(234, 200) + "..."},
      {early_match, early_match.substr(0, 200) + "..."},
      {wide, "..." + wide.substr(40, 198) + "..."},
      {query_order, "..." + query_order.substr(45, 200) + "..."},
  };
  // The title is the case's index. Results come back ordered by score, so the loop below uses the
  // title to find the case each belongs to.
  for (std::size_t i = 0; i < std::size(cases); ++i) AddSession(std::to_string(i), {User(cases[i].text)}, kMarch1);
  const Json result = Search({{"query", "dd report"}, {"limit", 10}});
  ASSERT_EQ(result["results"].size(), std::size(cases));
  for (const auto& entry : result["results"]) {
    const auto& c = cases[std::stoi(entry["session_name"].get<std::string>())];
    SCOPED_TRACE(entry["session_name"]);
    EXPECT_EQ(entry["snippet"], c.snippet);
  }
}

TEST_F(ConversationSearchTest, RegisteredToolAnswersWithOneTextPart) {
  AddSession("s", {User("report")}, kMarch1);
  // The query does not matter here; the call is made so that the context gets its session manager.
  Search({{"query", "x"}});
  ToolRegistry registry(log_.logger(), dir_ / "base", nullptr, "id");
  RegisterSessionTools(registry);
  const auto schema = registry.GetToolDefinition("ConversationSearch").schema;
  ASSERT_TRUE(schema.has_value());
  EXPECT_FALSE(schema->user_response);
  EXPECT_FALSE(schema->deferred);
  EXPECT_EQ(schema->result_size_limit, 50000);
  // Pins the line layout of the description: a lost or added line break changes the count.
  EXPECT_EQ(std::count(schema->description.begin(), schema->description.end(), '\n'), 30);
  // The unknown argument "other" must not make the call fail, and the upper-case query still
  // matches the lower-case message.
  const auto result = registry.ExecuteTool(context_, "ConversationSearch", {{"query", "REPORT"}, {"other", 1}});
  ASSERT_EQ(result.content.size(), 1u);
  EXPECT_EQ(Json::parse(std::get<TextBlock>(result.content[0]).text)["results"].size(), 1u);
}

}  // namespace
}  // namespace borvik
