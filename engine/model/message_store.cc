#include "model/message_store.h"

#include "base/json_parse.h"
#include "base/json_text.h"
#include "base/private_files.h"
#include "base/random_util.h"
#include "base/sha256.h"
#include "base/string_util.h"
#include "base/time_util.h"
#include "model/tool_result_pairing.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <mutex>
#include <utility>
#include <variant>
#include <vector>
#include <string_view>

namespace borvik {
namespace {

using nlohmann::json;

// A session id names one file inside the store's folder; anything that could reach another path is refused.
bool IsPlainFileName(const std::string& session_id) {
  return !session_id.empty() && session_id != "." && session_id != ".." &&
         session_id.find_first_of(std::string_view("/\0", 2)) == std::string::npos;
}

// Invalid UTF-8 becomes U+FFFD instead of failing the write.
void AppendLine(std::string& out, const json& line) {
  AppendJsonText(out, line, json::error_handler_t::replace, 1);
  out += '\n';
}

// Lines hold values that were bounded when they came in, wrapped in a few levels of envelope; the margin keeps
// such lines readable while a planted deep line is still refused before it can exhaust the stack.
constexpr std::size_t kMaxLineDepth = 2 * kMaxJsonDepth;

// One stored line; a text that is not UTF-8 (written by another program) is read with U+FFFD in its place rather
// than costing the whole line.
json ParseStoredLine(std::string_view raw) {
  return IsValidUtf8(raw) ? ParseJson(raw, true, kMaxLineDepth) : ParseJson(ToValidUtf8(raw), true, kMaxLineDepth);
}

enum class ReadResult { kOk, kMissing, kFailed };

ReadResult ReadWholeFile(const std::filesystem::path& path, std::string* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::error_code ec;
    return std::filesystem::exists(path, ec) ? ReadResult::kFailed : ReadResult::kMissing;
  }
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  if (size < 0) return ReadResult::kFailed;
  in.seekg(0, std::ios::beg);
  out->resize(static_cast<std::size_t>(size));
  in.read(out->data(), size);
  out->resize(static_cast<std::size_t>(in.gcount()));
  return in.bad() ? ReadResult::kFailed : ReadResult::kOk;
}

// Calls `fn` with every non-empty line of `text` (lines end at "\n"; the last may lack it).
template <typename Fn>
void ForEachLine(std::string_view text, Fn&& fn) {
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    if (!line.empty()) fn(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
}

// The string under `first` when it is a string, else under `second`, else empty.
std::string EnvelopeString(const json& line, const char* first, const char* second) {
  const auto it = line.find(first);
  if (it != line.end() && it->is_string()) return it->get<std::string>();
  if (second != nullptr) return TranscriptJsonStringValue(line, second, std::string());
  return std::string();
}

bool IsEntryType(const std::string& type) {
  return type == "user" || type == "assistant" || type == "system" || type == "message" || type == "attachment" ||
         type == "tombstone";
}

// The "input" of each tool call block of an assistant body, by the block's place, moved out of it (null left in
// its place): reading the body then copies none of them, and a model may write a file of tens of megabytes.
std::vector<std::pair<std::size_t, json>> TakeToolInputs(json& body) {
  std::vector<std::pair<std::size_t, json>> inputs;
  const auto content = body.find("content");
  if (content == body.end() || !content->is_array()) return inputs;
  for (std::size_t i = 0; i < content->size(); ++i) {
    json& block = (*content)[i];
    if (!block.is_object()) continue;
    const auto type = block.find("type");
    const auto input = block.find("input");
    if (type == block.end() || !type->is_string() || input == block.end()) continue;
    if (*type == "tool_use" || *type == "tool_call") inputs.emplace_back(i, std::exchange(*input, nullptr));
  }
  return inputs;
}

// Reads an assistant body into `assistant` as FromJsonl does, the tool calls' inputs moved rather than copied.
void ReadAssistantBody(json& body, AssistantMessage& assistant) {
  std::vector<std::pair<std::size_t, json>> inputs = TakeToolInputs(body);
  assistant.FromJsonl(body);
  for (auto& [at, input] : inputs) {
    if (at >= assistant.content.size()) continue;
    if (auto* call = std::get_if<ToolUseBlock>(&assistant.content[at])) call->input = std::move(input);
  }
}

// One history entry from a transcript line, or null when the line holds none. Throws the JSON library's
// errors for fields of the wrong type. The tool calls' inputs are moved out of `line`.
std::shared_ptr<Message> BuildEntry(json& line) {
  if (!line.is_object()) return nullptr;
  const auto type_it = line.find("type");
  if (type_it == line.end() || !type_it->is_string()) return nullptr;
  const std::string& type = type_it->get_ref<const std::string&>();
  if (!IsEntryType(type)) return nullptr;

  const auto body = line.find("message");
  const bool has_body = body != line.end();
  std::shared_ptr<Message> entry;
  if (type == "message") {
    if (!has_body) return nullptr;
    if (TranscriptJsonStringValue(*body, "role", std::string()) == "assistant") {
      auto assistant = std::make_shared<AssistantMessage>();
      ReadAssistantBody(*body, *assistant);
      entry = std::move(assistant);
    } else {
      auto user = std::make_shared<UserMessage>();
      user->FromJsonl(*body);
      // A body without a role is read as "user"; the entry's type follows the role it ends up with.
      user->type = user->role();
      entry = std::move(user);
    }
  } else if ((type == "user" || type == "system") && has_body) {
    auto user = std::make_shared<UserMessage>();
    user->ModelMessage::FromJsonl(*body);
    if (user->role().empty()) user->set_role("user");
    user->type = type;
    entry = std::move(user);
  } else if (type == "assistant") {
    if (!has_body) return nullptr;
    auto assistant = std::make_shared<AssistantMessage>();
    ReadAssistantBody(*body, *assistant);
    entry = std::move(assistant);
  } else if (type == "system") {
    auto system = std::make_shared<SystemMessage>();
    system->FromJsonl(line);
    system->content = TranscriptJsonStringValue(line, "content", std::string());
    entry = std::move(system);
  } else if (type == "tombstone") {
    auto tombstone = std::make_shared<TombstoneMessage>();
    tombstone->FromJsonl(line);
    entry = std::move(tombstone);
  } else if (type == "attachment") {
    auto attachment = std::make_shared<AttachmentMessage>();
    attachment->FromJsonl(line);
    entry = std::move(attachment);
  } else {
    return nullptr;  // "user" without a body
  }

  entry->uuid = EnvelopeString(line, "uuid", "id");
  entry->parent_uuid = EnvelopeString(line, "parentUuid", "parent_id");
  entry->prompt_id = EnvelopeString(line, "promptId", "conversation_id");
  entry->timestamp = EnvelopeString(line, "timestamp", nullptr);
  entry->LoadTranscriptEnvelopeFields(line);
  return entry;
}

// Joins the lines of a split assistant message: `later` continues `earlier` when both carry the same id.
bool MergeAssistant(Message& earlier_message, Message& later_message) {
  auto* earlier = dynamic_cast<AssistantMessage*>(&earlier_message);
  auto* later = dynamic_cast<AssistantMessage*>(&later_message);
  if (earlier == nullptr || later == nullptr || !earlier->id || !later->id || *earlier->id != *later->id) {
    return false;
  }
  earlier->content.insert(earlier->content.end(), std::make_move_iterator(later->content.begin()),
                          std::make_move_iterator(later->content.end()));
  if (later->usage) earlier->usage = later->usage;
  if (!later->stop_reason.empty()) earlier->stop_reason = later->stop_reason;
  earlier->is_api_error = later->is_api_error;
  return true;
}

// The record of a content-replacement line, if `line` is one.
const json* ReplacementRecord(const json& line) {
  if (!line.is_object()) return nullptr;
  const std::string type = TranscriptJsonStringValue(line, "type", std::string());
  const bool counts =
      (type == "system" && TranscriptJsonStringValue(line, "subtype", std::string()) == "content_replacement") ||
      type == "content_replacement";
  if (!counts) return nullptr;
  const auto replacement = line.find("replacement");
  if (replacement != line.end() && replacement->is_object()) return &*replacement;
  const auto metadata = line.find("metadata");
  if (metadata != line.end() && metadata->is_object()) {
    const auto nested = metadata->find("replacement");
    if (nested != metadata->end() && nested->is_object()) return &*nested;
  }
  return nullptr;
}

// Adds what one transcript line holds to `lines`: an entry (or the continuation of the last one) and a
// replacement record.
void ReadLine(std::string_view raw, TranscriptLines& lines) {
  json line;
  try {
    line = ParseStoredLine(raw);
  } catch (const json::exception& e) {
    lines.entry_errors.emplace_back(e.what());
    lines.replacement_errors.emplace_back(e.what());
    return;
  }
  if (const json* record = ReplacementRecord(line)) lines.replacements.push_back(*record);
  std::shared_ptr<Message> entry;
  try {
    entry = BuildEntry(line);
  } catch (const json::exception& e) {
    lines.entry_errors.emplace_back(e.what());
    return;
  }
  if (entry == nullptr) return;
  auto& entries = lines.entries;
  if (entry->type == "system" || entry->type == "tombstone" || entry->type == "attachment") {
    entries.push_back(std::move(entry));
  } else if (!entries.empty() && MergeAssistant(*entries.back(), *entry)) {
    // joined into the previous entry
  } else {
    entries.push_back(std::move(entry));
  }
}

// A copy of an entry that BuildEntry made, of the same kind.
std::shared_ptr<Message> CopyEntry(const Message& entry) {
  if (const auto* assistant = dynamic_cast<const AssistantMessage*>(&entry)) {
    return std::make_shared<AssistantMessage>(*assistant);
  }
  if (const auto* user = dynamic_cast<const UserMessage*>(&entry)) return std::make_shared<UserMessage>(*user);
  if (const auto* system = dynamic_cast<const SystemMessage*>(&entry)) return std::make_shared<SystemMessage>(*system);
  if (const auto* attachment = dynamic_cast<const AttachmentMessage*>(&entry)) {
    return std::make_shared<AttachmentMessage>(*attachment);
  }
  return std::make_shared<TombstoneMessage>(dynamic_cast<const TombstoneMessage&>(entry));
}

}  // namespace

MessageStore::MessageStore(std::filesystem::path directory, std::shared_ptr<spdlog::logger> logger,
                           std::shared_ptr<TranscriptCache> cache)
    : directory_(std::move(directory)), logger_(std::move(logger)), cache_(std::move(cache)) {
  CreatePrivateDirectories(directory_);
}

std::filesystem::path MessageStore::TranscriptPath(const std::string& session_id) const {
  return directory_ / (session_id + ".jsonl");
}

bool MessageStore::AppendMessage(const std::string& session_id, const std::shared_ptr<Message>& message,
                                 std::string* cause) {
  if (message == nullptr) {
    if (cause != nullptr) *cause = "no message";
    return false;
  }
  std::unique_lock lock(mutex_);
  const auto cached = last_message_uuid_.find(session_id);
  std::string parent = cached != last_message_uuid_.end() ? cached->second : std::string();

  if (message->uuid.empty()) message->uuid = common::RandomUtil::GenerateUuid();
  if (message->timestamp.empty()) message->timestamp = common::FormatIsoUtcTimestamp(std::chrono::system_clock::now());
  message->parent_uuid = std::move(parent);

  // The whole message, split or not, goes out in one write, so a failure never leaves part of it behind.
  std::string lines;
  std::string last = message->uuid;
  const auto* assistant = dynamic_cast<const AssistantMessage*>(message.get());
  if (message->type == "assistant" && assistant != nullptr && assistant->content.size() >= 2) {
    const std::string group_id = assistant->id ? *assistant->id : "msg_" + assistant->uuid;
    std::string previous = assistant->parent_uuid;
    AssistantMessage header = *assistant;
    header.content.clear();
    header.id = group_id;
    for (std::size_t i = 0; i < assistant->content.size(); ++i) {
      AssistantMessage part = header;
      part.content = {assistant->content[i]};
      part.uuid = i == 0 ? assistant->uuid : common::RandomUtil::GenerateUuid();
      part.parent_uuid = previous;
      json line = part.ToTranscriptJsonl();
      line["sessionId"] = session_id;
      AppendLine(lines, line);
      previous = last = part.uuid;
    }
  } else {
    json line = message->ToTranscriptJsonl();
    line["sessionId"] = session_id;
    AppendLine(lines, line);
  }

  if (!AppendLines(session_id, lines, cause)) return false;
  last_message_uuid_[session_id] = last.empty() ? message->uuid : last;
  return true;
}

bool MessageStore::AppendContentReplacement(const std::string& session_id, const json& record,
                                            std::string* cause) {
  std::unique_lock lock(mutex_);
  json line = json::object();
  line["content"] = "";
  line["replacement"] = record;
  line["sessionId"] = session_id;
  line["subtype"] = "content_replacement";
  line["timestamp"] = common::FormatIsoUtcTimestamp(std::chrono::system_clock::now());
  line["type"] = "system";
  line["uuid"] = common::RandomUtil::GenerateUuid();
  std::string lines;
  AppendLine(lines, line);
  return AppendLines(session_id, lines, cause);
}

// Appends `lines` with one write. The caller holds the lock exclusively.
bool MessageStore::AppendLines(const std::string& session_id, const std::string& lines, std::string* cause) {
  const std::filesystem::path path = TranscriptPath(session_id);
  const auto fail = [cause](std::string why) {
    if (cause != nullptr) *cause = std::move(why);
    return false;
  };
  if (!IsPlainFileName(session_id)) {
    logger_->error("Failed to open transcript: {}", path.string());
    return fail("the session id names no file");
  }
  // Read access lets the tail check below see the last byte; a write-only file still gets its lines.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0 && errno == EACCES) fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    logger_->error("Failed to open transcript: {}", path.string());
    return fail(std::strerror(error));
  }

