/*
 * Plays scripted HTTP replies to a chat client and records what the client sent. A test builds
 * replies as lists of steps and queues them; each connection carries one request, which is
 * recorded and paired with the next queued reply under one lock. httplib parses the request and
 * frames the response, while a custom stream keeps the raw bytes read and can refuse writes, so
 * that a reply can cut the connection. One mutex guards the queue, the records and the stop flag,
 * and one condition variable announces their changes.
 */
#include "testing/fake_chat_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

#include "base/string_util.h"
#include "testing/local_http_server.h"

namespace borvik::testing {

// ---------------------------------------------------------------------------------------------------------
// FakeReply

FakeReply FakeReply::Body(int status, std::string body, std::string content_type) {
  FakeReply reply;
  reply.status_ = status;
  reply.body_ = std::move(body);
  reply.content_type_ = std::move(content_type);
  return reply;
}

FakeReply FakeReply::Stream(int status, std::string content_type) {
  FakeReply reply;
  reply.status_ = status;
  reply.content_type_ = std::move(content_type);
  reply.streamed_ = true;
  return reply;
}

// Such a reply has no response to send: both request handlers look at drop_ first and block the
// connection's writes, so the client sees it end without a single response byte.
FakeReply FakeReply::Drop(ConnectionEnd end) {
  FakeReply reply;
  reply.drop_ = end;
  return reply;
}

FakeReply& FakeReply::Header(std::string name, std::string value) {
  headers_.emplace_back(std::move(name), std::move(value));
  return *this;
}

FakeReply& FakeReply::AnswerBeforeBody() {
  answer_before_body_ = true;
  return *this;
}

FakeReply& FakeReply::Write(std::string bytes) {
  // An empty chunk would mark the end of a chunked body, so an empty write adds no step.
  if (bytes.empty()) return *this;
  Step step;
  step.kind = Step::Kind::kWrite;
  step.bytes = std::move(bytes);
  steps_.push_back(std::move(step));
  return *this;
}

FakeReply& FakeReply::WriteSplit(std::string_view bytes, const std::vector<size_t>& cuts) {
  size_t start = 0;
  for (size_t cut : cuts) {
    // Clamping keeps the cuts in order and within the text. For "abcdef" with cuts 2, 2 and 9, the
    // pieces are "ab", an empty one, "cdef" and an empty rest; Write drops the empty ones, which
    // leaves two steps.
    cut = std::clamp(cut, start, bytes.size());
    Write(std::string(bytes.substr(start, cut - start)));
    start = cut;
  }
  return Write(std::string(bytes.substr(start)));
}

FakeReply& FakeReply::WriteEachByte(std::string_view bytes) {
  for (char c : bytes) Write(std::string(1, c));
  return *this;
}

FakeReply& FakeReply::Event(std::string_view payload) { return Write(SseData(payload)); }

FakeReply& FakeReply::Done() { return Write("data: [DONE]\n\n"); }

// In an event stream a line that starts with a colon is a comment, so a client should read past it
// without seeing an event.
FakeReply& FakeReply::Comment(std::string_view text) { return Write(": " + std::string(text) + "\n\n"); }

FakeReply& FakeReply::Pause(std::chrono::milliseconds duration) {
  Step step;
  step.kind = Step::Kind::kPause;
  step.duration = duration;
  steps_.push_back(std::move(step));
  return *this;
}

FakeReply& FakeReply::WaitUntil(std::function<bool()> ready, std::chrono::milliseconds limit) {
  Step step;
  step.kind = Step::Kind::kWaitUntil;
  step.ready = std::move(ready);
  // The limit shares the field that a pause uses for its length. When it runs out, the stream goes
  // on with the next step rather than failing.
  step.duration = limit;
  steps_.push_back(std::move(step));
  return *this;
}

// Steps added after this one are not played, since the stream returns as soon as it reaches it.
FakeReply& FakeReply::End(ConnectionEnd end) {
  Step step;
  step.kind = Step::Kind::kEnd;
  step.end = end;
  steps_.push_back(std::move(step));
  return *this;
}

// ---------------------------------------------------------------------------------------------------------
// RecordedRequest

namespace {

// The header lines of the raw request head, in order.
std::vector<std::pair<std::string, std::string>> ParseHeaderLines(std::string_view raw) {
  std::vector<std::pair<std::string, std::string>> headers;
  size_t head_end = raw.find("\r\n\r\n");
  // Without a blank line, everything read so far is taken as the head.
  if (head_end == std::string_view::npos) head_end = raw.size();
  std::string_view head = raw.substr(0, head_end);
  size_t pos = head.find("\r\n");  // skip the request line
  while (pos != std::string_view::npos && pos < head.size()) {
    // pos stands on a line break, so this moves to the start of the next line. In "GET /
    // HTTP/1.1", "Host: a", "X:b" the first break is at 14 and "Host: a" starts at 16; its break
    // at 23 leads to "X:b" at 25, where no further break is found and the loop ends.
    pos += 2;
    size_t next = head.find("\r\n", pos);
    std::string_view line = head.substr(pos, next == std::string_view::npos ? std::string_view::npos : next - pos);
    size_t colon = line.find(':');
    if (colon != std::string_view::npos) {
      std::string_view value = line.substr(colon + 1);
      while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
      // The name keeps the client's spelling, and the value loses only its leading blanks, so
      // tests can check headers nearly as they were sent. Lines without a colon are left out.
      headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
    }
    pos = next;
  }
  return headers;
}

}  // namespace

std::optional<std::string> RecordedRequest::Header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    // Names match whatever their case, and the first of several equal names wins; HeaderLines
    // shows the duplicates too.
    if (AsciiLower(key) == AsciiLower(name)) return value;
  }
  return std::nullopt;
}

