/*
 * borvik.h: the C interface of the agent engine, libborvik_c.
 *
 * This header is the whole public surface of the engine. A host loads libborvik_c.so (by name, or with
 * dlopen), creates one engine context with borvik_init(), configures it, runs conversations through it,
 * receives the engine's events, and finally destroys it with borvik_free().
 *
 * Reading guide, top to bottom:
 *   1. Conventions: texts, ownership, status codes, threads.
 *   2. The context: borvik_init(), borvik_free(), borvik_free_string().
 *   3. Events: the event port table, borvik_set_event_port(), borvik_set_event_handler(),
 *      borvik_free_event(), and the JSON forms in which events arrive.
 *   4. Sessions: create, destroy, rename, list, history, one message turn, stops, approvals, answers.
 *   5. Automation: the scheduler and its jobs.
 *   6. Configuration: model providers, Python and Node.js runtimes, MCP services.
 *   7. Skills and plugins.
 *
 * ---------------------------------------------------------------------------------------------------------
 * 1. CONVENTIONS
 *
 * Texts. Every text passed in or handed out is NUL-terminated UTF-8. The caller keeps ownership of every
 * argument; the engine copies what it needs before the call returns and keeps no pointer into the caller's
 * memory (the one exception is the user_data of borvik_set_event_handler(), which is handed back unchanged).
 *
 * Texts handed out. A text that a function writes through a char** out-parameter, or into a field of
 * borvik_agent_response_t, is allocated by the engine with the C allocator and belongs to the caller from then
 * on; release it with borvik_free_string(). Out-parameters are written only on the way to a result of 0
 * unless a function says otherwise. When the engine cannot allocate the copy it writes NULL instead (the
 * function documents the status it then returns).
 *
 * JSON. Every JSON text the engine writes is compact (no spaces or line breaks), lists the members of each
 * object in ascending byte order of their keys, and writes non-ASCII characters as UTF-8 rather than as
 * escapes. A listing shows a stored text that is not valid UTF-8 with U+FFFD in place of the bad bytes. JSON
 * that the engine reads from outside (arguments, model replies, MCP messages, fetched pages) may nest arrays and
 * objects at most 256 levels deep; a deeper text is handled as invalid JSON is.
 *
 * Status codes. Every function except borvik_init() and borvik_free_string() returns one of the codes below as
 * an int32_t. Each function lists the codes it gives and when.
 *
 * Errors. Nothing throws across this interface. A NULL context gives BORVIK_INVALID_ARGUMENT without a log
 * line. Any other failure inside a function is caught at the boundary, written to the engine log as
 * "SDK Error: <text>" and turned into the function's status code.
 *
 * Logging. The engine logs to standard error through one logger named "borvik_sdk" (info and above), with
 * lines of the form "[YYYY-MM-DD HH:MM:SS.mmm] [level] text"; it is coloured only when standard error is a
 * terminal. Before the logger exists, borvik_init() reports progress on standard output (lines starting
 * "[SDK]") and errors on standard error. Texts from outside the engine (ids and names a caller passes, what model
 * services and MCP servers send) appear in log lines, and in error texts that repeat them, with their control
 * characters and line separators escaped (a line feed as "\n", ESC as "\x1b"), and cut short when longer,
 * followed by "... (N bytes)", N being their length: an id or a name after 128 bytes, wherever it appears (an
 * "SDK Error" line included), and a text that may carry a peer's words (the error a peer answered with, a command
 * line) after 4 KiB.
 *
 * Threads. Any thread may call any function, several at once, with one exception: borvik_free() must not
 * overlap any other call on the same context. Most functions hold the context's lock for their whole run and
 * are therefore serialised with one another; the functions that can block for long
 * (borvik_session_process_message(), borvik_automation_stop(), the MCP handshakes of
 * borvik_mcp_register_service() and of the plugin functions, the ending of a destroyed session's MCP server
 * processes) and the ones meant to reach a blocked turn (stops, approvals, answers) take it only for a look-up
 * or to publish their result, so they proceed while another call holds it. borvik_free() cuts the handshakes
 * of registrations still running short.
 * --------------------------------------------------------------------------------------------------------- */
#ifndef BORVIK_H_
#define BORVIK_H_

#include <stdbool.h>
#include <stdint.h>

#if defined(__GNUC__)
#define BORVIK_EXPORT __attribute__((visibility("default")))
#else
#define BORVIK_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Status codes. */
#define BORVIK_OK 0                  /* success */
#define BORVIK_ERROR (-1)            /* failure */
#define BORVIK_INVALID_ARGUMENT (-2) /* a bad argument, or an id or name that does not exist */
#define BORVIK_NOT_INITIALIZED (-3)  /* the engine part the function needs is missing */
#define BORVIK_ENGINE_ERROR (-4)     /* the engine failed while doing the work */
/* -5 is not used by the engine; hosts use it for their own time-outs. */
#define BORVIK_INVALID_CONFIG (-6)   /* a provider configuration that cannot be read */

/* =========================================================================================================
 * 2. THE CONTEXT
 * ========================================================================================================= */

/* An engine context: the engine's logger, its lock and every engine object. Opaque; created by borvik_init()
 * and destroyed by borvik_free(). Several contexts may live in one process; each is independent (but the
 * process-wide default logger is the one of the context created last). */
typedef struct borvik_context borvik_context;

