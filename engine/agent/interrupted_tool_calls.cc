#include "agent/interrupted_tool_calls.h"

#include "model/tool_result_pairing.h"

#include <algorithm>
#include <limits>
#include <string>
#include <unordered_map>
#include <variant>

namespace borvik {

namespace {

constexpr size_t kNoCall = std::numeric_limits<size_t>::max();

// The position in call order of the first call that `message` answers, or kNoCall.
size_t FirstCallAnswered(const Message& message, const std::unordered_map<std::string, size_t>& order) {
  size_t first = kNoCall;
  for (const ToolResultBlock* block : message.FindToolResultBlocks()) {
    if (auto it = order.find(block->tool_use_id); it != order.end()) first = std::min(first, it->second);
  }
  return first;
}

// Appends the tool-result messages [begin, end) that follow an assistant message with `calls`, with an
// interrupted-call result put in for every call that none of them answers: before the first result of a later
// call, so that the results stay in call order. Gives the number put in.
size_t AppendAnsweringEveryCall(const std::vector<std::string>& calls,
                                const std::vector<std::shared_ptr<Message>>& messages, size_t begin, size_t end,
                                std::vector<std::shared_ptr<Message>>& out) {
  std::unordered_map<std::string, size_t> order;
  for (size_t i = 0; i < calls.size(); ++i) order.emplace(calls[i], i);
  std::vector<bool> answered(calls.size(), false);
  for (size_t at = begin; at < end; ++at) {
    for (const ToolResultBlock* block : messages[at]->FindToolResultBlocks()) {
      if (auto it = order.find(block->tool_use_id); it != order.end()) answered[it->second] = true;
    }
  }
  size_t put_in = 0;
  size_t next_call = 0;
  auto answer_calls_before = [&](size_t bound) {
    for (; next_call < calls.size() && next_call < bound; ++next_call) {
      if (answered[next_call]) continue;
      out.push_back(std::make_shared<UserMessage>(calls[next_call], std::string(kInterruptedToolResultText), true));
      ++put_in;
    }
  };
  for (size_t at = begin; at < end; ++at) {
    const size_t first = FirstCallAnswered(*messages[at], order);
    if (first != kNoCall) answer_calls_before(first);
    out.push_back(messages[at]);
  }
  answer_calls_before(calls.size());
  return put_in;
}

}  // namespace

AnsweredToolCalls AnswerInterruptedToolCalls(const std::vector<std::shared_ptr<Message>>& messages) {
  AnsweredToolCalls result;
  result.messages.reserve(messages.size());
  size_t next = 0;
  while (next < messages.size()) {
    const std::shared_ptr<Message>& message = messages[next++];
    result.messages.push_back(message);
    const std::vector<std::string> calls = message ? ToolCallIds(*message) : std::vector<std::string>{};
    if (calls.empty()) continue;
    // The results of these calls are the tool-result messages right after the assistant message.
    size_t end = next;
    while (end < messages.size() && messages[end] && IsToolResultCarrier(*messages[end])) ++end;
    result.answered += AppendAnsweringEveryCall(calls, messages, next, end, result.messages);
    next = end;
  }
  return result;
}

}  // namespace borvik
