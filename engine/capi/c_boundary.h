#pragma once

#include <nlohmann/json.hpp>
#include <spdlog/logger.h>

#include <cstdint>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace borvik::sdk {

// A NUL-terminated copy allocated with the C allocator, for the caller to release with borvik_free_string.
// Null when it cannot be allocated.
char* CopyOut(const std::string& text) noexcept;

// The text of a listing handed out. A stored text that is not UTF-8 (kept from before it was checked, or written
// by another program) is shown with U+FFFD in its place rather than failing the whole listing.
std::string ListingJson(const nlohmann::json& listing);

inline bool IsNullOrEmpty(const char* text) { return text == nullptr || *text == '\0'; }
inline std::string TextOrEmpty(const char* text) { return text != nullptr ? std::string(text) : std::string(); }
inline std::string_view ViewOrEmpty(const char* text) {
  return text != nullptr ? std::string_view(text) : std::string_view();
}

// "SDK Error: <message>" at error level, the message on one line and cut short as PrintablePeerText does with
// kShownPeerMessageBytes; nothing without a logger.
void LogSdkError(const std::shared_ptr<spdlog::logger>& logger, const std::string& message) noexcept;

// Runs the body of a borvik_ function so that nothing escapes it: the engine's invalid-argument errors become
// `invalid_code`, every other error `error_code`, each logged as an SDK error. The body's own locks are
// released before the error is logged.
template <typename Body>
int32_t RunAtBoundary(const std::shared_ptr<spdlog::logger>& logger, int32_t invalid_code, int32_t error_code,
                      Body&& body) noexcept {
  try {
    return body();
  } catch (const std::invalid_argument& e) {
    LogSdkError(logger, e.what());
    return invalid_code;
  } catch (const std::exception& e) {
    LogSdkError(logger, e.what());
    return error_code;
  } catch (...) {
    LogSdkError(logger, "Unknown error");
    return error_code;
  }
}

}  // namespace borvik::sdk