/* Creates an engine context, or returns NULL when start-up fails.
 *
 *   identifier     an opaque text identifying the host build; stored in the context and sent by the web-search
 *                  tool as the request header "X-Identifier". May be NULL (then empty).
 *   base_dir       the engine's base directory; NULL or empty selects ".borvik" in the directory named by HOME
 *                  (or in the working directory when HOME is unset). Created with its parents when missing.
 *                  Must be valid UTF-8.
 *   workspace_dir  the default working folder of new sessions; NULL or empty selects "workspace" inside the
 *                  base directory. Stored as given; neither created nor checked here. Must be valid UTF-8.
 *   db_path        the SQLite database file; NULL or empty selects "borvik.db" inside the base directory. Its
 *                  parent directory is created with its parents when missing.
 *
 * Start-up creates the base directory and the database directory, writes the identity files SOUL.md,
 * IDENTITY.md and USER.md into the base directory when one of them is missing (existing files are never read
 * or changed), creates the logger and makes it the process-wide default logger, opens the database and builds
 * every engine object. What the engine stores holds the user's data: every folder it creates is 0700 and every
 * file 0600 (the database, the identity files, transcripts, kept tool results), and an existing database file
 * and its journal files lose the permissions of group and others when opened; existing folders keep theirs. The automation scheduler is created but not started (see borvik_automation_start()).
 * No event delivery is chosen yet: events are dropped until borvik_set_event_port() or
 * borvik_set_event_handler() chooses a receiver.
 *
 * On failure the reason is written to standard error (for example "Failed to initialize Borvik SDK: " followed
 * by the error, "Error: Failed to initialize runtime layout", or "Error: Base directory is not valid UTF-8"),
 * whatever was partly built is destroyed, and directories and files created so far stay on disk.
 *
 * Ownership: the caller owns the returned context and must release it with borvik_free(). */
BORVIK_EXPORT borvik_context* borvik_init(const char* identifier, const char* base_dir, const char* workspace_dir,
                                          const char* db_path);

/* Shuts the context down and destroys it.
 *
 * In this order: stops the automation scheduler as borvik_automation_stop() does (ending the runs in flight and
 * waiting for them), stops every session that is still running a message turn and waits, for a bounded time,
 * until those turns and their tool calls have returned; clears the event receiver (no event is delivered for
 * this context after borvik_free() returns, and event records still held by the caller are released, so they
 * must not be used afterwards); then destroys every engine object. What start-up left on disk stays.
 *
 * Returns BORVIK_OK, BORVIK_INVALID_ARGUMENT for a NULL context, or BORVIK_ERROR when stopping failed (the
 * error is written to standard error and the context stays alive). Must not overlap any other call on the
 * same context. */
BORVIK_EXPORT int32_t borvik_free(borvik_context* ctx);

/* Releases a text that a borvik_ function handed out. NULL is ignored. */
BORVIK_EXPORT void borvik_free_string(char* s);

/* =========================================================================================================
 * 3. EVENTS
 *
 * Everything the engine reports while it works (streamed text, tool calls and results, approval requests,
 * automation runs, MCP progress texts) arrives as events. An event has a type text and a payload, a JSON
 * object. Types:
 *
 *   "agent.stream_event"     a conversation event; the payload's "type" names its kind ("message_start",
 *                            "stream_request_start", "text_delta", "thinking_delta", "tool_call", "approval",
 *                            "tool_result", "message", "message_end", "tool_text_delta") and "sessionId"
 *                            names its session.
 *   "automation.run_started", "automation.run_finished"
 *                            an automation job's run began or ended.
 *   "agent.tool.text_delta"  a progress text of a running MCP tool call: {"conversation_id", "delta",
 *                            "sessionId", "tool_call_id"}. The same text then follows as an
 *                            "agent.stream_event" of kind "tool_text_delta"; hosts read that one.
 *
 * Sequence numbers. Every event of the agent and of automation runs carries "sequence" in its payload: a
 * per-context counter starting at 1 that advances for every such event, also when no receiver is chosen and
 * the event is dropped (so a receiver may see gaps). Numbers are unique and increase in the order they were
 * given, but events of different threads may arrive in another order. The two events of an MCP progress text
 * carry no sequence number. A payload that is not a JSON object arrives wrapped as {"data": payload}.
 *
 * Receivers. At most one is in force per context: an event port (port mode) or a C callback (callback mode).
 * Choosing one clears the other; with neither, events are dropped. Events are handed over at once on the
 * engine thread that produced them (a turn's thread, a tool's thread, an automation thread), never while an
 * engine lock is held, and never buffered.
 * ========================================================================================================= */

/* The event port table: the small interface through which the engine posts events to a port of the host's
 * runtime. The host fills it and passes its address to borvik_set_event_port().
 *
 *   major_version  must be BORVIK_EVENT_PORT_API_MAJOR; a table of another major version is refused.
 *   minor_version  BORVIK_EVENT_PORT_API_MINOR of the header the host was built with; later minor versions
 *                  only add fields at the end.
 *   post_string    posts one text to a port. The text is NUL-terminated UTF-8 and valid only during the call
 *                  (the host copies it). Returns true when the port accepted it. Called from any engine
 *                  thread, concurrently; must not call back into the engine. An event the port refuses is
 *                  lost, without retry and without a log line.
 *
 * The engine copies the function pointer: the table itself need not outlive the call. The post function is
 * process-wide: the most recent successful borvik_set_event_port() sets it for every context. */
#define BORVIK_EVENT_PORT_API_MAJOR 1
#define BORVIK_EVENT_PORT_API_MINOR 0