  struct stat info {};
  off_t start = 0;
  std::string_view pending = lines;
  std::string buffer;
  if (::fstat(fd, &info) == 0) start = info.st_size;
  // A line cut short by an earlier crash would otherwise swallow the first line written now.
  char last_byte = '\n';
  if (start > 0 && ::pread(fd, &last_byte, 1, start - 1) == 1 && last_byte != '\n') {
    buffer.reserve(lines.size() + 1);
    buffer += '\n';
    buffer += lines;
    pending = buffer;
  }

  const std::string_view written = pending;
  int error = 0;
  while (!pending.empty()) {
    const ssize_t written = ::write(fd, pending.data(), pending.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      error = errno;
      break;
    }
    pending.remove_prefix(static_cast<std::size_t>(written));
  }
  if (error != 0) {
    // Take back a partial write so the file never ends in half a line.
    if (::ftruncate(fd, start) != 0) {
      logger_->error("Failed to truncate transcript after failed write: {}", path.string());
    }
  }
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error != 0) {
    logger_->error("Failed to write transcript: {}: {}", path.string(), std::strerror(error));
    return fail(std::strerror(error));
  }
  KeepWritten(path.string(), static_cast<std::size_t>(start), written);
  return true;
}

void MessageStore::KeepWritten(const std::string& path, std::size_t start, std::string_view written) {
  if (!cache_) return;
  std::unique_ptr<ParsedTranscript> parsed = cache_->Take(path);
  if (!parsed && start == 0) parsed = std::make_unique<ParsedTranscript>();
  if (!parsed || parsed->length != start) return;
  // A transcript the cache would refuse is not parsed for it: a message of many megabytes cost its entry and
  // the parser's copies of its text, all thrown away at once.
  if (!cache_->Keeps(start + written.size())) return;
  ForEachLine(written, [&](std::string_view raw) { ReadLine(raw, parsed->lines); });
  parsed->Read(written);
  cache_->Keep(path, std::move(parsed));
}

