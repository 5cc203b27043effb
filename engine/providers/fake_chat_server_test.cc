/*
 * Drives the scripted HTTP server with real libcurl requests and checks both ends. Replies are
 * queued first, Post sends one request and blocks until the transfer ends, and then the client's
 * view in Fetched and the server's record from Requests() are compared with the script. A request
 * that finds the queue empty gets a 500. Tests that act while a stream is held open run Post on a
 * second thread.
 */
#include "testing/fake_chat_server.h"

#include <curl/curl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

namespace borvik::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// One plain libcurl POST; every write-callback call is kept as its own piece.
struct Fetched {
  CURLcode code = CURLE_OK;
  long status = 0;
  // Kept apart to show where the server's writes were split; Body() joins them when only the
  // content matters.
  std::vector<std::string> pieces;
  std::string headers;
  std::string Body() const {
    std::string body;
    for (const auto& piece : pieces) body += piece;
    return body;
  }
};

// libcurl's data has no terminating zero, so its length is size * count. Returning any other
// number would make libcurl abort the transfer.
size_t KeepPiece(char* data, size_t size, size_t count, void* target) {
  auto* fetched = static_cast<Fetched*>(target);
  fetched->pieces.emplace_back(data, size * count);
  return size * count;
}

size_t KeepHeader(char* data, size_t size, size_t count, void* target) {
  static_cast<Fetched*>(target)->headers.append(data, size * count);
  return size * count;
}

Fetched Post(const std::string& url, const std::string& body, const std::vector<std::string>& header_lines = {}) {
  Fetched fetched;
  CURL* curl = curl_easy_init();
  curl_slist* headers = nullptr;
  for (const auto& line : header_lines) headers = curl_slist_append(headers, line.c_str());
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
  // The explicit size lets a body hold zero bytes, and libcurl reads this option as a long. The
  // body is not copied, so it must outlive curl_easy_perform.
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &KeepPiece);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &fetched);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &KeepHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &fetched);
  // Post also runs on threads other than the main one, where libcurl must not use signals for
  // timeouts.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  if (getenv("FAKE_VERBOSE")) curl_easy_setopt(curl, CURLOPT_VERBOSE, 1L);
  fetched.code = curl_easy_perform(curl);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &fetched.status);
  // libcurl uses the list during the transfer, so it can be freed only now.
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  return fetched;
}

TEST(FakeChatServerTest, AnswersInQueueOrderAndRecordsHeadersInOrder) {
  FakeChatServer server;
  server.Enqueue(FakeReply::Json(429, R"({"error":"slow"})").Header("Retry-After", "3"));
  server.Enqueue(FakeReply::Json(200, ChatChunkJson::Completion("hi", "stop")));

  Fetched first = Post(server.BaseUrl() + "/chat/completions", R"({"a":1})",
                       {"Content-Type: application/json", "Zeta: 1", "Authorization: Bearer k", "Alpha: 2"});
  Fetched second = Post(server.BaseUrl() + "/chat/completions", "second");
  // Third request for two queued replies. Url() has no path, whereas BaseUrl() ends in "/v1", as
  // the recorded targets below show.
  Fetched third = Post(server.Url() + "/other", "");

  EXPECT_EQ(first.status, 429);
  EXPECT_THAT(first.headers, HasSubstr("Retry-After: 3\r\n"));
  EXPECT_EQ(second.status, 200);
  EXPECT_EQ(nlohmann::json::parse(second.Body())["choices"][0]["message"]["content"], "hi");
  EXPECT_EQ(third.status, 500);  // the queue ran dry
  EXPECT_THAT(third.Body(), HasSubstr("no scripted reply"));

  auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/v1/chat/completions");
  EXPECT_EQ(requests[0].body, R"({"a":1})");
  std::vector<std::string> custom;
  for (const auto& line : requests[0].HeaderLines()) {
    // libcurl adds these three itself. rfind with position 0 matches only at the start of the
    // line, and what is left must be the caller's four lines in the order given.
    if (line.rfind("Host:", 0) != 0 && line.rfind("Accept:", 0) != 0 && line.rfind("Content-Length:", 0) != 0) {
      custom.push_back(line);
    }
  }
  EXPECT_THAT(custom, ElementsAre("Content-Type: application/json", "Zeta: 1", "Authorization: Bearer k",
                                  "Alpha: 2"));
  // Sent as "Authorization", so the lookup has to ignore case.
  EXPECT_EQ(requests[0].Header("authorization"), "Bearer k");
  EXPECT_FALSE(requests[0].Header("X-Missing").has_value());
  EXPECT_EQ(requests[1].body, "second");
  EXPECT_EQ(requests[2].target, "/other");
  EXPECT_EQ(server.pending_replies(), 0u);
}

TEST(FakeChatServerTest, ForgetsBodiesReceivedSoFarButKeepsRecordingLaterOnes) {
  FakeChatServer server;
  server.Enqueue(FakeReply::Json(200, ChatChunkJson::Completion("a", "stop")));
  server.Enqueue(FakeReply::Json(200, ChatChunkJson::Completion("b", "stop")));
  ASSERT_EQ(Post(server.BaseUrl() + "/chat/completions", R"({"messages":["第一轮"]})").status, 200);

  // Clears the bodies recorded up to now but not the requests, so the count still reaches two.
  server.ForgetRequestBodies();
  ASSERT_EQ(Post(server.BaseUrl() + "/chat/completions", "later").status, 200);

  auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].target, "/v1/chat/completions");
  EXPECT_TRUE(requests[0].body.empty());
  EXPECT_EQ(requests[1].body, "later");
}