typedef struct borvik_event_port_api_t {
  uint32_t major_version;
  uint32_t minor_version;
  bool (*post_string)(int64_t port, const char* text);
} borvik_event_port_api_t;

/* Chooses port mode (port != 0) or ends it (port == 0).
 *
 * In port mode each event is posted to `port` as one text: the JSON envelope {"eventType":<type>,
 * "payload":<payload>}. Example:
 *   {"eventType":"agent.stream_event","payload":{"delta":{"text":"Hi"},"sequence":7,"sessionId":"…",
 *    "type":"text_delta"}}
 *
 *   api_data  a borvik_event_port_api_t*; required when port != 0, ignored when port == 0.
 *   port      the port number; 0 means none.
 *
 * A non-zero port clears the C callback and releases every event record the callback was given and has not
 * yet freed. Port 0 only ends port mode; a callback chosen earlier stays in force. An event being posted while
 * the port changes may still reach the previous port.
 *
 * Returns BORVIK_OK; BORVIK_INVALID_ARGUMENT for a NULL context, a negative port, or a non-zero port with a
 * NULL or refused table (another major version, no post function); BORVIK_ERROR on an engine error. */
BORVIK_EXPORT int32_t borvik_set_event_port(borvik_context* ctx, void* api_data, int64_t port);

/* The record handed to the C callback: the event's type and its payload as compact JSON. Both texts are
 * NUL-terminated UTF-8 and stay valid until the record is released. */
typedef struct borvik_agent_event_t {
  const char* event_type;
  const char* payload;
} borvik_agent_event_t;

/* The C callback: receives one event record and the user data given with it. Called on the engine thread that
 * produced the event, possibly from several threads at once, with no engine lock held; it may call
 * borvik_free_event() (also from inside the callback) but must not call borvik_free(). */
typedef void (*borvik_event_handler_t)(const borvik_agent_event_t* event, void* user_data);

/* Chooses callback mode (handler != NULL) or ends it (handler == NULL).
 *
 * Each event is then delivered as a borvik_agent_event_t. Ownership: the record belongs to the engine, which
 * keeps it until the caller releases it with borvik_free_event(), or until it is released for the caller: when
 * the handler is cleared, when port mode is chosen, or by borvik_free(). A released record must not be used
 * again. Records delivered earlier, also to a previous handler, stay held when another handler is chosen.
 * An event produced while the handler changes is dropped rather than delivered to the wrong handler.
 *
 * Choosing a handler ends port mode. Logs "Event handler registered" or "Event handler cleared".
 *
 * Returns BORVIK_OK; BORVIK_INVALID_ARGUMENT for a NULL context; BORVIK_ERROR on an engine error. */
BORVIK_EXPORT int32_t borvik_set_event_handler(borvik_context* ctx, borvik_event_handler_t handler,
                                               void* user_data);

/* Releases an event record that the C callback received.
 *
 * Returns BORVIK_OK when the record was held and is now released; BORVIK_INVALID_ARGUMENT for a NULL context,
 * a NULL record, or a record this context does not hold (already released, or another context's);
 * BORVIK_ERROR on an engine error. */
BORVIK_EXPORT int32_t borvik_free_event(borvik_context* ctx, const borvik_agent_event_t* event);

/* =========================================================================================================
 * 4. SESSIONS
 *
 * A session is one conversation with its own working folder and transcript. Session ids are UUID texts made
 * by the engine. Functions that name a session give BORVIK_INVALID_ARGUMENT for an empty or unknown id, and
 * log "SDK Error: Session not found: <id>".
 *
 * A session's status is "pending" when new, "working" while a turn runs, then "completed" or "failed" by how the
 * turn ended, or "terminated" when a stop ended the turn. A stop changes only a session whose turn is running: an
 * idle session keeps its status and the time of its last change. A session still "working"
 * when a context starts was cut off by a crash or a kill; it is marked "failed" then. Its next turn goes on
 * from what the transcript holds: tool calls that never got a result are answered for the model as interrupted.
 * ========================================================================================================= */

/* Creates a session.
 *
 *   display_name    shown to the user; NULL means empty. Must be valid UTF-8, of at most 4096 bytes (every listing
 *                   shows it).
 *   workspace_dir   the session's working folder; NULL or empty selects the context's workspace directory.
 *                   Created with its parents when missing. Must be valid UTF-8.
 *   out_session_id  receives the new session's id; release it with borvik_free_string().
 *
 * Returns BORVIK_OK (the session's status is "pending"); BORVIK_INVALID_ARGUMENT for a NULL ctx or
 * out_session_id, a display name or folder that is not valid UTF-8, a display name longer than 4096 bytes (logged
 * with its length), or a working folder that cannot be created
 * (logged as "Failed to create session workspace: <reason>"; a folder created before the failure stays);
 * BORVIK_ENGINE_ERROR when the session cannot be stored. */
BORVIK_EXPORT int32_t borvik_session_create(borvik_context* ctx, const char* display_name,
                                            const char* workspace_dir, char** out_session_id);

/* Deletes a session from the store (its files stay on disk) and closes the MCP service processes that belong
 * to it. A turn still running for the session is stopped; stop it first and wait for it to return to be sure
 * it wrote nothing more. Logs "Session deleted: <id>".
 *
 * Returns BORVIK_OK; BORVIK_INVALID_ARGUMENT for a NULL argument or an unknown id; BORVIK_ENGINE_ERROR on an
 * engine error. */
BORVIK_EXPORT int32_t borvik_session_destroy(borvik_context* ctx, const char* session_id);

