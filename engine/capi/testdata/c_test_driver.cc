// Runs the plain C test of the C interface (capi/c_test.c): serves its one model answer from a fake
// chat-completions server, starts the C program with the server's address and a fresh folder in its
// environment, and exits as it did. Usage: c_test_driver <c_test program>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdio>
#include <utility>

#include "testing/fake_chat_server.h"
#include "testing/temp_dir.h"

extern char** environ;

using borvik::testing::ChatChunkJson;
using borvik::testing::FakeChatServer;
using borvik::testing::FakeReply;
using borvik::testing::TempDir;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <c_test program>\n", argv[0]);
    return 2;
  }
  TempDir dir;
  FakeChatServer server;
  server.Enqueue(std::move(FakeReply::Stream()
                               .Event(ChatChunkJson::Text("Hello "))
                               .Event(ChatChunkJson::Text("from C"))
                               .Event(ChatChunkJson::Finish("stop"))
                               .Event(ChatChunkJson::Usage(10, 2))
                               .Done()));
  setenv("BORVIK_C_TEST_MODEL_URL", server.BaseUrl().c_str(), 1);
  setenv("BORVIK_C_TEST_DIR", dir.path().c_str(), 1);

  pid_t child = -1;
  char* child_argv[] = {argv[1], nullptr};
  if (posix_spawn(&child, argv[1], nullptr, nullptr, child_argv, environ) != 0) {
    std::perror("posix_spawn");
    return 2;
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child) {
    std::perror("waitpid");
    return 2;
  }
  if (!WIFEXITED(status)) {
    std::fprintf(stderr, "the C test did not exit normally (status %d)\n", status);
    return 1;
  }
  if (server.request_count() != 1) {
    std::fprintf(stderr, "the model service got %zu requests, not 1\n", server.request_count());
    return 1;
  }
  return WEXITSTATUS(status);
}