std::vector<std::string> RecordedRequest::HeaderLines() const {
  std::vector<std::string> lines;
  lines.reserve(headers.size());
  for (const auto& [key, value] : headers) lines.push_back(key + ": " + value);
  return lines;
}

// ---------------------------------------------------------------------------------------------------------
// The server

// One accepted connection; it carries exactly one request.
struct internal::FakeConnection {
  int fd = -1;
  std::string raw;       // every byte read from the client, so the head can be parsed in its own order
  bool begun = false;    // the request has been recorded and its reply taken
  // An index rather than a pointer, because requests_ may move its elements when another
  // connection adds a record.
  size_t record = 0;     // index into requests_
  std::optional<FakeReply> reply;
  bool blocked = false;  // refuse further writes: the reply ends the connection
  std::optional<ConnectionEnd> end;
};

namespace {

// httplib hands its handlers a request and a response but not the connection. They run on the
// thread that is inside process_request, so this pointer, set around that call, leads them to it.
thread_local internal::FakeConnection* current_connection = nullptr;

// Bounds each wait for the socket to become readable or writable, not the whole exchange; a wait
// broken off by a signal starts again in full.
constexpr int kIoTimeoutMs = 5000;
constexpr size_t kWriteSlice = 1024 * 1024;

// httplib's socket stream, but keeping a copy of what it reads and able to refuse writes.
class RecordingStream : public httplib::Stream {
 public:
  explicit RecordingStream(internal::FakeConnection& connection) : connection_(connection) {}

  bool is_readable() const override { return Poll(POLLIN); }
  // A blocked connection fails here at once, without polling. write() asks this first, so whatever
  // httplib still tries to send after a drop or a scripted end goes nowhere.
  bool is_writable() const override { return !connection_.blocked && Poll(POLLOUT); }

  ssize_t read(char* ptr, size_t size) override {
    if (!is_readable()) return -1;
    ssize_t n;
    do {
      n = ::recv(connection_.fd, ptr, size, 0);
    } while (n < 0 && errno == EINTR);
    // Only bytes really received are kept; a result of 0 means that the client has closed its
    // side, and goes back to httplib as it is.
    if (n > 0) connection_.raw.append(ptr, static_cast<size_t>(n));
    return n;
  }

