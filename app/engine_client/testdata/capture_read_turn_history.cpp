// Produces read_turn_history.json: the history that the real engine returns for one turn in which the model
// reads a file. It drives libborvik_c.so through its C interface against the engine's fake chat-completions
// server: the user sends a text, a file reference and an image; the model answers with a short text and a Read
// call for the file, then (after the tool result) with thinking and a final text. The program writes what
// borvik_session_get_history returns, unchanged, to the file named last (the engine prints its start-up
// progress on standard output).
//
// Not part of the build. From the repository root, after building borvik_c in build/asan:
//   g++ -std=c++20 -DCPPHTTPLIB_OPENSSL_SUPPORT -DCPPHTTPLIB_ZLIB_SUPPORT -fsanitize=address,undefined \
//       -Iengine -Iengine/capi \
//       app/engine_client/testdata/capture_read_turn_history.cpp engine/testing/fake_chat_server.cc \
//       -o build/asan/capture_read_turn_history -lcpp-httplib -ldl -lpthread
//   build/asan/capture_read_turn_history build/asan/engine/libborvik_c.so /tmp/dorvane-read-turn \
//       app/engine_client/testdata/read_turn_history.json
// The folder given second is emptied first; the paths under it end up in the history.
#include <dlfcn.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

#include "borvik.h"
#include "testing/fake_chat_server.h"

namespace {

using borvik::testing::ChatChunkJson;
using borvik::testing::FakeChatServer;
using borvik::testing::FakeReply;
using nlohmann::json;

struct Api {
  decltype(&borvik_init) init;
  decltype(&borvik_free) free;
  decltype(&borvik_free_string) free_string;
  decltype(&borvik_set_model_config) set_model_config;
  decltype(&borvik_session_create) session_create;
  decltype(&borvik_session_process_message) process_message;
  decltype(&borvik_session_get_history) get_history;
};

template <class F>
F Bind(void* library, const char* name) {
  void* symbol = dlsym(library, name);
  if (symbol == nullptr) throw std::runtime_error(std::string("missing ") + name);
  return reinterpret_cast<F>(symbol);
}

void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// A 1x1 PNG, so the engine accepts the image block.
const std::string kPng(
    "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x01\0\0\0\x01\x08\x06\0\0\0\x1f\x15\xc4\x89\0\0\0\nIDATx\x9c"
    "c\0\x01\0\0\x05\0\x01\r\n-\xb4\0\0\0\0IEND\xae" "B`\x82",
    67);

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: " << argv[0] << " <libborvik_c.so> <folder to use> <output file>\n";
    return 2;
  }
  void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    std::cerr << dlerror() << "\n";
    return 1;
  }
  const Api api{Bind<decltype(&borvik_init)>(library, "borvik_init"),
                Bind<decltype(&borvik_free)>(library, "borvik_free"),
                Bind<decltype(&borvik_free_string)>(library, "borvik_free_string"),
                Bind<decltype(&borvik_set_model_config)>(library, "borvik_set_model_config"),
                Bind<decltype(&borvik_session_create)>(library, "borvik_session_create"),
                Bind<decltype(&borvik_session_process_message)>(library, "borvik_session_process_message"),
                Bind<decltype(&borvik_session_get_history)>(library, "borvik_session_get_history")};

  const std::filesystem::path root = argv[2];
  std::filesystem::remove_all(root);
  const std::filesystem::path workspace = root / "case-lease";
  std::filesystem::create_directories(workspace);
  const std::filesystem::path contract = workspace / "租赁合同.txt";
  const std::filesystem::path scan = workspace / "scan.png";
  WriteFile(contract, "第一条 租期三年。\n第二条 付款期限为30天。\n");
  WriteFile(scan, kPng);

  FakeChatServer server;
  server.Enqueue(std::move(FakeReply::Stream()
                               .Event(ChatChunkJson::Text("我先读取合同。"))
                               .Event(ChatChunkJson::ToolCall(0, "call_read_1", "Read",
                                                              json{{"file_path", contract.string()}}.dump()))
                               .Event(ChatChunkJson::Finish("tool_calls"))
                               .Done()));
  server.Enqueue(std::move(FakeReply::Stream()
                               .Event(ChatChunkJson::Reasoning("合同第二条写明了付款期限。"))
                               .Event(ChatChunkJson::Text("合同约定付款期限为"))
                               .Event(ChatChunkJson::Text("30天。"))
                               .Event(ChatChunkJson::Finish("stop"))
                               .Event(ChatChunkJson::Usage(120, 30))
                               .Done()));

  borvik_context* ctx = api.init("dorvane-capture", (root / "base").c_str(), nullptr, (root / "base" / "e.db").c_str());
  if (ctx == nullptr) return 1;
  const json config{{"provider", "openai"},
                    {"baseUrl", server.BaseUrl()},
                    {"apiKey", "capture-key"},
                    {"models", json::array({json{{"id", "m1"}, {"name", "Model One"}, {"input", {"text", "image"}}}})}};
  int status = api.set_model_config(ctx, config.dump().c_str());
  char* id = nullptr;
  if (status == BORVIK_OK) status = api.session_create(ctx, "租赁合同审查", workspace.c_str(), &id);
  const std::string session_id = id != nullptr ? id : "";
  api.free_string(id);

  const json message = json::array({
      json{{"type", "text"}, {"text", "请总结付款期限"}},
      json{{"type", "input_file"}, {"file_path", contract.string()}},
      json{{"type", "image_blob_ref"}, {"blob_path", scan.string()}, {"mime", "image/png"}, {"original_filename", "scan.png"}},
  });
  borvik_agent_response_t response{};
  if (status == BORVIK_OK) {
    status = api.process_message(ctx, session_id.c_str(), message.dump().c_str(), "openai/m1", nullptr, nullptr,
                                 &response);
  }
  if (status == BORVIK_OK) {
    std::cerr << "answer: " << response.content << "\n";
    api.free_string(response.content);
    api.free_string(response.session_id);
    api.free_string(response.stop_reason);
  }
  char* history = nullptr;
  if (status == BORVIK_OK) status = api.get_history(ctx, session_id.c_str(), -1, &history);
  if (status == BORVIK_OK) WriteFile(argv[3], std::string(history) + "\n");
  api.free_string(history);
  api.free(ctx);
  return status == BORVIK_OK ? 0 : 1;
}
