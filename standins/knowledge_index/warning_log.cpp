#include "warning_log.h"

#include <cstdio>
#include <fstream>

namespace pellan {

namespace {

// The length of the well-formed UTF-8 sequence at the start of `text` (overlong forms, surrogates and code points
// beyond U+10FFFF are not well-formed), or 0.
size_t utf8SequenceLength(std::string_view text) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const auto continuation = [&](size_t i) { return i < text.size() && (byte(i) & 0xC0) == 0x80; };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return continuation(1) ? 2 : 0;
  if (lead >= 0xE0 && lead <= 0xEF) {
    if (!continuation(1) || !continuation(2)) return 0;
    if (lead == 0xE0 && byte(1) < 0xA0) return 0;
    if (lead == 0xED && byte(1) > 0x9F) return 0;
    return 3;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    if (!continuation(1) || !continuation(2) || !continuation(3)) return 0;
    if (lead == 0xF0 && byte(1) < 0x90) return 0;
    if (lead == 0xF4 && byte(1) > 0x8F) return 0;
    return 4;
  }
  return 0;
}

void appendHexEscape(std::string& out, const char* prefix, unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "%s%02x", prefix, value);
  out += text;
}

}  // namespace

std::string quotedName(std::string_view name) {
  std::string quoted = "\"";
  quoted.reserve(name.size() + 2);
  while (!name.empty()) {
    const size_t length = utf8SequenceLength(name);
    const auto lead = static_cast<unsigned char>(name.front());
    if (length == 0) {
      appendHexEscape(quoted, "\\x", lead);
      name.remove_prefix(1);
      continue;
    }
    if (lead < 0x20 || lead == 0x7F) {
      appendHexEscape(quoted, "\\x", lead);
    } else if (lead == '\\' || lead == '"') {
      quoted += '\\';
      quoted += static_cast<char>(lead);
    } else if (lead == 0xC2 && static_cast<unsigned char>(name[1]) < 0xA0) {
      appendHexEscape(quoted, "\\u00", static_cast<unsigned char>(name[1]));  // U+0080 to U+009F
    } else {
      quoted.append(name.substr(0, length));
    }
    name.remove_prefix(length);
  }
  quoted += '"';
  return quoted;
}

void WarningLog::write(std::string_view warning) {
  std::string line = "pellan: ";
  // Names in a warning come quoted; a line break that reached one anyway must not start a line of its own.
  for (char c : warning) line += (c == '\n' || c == '\r') ? ' ' : c;
  line += '\n';
  std::lock_guard lock(mutex_);
  if (filePath_.empty()) {
    std::fwrite(line.data(), 1, line.size(), stderr);
    return;
  }
  std::ofstream(filePath_, std::ios::app | std::ios::binary) << line;
}

}  // namespace pellan
