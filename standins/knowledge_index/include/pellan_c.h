/* The knowledge-index library's C interface. One context indexes any number of working folders, each through
 * one client; everything is UTF-8. Texts passed in are only borrowed for the call. Texts handed back through an
 * out parameter belong to the caller, who releases them with pellan_free_string; the text of
 * pellan_get_last_error belongs to the library. */
#ifndef PELLAN_C_H
#define PELLAN_C_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Status codes of the functions that answer an int32_t. */
#define PELLAN_OK 0
#define PELLAN_ERROR (-1)
#define PELLAN_INVALID_PARAMETER (-2)
#define PELLAN_NOT_INITIALIZED (-3)
#define PELLAN_NOT_IMPLEMENTED (-4)

/* One event as the library hands it to the handler: its type and its payload, a JSON text. The record stays
 * valid, whatever the handler did, until it is released with pellan_free_event. */
typedef struct PellanEventNative {
  const char* event_type;
  const char* payload;
} PellanEventNative;

typedef void (*PellanEventCallback)(PellanEventNative* event, void* user_data);

/* A new context: the identifier, then the file-parser, embedding and reranker configurations as JSON object
 * texts. Null when it cannot be made. */
void* pellan_init(const char* identifier, const char* file_parser_config, const char* embedding_config,
                  const char* reranker_config);
/* Stops every client, releases the events not released yet and the context. */
int32_t pellan_free(void* context);
/* The last error of the context, or null. */
const char* pellan_get_last_error(void* context);
void pellan_free_string(char* text);

/* Sets the one event handler, or removes it when callback is null. Once this returns after a removal, no
 * call of the earlier handler is running or will run. */
int32_t pellan_set_event_handler(void* context, PellanEventCallback callback, void* user_data);
int32_t pellan_free_event(void* context, PellanEventNative* event);

/* A client for one working folder, with a JSON array of folder names that are never indexed; its id, plain
 * text, goes to *client_id. */
int32_t pellan_client_create(void* context, const char* workspace_dir, const char* ignore_directories,
                             char** client_id);
/* Starts indexing the client's folder and following its changes. */
int32_t pellan_client_start(void* context, const char* client_id);
int32_t pellan_client_stop(void* context, const char* client_id);
/* A JSON object with the client's index status. */
int32_t pellan_index_status(void* context, const char* client_id, char** status);
/* Searches the client's index; options and result are JSON objects. */
int32_t pellan_search(void* context, const char* client_id, const char* query, const char* options,
                      char** result);

#ifdef __cplusplus
}
#endif

#endif