TEST(FakeChatServerTest, StreamsEachWriteAsItsOwnPiece) {
  FakeChatServer server;
  const std::string event = SseData(ChatChunkJson::Text("hello"));
  server.Enqueue(FakeReply::Stream()
                     .Header("X-Trace", "t1")
                     .WriteSplit(event, {3, 12})  // inside "data:", then inside the JSON
                     .Pause(std::chrono::milliseconds(5))
                     .Comment("keep-alive")
                     .WriteEachByte("ab")
                     .Done());

  Fetched fetched = Post(server.BaseUrl() + "/chat/completions", "{}");

  EXPECT_EQ(fetched.code, CURLE_OK);
  EXPECT_EQ(fetched.status, 200);
  EXPECT_THAT(fetched.headers, HasSubstr("X-Trace: t1"));
  EXPECT_THAT(fetched.headers, HasSubstr("text/event-stream"));
  EXPECT_EQ(fetched.Body(), event + ": keep-alive\n\nab" + "data: [DONE]\n\n");
  // The script makes seven writes: three from the split, one comment, two single bytes and the end
  // marker. The cuts at 3 and 12 give "dat" and then 12 - 3 = 9 bytes.
  ASSERT_GE(fetched.pieces.size(), 6u);
  EXPECT_EQ(fetched.pieces[0], "dat");
  EXPECT_EQ(fetched.pieces[1], event.substr(3, 9));
}

TEST(FakeChatServerTest, EndsConnectionsEarlyAsScripted) {
  struct Case {
    const char* name;
    FakeReply reply;
    CURLcode expected;
    const char* body;
  };
  std::vector<Case> cases;
  // A reset and an orderly close must look different to the client: libcurl reports a receive
  // error for the first, and for the second a partial transfer or, before any byte, an empty
  // reply.
  cases.push_back({"reset mid-stream", FakeReply::Stream().Write("data: 1\n\n").Reset(), CURLE_RECV_ERROR, "data: 1\n\n"});
  cases.push_back({"close mid-stream", FakeReply::Stream().Write("data: 1\n\n").Close(), CURLE_PARTIAL_FILE,
                   "data: 1\n\n"});
  cases.push_back({"reset before any answer", FakeReply::Drop(ConnectionEnd::kReset), CURLE_RECV_ERROR, ""});
  cases.push_back({"close before any answer", FakeReply::Drop(ConnectionEnd::kClose), CURLE_GOT_NOTHING, ""});
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeChatServer server;
    server.Enqueue(std::move(c.reply));
    Fetched fetched = Post(server.Url() + "/x", "{}");
    EXPECT_EQ(fetched.code, c.expected) << curl_easy_strerror(fetched.code);
    EXPECT_EQ(fetched.Body(), c.body);
    EXPECT_EQ(server.request_count(), 1u);
  }
}

TEST(FakeChatServerTest, WaitUntilHoldsTheStreamForTheTest) {
  FakeChatServer server;
  // Set by the test's thread while the held stream polls it from another, hence atomic.
  std::atomic<bool> release{false};
  server.Enqueue(FakeReply::Stream().Write("one").WaitUntil([&] { return release.load(); }).Write("two"));
  std::thread client([&] {
    Fetched fetched = Post(server.Url() + "/x", "{}");
    EXPECT_EQ(fetched.Body(), "onetwo");
  });
  ASSERT_TRUE(server.WaitForRequests(1));
  release = true;
  // Joined before `release` and the server go out of scope, as the thread still needs both.
  client.join();
}

TEST(FakeChatServerTest, HandlesExpectContinue) {
  const std::string big(2 * 1024 * 1024, 'x');
  {
    FakeChatServer server;
    server.Enqueue(FakeReply::Json(200, "{}"));
    Fetched fetched = Post(server.Url() + "/x", big, {"Content-Type: application/json", "Expect: 100-continue"});
    EXPECT_EQ(fetched.status, 200);
    auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].Header("Expect"), "100-continue");
    EXPECT_EQ(requests[0].body.size(), big.size());
  }
  {
    FakeChatServer server;
    // The server answers from the headers alone, while the client is still waiting for permission
    // to send, so the recorded body stays empty.
    server.Enqueue(FakeReply::Json(401, R"({"error":"no"})").AnswerBeforeBody());
    Fetched fetched = Post(server.Url() + "/x", big, {"Content-Type: application/json", "Expect: 100-continue"});
    EXPECT_EQ(fetched.code, CURLE_OK) << curl_easy_strerror(fetched.code);
    EXPECT_EQ(fetched.status, 401);
    EXPECT_EQ(fetched.Body(), R"({"error":"no"})");
    auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(requests[0].body.empty());
  }
}

TEST(FakeChatServerTest, StopsWhileAStreamIsHeld) {
  auto server = std::make_unique<FakeChatServer>();
  server->Enqueue(FakeReply::Stream().Write("x").WaitUntil([] { return false; }, std::chrono::seconds(30)));
  // Copies the URL, so that the thread never touches the server object that is destroyed below.
  std::thread client([url = server->Url()] { Post(url + "/x", "{}"); });
  ASSERT_TRUE(server->WaitForRequests(1));
  const auto start = std::chrono::steady_clock::now();
  // The held stream could wait 30 seconds; destroying the server has to break that wait, which the
  // two-second limit checks.
  server.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  client.join();
}

}  // namespace
}  // namespace borvik::testing