/* Changes a session's display name (empty is allowed). Logs "Session display name updated: <id>".
 *
 * Returns BORVIK_OK; BORVIK_INVALID_ARGUMENT for a NULL argument, an unknown id, or a name that is not valid
 * UTF-8 or is longer than 4096 bytes (logged with its length); BORVIK_ENGINE_ERROR on an engine error. */
BORVIK_EXPORT int32_t borvik_session_rename(borvik_context* ctx, const char* session_id, const char* display_name);

/* Lists the user's sessions, most recently updated first (sessions created by automation runs are listed by
 * borvik_automation_list_sessions() instead).
 *
 *   out_json  receives {"sessions":[{"displayName","expertId","model","sessionId","status","updatedAt",
 *             "workspaceDir"}, ...]}; "updatedAt" is in milliseconds since the Unix epoch, "model" and
 *             "expertId" are empty until a message named them. Release it with borvik_free_string(); NULL when
 *             the text could not be allocated (the result is still BORVIK_OK).
 *
 * Returns BORVIK_OK; BORVIK_INVALID_ARGUMENT for a NULL argument; BORVIK_ENGINE_ERROR on an engine error. */
BORVIK_EXPORT int32_t borvik_session_list(borvik_context* ctx, char** out_json);

/* Reads a session's history as a JSON array of transcript lines, oldest first.
 *
 * Lines the user never sees are left out: tombstones and the messages they hide, skill and MCP-instruction
 * listings, and content-replacement records. With limit > 0 only the last `limit` of the remaining messages are
 * kept; 0 or a negative limit keeps all. A history never begins with tool results whose tool calls were cut
 * away.
 *
 *   out_json  receives the array ("[]" when nothing is left); release it with borvik_free_string(); NULL when
 *             the text could not be allocated (the result is still BORVIK_OK).
 *
 * Returns BORVIK_OK; BORVIK_INVALID_ARGUMENT for a NULL pointer or an unknown id; BORVIK_ENGINE_ERROR on an
 * engine error. */
BORVIK_EXPORT int32_t borvik_session_get_history(borvik_context* ctx, const char* session_id, int32_t limit,
                                                 char** out_json);

/* Reads a session's history as borvik_session_get_history() does, with the long texts of its tool calls cut short:
 * a model may write a file of tens of megabytes in one call, of which a view of the conversation shows the start.
 *
 * Each string member of a tool call's input (the "input" object of a "tool_use" block) longer than
 * max_input_bytes is cut to its first max_input_bytes bytes, fewer when that would split a character, and the
 * block gets an "inputCut" member telling what the whole values held: {"<member>":{"bytes":<the whole value's
 * length in bytes>,"lines":<its lines>}, ...}. The lines are counted with the white space at the value's two ends
 * left out (white space being what Unicode counts as a separator and the controls U+0009 to U+000D and U+0085),
 * each line ended by "\n", "\r\n" or "\r"; a value of white space only has 0. Everything else is as
 * borvik_session_get_history() gives it; borvik_session_get_tool_input() gives a call's whole input.
 *
 * Returns what borvik_session_get_history() returns, and BORVIK_INVALID_ARGUMENT for a max_input_bytes below 1. */
BORVIK_EXPORT int32_t borvik_session_get_history_preview(borvik_context* ctx, const char* session_id, int32_t limit,
                                                         int32_t max_input_bytes, char** out_json);

/* Reads the whole input of a tool call of a session's history (as borvik_session_get_history() lists it).
 *
 *   tool_call_id  the call's id (the "id" of its "tool_use" block), of at most 4096 bytes.
 *   out_json      receives a JSON array of the inputs of the calls with that id, oldest first: one, unless the
 *                 model service gave two calls the same id. An input is as large as the model wrote it, at most
 *                 what one reply may hold (see borvik_session_process_message()). Release it with
 *                 borvik_free_string(); NULL when the text could not be allocated (the result is still BORVIK_OK).
 *
 * Returns BORVIK_OK; BORVIK_INVALID_ARGUMENT for a NULL pointer, an unknown session, an id longer than 4096 bytes
 * (logged with its length) or one that no call of the history has (logged as "Unknown tool call: <id>");
 * BORVIK_ENGINE_ERROR on an engine error. */
BORVIK_EXPORT int32_t borvik_session_get_tool_input(borvik_context* ctx, const char* session_id,
                                                    const char* tool_call_id, char** out_json);

/* The result of one message turn. The caller allocates the record (zero-filled) and frees it; the engine
 * writes it only when borvik_session_process_message() returns BORVIK_OK, and the caller then releases the
 * three texts with borvik_free_string() (each may be NULL when it could not be allocated). */
typedef struct borvik_agent_response_t {
  char* content;         /* the text of the turn's final assistant message; empty when there is none */
  char* session_id;      /* a copy of the session id passed in */
  uint32_t total_tokens; /* the final message's total token count; 0 when unknown */
  char* stop_reason;     /* the final message's stop reason, possibly empty */
  bool is_api_error;     /* true when the final message reports a failed model call */
} borvik_agent_response_t;