  ssize_t write(const char* ptr, size_t size) override {
    if (!is_writable()) return -1;
    ssize_t n;
    do {
      // MSG_NOSIGNAL turns a write to a client that has gone into an error, where SIGPIPE would by
      // default kill the test process.
      n = ::send(connection_.fd, ptr, size, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    return n;
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override { Address(true, ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { Address(false, ip, port); }
  socket_t socket() const override { return connection_.fd; }

 private:
  bool Poll(short events) const {
    pollfd pfd{connection_.fd, events, 0};
    int rc;
    do {
      rc = ::poll(&pfd, 1, kIoTimeoutMs);
    } while (rc < 0 && errno == EINTR);
    // A hang-up does not count as an error here, so bytes that arrived before the client closed
    // can still be read.
    return rc > 0 && (pfd.revents & events) != 0 && (pfd.revents & (POLLERR | POLLNVAL)) == 0;
  }

  void Address(bool peer, std::string& ip, int& port) const {
    sockaddr_in address{};
    socklen_t length = sizeof(address);
    int rc = peer ? ::getpeername(connection_.fd, reinterpret_cast<sockaddr*>(&address), &length)
                  : ::getsockname(connection_.fd, reinterpret_cast<sockaddr*>(&address), &length);
    // On failure the caller's address and port stay as they were.
    if (rc != 0 || address.sin_family != AF_INET) return;
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &address.sin_addr, text, sizeof(text));
    ip = text;
    port = ntohs(address.sin_port);
  }

  internal::FakeConnection& connection_;
};

}  // namespace

// httplib's server with its own connection handling: one request a connection, the raw head kept, and the
// connection ended the way the reply asks (orderly, or with a reset).
class FakeChatServer::Server : public httplib::Server {
 private:
  // Runs the whole life of one connection. The Connection object lives on this stack frame, and
  // the handlers and the stream provider keep plain pointers to it, which hold because
  // process_request runs them all before it returns.
  bool process_and_close_socket(socket_t sock) override {
    Connection connection;
    connection.fd = sock;
    int on = 1;
    ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));  // every write goes out as it is made
    RecordingStream stream(connection);
    current_connection = &connection;
    bool connection_closed = false;
    const bool ok = process_request(stream, /*close_connection=*/true, connection_closed, nullptr);
    current_connection = nullptr;
    // Lingering for zero seconds makes close() throw away unsent data and reset the connection. A
    // shutdown first would begin an orderly end, so it belongs to the other branch alone. A reply
    // that asked for no particular end takes the orderly way.
    if (connection.end == ConnectionEnd::kReset) {
      linger hard_close{1, 0};
      ::setsockopt(sock, SOL_SOCKET, SO_LINGER, &hard_close, sizeof(hard_close));
    } else {
      ::shutdown(sock, SHUT_RDWR);
    }
    ::close(sock);
    return ok;
  }
};

FakeChatServer::FakeChatServer() : http_(std::make_unique<LocalHttpServer>(std::make_unique<Server>())) {
  auto handler = [this](const httplib::Request& request, httplib::Response& response) { Handle(request, response); };
  httplib::Server& server = http_->server();
  server.Get(".*", handler);
  server.Post(".*", handler);
  server.Put(".*", handler);
  server.Patch(".*", handler);
  server.Delete(".*", handler);
  server.Options(".*", handler);
  // httplib calls this when a client sends "Expect: 100-continue" and waits for leave to send its
  // body. Returning 100 gives that leave, and the request goes on to Handle; another status can
  // answer it without the body.
  server.set_expect_100_continue_handler([this](const httplib::Request& request, httplib::Response& response) {
    Connection* connection = current_connection;
    if (connection == nullptr) return 100;
    // Recording now means that a request shows up even when its body never follows. If Handle runs
    // later, its own call finds the request begun and changes nothing.
    BeginRequest(*connection, request);
    FakeReply& reply = *connection->reply;
    if (reply.drop_) {
      connection->blocked = true;
      connection->end = reply.drop_;
      return 500;  // anything but 100: httplib then writes a final answer at once, which the block swallows
    }
    // httplib sends 100 and 417 from this handler as a bare status line and then goes on with the
    // request, so replies with those statuses are left to Handle, which sends them in full.
    if (!reply.answer_before_body_ || reply.status_ == 100 || reply.status_ == 417) return 100;
    response.status = reply.status_;
    for (const auto& [name, value] : reply.headers_) response.set_header(name, value);
    // The early answer is made of the fixed body; scripted steps play no part in it.
    response.set_content(reply.body_, reply.content_type_);
    return reply.status_;
  });
  http_->Start();
}

FakeChatServer::~FakeChatServer() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set under the mutex so that a stream about to sleep cannot miss it. Waking the sleepers
    // before Stop lets streams in a long pause end early instead of holding up the shutdown.
    stopping_ = true;
  }
  changed_.notify_all();
  http_->Stop();
}

int FakeChatServer::port() const { return http_->port(); }

std::string FakeChatServer::Url() const { return http_->Url(); }

void FakeChatServer::Enqueue(FakeReply reply) {
  std::lock_guard<std::mutex> lock(mutex_);
  replies_.push_back(std::move(reply));
}

size_t FakeChatServer::pending_replies() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return replies_.size();
}

std::vector<RecordedRequest> FakeChatServer::Requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Returns a copy taken under the lock, so the caller can read it while server threads go on
  // adding and changing records.
  return requests_;
}

