// The C interface's context and event functions. Each is a thin shell: it checks its arguments, calls the
// engine, and turns errors into status codes; no exception leaves it.
#include "borvik.h"

#include <cstdlib>

#include "capi/borvik_context.h"
#include "capi/c_boundary.h"
#include "capi/event_delivery.h"

using borvik::sdk::RunAtBoundary;

extern "C" {

borvik_context* borvik_init(const char* identifier, const char* base_dir, const char* workspace_dir,
                            const char* db_path) {
  return borvik::sdk::InitContext(identifier, base_dir, workspace_dir, db_path);
}

int32_t borvik_free(borvik_context* ctx) { return borvik::sdk::FreeContext(ctx); }

void borvik_free_string(char* s) { std::free(s); }

int32_t borvik_set_event_port(borvik_context* ctx, void* api_data, int64_t port) {
  if (ctx == nullptr || port < 0) return BORVIK_INVALID_ARGUMENT;
  return RunAtBoundary(ctx->logger, BORVIK_ERROR, BORVIK_ERROR, [&]() -> int32_t {
    // Repeated on every call: the table is the host's, and the post function it names serves every context.
    if (port != 0 && !borvik::sdk::InitEventPortApi(api_data)) return BORVIK_INVALID_ARGUMENT;
    ctx->events->SetPort(port);
    return BORVIK_OK;
  });
}

int32_t borvik_set_event_handler(borvik_context* ctx, borvik_event_handler_t handler, void* user_data) {
  if (ctx == nullptr) return BORVIK_INVALID_ARGUMENT;
  return RunAtBoundary(ctx->logger, BORVIK_ERROR, BORVIK_ERROR, [&]() -> int32_t {
    ctx->events->SetHandler(handler, user_data);
    return BORVIK_OK;
  });
}

int32_t borvik_free_event(borvik_context* ctx, const borvik_agent_event_t* event) {
  if (ctx == nullptr || event == nullptr) return BORVIK_INVALID_ARGUMENT;
  return RunAtBoundary(ctx->logger, BORVIK_ERROR, BORVIK_ERROR, [&]() -> int32_t {
    return ctx->events->FreeRecord(event) ? BORVIK_OK : BORVIK_INVALID_ARGUMENT;
  });
}

}  // extern "C"
