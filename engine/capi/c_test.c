/* The C interface used from plain C (C99), through borvik.h alone: start an engine, create a session, list it,
 * run one turn against a chat-completions service, read the history and shut down.
 *
 * Run by capi/testdata/c_test_driver, which serves the model's answer ("Hello from C") and sets
 *   BORVIK_C_TEST_MODEL_URL  the provider's base URL
 *   BORVIK_C_TEST_DIR        an empty folder for the engine's files
 * Exits with 0 when every check holds, else 1 after printing each failed check. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "borvik.h"

static int failures = 0;

#define CHECK(condition)                                                                 \
  do {                                                                                   \
    if (!(condition)) {                                                                  \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition);      \
      ++failures;                                                                        \
    }                                                                                    \
  } while (0)

static int contains(const char* text, const char* part) { return text != NULL && strstr(text, part) != NULL; }

static const char* required_env(const char* name) {
  const char* value = getenv(name);
  if (value == NULL || *value == '\0') {
    fprintf(stderr, "%s is not set\n", name);
    exit(2);
  }
  return value;
}

int main(void) {
  const char* model_url = required_env("BORVIK_C_TEST_MODEL_URL");
  const char* dir = required_env("BORVIK_C_TEST_DIR");
  char base[4096];
  char workspace[4096];
  char database[4096];
  char config[4096];
  borvik_context* ctx;
  char* session = NULL;
  char* listing = NULL;
  char* history = NULL;
  const char* question;
  const char* answer;
  borvik_agent_response_t response;

  snprintf(base, sizeof base, "%s/base", dir);
  snprintf(workspace, sizeof workspace, "%s/case", dir);
  snprintf(database, sizeof database, "%s/base/engine.db", dir);
  snprintf(config, sizeof config,
           "{\"provider\":\"openai\",\"baseUrl\":\"%s\",\"apiKey\":\"k\",\"models\":[{\"id\":\"m1\",\"name\":\"M\"}]}",
           model_url);

  ctx = borvik_init("c-test", base, workspace, database);
  if (ctx == NULL) {
    fprintf(stderr, "borvik_init failed\n");
    return 1;
  }
  CHECK(borvik_set_model_config(ctx, config) == BORVIK_OK);

  CHECK(borvik_session_create(ctx, "C test", workspace, &session) == BORVIK_OK);
  CHECK(session != NULL && *session != '\0');

  CHECK(borvik_session_list(ctx, &listing) == BORVIK_OK);
  CHECK(contains(listing, "\"displayName\":\"C test\""));
  CHECK(contains(listing, session));
  CHECK(contains(listing, "\"status\":\"pending\""));

  memset(&response, 0, sizeof response);
  CHECK(borvik_session_process_message(ctx, session, "hello, engine", "openai/m1", NULL, NULL, &response) ==
        BORVIK_OK);
  CHECK(response.content != NULL && strcmp(response.content, "Hello from C") == 0);
  CHECK(response.session_id != NULL && session != NULL && strcmp(response.session_id, session) == 0);
  CHECK(response.stop_reason != NULL && strcmp(response.stop_reason, "end_turn") == 0);
  CHECK(response.total_tokens == 12u);
  CHECK(!response.is_api_error);

  CHECK(borvik_session_get_history(ctx, session, 0, &history) == BORVIK_OK);
  question = history != NULL ? strstr(history, "hello, engine") : NULL;
  answer = history != NULL ? strstr(history, "Hello from C") : NULL;
  CHECK(question != NULL && answer != NULL && question < answer);

  borvik_free_string(response.content);
  borvik_free_string(response.session_id);
  borvik_free_string(response.stop_reason);
  borvik_free_string(history);
  borvik_free_string(listing);
  borvik_free_string(session);
  borvik_free_string(NULL);
  CHECK(borvik_free(ctx) == BORVIK_OK);

  if (failures == 0) printf("c_test: every check held\n");
  return failures == 0 ? 0 : 1;
}
