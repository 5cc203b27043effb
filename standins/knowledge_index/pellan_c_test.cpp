// The knowledge-index library through its C interface: argument checks, search, folder rules, Word documents,
// change following, event delivery and release, and the test hooks.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "pellan_c.h"
#include "pellan_test_folder.h"

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Longest that one wait for an event lasts. A wait returns as soon as its event is in the log, so
// the value costs time only when the event stays away, and a slow machine needs no other value.
constexpr auto kEventWait = std::chrono::seconds(30);
// Passed as the ignored names of the clients made through createClient. The list holds ".pellan",
// the folder the library puts its index in, so what it stores there does not come back as files to
// index.
constexpr const char* kIgnored = R"([".git", ".pellan", ".cache", "build", "node_modules"])";

// The library keeps its key below the user's home: the whole program runs with a home of its own.
class TemporaryHome : public ::testing::Environment {
 public:
  // HOME is set before the first test runs and points at a folder that lives until the last one
  // has ended. ScopedHome relies on it too, since it copies the value HOME has at that moment.
  void SetUp() override {
    home_ = std::make_unique<PellanTestFolder>();
    ::setenv("HOME", home_->path().c_str(), 1);
  }
  void TearDown() override { home_.reset(); }

 private:
  std::unique_ptr<PellanTestFolder> home_;
};
// Registered while the program's static objects are built, which is before any test can start.
// GoogleTest owns the environment from here on and deletes it, so nothing here may; the pointer
// exists only to have something to initialize.
[[maybe_unused]] ::testing::Environment* const kTemporaryHome =
    ::testing::AddGlobalTestEnvironment(new TemporaryHome);

// Gathers a context's events as they are delivered; each record is released right after it is read unless
// `keepRecords` is set.
struct EventLog {
  // Guards the events and the unreleased records, which the library's delivering thread fills
  // while the test reads them. It is not recursive: code that holds it must not call size,
  // payloadAt, statusPayloads or waitFor.
  std::mutex mutex;
  std::condition_variable changed;
  // Only ever appended to, even when a test makes a new context, so an index taken earlier keeps
  // naming the same event. Tests use this to skip old events: they take size() before an action
  // and pass it as `from`.
  std::vector<std::pair<std::string, std::string>> events;  // type, payload
  // Filled only with `keepRecords`. The pointers belong to the context and are released by
  // pellan_free_event or with the context, whichever comes first, so they must not be read after
  // either.
  std::vector<PellanEventNative*> unreleased;
  // Must name the live context before the handler is set, because deliver hands it to
  // pellan_free_event and the first event may arrive at once. makeContext sets it in that order.
  void* context = nullptr;
  bool keepRecords = false;

  // The C callback: `self` is the log given to pellan_set_event_handler. Type and payload are
  // copied into strings before the record is released, since the record's text is gone after that.
  // The log has to outlive the handler, so the context is freed or the handler removed before the
  // log goes.
  static void deliver(PellanEventNative* event, void* self) {
    auto* log = static_cast<EventLog*>(self);
    std::lock_guard lock(log->mutex);
    log->events.emplace_back(event->event_type, event->payload);
    if (log->keepRecords) {
      log->unreleased.push_back(event);
    } else {
      pellan_free_event(log->context, event);
    }
    // Wakes all waiters with the lock still held. waitFor then checks the whole range again, so a
    // notification that covers several events, or one that comes before the wait began, loses
    // nothing.
    log->changed.notify_all();
  }

  // Waits for a status event for which `match` holds, among those after the first `from`; its index or -1.
  int waitFor(const std::function<bool(const json&)>& match, size_t from = 0) {
    std::unique_lock lock(mutex);
    int found = -1;
    changed.wait_for(lock, kEventWait, [&] {
      for (size_t i = from; i < events.size(); ++i) {
        if (events[i].first != "pellan.knowledge.status") continue;
        // With exceptions switched off, a payload that is not JSON gives a discarded value, which
        // is not an object and is therefore passed over instead of ending the wait.
        const json payload = json::parse(events[i].second, nullptr, false);
        if (payload.is_object() && match(payload)) {
          found = static_cast<int>(i);
          return true;
        }
      }
      return false;
    });
    return found;
  }

  size_t size() {
    std::lock_guard lock(mutex);
    return events.size();
  }

  // Unlike waitFor, this takes any kind of event, and an index past the end throws from at().
  // Callers check for -1 before they cast the index to size_t.
  json payloadAt(size_t index) {
    std::lock_guard lock(mutex);
    return json::parse(events.at(index).second, nullptr, false);
  }

  // Copies the payloads out, so the caller may go through them while further events arrive.
  // Positions in the result count status events only.
  std::vector<json> statusPayloads() {
    std::lock_guard lock(mutex);
    std::vector<json> payloads;
    for (const auto& [type, payload] : events) {
      if (type == "pellan.knowledge.status") payloads.push_back(json::parse(payload, nullptr, false));
    }
    return payloads;
  }
};

// Uses value() with a default, so a payload that has no reason is simply not ready.
bool isReady(const json& payload) { return payload.value("reason", "") == "ready"; }

// The stored record of a file that gives `text` as the one chunk of the folder's file `relativePath`, with the
// file's own size and time stamp, so that an index taken as it is would show the text.
std::string plantedRecord(const fs::path& folder, const std::string& relativePath, const std::string& text) {
  struct stat info;
  // Size and time stamp come from the real file, so it has to be written before its record is
  // made. Without it the record is empty.
  if (::stat((folder / relativePath).c_str(), &info) != 0) return {};
  const std::string location = "line 1";
  return "F " + std::to_string(info.st_size) + " " +
         std::to_string(static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec) + " 0 1 " +
         std::to_string(relativePath.size()) + "\n" + relativePath + "C " + std::to_string(location.size()) + " " +
         std::to_string(text.size()) + "\n" + location + text;
}

// An index of that one record in the stored form of the library's first version, which carried no digest.
std::string plantedIndex(const fs::path& folder, const std::string& relativePath, const std::string& text) {
  return "pellan-index 1\n" + plantedRecord(folder, relativePath, text);
}

// The stream is a temporary that closes at the end of its statement, so the text is on the file
// before the mode changes. Setting the mode afterwards gives exactly `mode`, whatever the umask;
// opening follows a link, so callers pass plain paths.
void writeFile(const fs::path& file, const std::string& content, mode_t mode) {
  std::ofstream(file, std::ios::binary | std::ios::trunc) << content;
  fs::permissions(file, static_cast<fs::perms>(mode));
}

// A file that is missing or cannot be opened gives an empty string, the same as an empty file.
// Tests that look for a text in a log therefore fail on a missing log instead of throwing.
std::string readFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Every entry below the folder: a file's text, a link's target.
std::map<std::string, std::string> treeOf(const fs::path& folder) {
  std::map<std::string, std::string> tree;
  // The iterator does not go into linked folders by default, so the tree ends at the folder's own
  // entries and a link cannot lead the walk out or round in a circle.
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
    const std::string relative = entry.path().lexically_relative(folder).string();
    // The link test has to come first: is_regular_file follows links, so a link to a file would
    // otherwise be recorded as the file it points to.
    if (entry.is_symlink()) {
      tree[relative] = "-> " + fs::read_symlink(entry.path()).string();
    } else if (entry.is_regular_file()) {
      tree[relative] = readFile(entry.path());
    } else {
      tree[relative] = "(folder)";
    }
  }
  return tree;
}

// What is at the path itself (a link is not followed) and its permission bits, as "folder 700".
std::string kindAndModeAt(const fs::path& path) {
  struct stat info;
  if (::lstat(path.c_str(), &info) != 0) return "nothing";
  const char* kind = S_ISDIR(info.st_mode) ? "folder " : S_ISREG(info.st_mode) ? "file " : "other ";
  char mode[8];
  // The mask leaves the permission bits and the three special bits, at most four octal digits, so
  // the eight bytes are enough. A folder of mode 0700 gives "folder 700".
  std::snprintf(mode, sizeof mode, "%o", static_cast<unsigned>(info.st_mode & 07777));
  return kind + std::string(mode);
}

// Opens the FIFO for writing and closes it again, so that a reader blocked opening it goes on (and finds it empty).
void releaseFifoReaders(const fs::path& fifo) {
  // With O_NONBLOCK the open fails at once when nobody is reading, instead of blocking the test in
  // turn. A path that is missing or not a FIFO does no harm either, as nothing is written.
  const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
  if (fd >= 0) ::close(fd);
}

// Sets variables for the length of a scope. The test hooks are read while a context is made, so
// tests wrap only that step: the context keeps its hooks after the scope ends and the next context
// starts without them.
class ScopedEnvironment {
 public:
  ScopedEnvironment(std::initializer_list<std::pair<std::string, std::string>> variables) {
    for (const auto& [name, value] : variables) {
      ::setenv(name.c_str(), value.c_str(), 1);
      names_.push_back(name);
    }
  }
  // Removes the variables instead of putting earlier values back, so it suits names that are
  // otherwise unset, such as the hooks. HOME needs ScopedHome, which restores it.
  ~ScopedEnvironment() {
    for (const std::string& name : names_) ::unsetenv(name.c_str());
  }

 private:
  std::vector<std::string> names_;
};

// Gives each test a folder, an event log and a context that reports to the log. The helpers hide
// the ownership rules of the C interface: strings the library hands out are copied and released,
// and the log always names the context that is alive.
class PellanLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override { context_ = makeContext(); }

  // Freeing the context ends delivery before the fixture's members, among them the event log the
  // handler writes to, are destroyed. A test that frees the context itself must set `context_` to
  // null, or this would free it twice.
  void TearDown() override {
    if (context_) {
      EXPECT_EQ(pellan_free(context_), PELLAN_OK);
    }
  }

  // Makes a context and connects the fixture's log to it, but leaves storing it in `context_` to
  // the caller. The log is told of the new context before the handler is set, because deliver uses
  // it to release the very first record.
  void* makeContext() {
    void* context = pellan_init("dorvane-test", R"({"base_url": "http://127.0.0.1:9/fp", "api_key": "k-secret"})",
                                R"({"base_url": "", "model": "m", "api_key": "k-secret"})",
                                R"({"base_url": "", "model": "r", "api_key": "k-secret"})");
    EXPECT_NE(context, nullptr);
    events_.context = context;
    EXPECT_EQ(pellan_set_event_handler(context, &EventLog::deliver, &events_), PELLAN_OK);
    return context;
  }

  // The identifier is the library's string: it is copied and given back through
  // pellan_free_string. A client that could not be made gives an empty identifier and a failed
  // check that shows the last error.
  std::string createClient(const fs::path& folder) {
    char* id = nullptr;
    EXPECT_EQ(pellan_client_create(context_, folder.c_str(), kIgnored, &id), PELLAN_OK)
        << pellan_get_last_error(context_);
    std::string text = id ? id : "";
    pellan_free_string(id);
    return text;
  }

  // A started client of the folder (the test folder unless named) whose first indexing pass has ended.
  std::string startIndexed() { return startIndexed(folder_.path()); }
  // The log's size is taken after the client is made and before it starts, so a ready event of an
  // earlier client does not end the wait and one that comes quickly is not missed. A missing event
  // is recorded as a failure, yet the identifier is still returned.
  std::string startIndexed(const fs::path& folder) {
    const std::string id = createClient(folder);
    const size_t from = events_.size();
    EXPECT_EQ(pellan_client_start(context_, id.c_str()), PELLAN_OK);
    EXPECT_GE(events_.waitFor(isReady, from), 0) << "no ready event";
    return id;
  }

  // Writing a file may come as two batches (its creation or truncation, then its text): waits for an event on the
  // path after which the search shows the text.
  bool waitUntilFound(const std::string& id, const std::string& path, const std::string& query, size_t from = 0) {
    for (int tries = 0; tries < 20; ++tries) {
      // Skips the reason "change" only; "changed" is another reason and does count, as do "added"
      // and the rest.
      const int at = events_.waitFor([&](const json& p) { return p["path"] == path && p["reason"] != "change"; }, from);
      if (at < 0) return false;
      if (foundPaths(id, query) == std::vector<std::string>{path}) return true;
      from = at + 1;
    }
    return false;
  }

  // Checks only that the call succeeded and gives back the answer as parsed. Options go as JSON
  // text, an empty object by default, and the result string is released as soon as it has been
  // read.
  json search(const std::string& id, const std::string& query, const json& options = json::object()) {
    char* result = nullptr;
    EXPECT_EQ(pellan_search(context_, id.c_str(), query.c_str(), options.dump().c_str(), &result), PELLAN_OK);
    json parsed = json::parse(result ? result : "null", nullptr, false);
    pellan_free_string(result);
    return parsed;
  }

  // The paths stand in the order of the answer, best match first, so comparing the whole list
  // checks the ranking as well. Where the order does not matter or there are many hits,
  // allFoundPaths is the one to use.
  std::vector<std::string> foundPaths(const std::string& id, const std::string& query,
                                      const json& options = json::object()) {
    std::vector<std::string> paths;
    const json answer = search(id, query, options);
    for (const json& hit : answer["results"]) paths.push_back(hit["path"]);
    return paths;
  }

  // Every path the search finds, in order of path.
  std::vector<std::string> allFoundPaths(const std::string& id, const std::string& query) {
    // The explicit limit keeps the default one from cutting the list short. As the result is
    // sorted by bytes, expected lists must be too: "f1/" comes before "f10/", because the slash is
    // smaller than the digits.
    std::vector<std::string> paths = foundPaths(id, query, {{"limit", 1000}});
    std::sort(paths.begin(), paths.end());
    return paths;
  }

  // Frees the context and makes a new one with these test hooks.
  void remakeContext(std::initializer_list<std::pair<std::string, std::string>> hooks) {
    ASSERT_EQ(pellan_free(context_), PELLAN_OK);
    ScopedEnvironment environment(hooks);
    context_ = makeContext();
  }

  // Asks for the state at this moment. Once a folder is being followed, this may already be later
  // than the ready event, so tests that check the outcome of a scan read that event's payload
  // instead.
  json status(const std::string& id) {
    char* text = nullptr;
    EXPECT_EQ(pellan_index_status(context_, id.c_str(), &text), PELLAN_OK);
    json parsed = json::parse(text ? text : "null", nullptr, false);
    pellan_free_string(text);
    return parsed;
  }

  PellanTestFolder folder_;
  EventLog events_;
  void* context_ = nullptr;
};

