#pragma once

// The control side of the stand-in libborvik_c.so that the client's time-limit and edge-case tests load. The
// stand-in exports the engine's C interface (all but borvik_automation_remove, to show that a missing function
// fails only its own operation) and these functions, which the test reaches through the same library handle.
//
// Every engine function records its call and arguments and answers as scripted: a status, the text it hands
// out (a JSON text for borvik_session_process_message's record), and whether it blocks until released.
// Unscripted functions answer 0 and hand out nothing (process_message: "stub" and the session id it got).
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Forgets scripts, calls and the event port.
void stub_reset(void);
// `text` may be null; `block` non-zero holds every later call of the function until stub_release().
void stub_script(const char* function, int32_t status, const char* text, int block);
// Lets every held call of the function go on (later calls hold again while the script says so).
void stub_release(const char* function);
int stub_calls(const char* function);
int stub_blocked(const char* function);
// The last call's arguments after the context as a JSON array (null for a null pointer); malloc'd, free it.
char* stub_last_args(const char* function);
// Posts `text` through the event port table the client registered, to its port or, once cleared, to the last
// one it had. 1 accepted, 0 refused, -1 no port was ever registered.
int stub_post(const char* text);
// Non-zero when borvik_free ran while a message turn was inside the stand-in.
int stub_freed_during_turn(void);

#ifdef __cplusplus
}
#endif
