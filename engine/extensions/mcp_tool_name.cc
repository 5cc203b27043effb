/*
 * Joins a service and a tool into one function name, returning the plain form when it passes the
 * check and otherwise a cleaned, shortened form with a hash, where one character test decides both
 * acceptance and replacement.
 */
#include "extensions/mcp_tool_name.h"

#include <cstdint>

namespace borvik {
namespace {

constexpr std::size_t kHashDigits = 12;

bool IsWireCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// FNV-1a: fixed by its definition, unlike std::hash, so a name does not change between runs or builds.
uint64_t NameHash(std::string_view text) {
  uint64_t hash = 14695981039346656037ULL;
  for (const char c : text) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ULL;
  }
  return hash;
}

}  // namespace

bool IsWireToolName(std::string_view name) {
  if (name.empty() || name.size() > kMaxWireToolNameBytes) return false;
  for (const char c : name) {
    if (!IsWireCharacter(c)) return false;
  }
  return true;
}

std::optional<std::string> McpEngineToolName(std::string_view service, std::string_view tool) {
  if (tool.empty()) return std::nullopt;
  std::string joined;
  joined.reserve(service.size() + tool.size() + 7);
  joined.append("mcp__").append(service).append("__").append(tool);
  if (IsWireToolName(joined)) return joined;

  // Leaves 64 - 12 - 1 = 51 characters for readable text, so that with "_" and the digits the name
  // never exceeds 64.
  constexpr std::size_t kKept = kMaxWireToolNameBytes - kHashDigits - 1;
  std::string name;
  name.reserve(kMaxWireToolNameBytes);
  for (std::size_t i = 0; i < joined.size() && name.size() < kKept; ++i) {
    const auto byte = static_cast<unsigned char>(joined[i]);
    // A character of several bytes becomes one "_": its continuation bytes are passed over.
    if (byte >= 0x80 && byte < 0xC0) continue;
    name.push_back(IsWireCharacter(joined[i]) ? joined[i] : '_');
  }
  static constexpr char kHex[] = "0123456789abcdef";
  // Hashes the joined text before replacement, since "a/b" and "a.b" both read "a_b" afterwards.
  const uint64_t hash = NameHash(joined);
  name.push_back('_');
  // Writes the low 48 bits, highest digit first: the shifts run 44, 40, down to 0.
  for (std::size_t digit = kHashDigits; digit-- > 0;) name.push_back(kHex[(hash >> (digit * 4)) & 0xF]);
  return name;
}

}  // namespace borvik
