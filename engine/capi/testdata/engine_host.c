/* A stand-in for the application's process, for tests that end it abruptly: it loads the engine library the
 * way the application does, runs one message through a new session and never returns on its own while the
 * turn runs. Usage: engine_host <library> <base folder> <working folder> <model base URL>
 * Exits with 2 when a step fails before the turn starts. */
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

#include "borvik.h"

#define BIND(name) name##_fn name = (name##_fn)dlsym(library, #name)

typedef borvik_context* (*borvik_init_fn)(const char*, const char*, const char*, const char*);
typedef int32_t (*borvik_set_model_config_fn)(borvik_context*, const char*);
typedef int32_t (*borvik_session_create_fn)(borvik_context*, const char*, const char*, char**);
typedef int32_t (*borvik_session_process_message_fn)(borvik_context*, const char*, const char*, const char*,
                                                     const char*, const char*, borvik_agent_response_t*);

int main(int argc, char** argv) {
  if (argc != 5) {
    fprintf(stderr, "usage: %s <library> <base folder> <working folder> <model base URL>\n", argv[0]);
    return 2;
  }
  void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (library == NULL) {
    fprintf(stderr, "dlopen: %s\n", dlerror());
    return 2;
  }
  BIND(borvik_init);
  BIND(borvik_set_model_config);
  BIND(borvik_session_create);
  BIND(borvik_session_process_message);
  if (!borvik_init || !borvik_set_model_config || !borvik_session_create || !borvik_session_process_message) {
    fprintf(stderr, "missing symbol\n");
    return 2;
  }

  char db[4096];
  snprintf(db, sizeof db, "%s/engine.db", argv[2]);
  borvik_context* ctx = borvik_init("engine-host", argv[2], argv[3], db);
  if (ctx == NULL) return 2;
  char config[4096];
  snprintf(config, sizeof config,
           "{\"provider\":\"openai\",\"baseUrl\":\"%s\",\"apiKey\":\"k\",\"models\":[{\"id\":\"m1\",\"name\":\"M\"}]}",
           argv[4]);
  if (borvik_set_model_config(ctx, config) != BORVIK_OK) return 2;
  char* session = NULL;
  if (borvik_session_create(ctx, "Session", argv[3], &session) != BORVIK_OK) return 2;

  borvik_agent_response_t response;
  memset(&response, 0, sizeof response);
  borvik_session_process_message(ctx, session, "go", "openai/m1", NULL, NULL, &response);
  /* Reached only when the turn ended; the test means to kill the process before that. */
  return 3;
}
