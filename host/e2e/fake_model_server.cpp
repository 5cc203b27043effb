// The model server of the chat end-to-end test: the engine's scripted chat-completions server, driven through
// stdin by a test program that queues each answer just before the user's action that asks for it.
//
// Prints its base address ("http://127.0.0.1:<port>/v1") as the first line of stdout, then reads one command a
// line and answers each with one line:
//   text <JSON array of pieces>            a streamed answer made of the pieces         -> "ok"
//   hold <piece>                           streams the piece, then holds the stream until "release" (or the
//                                          client goes) and ends it with "…" and the end marker  -> "ok"
//   release                                lets a held stream end                       -> "ok"
//   tool <id> <name> <JSON arguments>      a streamed answer asking for one tool call   -> "ok"
//   requests                               every request received so far, as one JSON array of
//                                          {"target", "body"} (the body parsed where it is JSON)
//   pending                                the number of queued answers not yet taken
// Ends at the end of stdin.
#include <atomic>
#include <chrono>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "testing/fake_chat_server.h"
#include "testing/scripted_replies.h"

namespace {

using borvik::testing::ChatChunkJson;
using borvik::testing::FakeChatServer;
using borvik::testing::FakeReply;
using nlohmann::json;

// The rest of the line after the first word, without its leading blank.
std::string Rest(const std::string& line, size_t after) {
  if (after >= line.size()) return {};
  return line.substr(after + 1);
}

json RequestsJson(const FakeChatServer& server) {
  json all = json::array();
  for (const auto& request : server.Requests()) {
    json body = json::parse(request.body, nullptr, /*allow_exceptions=*/false);
    all.push_back({{"target", request.target}, {"body", body.is_discarded() ? json(request.body) : body}});
  }
  return all;
}

// Answers one command; false for an unknown one.
bool Run(FakeChatServer& server, const std::shared_ptr<std::atomic<bool>>& released, const std::string& line) {
  const size_t space = line.find(' ');
  const std::string word = line.substr(0, space);
  const std::string rest = space == std::string::npos ? std::string() : Rest(line, space);
  if (word == "text") {
    server.Enqueue(borvik::testing::TextReply(json::parse(rest).get<std::vector<std::string>>()));
  } else if (word == "hold") {
    released->store(false);
    server.Enqueue(std::move(FakeReply::Stream()
                                 .Event(ChatChunkJson::Text(rest))
                                 .WaitUntil([released] { return released->load(); }, std::chrono::minutes(5))
                                 .Event(ChatChunkJson::Text("…"))
                                 .Event(ChatChunkJson::Finish("stop"))
                                 .Done()));
  } else if (word == "release") {
    released->store(true);
  } else if (word == "tool") {
    std::istringstream fields(rest);
    std::string id;
    std::string name;
    fields >> id >> name;
    std::string arguments;
    std::getline(fields >> std::ws, arguments);
    server.Enqueue(borvik::testing::ToolCallReply(id, name, json::parse(arguments)));
  } else if (word == "requests") {
    std::cout << RequestsJson(server).dump() << std::endl;
    return true;
  } else if (word == "pending") {
    std::cout << server.pending_replies() << std::endl;
    return true;
  } else {
    return false;
  }
  std::cout << "ok" << std::endl;
  return true;
}

}  // namespace

int main() {
  FakeChatServer server;
  auto released = std::make_shared<std::atomic<bool>>(false);
  std::cout << server.BaseUrl() << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.empty()) continue;
    try {
      if (!Run(server, released, line)) std::cout << "error unknown command: " << line << std::endl;
    } catch (const std::exception& e) {
      std::cout << "error " << e.what() << std::endl;
    }
  }
  // A held stream ends with the server; nothing waits for it.
  released->store(true);
  return 0;
}