// Every row has exactly one bad argument, so a null result can only come from that one: no
// identifier, JSON that is cut off, an array, plain words, a missing text, and a JSON string where
// an object is needed.
TEST(PellanInitTest, ContextNeedsAnIdentifierAndThreeJsonObjects) {
  struct Case {
    const char* identifier;
    const char* fileParser;
    const char* embedding;
    const char* reranker;
  };
  const Case cases[] = {
      {nullptr, "{}", "{}", "{}"},       {"id", "{", "{}", "{}"},       {"id", "{}", "[1]", "{}"},
      {"id", "{}", "{}", "not json"},    {"id", nullptr, "{}", "{}"},   {"id", "{}", "{}", "\"text\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pellan_init(c.identifier, c.fileParser, c.embedding, c.reranker), nullptr)
        << (c.fileParser ? c.fileParser : "null") << " " << (c.embedding ? c.embedding : "null");
  }
}

// Tries a null pointer, the address of something that was never a context, and a context already
// freed. Nothing can be read through the last two, so the library has to know its live contexts by
// their address. No context is made after the free, as a new one might get the same address.
TEST(PellanInitTest, CallsWithoutALiveContextAnswerNotInitialized) {
  int notAContext = 0;
  void* freed = pellan_init("id", "{}", "{}", "{}");
  ASSERT_NE(freed, nullptr);
  ASSERT_EQ(pellan_free(freed), PELLAN_OK);
  char* out = nullptr;
  PellanEventNative event{"t", "{}"};
  for (void* context : {static_cast<void*>(nullptr), static_cast<void*>(&notAContext), freed}) {
    EXPECT_EQ(pellan_free(context), PELLAN_NOT_INITIALIZED);
    EXPECT_EQ(pellan_get_last_error(context), nullptr);
    EXPECT_EQ(pellan_set_event_handler(context, nullptr, nullptr), PELLAN_NOT_INITIALIZED);
    EXPECT_EQ(pellan_free_event(context, &event), PELLAN_NOT_INITIALIZED);
    EXPECT_EQ(pellan_client_create(context, "/tmp", "[]", &out), PELLAN_NOT_INITIALIZED);
    // The out slot stays null through all three rounds, which shows that a refused call writes
    // nothing to it.
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(pellan_client_start(context, "client-1"), PELLAN_NOT_INITIALIZED);
    EXPECT_EQ(pellan_client_stop(context, "client-1"), PELLAN_NOT_INITIALIZED);
    EXPECT_EQ(pellan_index_status(context, "client-1", &out), PELLAN_NOT_INITIALIZED);
    EXPECT_EQ(pellan_search(context, "client-1", "q", "{}", &out), PELLAN_NOT_INITIALIZED);
  }
}

// The cases are stored as calls and run one by one, because the last error belongs to the latest
// call of the thread and has to be read right after it. Each must give the same code, a text that
// is not empty and an untouched out slot.
TEST_F(PellanLibraryTest, BadArgumentsAnswerInvalidParameterWithALastError) {
  const std::string folder = folder_.path().string();
  const std::string id = createClient(folder_.path());
  const std::string missing = folder + "/missing";
  // Has the right type and payload but was not delivered by the library. Being refused shows that
  // records are known by their address, not by what they hold.
  PellanEventNative notOurs{"pellan.knowledge.status", "{}"};
  char* out = nullptr;
  const struct {
    const char* what;
    std::function<int32_t()> call;
  } cases[] = {
      {"create without folder", [&] { return pellan_client_create(context_, nullptr, "[]", &out); }},
      {"create with missing folder", [&] { return pellan_client_create(context_, missing.c_str(), "[]", &out); }},
      {"create with ignored not an array",
       [&] { return pellan_client_create(context_, folder.c_str(), R"({"a":1})", &out); }},
      {"create with ignored not JSON", [&] { return pellan_client_create(context_, folder.c_str(), "[", &out); }},
      {"create without out slot", [&] { return pellan_client_create(context_, folder.c_str(), "[]", nullptr); }},
      {"start unknown client", [&] { return pellan_client_start(context_, "client-99"); }},
      {"start without id", [&] { return pellan_client_start(context_, nullptr); }},
      {"stop unknown client", [&] { return pellan_client_stop(context_, "nope"); }},
      {"status unknown client", [&] { return pellan_index_status(context_, "nope", &out); }},
      {"status without out slot", [&] { return pellan_index_status(context_, id.c_str(), nullptr); }},
      {"search unknown client", [&] { return pellan_search(context_, "nope", "q", "{}", &out); }},
      {"search without query", [&] { return pellan_search(context_, id.c_str(), nullptr, "{}", &out); }},
      {"search options not JSON", [&] { return pellan_search(context_, id.c_str(), "q", "{", &out); }},
      {"search options an array", [&] { return pellan_search(context_, id.c_str(), "q", "[]", &out); }},
      {"free null event", [&] { return pellan_free_event(context_, nullptr); }},
      {"free foreign event", [&] { return pellan_free_event(context_, &notOurs); }},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.call(), PELLAN_INVALID_PARAMETER) << c.what;
    const char* error = pellan_get_last_error(context_);
    EXPECT_TRUE(error && *error) << c.what;
    EXPECT_EQ(out, nullptr) << c.what;
  }
  char* status = nullptr;
  ASSERT_EQ(pellan_index_status(context_, id.c_str(), &status), PELLAN_OK);
  EXPECT_EQ(pellan_get_last_error(context_), nullptr) << "a successful call clears the last error";
  pellan_free_string(status);

  // A call from another thread (as an event released from the handler) leaves this thread's error in place.
  ASSERT_EQ(pellan_client_start(context_, "client-99"), PELLAN_INVALID_PARAMETER);
  // The other thread begins without an error although this one has just had one, and its success
  // must not clear the error here. Joining it first makes certain that its calls are over before
  // the error is read again.
  std::thread([&] {
    char* text = nullptr;
    EXPECT_EQ(pellan_index_status(context_, id.c_str(), &text), PELLAN_OK);
    EXPECT_EQ(pellan_get_last_error(context_), nullptr);
    pellan_free_string(text);
  }).join();
  const char* error = pellan_get_last_error(context_);
  ASSERT_NE(error, nullptr);
  EXPECT_NE(std::string(error).find("client-99"), std::string::npos);
}

