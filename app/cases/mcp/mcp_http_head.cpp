/*
 * Finds the end of an HTTP/1 request head, splits a complete head into its request line and
 * fields, and sends short plain-text answers. The parser accepts only text ending in the blank
 * line, so it needs exactly the length that the search returns. One malformed line makes it refuse
 * the whole head.
 */
#include "cases/mcp/mcp_http_head.h"

#include <sys/socket.h>

#include <algorithm>

namespace dorvane {
namespace {

constexpr std::string_view kMcpHeadEnd = "\r\n\r\n";
constexpr std::string_view kMcpLineEnd = "\r\n";

std::string_view headWithoutBlanks(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

// Refuses controls, the space and every byte from 0x7f up, then the separators listed below.
bool isHeadTokenCharacter(char c) {
  const auto byte = static_cast<unsigned char>(c);
  if (byte <= 0x20 || byte >= 0x7f) return false;
  return std::string_view("()<>@,;:\\\"/[]?={}").find(c) == std::string_view::npos;
}

bool isHeadToken(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), isHeadTokenCharacter);
}

std::string headLowerCase(std::string_view text) {
  std::string lower(text);
  // Changes ASCII letters only, so the result does not depend on the locale.
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  return lower;
}

bool parseHeadRequestLine(std::string_view line, McpRequestHead& head) {
  const size_t firstSpace = line.find(' ');
  const size_t secondSpace = firstSpace == std::string_view::npos ? firstSpace : line.find(' ', firstSpace + 1);
  // Exactly two spaces are allowed, so neither a doubled space nor a space inside the target gets
  // through.
  if (secondSpace == std::string_view::npos || line.find(' ', secondSpace + 1) != std::string_view::npos) return false;
  const std::string_view method = line.substr(0, firstSpace);
  const std::string_view target = line.substr(firstSpace + 1, secondSpace - firstSpace - 1);
  const std::string_view version = line.substr(secondSpace + 1);
  if (!isHeadToken(method) || target.empty() || version.size() != 8 || version.substr(0, 7) != "HTTP/1.") return false;
  head.method = method;
  head.target = target;
  return true;
}

}  // namespace

const std::string* McpRequestHead::field(std::string_view lowerName) const {
  // When a field is repeated, the first one wins.
  for (const auto& [name, value] : fields) {
    if (name == lowerName) return &value;
  }
  return nullptr;
}

std::optional<size_t> mcpRequestHeadLength(std::string_view bytes, size_t from) {
  // Steps back three bytes, since the end mark may straddle two reads: with 10 bytes searched the
  // search restarts at 7, and finds a mark whose last byte has only now arrived.
  const size_t start = from < kMcpHeadEnd.size() - 1 ? 0 : from - (kMcpHeadEnd.size() - 1);
  const size_t end = bytes.find(kMcpHeadEnd, start);
  if (end == std::string_view::npos) return std::nullopt;
  return end + kMcpHeadEnd.size();
}

std::optional<McpRequestHead> parseMcpRequestHead(std::string_view head) {
  if (head.size() < kMcpHeadEnd.size() || head.substr(head.size() - kMcpHeadEnd.size()) != kMcpHeadEnd) {
    return std::nullopt;
  }
  // Drops only the blank line's own CRLF, so each remaining line still ends in one and the loop
  // stops when nothing is left.
  std::string_view rest = head.substr(0, head.size() - kMcpLineEnd.size());
  McpRequestHead parsed;
  bool first = true;
  while (!rest.empty()) {
    const size_t end = rest.find(kMcpLineEnd);
    const std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + kMcpLineEnd.size());
    // A lone CR or LF inside a line would be read differently by other parsers: refused.
    if (line.find_first_of("\r\n") != std::string_view::npos) return std::nullopt;
    if (first) {
      if (!parseHeadRequestLine(line, parsed)) return std::nullopt;
      first = false;
      continue;
    }
    const size_t colon = line.find(':');
    // A blank is no token character, so "Host : x" and a continuation line starting with a blank
    // are both refused.
    if (colon == std::string_view::npos || !isHeadToken(line.substr(0, colon))) return std::nullopt;
    parsed.fields.emplace_back(headLowerCase(line.substr(0, colon)),
                               std::string(headWithoutBlanks(line.substr(colon + 1))));
  }
  if (first) return std::nullopt;
  return parsed;
}

const char* mcpStatusReason(int status) {
  switch (status) {
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 408: return "Request Timeout";
    case 413: return "Payload Too Large";
    case 415: return "Unsupported Media Type";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Error";
  }
}

// Tries a single send that neither blocks nor raises SIGPIPE, and ignores its outcome: a peer that
// does not read may miss the answer but cannot hold up the calling thread.
void sendMcpPlainAnswer(int socket, int status) {
  const std::string reason = mcpStatusReason(status);
  const std::string answer = "HTTP/1.1 " + std::to_string(status) + " " + reason +
                             "\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(reason.size()) +
                             "\r\nConnection: close\r\n\r\n" + reason;
  (void)::send(socket, answer.data(), answer.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
}

}  // namespace dorvane