/* Runs one user message through the session's agent and returns when the turn has ended, whether the answer
 * is complete, the turn limit was reached, the run was stopped or the model failed (stop_reason and
 * is_api_error tell which, and so do the turn's events). Blocks the calling thread for the whole turn; one
 * turn at a time per session.
 *
 *   session_id     an existing session.
 *   message        the user's message: plain text, or a JSON array of content-block objects each with a
 *                  "type" member.
 *   model          the model reference "provider/model" (or a bare model name); empty keeps the session's.
 *                  At most 1024 bytes: the session keeps it, also when the turn then fails.
 *   expert_id      NULL or empty for none; at most 1024 bytes, kept with the session.
 *   role_override  NULL or empty for none; otherwise a role definition placed in the system prompt that takes
 *                  precedence over the default persona.
 *   response       the caller's record, filled on success.
 *
 * While the turn waits for an approval or an answer, call borvik_session_set_approval() or
 * borvik_session_set_tool_user_response() from another thread; borvik_session_stop() ends it early.
 *
 * One model reply may bring at most 64 MiB (its text, its reasoning and its tool calls' arguments together, and
 * no single event of its stream more) and at most 10,000 tool calls. A reply that goes beyond is stopped as it
 * does, so that what it costs stays a few times the bound: the turn ends with is_api_error and an error content
 * (for its size "[Error: The model's reply was stopped: it is larger than 64 MiB, the most one reply may hold]"),
 * and none of the reply's tool calls that wait for its end is run. Of such a reply the session keeps that error
 * alone: neither its text nor any of its tool calls (not even one that only read and ran while it streamed), so
 * later turns do not carry it. Models write replies of some hundred kilobytes at the
 * very most; the bound leaves room for a Write of tens of megabytes.
 *
 * A turn whose messages cannot be stored (a full disk) ends there, before anything more is run or asked of the
 * model, with is_api_error and the content "[Error: The conversation could not be saved: <the system's reason>]";
 * the next turn works once there is room again. The session's status ("failed" then) is listed at once also when
 * the database has no room for it, and saved there with the next write it takes.
 *
 * Returns BORVIK_OK; BORVIK_INVALID_ARGUMENT for a NULL ctx, session_id, message, model or response, a model or
 * expert_id that is not valid UTF-8 or is longer than 1024 bytes (logged with its length; nothing is stored), or an
 * empty or unknown session id; BORVIK_ENGINE_ERROR when the turn could
 * not run (for example, the model reference cannot be resolved, or another turn of the session is running). */
BORVIK_EXPORT int32_t borvik_session_process_message(borvik_context* ctx, const char* session_id,
                                                     const char* message, const char* model,
                                                     const char* expert_id, const char* role_override,
                                                     borvik_agent_response_t* response);

/* Asks the session's running turn to stop and marks the session "terminated"; the turn's own end leaves that
 * status. A turn that has only just started (its message being stored) ends before it asks the model anything.
 * A session with no turn running keeps its status and time. Returns at once; the turn ends on its own
 * thread at its next stop check, and borvik_session_process_message() then returns.
 *
 * Returns BORVIK_OK; BORVIK_INVALID_ARGUMENT for a NULL argument or an unknown id; BORVIK_ERROR on an engine
 * error. */
BORVIK_EXPORT int32_t borvik_session_stop(borvik_context* ctx, const char* session_id);

/* Asks every running turn to stop, as borvik_session_stop() does: every turn is asked first, then the statuses
 * of their sessions are written at once. Idle sessions keep their status and time. Takes no lock, so it goes
 * through while another call holds the context.
 *
 * Returns BORVIK_OK (also when there is no agent); BORVIK_INVALID_ARGUMENT for a NULL context; BORVIK_ERROR on an
 * engine error, which leaves the sessions not yet reached running. */
BORVIK_EXPORT int32_t borvik_session_stop_all(borvik_context* ctx);

/* Answers the approval request of a tool call that waits in the session's running turn (announced by an
 * "approval" stream event).
 *
 *   decision  0 approve, 2 time-out, any other value deny.
 *
 * Returns BORVIK_OK; BORVIK_INVALID_ARGUMENT for a NULL pointer, an unknown session, or when no approval of
 * that tool call is pending or it has been answered already: the first answer decides, also when two arrive at
 * once (logged as "No pending approval request for tool_call_id <id>"); BORVIK_ERROR on an engine error. */
BORVIK_EXPORT int32_t borvik_session_set_approval(borvik_context* ctx, const char* session_id,
                                                  const char* tool_call_id, int32_t decision);

/* Answers the question of a tool call that waits for the user in the session's running turn (announced by a
 * "tool_call" stream event with "wait_reason" "user_input").
 *
 * Returns BORVIK_OK; BORVIK_INVALID_ARGUMENT for a NULL argument, an unknown session, or when no question of
 * that tool call is pending (logged as "No pending tool user input request for tool_call_id <id>");
 * BORVIK_ERROR on an engine error. */
BORVIK_EXPORT int32_t borvik_session_set_tool_user_response(borvik_context* ctx, const char* session_id,
                                                            const char* tool_call_id, const char* response);

/* =========================================================================================================
 * 5. AUTOMATION
 *
 * Automation jobs are prompts that the engine runs unattended on a cron schedule, each run in a new session of
 * the job's working folder. Jobs are stored in the engine's database; the scheduler that runs them is stopped
 * until borvik_automation_start(). Runs report "automation.run_started" and "automation.run_finished"
 * events; the "status" of the latter is "completed", "failed", or "terminated" for a run that a stop ended (of
 * its session, or of the scheduler), which is also the status its session keeps. Functions other than
 * borvik_automation_list_sessions() give BORVIK_NOT_INITIALIZED, without a log line, when the context has no
 * agent, and BORVIK_ERROR on an engine error.
 *
 * Every listing of the jobs shows all their texts, and each run gives its session the job's name and model, so a
 * job's texts are bounded: a name of at most 4096 bytes, a schedule of 1024, a prompt of 64 KiB (65536 bytes), a
 * model of 1024 and a working folder of 4095 (the longest path the system takes). Adding or changing a job with a
 * longer one gives BORVIK_INVALID_ARGUMENT, logged with its length, and changes nothing; the Automation tool of the
 * model is held to the same bounds.
 * ========================================================================================================= */