// The rows show how text is matched: letters in any case, the full-width digits of the table by
// "300", and two words that do not stand next to each other by "haidian court". "丙方" finds nothing
// although the contract contains "方", so sharing one character of a pair is not enough. An empty
// query finds nothing.
TEST_F(PellanLibraryTest, SearchFindsCjkPairsAndLatinWordsInAnyCase) {
  folder_.write("contract.txt", "第一条 总则\n本合同的违约责任由乙方承担。\n");
  folder_.write("notes/clause.md", "# Notes\n\nThe TERMINATION Clause applies after notice.\n");
  folder_.write("table.csv", "name,amount\nDamages,３００\n");
  folder_.write("data.json", R"({"court": "Haidian District Court"})");
  folder_.write("single.txt", "甲 signed here\n");
  folder_.write("other.log", "termination in a file kind that is not indexed\n");
  const std::string id = startIndexed();
  const struct {
    const char* query;
    std::vector<std::string> paths;
  } cases[] = {
      {"违约责任", {"contract.txt"}},
      {"乙方承担", {"contract.txt"}},
      {"termination", {"notes/clause.md"}},
      {"Termination CLAUSE", {"notes/clause.md"}},
      {"damages", {"table.csv"}},
      {"300", {"table.csv"}},
      {"haidian court", {"data.json"}},
      {"甲", {"single.txt"}},
      {"丙方", {}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(foundPaths(id, c.query), c.paths) << c.query;

  const json answer = search(id, "违约");
  EXPECT_EQ(answer["status"], "ok");
  EXPECT_EQ(answer["query"], "违约");
  // Six files were written; the .log file is not of an indexed kind and so does not count.
  EXPECT_EQ(answer["indexedFileCount"], 5);
  EXPECT_EQ(answer["pendingCount"], 0);
  ASSERT_EQ(answer["results"].size(), 1u);
  const json& hit = answer["results"][0];
  EXPECT_EQ(hit["title"], "contract.txt");
  // Both lines of the short contract are in one chunk, and the location names the lines of that
  // chunk, not just the line with the match.
  EXPECT_EQ(hit["location"], "lines 1-2");
  EXPECT_NE(hit["text"].get<std::string>().find("本合同的违约责任由乙方承担"), std::string::npos);
  EXPECT_GT(hit["score"].get<double>(), 0);
}

// "lease" is all of strong.txt, three times over, but one word of fifteen in weak.txt. The
// comparison is of the ordered list, so it fails when the ranking turns round, and also when the
// file without the word turns up.
TEST_F(PellanLibraryTest, BetterMatchesRankFirst) {
  folder_.write("weak.txt", "a long text about many things, the lease is mentioned once among other words here\n");
  folder_.write("strong.txt", "lease lease lease\n");
  folder_.write("none.txt", "nothing relevant\n");
  const std::string id = startIndexed();
  EXPECT_EQ(foundPaths(id, "lease"), (std::vector<std::string>{"strong.txt", "weak.txt"}));
}

// Seven files hold the word: five in docs, one in docs2 and one in other. The rows show that a
// limit of 0 does not cut the list, that a prefix may start with "./", lack the last slash or be
// an absolute path, that "docs/" does not take in docs2, and that asking for vector search and
// reranking still gives the seven hits.
TEST_F(PellanLibraryTest, PathPrefixAndLimitNarrowTheResults) {
  for (int i = 1; i <= 5; ++i) folder_.write("docs/d" + std::to_string(i) + ".txt", "evidence item\n");
  folder_.write("docs2/x.txt", "evidence\n");
  folder_.write("other/o.txt", "evidence\n");
  const std::string id = startIndexed();
  const struct {
    json options;
    size_t count;
    std::string prefix;  // every path found starts with it
  } cases[] = {
      {json::object(), 7, ""},
      {{{"limit", 2}}, 2, ""},
      {{{"limit", 0}}, 7, ""},
      {{{"filters", {{"pathPrefix", "docs/"}}}}, 5, "docs/"},
      {{{"filters", {{"pathPrefix", "./docs/"}}}}, 5, "docs/"},
      {{{"filters", {{"pathPrefix", "other"}}}}, 1, "other/"},
      {{{"filters", {{"pathPrefix", folder_.path().string() + "/docs2"}}}}, 1, "docs2/"},
      {{{"limit", 3}, {"filters", {{"pathPrefix", "docs/"}}}}, 3, "docs/"},
      {{{"filters", {{"pathPrefix", "nowhere/"}}}}, 0, ""},
      {{{"enableVectorSearch", true}, {"enableRerank", true}, {"filters", {{"pathPrefix", ""}}}}, 7, ""},
  };
  for (const auto& c : cases) {
    const std::vector<std::string> paths = foundPaths(id, "evidence", c.options);
    EXPECT_EQ(paths.size(), c.count) << c.options.dump();
    // rfind with position 0 tries the start of the path only, so a result of 0 means that the path
    // begins with the prefix.
    for (const std::string& path : paths) EXPECT_EQ(path.rfind(c.prefix, 0), 0u) << c.options.dump() << " " << path;
  }
}

// The ignored names stand at the top as well as deeper down, such as src/build and a/.pellan. The
// links lead to a file and to a folder with a word of their own, so a hit on "outsideword" would
// mean that a link was followed. The final count of 2 also catches files whose text was not
// searched for.
TEST_F(PellanLibraryTest, IgnoredFoldersAtAnyDepthAndLinkedEntriesAreNotIndexed) {
  PellanTestFolder outside;
  outside.write("secret.txt", "outsideword\n");
  folder_.write("kept.txt", "keptword\n");
  folder_.write("deep/er/kept.md", "keptword\n");
  folder_.write(".git/config.txt", "ignoredword\n");
  folder_.write("a/b/node_modules/pkg/readme.md", "ignoredword\n");
  folder_.write("src/build/out.txt", "ignoredword\n");
  folder_.write(".cache/c.json", R"({"k": "ignoredword"})");
  folder_.write("a/.pellan/x.txt", "ignoredword\n");
  ASSERT_EQ(::symlink(outside.path().c_str(), (folder_.path() / "linked-folder").c_str()), 0);
  ASSERT_EQ(::symlink((outside.path() / "secret.txt").c_str(), (folder_.path() / "linked.txt").c_str()), 0);
  const std::string id = startIndexed();
  EXPECT_EQ(foundPaths(id, "keptword"), (std::vector<std::string>{"deep/er/kept.md", "kept.txt"}));
  EXPECT_TRUE(foundPaths(id, "ignoredword").empty());
  EXPECT_TRUE(foundPaths(id, "outsideword").empty());
  EXPECT_EQ(status(id)["indexedFileCount"], 2);
}

// The rule about links applies to entries inside the folder, not to the folder the client is made
// for. The file written after the start shows that changes are noticed through the link too, and
// the status keeps the path as it was given instead of the one it resolves to.
TEST_F(PellanLibraryTest, AWorkingFolderReachedThroughALinkIsIndexed) {
  PellanTestFolder links;
  folder_.write("a.txt", "alpha\n");
  const fs::path link = links.path() / "case-folder";
  ASSERT_EQ(::symlink(folder_.path().c_str(), link.c_str()), 0);
  const std::string id = createClient(link);
  const size_t from = events_.size();
  ASSERT_EQ(pellan_client_start(context_, id.c_str()), PELLAN_OK);
  ASSERT_GE(events_.waitFor(isReady, from), 0);
  EXPECT_EQ(foundPaths(id, "alpha"), (std::vector<std::string>{"a.txt"}));
  folder_.write("b.txt", "bravo\n");
  ASSERT_GE(events_.waitFor([](const json& p) { return p["reason"] == "added" && p["path"] == "b.txt"; }), 0);
  EXPECT_EQ(status(id)["workspaceDir"], link.string());
}

// The empty second paragraph still counts, so the text runs over paragraphs 1-4 and not 1-3. The
// entity is decoded, so "张三 &amp; 李四" is found with a plain ampersand. The broken document counts
// as failed, not as indexed, and does not stop the other one.
TEST_F(PellanLibraryTest, WordDocumentTextIsFoundByParagraph) {
  folder_.writeWordDocument("briefs/claim.docx",
                            {"起诉状", "", "原告：张三 &amp; 李四", "诉讼请求：判令被告支付货款 Payment due"});
  folder_.write("broken.docx", "not a zip archive");
  const std::string id = startIndexed();
  const json answer = search(id, "货款");
  ASSERT_EQ(answer["results"].size(), 1u);
  EXPECT_EQ(answer["results"][0]["path"], "briefs/claim.docx");
  EXPECT_EQ(answer["results"][0]["title"], "claim.docx");
  EXPECT_EQ(answer["results"][0]["location"], "paragraphs 1-4");
  EXPECT_NE(answer["results"][0]["text"].get<std::string>().find("张三 & 李四"), std::string::npos);
  EXPECT_EQ(foundPaths(id, "payment"), (std::vector<std::string>{"briefs/claim.docx"}));
  const json snapshot = status(id);
  EXPECT_EQ(snapshot["indexedFileCount"], 1);
  EXPECT_EQ(snapshot["failedFileCount"], 1);
}

// Takes all status events of one start: the first must be scanning and nothing else, one must
// report both files as pending, and the last must be running with nothing left to do.
TEST_F(PellanLibraryTest, StatusEventsGoFromScanningThroughProcessingToRunning) {
  folder_.write("a.txt", "alpha\n");
  folder_.write("b.txt", "beta\n");
  const std::string id = startIndexed();
  const std::vector<json> payloads = events_.statusPayloads();
  ASSERT_GE(payloads.size(), 3u);
  const json& scanning = payloads.front();
  EXPECT_TRUE(scanning["scanning"].get<bool>());
  EXPECT_FALSE(scanning["processing"].get<bool>());
  EXPECT_FALSE(scanning["running"].get<bool>());
  const auto processing = std::find_if(payloads.begin(), payloads.end(), [](const json& p) {
    return p["processing"].get<bool>();
  });
  ASSERT_NE(processing, payloads.end());
  EXPECT_EQ((*processing)["pendingCount"], 2);
  const json& running = payloads.back();
  EXPECT_TRUE(running["running"].get<bool>());
  EXPECT_FALSE(running["updating"].get<bool>());
  EXPECT_EQ(running["indexedFileCount"], 2);
  EXPECT_EQ(running["pendingCount"], 0);
  // Starts at 0 and demands a larger number each time, so the sequence has to begin above 0 and
  // rise strictly; gaps are allowed. Receivers can thus put events in order.
  int64_t sequence = 0;
  for (const json& payload : payloads) {
    EXPECT_EQ(payload["clientId"], id);
    EXPECT_EQ(payload["workspaceDir"], folder_.path().string());
    EXPECT_EQ(payload["indexedEmbeddingCount"], 0);
    EXPECT_TRUE(payload["reason"].is_string() && payload["path"].is_string());
    EXPECT_GT(payload["sequence"].get<int64_t>(), sequence);
    sequence = payload["sequence"];
  }
  const json snapshot = status(id);
  for (const char* flag : {"running", "updating", "scanning", "processing"}) EXPECT_TRUE(snapshot[flag].is_boolean());
  EXPECT_TRUE(snapshot["running"].get<bool>());
  EXPECT_EQ(snapshot["indexedChunkCount"], 2);
  EXPECT_EQ(snapshot["indexedEmbeddingCount"], 0);
  EXPECT_EQ(snapshot["workspaceDir"], folder_.path().string());
}

// One folder goes through the changes in turn, with each step building on the one before. The
// events say what was noticed, the searches say what the index made of it, and an old word must be
// gone once its text is.
TEST_F(PellanLibraryTest, CreatedChangedMovedAndDeletedFilesReachEventsAndSearch) {
  folder_.write("keep.txt", "stable\n");
  const std::string id = startIndexed();
  const auto waitForChange = [&](const std::string& reason, const std::string& path) {
    // Searches the log from its very beginning, so a step must use a pair of reason and path that
    // no earlier step has caused. This is why the files and folders get new names, "box", "crate"
    // and "back", as they move about.
    return events_.waitFor([&](const json& p) { return p["reason"] == reason && p["path"] == path; });
  };

  folder_.write("sub/new.txt", "freshword arrives\n");
  ASSERT_GE(waitForChange("added", "sub/new.txt"), 0);
  // Needed after the event above: a file can be reported when it has been created but its text has
  // not been read yet, and a search at that point would find nothing.
  EXPECT_TRUE(waitUntilFound(id, "sub/new.txt", "freshword"));

  folder_.write("sub/new.txt", "changedword replaces it\n");
  ASSERT_GE(waitForChange("changed", "sub/new.txt"), 0);
  EXPECT_TRUE(waitUntilFound(id, "sub/new.txt", "changedword"));
  EXPECT_TRUE(foundPaths(id, "freshword").empty());

  fs::rename(folder_.path() / "sub/new.txt", folder_.path() / "sub/moved.txt");
  // A rename shows as two events, one for the new path and one for the old. Their order is not
  // prescribed, since each wait looks through the whole log; both must have come before the search
  // is checked.
  ASSERT_GE(waitForChange("added", "sub/moved.txt"), 0);
  ASSERT_GE(waitForChange("deleted", "sub/new.txt"), 0);
  EXPECT_EQ(foundPaths(id, "changedword"), (std::vector<std::string>{"sub/moved.txt"}));

  fs::remove(folder_.path() / "sub/moved.txt");
  ASSERT_GE(waitForChange("deleted", "sub/moved.txt"), 0);
  EXPECT_TRUE(foundPaths(id, "changedword").empty());

  // Whole folders: renamed inside the tree, moved out of it, moved into it.
  PellanTestFolder outside;
  // Renaming a folder writes none of the files in it, so the events on y.md have to come from the
  // library going through the moved folder. Moving it out and in again covers the cases in which
  // only one end of the rename lies inside the tree.
  folder_.write("box/inner/y.md", "folderword\n");
  ASSERT_GE(waitForChange("added", "box/inner/y.md"), 0);
  ASSERT_TRUE(waitUntilFound(id, "box/inner/y.md", "folderword"));
  fs::rename(folder_.path() / "box", folder_.path() / "crate");
  ASSERT_GE(waitForChange("added", "crate/inner/y.md"), 0);
  ASSERT_GE(waitForChange("deleted", "box/inner/y.md"), 0);
  EXPECT_EQ(foundPaths(id, "folderword"), (std::vector<std::string>{"crate/inner/y.md"}));
  fs::rename(folder_.path() / "crate", outside.path() / "crate");
  ASSERT_GE(waitForChange("deleted", "crate/inner/y.md"), 0);
  EXPECT_TRUE(foundPaths(id, "folderword").empty());
  fs::rename(outside.path() / "crate", folder_.path() / "back");
  ASSERT_GE(waitForChange("added", "back/inner/y.md"), 0);
  EXPECT_EQ(foundPaths(id, "folderword"), (std::vector<std::string>{"back/inner/y.md"}));
  fs::remove_all(folder_.path() / "back");
  ASSERT_GE(waitForChange("deleted", "back/inner/y.md"), 0);

  // Ignored folders and files of other kinds are no news: the only batch is the one of after.txt.
  const size_t beforeOthers = events_.statusPayloads().size();
  fs::create_directories(folder_.path() / "node_modules");
  folder_.write("node_modules/skip.txt", "skippedword\n");
  folder_.write("editor.swp", "scratch\n");
  folder_.write("after.txt", "afterword\n");
  ASSERT_GE(waitForChange("added", "after.txt"), 0);
  ASSERT_TRUE(waitUntilFound(id, "after.txt", "afterword"));
  EXPECT_TRUE(foundPaths(id, "skippedword").empty());
  const std::vector<json> payloads = events_.statusPayloads();
  for (size_t i = beforeOthers; i < payloads.size(); ++i) EXPECT_EQ(payloads[i]["path"], "after.txt") << i;

  const json last = events_.statusPayloads().back();
  EXPECT_TRUE(last["running"].get<bool>());
  // Only keep.txt and after.txt are left of all that was written; a higher count would mean that
  // an entry of a moved or removed file had stayed behind.
  EXPECT_EQ(last["indexedFileCount"], 2);
}

// Tells the stored index from a new reading by making the two disagree. "oldword" and "newword"
// lines are both 8 bytes long, so with the time stamp put back kept.txt looks unchanged, and
// finding the old word shows that it was not read again. edited.txt grows from 7 to 15 bytes and
// must be read.
TEST_F(PellanLibraryTest, UnchangedFilesAreTakenFromTheStoredIndex) {
  folder_.write("kept.txt", "oldword\n");
  folder_.write("edited.txt", "before\n");
  {
    const std::string id = startIndexed();
    EXPECT_EQ(pellan_client_stop(context_, id.c_str()), PELLAN_OK);
  }
  ASSERT_TRUE(fs::exists(folder_.path() / ".pellan"));
  // Same size and time stamp: the stored chunks stand, so the old word is still found. A file whose size changed
  // is read again.
  struct stat before;
  ASSERT_EQ(::stat((folder_.path() / "kept.txt").c_str(), &before), 0);
  folder_.write("kept.txt", "newword\n");
  // utimensat takes the access time first and the modification time second. The times were noted
  // before the new text was written, with their nanoseconds.
  const struct timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, (folder_.path() / "kept.txt").c_str(), times, 0), 0);
  folder_.write("edited.txt", "after the edit\n");

  ASSERT_EQ(pellan_free(context_), PELLAN_OK);
  context_ = makeContext();
  const std::string id = startIndexed();
  EXPECT_EQ(foundPaths(id, "oldword"), (std::vector<std::string>{"kept.txt"}));
  EXPECT_TRUE(foundPaths(id, "newword").empty());
  EXPECT_EQ(foundPaths(id, "edit"), (std::vector<std::string>{"edited.txt"}));
}