void FakeChatServer::ForgetRequestBodies() {
  std::lock_guard<std::mutex> lock(mutex_);
  // The records themselves stay, so the request count and the indices held by open connections
  // remain right.
  for (RecordedRequest& request : requests_) request.body = std::string();
}

size_t FakeChatServer::request_count() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_.size();
}

// Counts requests from the moment they are recorded, which is before their body is stored, so a
// body may still be empty when this returns true.
bool FakeChatServer::WaitForRequests(size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
}

// Records the request and takes its reply under one lock, so the nth recorded request gets the nth
// queued reply even when connections arrive side by side. The begun flag keeps a second call from
// using up another reply.
void FakeChatServer::BeginRequest(Connection& connection, const httplib::Request& request) {
  if (connection.begun) return;
  connection.begun = true;
  RecordedRequest record;
  record.method = request.method;
  record.target = request.target;
  // Parsed from the raw bytes because httplib's own header map does not keep the order in which
  // the client sent the lines.
  record.headers = ParseHeaderLines(connection.raw);
  record.received_at = std::chrono::steady_clock::now();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    connection.record = requests_.size();
    requests_.push_back(std::move(record));
    if (replies_.empty()) {
      // With the queue empty the client gets an error that names the cause, rather than a wait for
      // a reply that may not come.
      connection.reply = FakeReply::Json(500, R"({"error":{"message":"fake chat server: no scripted reply"}})");
    } else {
      connection.reply = std::move(replies_.front());
      replies_.pop_front();
    }
  }
  changed_.notify_all();
}

void FakeChatServer::Handle(const httplib::Request& request, httplib::Response& response) {
  Connection* connection = current_connection;
  if (connection == nullptr) {
    response.status = 500;
    return;
  }
  BeginRequest(*connection, request);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // httplib has read the whole body by the time it calls this handler, so the record made
    // earlier can now be completed.
    requests_[connection->record].body = request.body;
  }
  changed_.notify_all();

  FakeReply& reply = *connection->reply;
  if (reply.drop_) {
    connection->blocked = true;
    connection->end = reply.drop_;
    // This status does not reach the client, since the writes are already blocked.
    response.status = 500;
    return;
  }
  response.status = reply.status_;
  for (const auto& [name, value] : reply.headers_) response.set_header(name, value);
  if (reply.streamed_) {
    StartStream(*connection, response);
  } else {
    response.set_content(reply.body_, reply.content_type_);
  }
}

void FakeChatServer::StartStream(Connection& connection, httplib::Response& response) {
  // The provider runs after Handle has returned, so it needs its own hold on the steps. A shared
  // pointer also lets httplib copy the callback without copying the script.
  auto steps = std::make_shared<std::vector<FakeReply::Step>>(std::move(connection.reply->steps_));
  Connection* target = &connection;
  response.set_chunked_content_provider(
      connection.reply->content_type_, [this, steps, target](size_t /*offset*/, httplib::DataSink& sink) {
        // One call plays the whole script. Returning false on the way leaves the chunked body
        // without its closing chunk, which the client can tell from a finished reply.
        for (const FakeReply::Step& step : *steps) {
          switch (step.kind) {
            case FakeReply::Step::Kind::kWrite:
              // The HTTP library copies what one write sends: a step of many megabytes goes out in slices, so
              // that a test measuring the client's memory does not count a copy of it here.
              for (size_t at = 0; at < step.bytes.size(); at += kWriteSlice) {
                if (!sink.write(step.bytes.data() + at, std::min(kWriteSlice, step.bytes.size() - at))) return false;
              }
              break;
            case FakeReply::Step::Kind::kPause:
              if (!SleepUnlessStopping(step.duration)) return false;
              break;
            case FakeReply::Step::Kind::kWaitUntil: {
              const auto deadline = std::chrono::steady_clock::now() + step.duration;
              // The condition is polled about every millisecond and called without the mutex held,
              // so it may itself ask this server for things such as its request count.
              while (!step.ready() && std::chrono::steady_clock::now() < deadline) {
                if (!SleepUnlessStopping(std::chrono::milliseconds(1))) return false;
              }
              break;
            }
            case FakeReply::Step::Kind::kEnd:
              // Blocking comes before the return, so that nothing httplib does afterwards can add
              // bytes behind the scripted end.
              target->blocked = true;
              target->end = step.end;
              return false;
          }
        }
        // Reached when the script has no end step; it sends the closing chunk, so the body counts
        // as complete.
        sink.done();
        return true;
      });
}