/* Starts the scheduler; starting a running scheduler does nothing. Returns BORVIK_OK. */
BORVIK_EXPORT int32_t borvik_automation_start(borvik_context* ctx);

/* Stops the scheduler. The runs in flight are stopped as borvik_session_stop() stops a turn (an approval or an
 * answer they wait for is given up, the run ends "terminated"), and the call waits until they have ended (events
 * keep flowing meanwhile); stopping a stopped scheduler does nothing. Returns BORVIK_OK. */
BORVIK_EXPORT int32_t borvik_automation_stop(borvik_context* ctx);

/* Adds an active job.
 *
 *   name           NULL or empty: the first 40 bytes of the prompt, cut before a character that would not fit.
 *   schedule       a cron expression; required. One the scheduler cannot read still gives a job, whose next run
 *                  is then one hour ahead.
 *   prompt         required.
 *   model          a model reference; NULL means empty.
 *   workspace_dir  the job's working folder; required.
 *   out_job_id     receives the new id ("automation-" followed by milliseconds); release it with
 *                  borvik_free_string().
 *
 * Returns BORVIK_OK; BORVIK_INVALID_ARGUMENT for a NULL ctx or out_job_id, a NULL or empty schedule, prompt or
 * workspace_dir, or a text that is not valid UTF-8 or is longer than its bound (above); BORVIK_ERROR when the id
 * text cannot be allocated (NULL is written) or on an engine error. */
BORVIK_EXPORT int32_t borvik_automation_add(borvik_context* ctx, const char* name, const char* schedule,
                                            const char* prompt, const char* model, const char* workspace_dir,
                                            char** out_job_id);

/* Removes a job. The sessions its runs created stay and become ordinary sessions (borvik_session_list() lists
 * them from then on).
 *
 * Returns BORVIK_OK; BORVIK_INVALID_ARGUMENT for a NULL or empty id or an unknown job (logged as a warning). */
BORVIK_EXPORT int32_t borvik_automation_remove(borvik_context* ctx, const char* job_id);

/* Lists the jobs in the scheduler's order.
 *
 *   out_json  receives {"count":N,"jobs":[{"enabled","id","model","name","prompt","schedule",
 *             "workspace_dir"}, ...]}; "enabled" is true for an active job. Release it with
 *             borvik_free_string().
 *
 * Returns BORVIK_OK; BORVIK_INVALID_ARGUMENT for a NULL argument; BORVIK_ERROR when the text cannot be allocated
 * (NULL is written) or on an engine error. */
BORVIK_EXPORT int32_t borvik_automation_list(borvik_context* ctx, char** out_json);

/* Lists the sessions created by runs of the current jobs.
 *
 *   out_json  receives {"sessions":[...]}, each entry the fields of a borvik_session_list() entry plus
 *             "automationId". Release it with borvik_free_string(); NULL when the text could not be allocated
 *             (the result is still BORVIK_OK).
 *
 * Returns BORVIK_OK; BORVIK_INVALID_ARGUMENT for a NULL argument or when the context has no agent;
 * BORVIK_ENGINE_ERROR on an engine error. */
BORVIK_EXPORT int32_t borvik_automation_list_sessions(borvik_context* ctx, char** out_json);

/* Changes a job. Each of name, schedule, prompt, model and workspace_dir that is NULL or empty leaves that
 * property as it is (so a job's model cannot be cleared here). `enabled` is always applied: true makes the
 * job active (and computes its next run afresh), false inactive. A new schedule also recomputes the next run.
 *
 * Returns BORVIK_OK; BORVIK_INVALID_ARGUMENT for a NULL or empty id, an unknown job (logged as a warning) or a
 * text that is not valid UTF-8 or is longer than its bound (above). */
BORVIK_EXPORT int32_t borvik_automation_update(borvik_context* ctx, const char* job_id, const char* name,
                                               const char* schedule, const char* prompt, const char* model,
                                               const char* workspace_dir, bool enabled);

/* =========================================================================================================
 * 6. CONFIGURATION
 *
 * Nothing here is stored by the engine: the host pushes its configuration again after every start.
 * ========================================================================================================= */

/* Registers (or replaces) one model provider from its JSON configuration:
 *
 *   {"id": text (default: the value of "provider"; required), "provider": text,
 *    "baseUrl"/"base_url": text, "apiKey"/"api_key": text, "api": text (empty: "openai-completions"),
 *    "timeout": seconds (default 30), "rsaPublicKey"/"encryptionPublicKey"/"encryption_public_key": text,
 *    "extra": object, "models": [{"id", "name", "provider", "input": [texts] (default ["text"]),
 *    "contextWindow"/"context_window" (128000), "maxTokens"/"max_tokens" (8192), "temperature" (0.7),
 *    "defaultThinking"/"default_thinking"/"thinking" ("high"), "autoCompactThresholdPercent",
 *    "effectiveContextWindowPercent"}, ...]}
 *
 * Where two spellings are listed the first one shown wins when both are present. A provider of the same id
 * is replaced; a message already running keeps the provider it started with, the next one uses the new entry.
 * Logs "Model provider updated: id=<id>, models=<n>".
 *
 * Returns BORVIK_OK; BORVIK_INVALID_ARGUMENT for a NULL argument or an entry without an id;
 * BORVIK_NOT_INITIALIZED when the context has no provider registry; BORVIK_INVALID_CONFIG for a text that is not
 * JSON, a key of the wrong JSON type ("models" too must be an array and "extra" an object), or a model whose
 * maxTokens is not above 0, whose temperature is outside 0 to 2, whose contextWindow is not above 0, whose
 * effectiveContextWindowPercent or autoCompactThresholdPercent is not above 0 or above 100, or whose effective window (that percent, 95 when not
 * given, of contextWindow) is not larger than the 3000 tokens the engine keeps free of every window (each
 * logged; the entry in force stays). Whole numbers beyond the 32-bit range are taken as the nearest 32-bit
 * value. */
