/* The library from plain C through its header alone: a context, argument checks, one folder indexed and searched,
 * and a context freed with events still unreleased. */
#define _POSIX_C_SOURCE 200809L
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "pellan_c.h"

/* Guards both counters below, which the handler changes on the library's delivery thread while
   main waits. */
static pthread_mutex_t events_mutex = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t events_changed = PTHREAD_COND_INITIALIZER;
static int ready_events = 0;
static int events_seen = 0;

static void on_event(PellanEventNative* event, void* user_data) {
  (void)user_data;
  pthread_mutex_lock(&events_mutex);
  ++events_seen;
  /* The exact match works because the payload is written compactly, with no space after the colon. */
  if (strstr(event->payload, "\"reason\":\"ready\"") != NULL) ++ready_events;
  pthread_cond_broadcast(&events_changed);
  pthread_mutex_unlock(&events_mutex);
  /* Left unreleased on purpose: pellan_free releases it. */
}

/* A failed check is counted and the run goes on, so that the later checks and the removal of the
   folders still happen; the count decides the exit code. */
static int failures = 0;
#define CHECK(condition)                                             \
  do {                                                               \
    if (!(condition)) {                                              \
      fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #condition); \
      ++failures;                                                    \
    }                                                                \
  } while (0)

int main(void) {
  /* Arrays rather than pointers to literals, because mkdtemp writes the final name over the X
     characters. */
  char folder[] = "/tmp/pellan-c-test-XXXXXX";
  char home[] = "/tmp/pellan-c-home-XXXXXX";
  char file[256];
  char command[300];
  FILE* out;
  void* context;
  char* client_id = NULL;
  char* result = NULL;
  struct timespec deadline;
  int waited = 0;

  CHECK(mkdtemp(folder) != NULL);
  /* The library keeps its key below the home: one of the test's own. */
  CHECK(mkdtemp(home) != NULL);
  /* Must be set before the first client is created, which is when the key is loaded. */
  CHECK(setenv("HOME", home, 1) == 0);
  snprintf(file, sizeof file, "%s/notes.txt", folder);
  out = fopen(file, "w");
  CHECK(out != NULL);
  if (out) {
    fputs("first line\nThe Arbitration clause\n仲裁条款在此\n", out);
    fclose(out);
  }

  /* "{" is not a complete JSON object, so no context is made. */
  CHECK(pellan_init("test", "{", "{}", "{}") == NULL);
  context = pellan_init("test", "{}", "{}", "{}");
  CHECK(context != NULL);
  CHECK(pellan_client_start(NULL, "client-1") == PELLAN_NOT_INITIALIZED);
  CHECK(pellan_client_start(context, "no-such-client") == PELLAN_INVALID_PARAMETER);
  CHECK(pellan_get_last_error(context) != NULL);
  /* Set before the client starts, so that its "ready" event cannot be missed. */
  CHECK(pellan_set_event_handler(context, on_event, NULL) == PELLAN_OK);
  CHECK(pellan_client_create(context, folder, "[\".git\",\".pellan\"]", &client_id) == PELLAN_OK);
  CHECK(client_id != NULL);
  CHECK(pellan_client_start(context, client_id) == PELLAN_OK);

  /* The wait takes an absolute time on this clock, so the 30 seconds cover the whole loop and not
     each wakeup. */
  clock_gettime(CLOCK_REALTIME, &deadline);
  deadline.tv_sec += 30;
  pthread_mutex_lock(&events_mutex);
  /* Other status events and spurious wakeups also end a wait, hence the test of the counter; a
     timeout sets waited and ends the loop. */
  while (ready_events == 0 && waited == 0) {
    if (pthread_cond_timedwait(&events_changed, &events_mutex, &deadline) != 0) waited = 1;
  }
  pthread_mutex_unlock(&events_mutex);
  CHECK(ready_events > 0);

  /* The file has "Arbitration" with a capital, so this hit needs a search that ignores case. */
  CHECK(pellan_search(context, client_id, "arbitration", "{\"limit\":5}", &result) == PELLAN_OK);
  CHECK(result != NULL && strstr(result, "\"path\":\"notes.txt\"") != NULL);
  pellan_free_string(result);
  /* The query is part of an unbroken run of characters in the file, so it must match without
     spaces around it. The call sets result to null first, so the freed pointer is not seen again. */
  CHECK(pellan_search(context, client_id, "仲裁", "{}", &result) == PELLAN_OK);
  CHECK(result != NULL && strstr(result, "\"path\":\"notes.txt\"") != NULL);
  pellan_free_string(result);

  /* This is the caller's own copy of the id; freeing it leaves the client running. */
  pellan_free_string(client_id);
  CHECK(events_seen > 0);
  /* The client was not stopped, so this also covers stopping it while freeing the context. */
  CHECK(pellan_free(context) == PELLAN_OK);
  /* The old handle is only looked up as a key in the registry and not dereferenced, so a second
     call gets a status code. */
  CHECK(pellan_free(context) == PELLAN_NOT_INITIALIZED);

  snprintf(command, sizeof command, "rm -rf '%s' '%s'", folder, home);
  CHECK(system(command) == 0);
  return failures == 0 ? 0 : 1;
}