bool FakeChatServer::SleepUnlessStopping(std::chrono::milliseconds duration) {
  std::unique_lock<std::mutex> lock(mutex_);
  // wait_for yields the flag's value, so true here means that the full time passed. New requests
  // notify the same condition variable, but the check sends the sleeper back for the rest of its
  // time.
  return !changed_.wait_for(lock, duration, [this] { return stopping_; });
}

// ---------------------------------------------------------------------------------------------------------
// Scripting helpers

std::string SseData(std::string_view payload) { return "data: " + std::string(payload) + "\n\n"; }

namespace {

// The finish reason is null by default, which marks a chunk that does not end the choice.
std::string ChunkWithDelta(nlohmann::json delta, nlohmann::json finish_reason = nullptr) {
  nlohmann::json choice = {{"index", 0}, {"delta", std::move(delta)}, {"finish_reason", std::move(finish_reason)}};
  nlohmann::json chunk = {{"id", "chatcmpl-fake"},
                          {"object", "chat.completion.chunk"},
                          {"choices", nlohmann::json::array({std::move(choice)})}};
  return chunk.dump();
}

}  // namespace

std::string ChatChunkJson::Text(std::string_view content) {
  return ChunkWithDelta({{"role", "assistant"}, {"content", std::string(content)}});
}

std::string ChatChunkJson::Reasoning(std::string_view reasoning) {
  return ChunkWithDelta({{"role", "assistant"}, {"reasoning_content", std::string(reasoning)}});
}

std::string ChatChunkJson::ToolCall(int index, std::string_view id, std::string_view name,
                                    std::string_view arguments) {
  nlohmann::json call = {{"index", index}};
  // A call can be spread over several chunks: the first gives the id and name, later ones just
  // more arguments under the same index. With index 0 and only the arguments "{}", the call holds
  // its index and a function with those arguments, and neither id nor type.
  if (!id.empty()) {
    call["id"] = std::string(id);
    call["type"] = "function";
  }
  nlohmann::json function = nlohmann::json::object();
  if (!name.empty()) function["name"] = std::string(name);
  if (!arguments.empty()) function["arguments"] = std::string(arguments);
  call["function"] = std::move(function);
  return ChunkWithDelta({{"tool_calls", nlohmann::json::array({std::move(call)})}});
}

std::string ChatChunkJson::Finish(std::string_view reason) {
  // The last chunk of a choice brings a reason and no new content, hence the empty delta.
  return ChunkWithDelta(nlohmann::json::object(), std::string(reason));
}

std::string ChatChunkJson::Usage(uint32_t prompt_tokens, uint32_t completion_tokens, uint32_t cached_tokens) {
  // Cached tokens are a part of the prompt and do not add to the total: 10 prompt tokens, 4 of
  // them cached, and 5 completion tokens give 15.
  nlohmann::json usage = {{"prompt_tokens", prompt_tokens},
                          {"completion_tokens", completion_tokens},
                          {"total_tokens", prompt_tokens + completion_tokens},
                          {"prompt_tokens_details", {{"cached_tokens", cached_tokens}}}};
  nlohmann::json chunk = {{"id", "chatcmpl-fake"},
                          {"object", "chat.completion.chunk"},
                          {"choices", nlohmann::json::array()},
                          {"usage", std::move(usage)}};
  return chunk.dump();
}

std::string ChatChunkJson::Completion(std::string_view content, std::string_view finish_reason,
                                      const nlohmann::json& tool_calls, uint32_t prompt_tokens,
                                      uint32_t completion_tokens) {
  nlohmann::json message = {{"role", "assistant"}};
  // Empty content becomes null rather than an empty string, the form of a message that holds tool
  // calls alone. A null or empty tool_calls leaves that key out.
  message["content"] = content.empty() ? nlohmann::json(nullptr) : nlohmann::json(std::string(content));
  if (!tool_calls.empty()) message["tool_calls"] = tool_calls;
  nlohmann::json choice = {
      {"index", 0}, {"message", std::move(message)}, {"finish_reason", std::string(finish_reason)}};
  nlohmann::json reply = {
      {"id", "chatcmpl-fake"},
      {"object", "chat.completion"},
      {"choices", nlohmann::json::array({std::move(choice)})},
      {"usage",
       {{"prompt_tokens", prompt_tokens},
        {"completion_tokens", completion_tokens},
        {"total_tokens", prompt_tokens + completion_tokens}}}};
  return reply.dump();
}

}  // namespace borvik::testing