BORVIK_EXPORT int32_t borvik_set_model_config(borvik_context* ctx, const char* config_json);

/* Registers the managed (kind 0) or the system (any other kind) Python runtime, replacing the earlier one of
 * that kind. version, path (the interpreter) and venv_dir may be NULL or empty. The managed runtime's
 * folders (venv_dir/bin, then the interpreter's folder) are put ahead of PATH for the commands that tools run.
 *
 * Returns BORVIK_OK; BORVIK_INVALID_ARGUMENT for a NULL context, a version longer than 128 bytes, or a path or
 * folder longer than 4095 bytes (the longest path the system takes), each logged with its length, the runtime
 * registered before staying in force; BORVIK_NOT_INITIALIZED when the context has no agent; BORVIK_ERROR on an
 * engine error. */
BORVIK_EXPORT int32_t borvik_set_python_binary(borvik_context* ctx, int32_t kind, const char* version,
                                               const char* path, const char* venv_dir);

/* As borvik_set_python_binary() for Node.js; the managed runtime contributes workspace_dir/node_modules/.bin
 * and the folder of the executable. */
BORVIK_EXPORT int32_t borvik_set_node_binary(borvik_context* ctx, int32_t kind, const char* version,
                                             const char* path, const char* workspace_dir);

/* Connects one MCP service and registers its tools as "mcp__<name>__<tool>":
 *
 *   {"type": "http" (default) | "sse" (handled as http) | "stdio", "name": text (required),
 *    "timeout": seconds (default 30), "deferred": bool (default false), "defer_tools": bool (default: the value
 *    of "deferred"), "url": text and "auth_token": text (http; url required), "command": text (required),
 *    "args": [texts] and "env": {name: text} (stdio)}
 *
 * Model services take only function names of 1 to 64 letters, digits, "_" and "-". A tool whose
 * "mcp__<name>__<tool>" is not such a name is registered under one that is: each other character written as
 * "_", cut short where needed, followed by "_" and 12 hexadecimal digits of a hash of the whole name (the same
 * in every run); its calls reach the tool by its own name. A tool without a name, or whose registered name
 * another tool of the listing took first, is left out. Each such tool is logged as a warning, the first 16 of a
 * listing one by one.
 *
 * Every request to the model carries what the offered tools declare (a deferred tool's name, title and description
 * in ToolSearch's description), so what a service declares is bounded, for services of plugins too: a title longer
 * than 256 bytes or a description longer than 8 KiB is cut between two characters and ends in "…" (U+2026), the
 * bound counting the mark; the model sees that text wherever the tool is shown to it, ToolSearch included. A tool
 * without an input schema (none given, or null) takes no arguments and is offered with the empty schema {}; a tool
 * whose input schema is another value than a JSON object, or whose compact text is longer than 32 KiB, is not
 * offered (a cut schema would describe other arguments); each such tool is logged as a warning, with the start of its
 * schema and its length, once per registration (counted with the tools above). All the tools of one service may add
 * at most 128 KiB to a request, each counted as the JSON text it adds there (its function tool, or, deferred, its
 * line in ToolSearch's description), and the tools of all services together at most 512 KiB: a service's share is
 * what the services registered before it leave of that, up to 128 KiB (a service registered again keeps the room it
 * holds, and the room that a removed plugin's services give back goes to the registrations that follow). The tools
 * are taken in the order the service lists them, each one while it still fits, and the others are not offered (one
 * warning says how many, and which bound left them out). Real tools declare a few KiB at most; 128 KiB is some
 * 35,000 tokens, about a quarter of a 128,000-token context window, so that no service leaves a conversation without
 * room, and all services together leave more than half of it. A registration also withdraws what an earlier one
 * offered of the service's tools that it does not offer, those its new listing no longer holds included.
 *
 * One reply of a service may bring 32 MiB at most (over HTTP the response body, over stdio one message line):
 * a larger one fails what it answers, a tool call with "MCP reply exceeds the limit of 32 MiB", the handshake or
 * the tool listing as a service that cannot be reached, as soon as that much has been read, and is not asked for
 * again. A reply nested deeper than 256 levels fails its call at once with the parse error.
 *
 * Registrations follow one another; the handshake and the tool listing hold no lock that other functions
 * need, so a slow service delays only other registrations. Registering a name again replaces the
 * service's connection and tools (tools it no longer lists are withdrawn). A service that cannot be reached
 * is logged as a warning and contributes no tools (one registered before keeps what it had); the result is still
 * BORVIK_OK.
 *
 * Returns BORVIK_OK; BORVIK_INVALID_ARGUMENT for a NULL or empty description, JSON that cannot be read, or a
 * description without a name, of an unknown type, without its url or command, whose url is not an http:// or
 * https:// URL, whose timeout is negative, whose args is not a list of texts or whose env is not an object of
 * texts (each logged);
 * BORVIK_NOT_INITIALIZED when the context has no MCP tool manager; BORVIK_ERROR on an engine error. */