bool MessageStore::ReadTranscript(const std::string& session_id, std::string* text) const {
  if (!IsPlainFileName(session_id)) return false;
  const ReadResult read = ReadWholeFile(TranscriptPath(session_id), text);
  if (read == ReadResult::kFailed) logger_->error("Failed to read transcript: {}", TranscriptPath(session_id).string());
  return read == ReadResult::kOk;
}

bool MessageStore::ReadLines(const std::string& session_id, LinePart part, TranscriptLines* lines) const {
  std::string text;
  if (!ReadTranscript(session_id, &text)) return false;
  const std::string path = TranscriptPath(session_id).string();
  std::unique_ptr<ParsedTranscript> parsed = cache_ ? cache_->Take(path) : nullptr;
  const std::string_view view(text);
  const std::size_t last_newline = view.rfind('\n');
  const std::size_t complete = last_newline == std::string_view::npos ? 0 : last_newline + 1;
  // Kept lines count only while the file still begins with exactly the bytes they were read from.
  if (parsed) {
    bool same = parsed->length <= complete;
    if (same) {
      Sha256 digest;
      digest.Update(view.substr(0, parsed->length));
      same = digest.Current() == parsed->digest.Current();
    }
    if (!same) parsed.reset();
  }
  if (!parsed) parsed = std::make_unique<ParsedTranscript>();
  const std::string_view unread = view.substr(parsed->length, complete - parsed->length);
  ForEachLine(unread, [&](std::string_view raw) { ReadLine(raw, parsed->lines); });

  const bool keep = cache_ && cache_->Keeps(complete);
  if (!keep) {
    // Nobody else holds them: given as they are, as a copy of a message of many megabytes would cost.
    *lines = std::move(parsed->lines);
  } else if (part == LinePart::kEntries) {
    lines->entries.reserve(parsed->lines.entries.size() + 1);
    for (const auto& entry : parsed->lines.entries) lines->entries.push_back(CopyEntry(*entry));
    lines->entry_errors = parsed->lines.entry_errors;
  } else {
    lines->replacements = parsed->lines.replacements;
    lines->replacement_errors = parsed->lines.replacement_errors;
  }
  // A last line without its "\n" may still be being written: it is read, not kept.
  if (complete < text.size()) ReadLine(view.substr(complete), *lines);

  if (keep) {
    parsed->Read(unread);
    cache_->Keep(path, std::move(parsed));
  }
  return true;
}

