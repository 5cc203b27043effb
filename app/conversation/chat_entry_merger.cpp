#include "conversation/chat_entry_merger.h"

#include "conversation/chat_texts.h"

namespace dorvane {
namespace {

bool sameRun(const ChatEntry& previous, const ChatEntry& next) {
  return previous.roundIndex == next.roundIndex && previous.conversationId == next.conversationId;
}

template <class T>
ChatEntryPtr mergeText(const T& previous, const T& next) {
  return previous.appended(next.content, next.isStreaming);
}

}  // namespace

bool ChatEntryMerger::shouldMerge(const ChatEntry& previous, const ChatEntry& next) {
  if (previous.kind() != next.kind() || !sameRun(previous, next)) return false;
  switch (previous.kind()) {
    case ChatEntry::Kind::thinking:
    case ChatEntry::Kind::toolCallGroup:
      return true;
    case ChatEntry::Kind::assistantReply:
      return !isCancellationDisplayText(previous.as<AssistantReplyEntry>()->content) &&
             !isCancellationDisplayText(next.as<AssistantReplyEntry>()->content);
    default:
      return false;
  }
}

ChatEntryPtr ChatEntryMerger::merge(const ChatEntryPtr& previous, const ChatEntryPtr& next) {
  if (!shouldMerge(*previous, *next)) return next;
  if (const auto* reply = previous->as<AssistantReplyEntry>()) return mergeText(*reply, *next->as<AssistantReplyEntry>());
  if (const auto* thinking = previous->as<ThinkingEntry>()) return mergeText(*thinking, *next->as<ThinkingEntry>());
  return mergeGroups(*previous->as<ToolCallGroupEntry>(), *next->as<ToolCallGroupEntry>());
}

ChatEntryPtr ChatEntryMerger::mergeGroups(const ToolCallGroupEntry& first, const ToolCallGroupEntry& second) {
  return mergeGroupRun(first, {&second});
}

ChatEntryPtr ChatEntryMerger::mergeGroupRun(const ToolCallGroupEntry& first,
                                            const std::vector<const ToolCallGroupEntry*>& rest) {
  // A call id that comes again replaces the call at its first place; calls without an id all stay. The first
  // group's records are shared, not copied, unless it holds an id twice itself (then it is built again).
  const bool rebuild = first.calls.mayRepeatIds();
  ToolCallList calls = rebuild ? ToolCallList() : first.calls;
  const auto add = [&calls](const ToolCallItem& call) {
    const int at = call.callId.isEmpty() ? -1 : calls.indexOf(call.callId);
    if (at >= 0) {
      calls.replace(at, call);
    } else {
      calls.append(call);
    }
  };
  if (rebuild) {
    for (const ToolCallItem& call : first.calls) add(call);
  }
  for (const ToolCallGroupEntry* group : rest) {
    for (const ToolCallItem& call : group->calls) add(call);
  }
  return first.copyWith(std::move(calls), rest.empty() ? first.isStreaming : rest.back()->isStreaming);
}

ChatEntryList ChatEntryMerger::append(const ChatEntryList& entries, ChatEntryPtr entry) {
  if (entries.isEmpty()) return entries.appended(std::move(entry));
  const ChatEntryPtr& last = entries.last();
  if (shouldMerge(*last, *entry)) return entries.withLast(merge(last, entry));
  return entries.appended(std::move(entry));
}

ChatEntryList ChatEntryMerger::normalizeEntries(const std::vector<ChatEntryPtr>& entries) {
  std::vector<ChatEntryPtr> result;
  result.reserve(entries.size());
  // The groups that merge into result.back(), merged once the run ends: merging them one at a time would copy
  // the calls gathered so far for every group (a history holds a group a call).
  std::vector<const ToolCallGroupEntry*> groupRun;
  const auto endGroupRun = [&] {
    if (!groupRun.empty()) result.back() = mergeGroupRun(*result.back()->as<ToolCallGroupEntry>(), groupRun);
    groupRun.clear();
  };
  for (const ChatEntryPtr& entry : entries) {
    if (result.empty() || !shouldMerge(*result.back(), *entry)) {
      endGroupRun();
      result.push_back(entry);
    } else if (const auto* group = entry->as<ToolCallGroupEntry>()) {
      groupRun.push_back(group);
    } else {
      result.back() = merge(result.back(), entry);
    }
  }
  endGroupRun();
  return ChatEntryList(result);
}

}  // namespace dorvane