BORVIK_EXPORT int32_t borvik_mcp_register_service(borvik_context* ctx, const char* service_json);

/* =========================================================================================================
 * 7. SKILLS AND PLUGINS
 *
 * Skills are folders holding a SKILL.md file; plugins are registered with their manifest text and folder. Both
 * live in engine memory only. The plugin operations that change plugins follow one another without holding
 * the context's lock, since registering a plugin's MCP servers waits for their handshakes.
 * Each function gives BORVIK_INVALID_ARGUMENT, without a log line, for a NULL
 * context or a NULL or empty required text; BORVIK_NOT_INITIALIZED (logged) when the engine part it needs is
 * missing; and BORVIK_ERROR on an engine error. "enabled" arguments: 0 disabled, any other value enabled.
 * ========================================================================================================= */

/* Lists the registered skill folders and their skills.
 *
 *   out_json  receives {"count":N,"directories":[paths],"directoryCount":M,"skills":[{"description","enabled",
 *             "name","path","rootDir","skillKey"}, ...]}; skills of plugins are not listed. Release it with
 *             borvik_free_string(). Set to NULL first.
 *
 * Returns BORVIK_OK; BORVIK_INVALID_ARGUMENT also when the text cannot be allocated. */
BORVIK_EXPORT int32_t borvik_skills_list(borvik_context* ctx, char** out_json);

/* Registers a skill folder (it must exist, hold SKILL.md and not be registered yet) and watches it.
 * Returns BORVIK_OK or BORVIK_INVALID_ARGUMENT when the folder cannot be added. */
BORVIK_EXPORT int32_t borvik_skill_add(borvik_context* ctx, const char* skill_dir);

/* Unregisters a skill folder. Returns BORVIK_OK or BORVIK_INVALID_ARGUMENT when it was not registered. */
BORVIK_EXPORT int32_t borvik_skill_remove(borvik_context* ctx, const char* skill_dir);

/* Enables or disables one skill, named by its name, skill key, folder or SKILL.md path; exactly one skill
 * must match. Returns BORVIK_OK or BORVIK_INVALID_ARGUMENT when none or several match. */
BORVIK_EXPORT int32_t borvik_skill_set_enabled(borvik_context* ctx, const char* identifier, int32_t enabled);

/* Marks every skill folder as changed, so the next reading parses each SKILL.md again. Returns BORVIK_OK. */
BORVIK_EXPORT int32_t borvik_skills_reload(borvik_context* ctx);

/* Lists the plugins in order of addition.
 *
 *   out_json  receives {"count":N,"plugins":[...]}; each plugin has "description", "enabled", "isBuiltin",
 *             "name", "path", "source" and "version", and "author", "commands", "homepage", "keywords",
 *             "license", "mcpServerStates", "mcpServers", "skillComponents", "skillStates", "skills" when it
 *             has them. Release it with borvik_free_string(). Set to NULL first.
 *
 * Returns BORVIK_OK; BORVIK_INVALID_ARGUMENT also when the text cannot be allocated. */
BORVIK_EXPORT int32_t borvik_plugins_list(borvik_context* ctx, char** out_json);

/* Adds an enabled plugin from its manifest JSON; plugin_dir (NULL or empty for none) is the folder its
 * components are read from. Its enabled skills join the skill catalogue and its enabled MCP servers are
 * registered as deferred tools. Returns BORVIK_OK or BORVIK_INVALID_ARGUMENT when the manifest cannot be read,
 * names a plugin already registered, or plugin_dir is longer than 4095 bytes. */
BORVIK_EXPORT int32_t borvik_plugin_add(borvik_context* ctx, const char* manifest_json, const char* plugin_dir);

/* Removes a plugin with its skills and MCP tools. Returns BORVIK_OK or BORVIK_INVALID_ARGUMENT for an unknown
 * plugin. */
BORVIK_EXPORT int32_t borvik_plugin_remove(borvik_context* ctx, const char* name);

/* Enables or disables a plugin. Returns BORVIK_OK (also when it already had that state) or
 * BORVIK_INVALID_ARGUMENT for an unknown plugin. */
BORVIK_EXPORT int32_t borvik_plugin_set_enabled(borvik_context* ctx, const char* name, int32_t enabled);

/* Enables or disables one skill of a plugin. Returns BORVIK_OK or BORVIK_INVALID_ARGUMENT when the plugin or the
 * skill is unknown. */
BORVIK_EXPORT int32_t borvik_plugin_set_skill_enabled(borvik_context* ctx, const char* plugin_name,
                                                      const char* skill_name, int32_t enabled);

/* Enables or disables one MCP server of a plugin; a server of a disabled plugin is recorded and registered when
 * the plugin is enabled. Returns BORVIK_OK or BORVIK_INVALID_ARGUMENT when the plugin or the server is unknown. */
BORVIK_EXPORT int32_t borvik_plugin_set_mcp_server_enabled(borvik_context* ctx, const char* plugin_name,
                                                           const char* server_name, int32_t enabled);

/* Loads every plugin again from its manifest, keeping the enabled states. Returns BORVIK_OK, also when plugins
 * fail to load (their errors are logged). */
BORVIK_EXPORT int32_t borvik_plugins_reload(borvik_context* ctx);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* BORVIK_H_ */