// Whatever is wrong with the stored text, the client must still get ready with the file found and
// counted once. The record that is cut short announces a text of 400 bytes but ends after "line",
// so a reader that took the length at its word would run past the end.
TEST_F(PellanLibraryTest, ADamagedStoredIndexIsBuiltAgain) {
  folder_.write("a.txt", "alpha\n");
  const struct {
    const char* what;
    std::string stored;
  } cases[] = {
      {"empty", ""},
      {"another format", "something else\n"},
      {"cut short", "pellan-index 1\nF 6 1 0 1 5\na.txtC 4 400\nline"},
      {"a record of another kind", "pellan-index 1\nX 1 2 3\n"},
  };
  for (const auto& c : cases) {
    folder_.write(".pellan/index.dat", c.stored);
    ASSERT_EQ(pellan_free(context_), PELLAN_OK);
    context_ = makeContext();
    const std::string id = startIndexed();
    EXPECT_EQ(foundPaths(id, "alpha"), (std::vector<std::string>{"a.txt"})) << c.what;
    EXPECT_EQ(status(id)["indexedFileCount"], 1) << c.what;
  }
}

// Each row puts something under the name of the index folder, the index or its temporary file, and
// the client is then started twice. Both times a.txt must be found by its real text and the
// planted word must not, .pellan must end as a folder of mode 700 with a plain index of mode 600,
// and the folder outside must be unchanged.
TEST_F(PellanLibraryTest, NothingInPlaceOfTheStoredIndexIsFollowedReadOrTrusted) {
  ::umask(022);
  // The umask set above makes the modes independent of the shell that runs the tests. A folder
  // from create_directory gets 0777 without 022, which is 0755, so the rows that do not narrow it
  // also show that the library brings it to 700.
  struct Case {
    const char* what;
    std::function<void(const fs::path& folder, const fs::path& outside)> plant;
  };
  const Case cases[] = {
      {"the temporary index file a link to a file outside",
       [](const fs::path& folder, const fs::path& outside) {
         writeFile(outside / "victim.txt", "echo planted\n", 0644);
         fs::create_directory(folder / ".pellan");
         fs::create_symlink(outside / "victim.txt", folder / ".pellan/index.dat.tmp");
       }},
      {"the index folder a link to a folder outside",
       [](const fs::path& folder, const fs::path& outside) {
         fs::create_directory_symlink(outside, folder / ".pellan");
       }},
      {"the index file a link to an index outside",
       [](const fs::path& folder, const fs::path& outside) {
         writeFile(outside / "index.dat", plantedIndex(folder, "a.txt", "plantedword"), 0600);
         fs::create_directory(folder / ".pellan");
         fs::permissions(folder / ".pellan", fs::perms::owner_all);
         fs::create_symlink(outside / "index.dat", folder / ".pellan/index.dat");
       }},
      {"the index file a link to an endless device",
       [](const fs::path& folder, const fs::path&) {
         fs::create_directory(folder / ".pellan");
         fs::create_symlink("/dev/zero", folder / ".pellan/index.dat");
       }},
      {"the index file a FIFO",
       [](const fs::path& folder, const fs::path&) {
         fs::create_directory(folder / ".pellan");
         ASSERT_EQ(::mkfifo((folder / ".pellan/index.dat").c_str(), 0600), 0);
       }},
      {"the index folder a FIFO",
       [](const fs::path& folder, const fs::path&) { ASSERT_EQ(::mkfifo((folder / ".pellan").c_str(), 0600), 0); }},
      {"an index holding more text than the folder's files can give",
       [](const fs::path& folder, const fs::path&) {
         fs::create_directory(folder / ".pellan");
         fs::permissions(folder / ".pellan", fs::perms::owner_all);
         // The planted text is over 64 KiB while a.txt has 34 bytes. Size and time stamp in the
         // record are right, so it is the amount of text that gives this index away.
         writeFile(folder / ".pellan/index.dat",
                   plantedIndex(folder, "a.txt", "plantedword " + std::string(64 * 1024, 'x')), 0600);
       }},
      {"an index others can read, as an earlier version left it",
       [](const fs::path& folder, const fs::path&) {
         fs::create_directory(folder / ".pellan");
         fs::permissions(folder / ".pellan", static_cast<fs::perms>(0755));
         writeFile(folder / ".pellan/index.dat", plantedIndex(folder, "a.txt", "plantedword"), 0644);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PellanTestFolder folder;
    PellanTestFolder outside;
    folder.write("a.txt", "alphaword beside the planted text\n");
    c.plant(folder.path(), outside.path());
    // Taken after planting, so files a row puts outside on purpose belong to the expected state
    // and only what the library does later can make a difference.
    const std::map<std::string, std::string> outsideBefore = treeOf(outside.path());
    // The first start replaces what was planted; the second takes the index the first one stored.
    for (int run = 1; run <= 2; ++run) {
      SCOPED_TRACE(run);
      ASSERT_EQ(pellan_free(context_), PELLAN_OK);
      context_ = makeContext();
      const std::string id = createClient(folder.path());
      const size_t from = events_.size();
      ASSERT_EQ(pellan_client_start(context_, id.c_str()), PELLAN_OK);
      // A library that opens a FIFO to read would block there and never get ready, and freeing its
      // context would hang as well. So the failure is noted, the reader is let go, and the second
      // wait ends the test only if that did not help.
      if (events_.waitFor(isReady, from) < 0) {
        ADD_FAILURE() << "no ready event";
        releaseFifoReaders(folder.path() / ".pellan/index.dat");
        ASSERT_GE(events_.waitFor(isReady, from), 0);
      }
      EXPECT_EQ(foundPaths(id, "alphaword"), (std::vector<std::string>{"a.txt"}));
      EXPECT_TRUE(foundPaths(id, "plantedword").empty());
      EXPECT_EQ(pellan_client_stop(context_, id.c_str()), PELLAN_OK);
      // Looked at after the client has stopped, so that the index of this run has been stored.
      EXPECT_EQ(kindAndModeAt(folder.path() / ".pellan"), "folder 700");
      EXPECT_EQ(kindAndModeAt(folder.path() / ".pellan/index.dat"), "file 600");
      EXPECT_EQ(treeOf(outside.path()), outsideBefore);
    }
  }
}

// Gives the file a text of the same length and keeps its time stamp, so that a stored index taken as it is still
// shows the text it had.
void rewriteKeepingStamp(const fs::path& file, const std::string& text) {
  struct stat before;
  ASSERT_EQ(::stat(file.c_str(), &before), 0);
  ASSERT_EQ(static_cast<size_t>(before.st_size), text.size());
  writeFile(file, text, before.st_mode & 07777);
  const struct timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

// HOME is this folder while it lives.
class ScopedHome {
 public:
  // The old value is copied before the body replaces it. HOME must be set at that point, as a
  // string cannot be made from a null pointer; TemporaryHome sees to that.
  explicit ScopedHome(const fs::path& home) : before_(std::getenv("HOME")) { ::setenv("HOME", home.c_str(), 1); }
  ~ScopedHome() { ::setenv("HOME", before_.c_str(), 1); }

 private:
  std::string before_;
};

// Each row leaves a stored index that still fits the files by size and time stamp, while the files
// have got new words of the same length. Finding the stored word means the index was taken,
// finding the new words means the files were read. Only the index written here with this user's
// key may be taken.
TEST_F(PellanLibraryTest, OnlyAnIndexThisLibraryWroteForThisUserIsTaken) {
  PellanTestFolder otherHome;
  const auto indexHere = [&](const fs::path& folder) {
    const std::string id = startIndexed(folder);
    EXPECT_EQ(pellan_client_stop(context_, id.c_str()), PELLAN_OK);
  };
  // The folder and the file get the modes the library itself would give them, so a planted index
  // cannot be turned down for its permissions and its content has to decide.
  const auto plant = [](const fs::path& folder, const std::string& stored) {
    fs::create_directory(folder / ".pellan");
    fs::permissions(folder / ".pellan", fs::perms::owner_all);
    writeFile(folder / ".pellan/index.dat", stored, 0600);
  };
  // Changes an index the library has really written, keeping its modes, so that the change in the
  // bytes is the only thing out of order.
  const auto edit = [](const fs::path& folder, const std::function<void(std::string&)>& change) {
    std::string stored = readFile(folder / ".pellan/index.dat");
    change(stored);
    writeFile(folder / ".pellan/index.dat", stored, 0600);
  };
  struct Case {
    const char* what;
    // Leaves in the folder of a.txt ("alphaword") and b.txt ("bravoword") the stored index of the case; after it
    // both files get other words, their size and time stamp kept.
    std::function<void(const fs::path& folder)> prepare;
    // A word the stored index gives a.txt that the file no longer holds.
    std::string storedWord;
    bool taken;
  };
  const Case cases[] = {
      {"written here for this user", [&](const fs::path& folder) { indexHere(folder); }, "alphaword", true},
      {"planted, in the form of the first version",
       [&](const fs::path& folder) {
         plant(folder, "pellan-index 1\n" + plantedRecord(folder, "a.txt", "plantword") +
                           plantedRecord(folder, "b.txt", "plantword"));
       },
       "plantword", false},
      {"planted with a made-up digest",
       [&](const fs::path& folder) {
         plant(folder, "pellan-index 2\n" + plantedRecord(folder, "a.txt", "plantword") +
                           plantedRecord(folder, "b.txt", "plantword") + "D " + std::string(64, '0') + "\n");
       },
       "plantword", false},
      {"copied from another user's home",
       [&](const fs::path& folder) {
         // The index is written with the key of the other home. When the lambda ends HOME is back,
         // and the context made after it reads this user's key, which does not match the digest.
         ScopedHome home(otherHome.path());
         remakeContext({});  // the key is read when the context makes its first client
         indexHere(folder);
       },
       "alphaword", false},
      {"cut short after its first file",
       [&](const fs::path& folder) {
         indexHere(folder);
         // Finds b.txt's path, goes back to the "F " that starts its record and cuts there. What
         // is left is a whole record of a.txt, with nothing in it that looks broken, yet not even
         // that part may be taken.
         edit(folder, [](std::string& stored) { stored.resize(stored.rfind("F ", stored.find("b.txtC "))); });
       },
       "alphaword", false},
      {"with a text changed",
       [&](const fs::path& folder) {
         indexHere(folder);
         // Both words have nine letters, so the lengths in the record stay correct and the index
         // still reads well. The digest is what no longer agrees with the text.
         edit(folder, [](std::string& stored) { stored.replace(stored.find("alphaword"), 9, "forgeword"); });
       },
       "forgeword", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PellanTestFolder folder;
    folder.write("a.txt", "alphaword\n");
    folder.write("b.txt", "bravoword\n");
    c.prepare(folder.path());
    rewriteKeepingStamp(folder.path() / "a.txt", "deltaword\n");
    rewriteKeepingStamp(folder.path() / "b.txt", "echowords\n");
    // The preparation may have left a context that has already read a key or the index. A new one
    // makes sure that the stored file is judged from the start.
    remakeContext({});
    const std::string id = startIndexed(folder.path());
    if (c.taken) {
      EXPECT_EQ(foundPaths(id, c.storedWord), (std::vector<std::string>{"a.txt"}));
      EXPECT_TRUE(foundPaths(id, "deltaword").empty());
    } else {
      // Being turned down has to mean a full new reading: both files must show their new words,
      // not only the one whose record was altered.
      EXPECT_TRUE(foundPaths(id, c.storedWord).empty());
      EXPECT_EQ(foundPaths(id, "deltaword"), (std::vector<std::string>{"a.txt"}));
      EXPECT_EQ(foundPaths(id, "echowords"), (std::vector<std::string>{"b.txt"}));
    }
    EXPECT_EQ(pellan_client_stop(context_, id.c_str()), PELLAN_OK);
    // Also holds for the indexes that were not taken, since the stop leaves a newly stored one in
    // their place.
    EXPECT_EQ(kindAndModeAt(folder.path() / ".pellan/index.dat"), "file 600");
  }
  // The key: the user's alone, in the program's own folder.
  const fs::path keyFolder = fs::path(std::getenv("HOME")) / ".vellomir/pellan";
  EXPECT_EQ(kindAndModeAt(keyFolder), "folder 700");
  EXPECT_EQ(kindAndModeAt(keyFolder / "index.key"), "file 600");
  EXPECT_EQ(fs::file_size(keyFolder / "index.key"), 32u);
}

// Two of the keys put there have the right size of 32 bytes, so it must be the link and the mode
// that get them replaced; the third has the right mode but not the size. A new key of 32 bytes has
// to stand in their place, and the file the link led to must keep its text.
TEST_F(PellanLibraryTest, WhatLiesUnderTheKeyNameIsReplacedNeverFollowed) {
  PellanTestFolder outside;
  struct Case {
    const char* what;
    std::function<void(const fs::path& key)> make;
  };
  const Case cases[] = {
      {"a link to a file outside",
       [&](const fs::path& key) {
         writeFile(outside.path() / "victim", std::string(32, 'k'), 0600);
         fs::create_symlink(outside.path() / "victim", key);
       }},
      {"a key others can read", [](const fs::path& key) { writeFile(key, std::string(32, 'k'), 0644); }},
      {"a file of another size", [](const fs::path& key) { writeFile(key, "short", 0600); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PellanTestFolder home;
    ScopedHome scoped(home.path());
    const fs::path key = home.path() / ".vellomir/pellan/index.key";
    fs::create_directories(key.parent_path());
    // Open to others on purpose: the check for "folder 700" below then shows that the library
    // narrows a key folder it finds, not just one it makes.
    fs::permissions(key.parent_path(), static_cast<fs::perms>(0755));
    c.make(key);
    const std::map<std::string, std::string> outsideBefore = treeOf(outside.path());
    folder_.write("a.txt", "alphaword\n");
    // A context that had already made a client would go on with the key it has read, so each row
    // needs a new one while HOME points at the row's own home.
    remakeContext({});
    const std::string id = startIndexed();
    EXPECT_EQ(pellan_client_stop(context_, id.c_str()), PELLAN_OK);
    EXPECT_EQ(kindAndModeAt(key.parent_path()), "folder 700");
    EXPECT_EQ(kindAndModeAt(key), "file 600");
    EXPECT_EQ(fs::file_size(key), 32u);
    // Size and mode would also fit a planted key that was only given a new mode, so the content
    // has to differ too.
    EXPECT_NE(readFile(key), std::string(32, 'k'));
    EXPECT_EQ(treeOf(outside.path()), outsideBefore);
  }
}

// What is at the path itself, without following a link: kind, mode, owner, and a file's text or a folder's tree.
std::string entryAt(const fs::path& path) {
  struct stat info;
  if (::lstat(path.c_str(), &info) != 0) return "nothing";
  std::string entry = kindAndModeAt(path) + " of " + std::to_string(info.st_uid);
  if (S_ISREG(info.st_mode)) entry += ": " + readFile(path);
  if (S_ISDIR(info.st_mode)) {
    for (const auto& [name, text] : treeOf(path)) entry += "; " + name + ": " + text;
  }
  return entry;
}

// Here the entry called .pellan is not the library's to replace. The client must still index,
// search and follow changes, but the entry has to stay as it was to the last detail. The price is
// that nothing is stored, about which the log has to say something.
TEST_F(PellanLibraryTest, WhatTheUserKeepsUnderTheIndexFolderNameIsLeftAndTheIndexStaysInMemory) {
  constexpr uid_t kOtherUser = 65534;
  struct Case {
    const char* what;
    bool needsSuperuser;
    std::function<void(const fs::path& pellan)> make;
  };
  const Case cases[] = {
      {"the user's own file", false,
       [](const fs::path& pellan) { writeFile(pellan, "the user's own notes\n", 0640); }},
      {"a folder of another user", true,
       [](const fs::path& pellan) {
         fs::create_directory(pellan);
         writeFile(pellan / "notes.txt", "another user's notes\n", 0644);
         fs::permissions(pellan, static_cast<fs::perms>(0755));
         // The file is given away as well as the folder, so that the whole entry belongs to the
         // other user.
         ASSERT_EQ(::chown((pellan / "notes.txt").c_str(), kOtherUser, kOtherUser), 0);
         ASSERT_EQ(::chown(pellan.c_str(), kOtherUser, kOtherUser), 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needsSuperuser && ::geteuid() != 0) continue;  // only the superuser can give a folder to another user
    PellanTestFolder folder;
    PellanTestFolder logs;
    const fs::path warnings = logs.path() / "warnings.log";
    const fs::path pellan = folder.path() / ".pellan";
    folder.write("a.txt", "alphaword\n");
    c.make(pellan);
    const std::string before = entryAt(pellan);
    remakeContext({{"PELLAN_STANDIN_WARNING_LOG", warnings.string()}});
    // Two starts, each with a change the index would store: both search in memory, neither touches the entry.
    for (const std::string name : {"b", "c"}) {
      const std::string id = startIndexed(folder.path());
      EXPECT_EQ(foundPaths(id, "alphaword"), (std::vector<std::string>{"a.txt"}));
      // Taken before the file is written, so only events of this change count. The change matters
      // because storing the index again is the moment at which the entry might be overwritten.
      const size_t from = events_.size();
      folder.write(name + ".txt", name + "word\n");
      EXPECT_TRUE(waitUntilFound(id, name + ".txt", name + "word", from));
      EXPECT_EQ(pellan_client_stop(context_, id.c_str()), PELLAN_OK);
      EXPECT_EQ(entryAt(pellan), before);
    }
    // Said once a start, not once a change.
    const std::string log = readFile(warnings);
    size_t said = 0;
    // Counts each mention of the quoted name, not lines. Two starts on the same context give two;
    // a warning with every change would give more.
    for (size_t at = log.find("\".pellan\""); at != std::string::npos; at = log.find("\".pellan\"", at + 1)) ++said;
    EXPECT_EQ(said, 2u) << log;
    EXPECT_NE(log.find("in memory"), std::string::npos) << log;
  }
}

// Each document begins with one word and ends with another, with 4 MiB of filler between them. The
// first word must be found and the last must not: the reading stops part of the way, what was read
// up to there is kept, and the file does not count as failed.
TEST_F(PellanLibraryTest, AWordDocumentThatExpandsFarGivesOnlyTheTextItsSizeAllows) {
  const std::string head =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
      "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>";
  const std::string tail = "</w:body></w:document>";
  constexpr size_t kExpandedBytes = 4u << 20;
  // Repeats the unit until the length is reached, so the result ends with a whole unit and the
  // markup stays well formed. It is longer than the target by less than one unit.
  const auto repeated = [](const std::string& unit) {
    std::string text;
    text.reserve(kExpandedBytes + unit.size());
    while (text.size() < kExpandedBytes) text += unit;
    return text;
  };
  const std::string first = "<w:p><w:r><w:t>firstword</w:t></w:r></w:p>";
  const std::string last = "<w:p><w:r><w:t>lastword</w:t></w:r></w:p>";
  // The filler comes in three shapes so that no single count can hide the expansion. Blank
  // paragraphs give no text at all, but at 6 bytes each there are about 700,000 of them, so a
  // bound on the text alone would let the last word through.
  const struct {
    const char* what;
    std::string body;
  } cases[] = {
      {"one long paragraph", "<w:p><w:r><w:t>firstword " + repeated("filler ") + "lastword</w:t></w:r></w:p>"},
      {"many paragraphs", first + repeated("<w:p><w:r><w:t>filler text</w:t></w:r></w:p>") + last},
      {"blank paragraphs", first + repeated("<w:p/>") + last},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PellanTestFolder folder;
    folder.write("note.txt", "noteword\n");
    folder.writeWordDocumentXml("bomb.docx", head + c.body + tail);
    const uintmax_t documentBytes = fs::file_size(folder.path() / "bomb.docx");
    // 4 MiB is 4,194,304 bytes, so the packed document must stay below 41,944 bytes. Sixteen times
    // that is under 700,000, well short of the filler, which is what puts the last word beyond the
    // bound.
    ASSERT_LT(documentBytes * 100, kExpandedBytes) << "the document is meant to expand far";
    const std::string id = startIndexed(folder.path());
    EXPECT_EQ(foundPaths(id, "firstword"), (std::vector<std::string>{"bomb.docx"}));
    EXPECT_TRUE(foundPaths(id, "lastword").empty()) << "read beyond its bound";
    EXPECT_EQ(foundPaths(id, "noteword"), (std::vector<std::string>{"note.txt"}));
    EXPECT_EQ(status(id)["failedFileCount"], 0);
    EXPECT_EQ(pellan_client_stop(context_, id.c_str()), PELLAN_OK);
    // The document gives at most 16 times its size in text; its stored chunks take at most about as much again.
    EXPECT_LE(fs::file_size(folder.path() / ".pellan/index.dat"), 2 * 16 * documentBytes + 1024);
  }
}

// Changes an entry between the moment the scan sees its name and the moment it opens the file.
// What the listing said about it is then out of date, so the library has to judge what it really
// opens: no way through a link, no waiting on a FIFO.
TEST_F(PellanLibraryTest, AFileSwappedDuringAScanIsNotReadThroughWhatTookItsPlace) {
  PellanTestFolder outside;
  outside.write("secret.txt", "outsideword\n");
  outside.write("dir/c.txt", "outsideword\n");
  struct Case {
    const char* what;
    std::function<void(const fs::path& folder)> make;
    // Renamed once the scan has listed the folder and before it reads a file.
    std::string renames;
    std::string swappedEntry;
    std::string swappedFile;
  };
  const Case cases[] = {
      {"a file swapped for a link to a file outside",
       [&](const fs::path& folder) { fs::create_symlink(outside.path() / "secret.txt", folder / "swap"); },
       "swap,a.txt", "a.txt", "a.txt"},
      {"a file swapped for a FIFO",
       [](const fs::path& folder) { ASSERT_EQ(::mkfifo((folder / "swap").c_str(), 0600), 0); }, "swap,a.txt",
       "a.txt", "a.txt"},
      {"a folder swapped for a link to a folder outside",
       [&](const fs::path& folder) { fs::create_directory_symlink(outside.path() / "dir", folder / "swap"); },
       "sub,sub-away;swap,sub", "sub", "sub/c.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PellanTestFolder folder;
    folder.write("a.txt", "alphaword\n");
    folder.write("b.txt", "bravoword\n");
    folder.write("sub/c.txt", "charlieword\n");
    c.make(folder.path());
    ASSERT_EQ(pellan_free(context_), PELLAN_OK);
    {
      // The hook is needed only while the context is made. Leaving the scope right after it keeps
      // the renames away from contexts made later.
      ScopedEnvironment renames{{"PELLAN_STANDIN_RENAME_AFTER_LISTING", c.renames}};
      context_ = makeContext();
    }
    const std::string id = createClient(folder.path());
    const size_t from = events_.size();
    ASSERT_EQ(pellan_client_start(context_, id.c_str()), PELLAN_OK);
    int ready = events_.waitFor(isReady, from);
    // As with the planted FIFO, a blocked reader would also block the end of the test. The failure
    // is recorded first, then the reader is released and gets a second chance to finish.
    if (ready < 0) {
      ADD_FAILURE() << "the scan did not end";
      releaseFifoReaders(folder.path() / c.swappedFile);
      ready = events_.waitFor(isReady, from);
    }
    ASSERT_GE(ready, 0);
    // What the scan gave the index: the two files left, the swapped one neither read through what replaced it
    // nor counted as failed.
    const json scanned = events_.payloadAt(static_cast<size_t>(ready));
    EXPECT_EQ(scanned["indexedFileCount"], 2);
    EXPECT_EQ(scanned["failedFileCount"], 0);
    EXPECT_TRUE(foundPaths(id, "outsideword").empty());
    EXPECT_EQ(foundPaths(id, "bravoword"), (std::vector<std::string>{"b.txt"}));

    // A regular file back in its place is indexed again.
    const size_t beforeRestore = events_.size();
    // Removes the link or FIFO itself, not what a link leads to. For the folder case the path
    // written next then makes a real "sub" again.
    fs::remove(folder.path() / c.swappedEntry);
    folder.write(c.swappedFile, "restoredword\n");
    EXPECT_TRUE(waitUntilFound(id, c.swappedFile, "restoredword", beforeRestore));
    EXPECT_EQ(pellan_client_stop(context_, id.c_str()), PELLAN_OK);
  }
}

// A case folder of several sub-folders, one of which ("lost") the listing tests take away.
const std::vector<std::string> kKeptPaths = {"k1/a.txt", "k2/b.md", "k3/c.txt", "k4/sub/d.txt", "k5/e.md", "root.txt"};
// Both lists are sorted by bytes because they are compared with what allFoundPaths returns. The
// two files in "lost" lie at different depths, so losing or finding the folder has to work below
// its first level too.
const std::vector<std::string> kLostPaths = {"lost/a.txt", "lost/deep/b.md"};

// One word for all kept files and another for all lost ones, so that a single search tells exactly
// which files of each group are in the index.
void writeSubFolderTree(const PellanTestFolder& folder) {
  for (const std::string& path : kKeptPaths) folder.write(path, "keptword\n");
  for (const std::string& path : kLostPaths) folder.write(path, "lostword\n");
}

// The status events from `from` on whose path is one of `paths` and whose reason is one of `reasons`.
std::vector<std::string> eventsOn(EventLog& events, size_t from, const std::set<std::string>& reasons,
                                  const std::vector<std::string>& paths) {
  // Gives "reason path" strings, so that a failed comparison with an empty list shows which events
  // came. `from` is compared with a position among the status events, which equals the position in
  // the whole log as long as the log holds no other kind.
  std::vector<std::string> found;
  const std::vector<json> payloads = events.statusPayloads();
  for (size_t i = 0; i < payloads.size(); ++i) {
    const json& p = payloads[i];
    if (i < from || !reasons.count(p.value("reason", "")) ||
        std::find(paths.begin(), paths.end(), p.value("path", "")) == paths.end()) {
      continue;
    }
    found.push_back(p.value("reason", "") + " " + p.value("path", ""));
  }
  return found;
}

// "lost" disappears after it has been seen and right before it is listed. The scan must go on to
// the end with the other six files and count one failure for the folder, not one for each file in
// it. Later news of the folder then has to bring that count back to 0.
TEST_F(PellanLibraryTest, AFolderThatGoesAwayWhileTheScanListsCostsOnlyItsOwnFiles) {
  PellanTestFolder outside;
  struct Case {
    const char* what;
    std::string movedTo;  // where "lost" goes right before the scan lists it; empty: removed
    std::vector<std::string> foundAgain;
  };
  const Case cases[] = {
      {"moved within the tree", "lost-moved", {"lost-moved/a.txt", "lost-moved/deep/b.md"}},
      {"moved out of the tree", (outside.path() / "lost").string(), {}},
      {"removed", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PellanTestFolder folder;
    writeSubFolderTree(folder);
    const fs::path warnings = outside.path() / "warnings.log";
    // The log lies in a folder that all rows share. Without removing it, a warning from the row
    // before would pass for one of this row.
    fs::remove(warnings);
    remakeContext({{"PELLAN_STANDIN_MOVE_BEFORE_LISTING", "lost," + c.movedTo},
                   {"PELLAN_STANDIN_WARNING_LOG", warnings.string()}});
    const std::string id = createClient(folder.path());
    const size_t from = events_.size();
    ASSERT_EQ(pellan_client_start(context_, id.c_str()), PELLAN_OK);
    const int ready = events_.waitFor(isReady, from);
    ASSERT_GE(ready, 0);

    // The scan's end: every other folder's files indexed, the folder it could not list counted as failed.
    const json scanned = events_.payloadAt(static_cast<size_t>(ready));
    EXPECT_EQ(scanned["indexedFileCount"], kKeptPaths.size());
    EXPECT_EQ(scanned["failedFileCount"], 1);
    EXPECT_EQ(allFoundPaths(id, "keptword"), kKeptPaths);
    EXPECT_NE(readFile(warnings).find("\"lost\""), std::string::npos) << readFile(warnings);

    // The watcher's news of the folder settles it: found again where it went, or gone with nothing to remove.
    for (const std::string& path : c.foundAgain) {
      EXPECT_GE(events_.waitFor([&](const json& p) { return p["reason"] == "added" && p["path"] == path; }, from), 0)
          << path;
    }
    // Looks only behind the ready event, so what it finds is the state after the folder was
    // settled and not an earlier status with no failures yet.
    EXPECT_GE(events_.waitFor([](const json& p) { return p["running"] == true && p["failedFileCount"] == 0; },
                              static_cast<size_t>(ready) + 1),
              0);
    EXPECT_EQ(allFoundPaths(id, "lostword"), c.foundAgain);
    EXPECT_EQ(allFoundPaths(id, "keptword"), kKeptPaths);
    // The trouble with one folder must not disturb the others: no kept file may be reported as
    // gone or changed, even if it would be back a moment later.
    EXPECT_EQ(eventsOn(events_, from, {"deleted", "changed"}, kKeptPaths), std::vector<std::string>{});
    const json settled = status(id);
    // Six kept files, and two more when the folder was moved inside the tree: 8 in the first case,
    // 6 in the other two.
    EXPECT_EQ(settled["indexedFileCount"], kKeptPaths.size() + c.foundAgain.size());
    EXPECT_EQ(settled["failedFileCount"], 0);
    EXPECT_EQ(pellan_client_stop(context_, id.c_str()), PELLAN_OK);
  }
}

// The same disappearance, but now the stored index already knows the folder's files. Not being
// able to list a folder does not prove its files are gone, so the scan keeps them and leaves it to
// the watcher to report the removal. A first scan has nothing to keep, which is why its count
// differs.
TEST_F(PellanLibraryTest, ARescanKeepsTheStoredFilesOfAFolderItCannotList) {
  PellanTestFolder outside;
  struct Case {
    const char* what;
    std::string movedTo;
    std::vector<std::string> foundAgain;
  };
  const Case cases[] = {
      {"moved within the tree", "lost-moved", {"lost-moved/a.txt", "lost-moved/deep/b.md"}},
      {"moved out of the tree for good", (outside.path() / "lost").string(), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PellanTestFolder folder;
    writeSubFolderTree(folder);
    remakeContext({});
    {
      // This first start, without the hook, stores all eight files. The second context then begins
      // from that index.
      const std::string id = startIndexed(folder.path());
      ASSERT_EQ(status(id)["indexedFileCount"], kKeptPaths.size() + kLostPaths.size());
      EXPECT_EQ(pellan_client_stop(context_, id.c_str()), PELLAN_OK);
    }
    remakeContext({{"PELLAN_STANDIN_MOVE_BEFORE_LISTING", "lost," + c.movedTo}});
    const std::string id = createClient(folder.path());
    const size_t from = events_.size();
    ASSERT_EQ(pellan_client_start(context_, id.c_str()), PELLAN_OK);
    const int ready = events_.waitFor(isReady, from);
    ASSERT_GE(ready, 0);

    // The rescan took nothing away: the stored files of the folder it could not list stand, counted once.
    const json scanned = events_.payloadAt(static_cast<size_t>(ready));
    // Eight files and one failure at once: the folder counts as failed while its two files still
    // count as indexed.
    EXPECT_EQ(scanned["indexedFileCount"], kKeptPaths.size() + kLostPaths.size());
    EXPECT_EQ(scanned["failedFileCount"], 1);
    std::vector<std::string> everyPath = kKeptPaths;
    everyPath.insert(everyPath.end(), kLostPaths.begin(), kLostPaths.end());
    EXPECT_EQ(eventsOn(events_, from, {"added", "changed", "deleted"}, everyPath), std::vector<std::string>{});

    // Then the folder's own files leave as removals, and come back where it went, if it went somewhere.
    for (const std::string& path : kLostPaths) {
      // The stored files have to go by way of "deleted" events, so whoever follows the events
      // learns of it. After a plain first scan there would be none, as the files were never
      // reported.
      EXPECT_GE(events_.waitFor([&](const json& p) { return p["reason"] == "deleted" && p["path"] == path; }, from),
                0)
          << path;
    }
    for (const std::string& path : c.foundAgain) {
      EXPECT_GE(events_.waitFor([&](const json& p) { return p["reason"] == "added" && p["path"] == path; }, from), 0)
          << path;
    }
    EXPECT_EQ(allFoundPaths(id, "lostword"), c.foundAgain);
    EXPECT_EQ(allFoundPaths(id, "keptword"), kKeptPaths);
    EXPECT_EQ(eventsOn(events_, from, {"added", "changed", "deleted"}, kKeptPaths), std::vector<std::string>{});
    const json settled = status(id);
    EXPECT_EQ(settled["indexedFileCount"], kKeptPaths.size() + c.foundAgain.size());
    EXPECT_EQ(settled["failedFileCount"], 0);
    EXPECT_EQ(pellan_client_stop(context_, id.c_str()), PELLAN_OK);
  }
}

// A folder without permissions is seen but cannot be listed. Three starts on the same stored index
// give 6 files and 1 failure, then 8 and 0 once it can be read, then 8 and 1, as the files known
// by then are kept.
TEST_F(PellanLibraryTest, AFolderThatCannotBeReadCostsOnlyItsOwnFiles) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
  PellanTestFolder logs;
  const fs::path warnings = logs.path() / "warnings.log";
  writeSubFolderTree(folder_);
  const fs::path locked = folder_.path() / "lost";
  // Makes a new context and returns the client along with the payload of its ready event.
  // GoogleTest's ASSERT checks can only be used in functions that return nothing, so this uses
  // EXPECT and has to carry on after a failure.
  const auto startAgain = [&](const char* what) {
    SCOPED_TRACE(what);
    remakeContext({{"PELLAN_STANDIN_WARNING_LOG", warnings.string()}});
    const std::string id = createClient(folder_.path());
    const size_t from = events_.size();
    EXPECT_EQ(pellan_client_start(context_, id.c_str()), PELLAN_OK);
    const int ready = events_.waitFor(isReady, from);
    EXPECT_GE(ready, 0);
    // Without a ready event the index is -1, which must not be cast and looked up; an empty object
    // makes the caller's checks fail instead of throwing.
    const json scanned = ready < 0 ? json::object() : events_.payloadAt(static_cast<size_t>(ready));
    EXPECT_EQ(allFoundPaths(id, "keptword"), kKeptPaths);
    EXPECT_EQ(eventsOn(events_, from, {"deleted"}, kKeptPaths), std::vector<std::string>{});
    return std::make_pair(id, scanned);
  };

  fs::permissions(locked, fs::perms::none);
  {
    const auto [id, scanned] = startAgain("first scan of a folder with an unreadable sub-folder");
    EXPECT_EQ(scanned["indexedFileCount"], kKeptPaths.size());
    EXPECT_EQ(scanned["failedFileCount"], 1);
    EXPECT_NE(readFile(warnings).find("\"lost\""), std::string::npos) << readFile(warnings);
    EXPECT_EQ(pellan_client_stop(context_, id.c_str()), PELLAN_OK);
  }
  fs::permissions(locked, fs::perms::owner_all);
  {
    const auto [id, scanned] = startAgain("the folder readable again");
    EXPECT_EQ(scanned["indexedFileCount"], kKeptPaths.size() + kLostPaths.size());
    EXPECT_EQ(scanned["failedFileCount"], 0);
    EXPECT_EQ(pellan_client_stop(context_, id.c_str()), PELLAN_OK);
  }
  fs::permissions(locked, fs::perms::none);
  {
    const auto [id, scanned] = startAgain("unreadable again: its stored files stay");
    EXPECT_EQ(scanned["indexedFileCount"], kKeptPaths.size() + kLostPaths.size());
    EXPECT_EQ(scanned["failedFileCount"], 1);
    EXPECT_EQ(allFoundPaths(id, "lostword"), kLostPaths);
    EXPECT_EQ(pellan_client_stop(context_, id.c_str()), PELLAN_OK);
  }
  // Access is given back so that the folder can be listed and emptied when the test folder is
  // cleared away.
  fs::permissions(locked, fs::perms::owner_all);
}

// Writes a file in the folder of the descriptor.
void writeAt(int folderFd, const char* name, const std::string& text) {
  // The name is looked up from the descriptor and not from a full path, so the file can lie deeper
  // than any path can say.
  const int fd = ::openat(folderFd, name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  ::close(fd);
}

// Makes `levels` folders `name` one in the other below `root` through descriptors, so the deepest may lie beyond
// any path; `atLevel` adds what each level holds besides the next one, once that one is made.
void makeDeepChain(const fs::path& root, const std::string& name, int levels,
                   const std::function<void(int folderFd, int level)>& atLevel) {
  // `levels` counts the root: 3 levels mean the root and two folders below it, with `atLevel`
  // called for 0, 1 and 2. At most two descriptors of the chain are open at a time, as each is
  // closed once the next is open.
  int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  for (int level = 0; level < levels; ++level) {
    // The last level gets its contents but no further folder, so it is handled apart and ends the
    // loop.
    if (level + 1 == levels) {
      atLevel(fd, level);
      break;
    }
    ASSERT_EQ(::mkdirat(fd, name.c_str(), 0700), 0);
    // The descriptor is only lent to the function, which must not close it: the next folder is
    // opened from it right afterwards.
    atLevel(fd, level);
    const int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(fd);
    ASSERT_GE(next, 0);
    fd = next;
  }
  ::close(fd);
}

// The descriptor limit that leaves the process `count` descriptors more than it holds (it gets the lowest free
// numbers; those it holds beyond the limit stay usable).
rlim_t limitLeaving(int count) {
  // The listing of /proc/self/fd itself uses a descriptor, so that number is among the held ones
  // as well.
  std::set<int> held;
  for (const fs::directory_entry& entry : fs::directory_iterator("/proc/self/fd")) {
    held.insert(std::stoi(entry.path().filename().string()));
  }
  int limit = 0;
  // Walks up from 0 and counts the numbers not in use until there are enough. With 0, 1, 2 and 5
  // held and a count of 3, the free ones are 3, 4 and 6, so the limit is 7; a plain sum of held
  // and wanted would give the same only when there are no more held numbers above it.
  for (int free = 0; free < count; ++limit) free += held.count(limit) == 0;
  return static_cast<rlim_t>(limit);
}

// The lines of the text that hold `part`.
size_t linesHolding(const std::string& text, const std::string& part) {
  size_t count = 0;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) count += line.find(part) != std::string::npos;
  return count;
}

// Checks two limits of a very deep folder together: the scan may not hold one open descriptor for
// each level, and files whose path would not fit are left out without counting as failed. Of the
// three files, the top one and the deepest that can be named are indexed.
TEST_F(PellanLibraryTest, AFolderDeeperThanAnyPathTakesAFewDescriptorsAndWhatNoPathCanNameIsLeftOut) {
  PellanTestFolder logs;
  const fs::path warnings = logs.path() / "warnings.log";
  // Level i is i folders of a long name down (so that few reach beyond PATH_MAX) and holds empty folders besides
  // (made after the next level, so that some come before it in a listing whatever order the file system keeps).
  // The top level, the deepest whose file "n.txt" has a path that fits in PATH_MAX and the next one hold such a
  // file; the chain goes on beyond.
  const std::string name(120, 'd');
  const size_t folderPrefix = folder_.path().string().size() + 1;
  // Each level adds the 120 letters and a slash. With a prefix of 21 and a PATH_MAX of 4096 this
  // is (4095 - 21 - 5) / 121, which gives 33: a path of 4019 bytes fits, and one level more gives
  // 4140, which does not. The two checks below confirm this for the real folder.
  const int deepest = static_cast<int>((PATH_MAX - 1 - folderPrefix - std::string("n.txt").size()) / (name.size() + 1));
  const auto filePath = [&](int level) {
    std::string path;
    for (int i = 0; i < level; ++i) path += name + "/";
    return path + "n.txt";
  };
  ASSERT_LT(folderPrefix + filePath(deepest).size(), static_cast<size_t>(PATH_MAX));
  ASSERT_GE(folderPrefix + filePath(deepest + 1).size(), static_cast<size_t>(PATH_MAX));
  const std::map<int, std::string> files = {
      {0, "topword\n"}, {deepest, "deepestword\n"}, {deepest + 1, "beyondword\n"}};
  // Five levels from `deepest` on, counting it: one for the last file that can be named, one for
  // the file beyond, and three more, so that the chain does not simply end there.
  makeDeepChain(folder_.path(), name, deepest + 5, [&](int fd, int level) {
    for (const char* sibling : {"a", "f", "m", "s", "z"}) ASSERT_EQ(::mkdirat(fd, sibling, 0700), 0);
    if (files.count(level)) writeAt(fd, "n.txt", files.at(level));
  });
  remakeContext({{"PELLAN_STANDIN_WARNING_LOG", warnings.string()}});

  // The process may open a few descriptors more than it holds now, fewer than the folder is deep; a start over
  // what the first one stored lists the folder the same way.
  struct rlimit before;
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    if (run == 2) remakeContext({{"PELLAN_STANDIN_WARNING_LOG", warnings.string()}});
    const std::string id = createClient(folder_.path());
    const size_t from = events_.size();
    struct rlimit few = before;
    // Worked out right before the limit is set, since the context, its client and the log have
    // changed what the process holds. Sixteen is well below the number of levels, so holding one
    // descriptor for each would run out.
    few.rlim_cur = limitLeaving(16);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &few), 0);
    const int32_t started = pellan_client_start(context_, id.c_str());
    const int ready = events_.waitFor(isReady, from);
    // Put back before the results are checked: a failed check ends the test, and the low limit
    // would otherwise stay for all tests after it.
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &before), 0);
    ASSERT_EQ(started, PELLAN_OK);
    ASSERT_GE(ready, 0);
    const json scanned = events_.payloadAt(static_cast<size_t>(ready));
    EXPECT_EQ(scanned["failedFileCount"], 0);
    EXPECT_EQ(scanned["indexedFileCount"], 2);
    EXPECT_EQ(foundPaths(id, "topword"), (std::vector<std::string>{"n.txt"}));
    EXPECT_EQ(foundPaths(id, "deepestword"), (std::vector<std::string>{filePath(deepest)}));
    EXPECT_TRUE(foundPaths(id, "beyondword").empty());
    EXPECT_EQ(pellan_client_stop(context_, id.c_str()), PELLAN_OK);
  }
  // Said once a start, with how many entries were left out.
  const std::string log = readFile(warnings);
  // Both contexts write to the same log, so one line for each of the two starts gives 2. No
  // "cannot list" line means that the scan did not run short of descriptors.
  EXPECT_EQ(linesHolding(log, "deeper than the longest path"), 2u) << log;
  EXPECT_EQ(linesHolding(log, "cannot list"), 0u) << log;
}

// The inotify watches the process holds, over all its inotify instances.
size_t inotifyWatchesHeld() {
  size_t watches = 0;
  // The kernel lists each watch of an inotify descriptor on a line of its own in that descriptor's
  // fdinfo file. Counting them there shows what is really held, without asking the library.
  for (const fs::directory_entry& entry : fs::directory_iterator("/proc/self/fdinfo")) {
    std::ifstream in(entry.path());
    for (std::string line; std::getline(in, line);) watches += line.rfind("inotify wd:", 0) == 0;
  }
  return watches;
}

// Twelve folders with an inner one each, plus the root, make 25 folders for 5 watches. Changes in
// most of them cannot be noticed by a watch, so the library has to list the folder again from time
// to time; the hook makes that interval short enough for a test.
TEST_F(PellanLibraryTest, AFolderOfMoreFoldersThanItsShareOfWatchesIsFollowedByListingItAgain) {
  PellanTestFolder logs;
  const fs::path warnings = logs.path() / "warnings.log";
  constexpr int kFolders = 12;
  constexpr size_t kWatches = 5;
  for (int i = 0; i < kFolders; ++i) fs::create_directories(folder_.path() / ("f" + std::to_string(i)) / "inner");
  remakeContext({{"PELLAN_STANDIN_WATCH_LIMIT", std::to_string(kWatches)},
                 {"PELLAN_STANDIN_RESCAN_INTERVAL_MS", "10"},
                 {"PELLAN_STANDIN_WARNING_LOG", warnings.string()}});
  const std::string id = startIndexed();
  EXPECT_LE(inotifyWatchesHeld(), kWatches);

  // A file new in any folder, watched or not, is found.
  const size_t from = events_.size();
  std::vector<std::string> written;
  for (int i = 0; i < kFolders; ++i) {
    written.push_back("f" + std::to_string(i) + "/inner/new.txt");
    folder_.write(written.back(), "arrivedword\n");
  }
  std::sort(written.begin(), written.end());
  // Each listing ends with a ready event, and the new files may be spread over several of them.
  // The search is repeated after each until all twelve are found; if no further event comes in
  // time, `at` is -1 and the loop ends, leaving the check below to report it.
  for (int at = events_.waitFor(isReady, from); at >= 0 && allFoundPaths(id, "arrivedword") != written;) {
    at = events_.waitFor(isReady, at + 1);
  }
  EXPECT_EQ(allFoundPaths(id, "arrivedword"), written);
  EXPECT_LE(inotifyWatchesHeld(), kWatches);
  // Listed again several times by now, and said once.
  const int rescan = events_.waitFor([](const json& p) { return p["reason"] == "rescan"; }, from);
  ASSERT_GE(rescan, 0);
  // Asks for a second rescan behind the first, since only then does a single line in the log show
  // that the warning is not repeated with every listing.
  ASSERT_GE(events_.waitFor([](const json& p) { return p["reason"] == "rescan"; }, rescan + 1), 0);
  EXPECT_EQ(pellan_client_stop(context_, id.c_str()), PELLAN_OK);
  const std::string log = readFile(warnings);
  EXPECT_EQ(linesHolding(log, "inotify watches"), 1u) << log;
}

// File names can hold any byte but a slash and zero, and a log is often read in a terminal that
// would act on some of them. Names have to be written so that they can still be told apart but
// contain nothing except printable characters.
TEST_F(PellanLibraryTest, NamesInWarningsAreWrittenAsEscapes) {
  PellanTestFolder logs;
  const fs::path warnings = logs.path() / "warnings.log";
  const fs::path folder = folder_.path() / "case\x1b[31m";
  // The rows cover control characters, bytes that are not UTF-8, a control character that is valid
  // UTF-8 and so is written as a code point, a character cut off after two bytes, the quote and
  // the backslash that the notation itself uses, and a name that must stay as it is. None contains
  // a comma or semicolon, which the hook uses as separators.
  const struct {
    std::string name;
    std::string written;
  } names[] = {
      {"osc\x1b]0:owned\x07", R"("osc\x1b]0:owned\x07")"},
      {"bytes\xff\xfe", R"("bytes\xff\xfe")"},
      {"c1\xc2\x9b" "2J", R"("c1\u009b2J")"},
      {"cut\xe4\xb8", R"("cut\xe4\xb8")"},
      {"quote\"back\\slash", R"("quote\"back\\slash")"},
      {"合同", R"("合同")"},
  };
  // Each folder goes away right before it is listed, which the warnings then name.
  std::string moves;
  for (const auto& n : names) {
    fs::create_directories(folder / n.name);
    // The empty part after the comma asks for the folder to be removed, as in the tests with
    // "lost".
    moves += n.name + ",;";
  }
  remakeContext({{"PELLAN_STANDIN_MOVE_BEFORE_LISTING", moves}, {"PELLAN_STANDIN_WARNING_LOG", warnings.string()}});
  const std::string id = startIndexed(folder);
  EXPECT_EQ(pellan_client_stop(context_, id.c_str()), PELLAN_OK);

  const std::string log = readFile(warnings);
  for (const auto& n : names) EXPECT_EQ(linesHolding(log, "cannot list " + n.written + " "), 1u) << n.written;
  // The working folder has an escape character in its own name, and each warning begins with that
  // name. All six lines must therefore show it escaped as well.
  EXPECT_EQ(linesHolding(log, "pellan: \"" + folder_.path().string() + R"(/case\x1b[31m": )"), std::size(names));
  // Nothing a terminal would act on, nothing that is not UTF-8: the only bytes beyond ASCII are the Chinese name's.
  std::string rest = log;
  // Removes the name that may stay, two characters of three bytes each, so that every byte left
  // over can be held to plain ASCII.
  for (size_t at = rest.find("合同"); at != std::string::npos; at = rest.find("合同")) rest.erase(at, 6);
  for (size_t i = 0; i < rest.size(); ++i) {
    const auto byte = static_cast<unsigned char>(rest[i]);
    EXPECT_TRUE((byte >= 0x20 && byte < 0x7F) || byte == '\n') << "byte " << i << ": " << static_cast<int>(byte);
  }
}

// Once the call that removes the handler has returned, the caller may destroy what the handler
// uses. The test holds the first callback in the middle, removes the handler from another thread,
// and checks that this call came back only after the callback had ended.
TEST_F(PellanLibraryTest, NoCallbackRunsAfterTheHandlerIsRemoved) {
  folder_.write("a.txt", "alpha\n");
  std::mutex mutex;
  std::condition_variable changed;
  bool entered = false;
  bool release = false;
  std::atomic<bool> finished{false};
  std::atomic<int> calls{0};
  // The C interface takes a plain function and a pointer. The lambda without captures serves as
  // the function and gets back to this object, and so to the test's variables, through the
  // pointer.
  struct Probe {
    std::function<void(PellanEventNative*)> onEvent;
  } probe{[&](PellanEventNative* event) {
    ++calls;
    std::unique_lock lock(mutex);
    // Only the first event is held up. Later ones pass straight through, so they cannot block the
    // library a second time.
    if (!entered) {
      entered = true;
      changed.notify_all();
      changed.wait(lock, [&] { return release; });
      finished = true;
    }
    // Unlocked before the record is released, so no call into the library is made with the test's
    // mutex held.
    lock.unlock();
    pellan_free_event(context_, event);
  }};
  ASSERT_EQ(pellan_set_event_handler(
                context_, [](PellanEventNative* event, void* self) { static_cast<Probe*>(self)->onEvent(event); },
                &probe),
            PELLAN_OK);
  const std::string id = createClient(folder_.path());
  ASSERT_EQ(pellan_client_start(context_, id.c_str()), PELLAN_OK);
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, kEventWait, [&] { return entered; }));
  }
  std::atomic<bool> finishedWhenRemoved{false};
  std::thread remover([&] {
    EXPECT_EQ(pellan_set_event_handler(context_, nullptr, nullptr), PELLAN_OK);
    // Read directly after the removal returned. Had it returned early, the callback would still be
    // waiting for `release` and this would be false.
    finishedWhenRemoved = finished.load();
  });
  // The removal has to wait for the handler that is running; give it the chance to return too early.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  {
    std::lock_guard lock(mutex);
    release = true;
  }
  changed.notify_all();
  remover.join();
  EXPECT_TRUE(finishedWhenRemoved);
  // Read after the join, when the removal is complete, so from here on the number must not change.
  const int callsWhenRemoved = calls;

  // Work that would send events: the client indexes a new file.
  folder_.write("b.txt", "bravo\n");
  const auto deadline = std::chrono::steady_clock::now() + kEventWait;
  // There are no events to wait for any more, so the state is asked for at intervals. The new file
  // being counted shows that the client went on working and would have had something to report.
  while (status(id)["indexedFileCount"] != 2 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(status(id)["indexedFileCount"], 2);
  EXPECT_EQ(pellan_client_stop(context_, id.c_str()), PELLAN_OK);
  EXPECT_EQ(calls, callsWhenRemoved);
}

// A handler may keep its records beyond the callback. They stay valid until they are released one
// by one or the context is freed, and the library must know which of these has already happened to
// each.
TEST_F(PellanLibraryTest, FreeReleasesEventsTheCallerKept) {
  folder_.write("a.txt", "alpha\n");
  // Set before the client starts, so that deliver keeps every record of this start, the first one
  // included.
  events_.keepRecords = true;
  startIndexed();
  std::vector<PellanEventNative*> kept;
  {
    std::lock_guard lock(events_.mutex);
    kept = events_.unreleased;
  }
  ASSERT_GE(kept.size(), 3u);
  // Released records are gone; a second release of one is refused.
  EXPECT_EQ(pellan_free_event(context_, kept.front()), PELLAN_OK);
  EXPECT_EQ(pellan_free_event(context_, kept.front()), PELLAN_INVALID_PARAMETER);
  // The kept records stay readable after the handler returned.
  EXPECT_STREQ(kept.back()->event_type, "pellan.knowledge.status");
  EXPECT_TRUE(json::parse(kept.back()->payload, nullptr, false).is_object());
  EXPECT_EQ(pellan_free(context_), PELLAN_OK);  // the rest go with the context (the sanitizer tree checks leaks)
  // The record no longer exists here. Its address is only passed on, and the call is refused
  // because of the context before anything could be read from it.
  EXPECT_EQ(pellan_free_event(context_, kept.back()), PELLAN_NOT_INITIALIZED);
  // Tells TearDown that there is nothing left to free.
  context_ = nullptr;
}

// Checks the hooks that other tests of callers can build on: a log of the calls, a forced return
// code with or without an error text of its own, and events with unusual contents. They belong to
// a second context, so the fixture's own context neither obeys them nor writes to the log.
TEST_F(PellanLibraryTest, HooksLogCallsForceCodesAndSendOddEvents) {
  folder_.write("a.txt", "alpha\n");
  const fs::path log = folder_.path() / "calls.log";
  void* hooked = nullptr;
  {
    ScopedEnvironment environment{{"PELLAN_STANDIN_CALL_LOG", log.string()},
                                  {"PELLAN_STANDIN_CODE_pellan_client_stop", "-1"},
                                  {"PELLAN_STANDIN_ERROR_pellan_client_stop", "disk full"},
                                  {"PELLAN_STANDIN_CODE_pellan_search", "-4"},
                                  {"PELLAN_STANDIN_EXTRA_EVENTS", "foreign,wrong-types"}};
    hooked = pellan_init("hooked", R"({"api_key": "k-secret"})", "{}", "{}");
  }
  ASSERT_NE(hooked, nullptr);
  // Declared after the context but needed for as long as it delivers, so the context is freed
  // explicitly before the end of the test.
  EventLog hookedEvents;
  hookedEvents.context = hooked;
  ASSERT_EQ(pellan_set_event_handler(hooked, &EventLog::deliver, &hookedEvents), PELLAN_OK);
  char* id = nullptr;
  ASSERT_EQ(pellan_client_create(hooked, folder_.path().c_str(), kIgnored, &id), PELLAN_OK);
  ASSERT_EQ(pellan_client_start(hooked, id), PELLAN_OK);
  char* result = nullptr;
  // The forced code takes the place of a result: the out slot stays null, and without an error
  // text set for it the function gets a general one that names it. The stop below has its own
  // text.
  EXPECT_EQ(pellan_search(hooked, id, "alpha", "{}", &result), PELLAN_NOT_IMPLEMENTED);
  EXPECT_EQ(result, nullptr);
  EXPECT_STREQ(pellan_get_last_error(hooked), "forced failure of pellan_search");
  EXPECT_EQ(pellan_client_stop(hooked, id), PELLAN_ERROR);
  EXPECT_STREQ(pellan_get_last_error(hooked), "disk full");

  // The odd events come ahead of the client's own, which still follow.
  EXPECT_GE(hookedEvents.waitFor(isReady), 0);
  {
    std::lock_guard lock(hookedEvents.mutex);
    ASSERT_GE(hookedEvents.events.size(), 3u);
    EXPECT_EQ(hookedEvents.events[0].first, "pellan.standin.foreign");
    EXPECT_EQ(hookedEvents.events[1].first, "pellan.knowledge.status");
    // A receiver would expect a number here. This is the event with wrong types, following the one
    // of a foreign kind.
    EXPECT_TRUE(json::parse(hookedEvents.events[1].second)["pendingCount"].is_string());
  }
  pellan_free_string(id);
  ASSERT_EQ(pellan_free(hooked), PELLAN_OK);

  std::ifstream in(log);
  std::stringstream text;
  text << in.rdbuf();
  const std::string calls = text.str();
  EXPECT_EQ(calls.find("k-secret"), std::string::npos) << "keys are never logged";
  std::vector<std::string> functions;
  std::istringstream lines(calls);
  for (std::string line; std::getline(lines, line);) {
    const std::string function = line.substr(0, line.find('\t'));
    // Each delivered event adds such a line from the handler's thread, and how many come and where
    // is not fixed. Without them the order of the remaining calls is, so it can be compared as a
    // whole.
    if (function != "pellan_free_event") functions.push_back(function);  // as many as events were delivered
  }
  EXPECT_EQ(functions, (std::vector<std::string>{"pellan_init", "pellan_set_event_handler", "pellan_client_create",
                                                 "pellan_client_start", "pellan_search", "pellan_get_last_error",
                                                 "pellan_client_stop", "pellan_get_last_error", "pellan_free"}));
  // Fields are separated by tabs: the function, the client, the query and the options as they were
  // passed. The context is left out.
  EXPECT_NE(calls.find("pellan_search\tclient-1\talpha\t{}"), std::string::npos) << calls;
}

}  // namespace