std::vector<std::shared_ptr<Message>> MessageStore::GetHistory(const std::string& session_id, int32_t limit) const {
  std::shared_lock lock(mutex_);
  TranscriptLines lines;
  if (!ReadLines(session_id, LinePart::kEntries, &lines)) return {};
  for (const std::string& error : lines.entry_errors) logger_->warn("Failed to parse JSONL line: {}", error);
  std::vector<std::shared_ptr<Message>> result = std::move(lines.entries);

  if (limit > 0 && static_cast<std::size_t>(limit) < result.size()) {
    result.erase(result.begin(), result.end() - limit);
  }
  // A history holds no tool result whose call is missing, neither at its start, where the limit may cut a call
  // away, nor further on, where the call's line could not be written.
  return WithoutUnpairedToolResults(result);
}

std::vector<json> MessageStore::GetContentReplacements(const std::string& session_id) const {
  std::shared_lock lock(mutex_);
  TranscriptLines lines;
  if (!ReadLines(session_id, LinePart::kReplacements, &lines)) return {};
  for (const std::string& error : lines.replacement_errors) {
    logger_->warn("Failed to parse JSONL content replacement: {}", error);
  }
  return std::move(lines.replacements);
}

std::optional<std::string> MessageStore::GetLastMessageId(const std::string& session_id) {
  std::unique_lock lock(mutex_);
  const auto cached = last_message_uuid_.find(session_id);
  if (cached != last_message_uuid_.end()) return cached->second;
  std::string text;
  if (!ReadTranscript(session_id, &text)) return std::nullopt;

  std::vector<std::string_view> lines;
  ForEachLine(text, [&](std::string_view line) { lines.push_back(line); });
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
    json line;
    try {
      line = ParseStoredLine(*it);
    } catch (const json::exception& e) {
      logger_->warn("Failed to parse last message for {}: {}", session_id, e.what());
      continue;
    }
    const std::string type = TranscriptJsonStringValue(line, "type", std::string());
    if (type != "user" && type != "system" && type != "message" && type != "assistant") continue;
    if (!line.contains("uuid") && !line.contains("id")) continue;
    std::string id = EnvelopeString(line, "uuid", "id");
    if (id.empty()) continue;
    last_message_uuid_[session_id] = id;
    return id;
  }
  return std::nullopt;
}

}  // namespace borvik
