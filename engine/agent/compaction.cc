/*
 * Keeps a conversation within a model's context window by replacing its history with a summary
 * that the model writes itself. AutoCompactIfNeeded estimates the history, compares it with a
 * threshold derived from window percentages, turns the messages into a summary input, cuts that to
 * the room available and sends it to the provider, dropping the oldest rounds and retrying when
 * the reply says the prompt is too long. Success yields a boundary message, the summary and
 * whatever the restore callback returns; failure hands back the messages as they were. Failures
 * are counted in the caller's tracking state, which blocks further attempts at a limit and is
 * reset by a success. GetMessagesAfterCompactBoundary later finds the newest boundary in a
 * history. Separately, handle_overflow_compaction_retry answers an overflow error by discarding
 * about half of a request's messages without any summary.
 */
#include "agent/compaction.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>

#include "agent/image_budget.h"
#include "agent/token_estimate.h"
#include "base/string_util.h"

namespace borvik {

namespace {

using MessageList = std::vector<std::shared_ptr<Message>>;

// Counts retries, not requests: with 3, the summary is requested at most four times in one call.
constexpr int32_t kMaxPromptTooLongRetries = 3;
constexpr int32_t kMaxOverflowRetries = 3;
constexpr int64_t kSummaryMessageOverheadTokens = 8;

constexpr char kSummarySystemPrompt[] = "You are a helpful AI assistant tasked with summarizing conversations.";
constexpr char kCompactionImageText[] = "[image omitted from compaction input]";
// TruncateSummaryInput recognises this message by comparing its whole text, so the marker must be
// sent exactly as written here.
constexpr char kTruncationMarker[] = "[earlier conversation truncated for compaction retry]";
// Compared with the start of the reply, case included. PromptTooLongTokenGap looks for the same
// phrase in lower case and anywhere in the text, so a change of wording has to be made in both
// places.
constexpr char kPromptTooLongPrefix[] = "Prompt is too long";
constexpr char kApiErrorPrefix[] = "API Error";
constexpr char kOverflowNotice[] = "[Context overflow recovery: older messages removed.]";

constexpr char kSummaryLead[] =
    "This session is being continued from a previous conversation that ran out of context. The summary below "
    "covers the earlier portion of the conversation.";
constexpr char kSummaryClosing[] =
    "Continue the conversation from where it left off without asking the user any further questions. Resume "
    "directly - do not acknowledge the summary, do not recap what was happening, do not preface with "
    "\"I'll continue\""
    " or similar. Pick up the last task as if the break never happened.";

constexpr char kTextOnlyWarning[] =
    "CRITICAL: Respond with TEXT ONLY. Do NOT call any tools.\n"
    "\n"
    "- Do NOT use Read, Bash, Grep, Glob, Edit, Write, or ANY other tool.\n"
    "- You already have all the context you need in the conversation above.\n"
    "- Tool calls will be REJECTED and will waste your only turn - you will fail the task.\n"
    "- Your entire response must be plain text: an <analysis> block followed by a <summary> block.\n"
    "\n";

// The tag names asked for here are the ones FormatCompactSummary searches for. If they are renamed
// on one side only, the analysis stays in the stored summary and the summary tags are not
// replaced.
constexpr char kSummaryTask[] = R"(
Your task is to write a detailed summary of the conversation so far. Pay close attention to the user's explicit requests and to the assistant's previous actions. The summary must be thorough about technical details, code patterns and architectural decisions: whoever reads it has to be able to continue the work without losing any context.

Before you write the final summary, wrap your analysis in <analysis> tags. Use the analysis to organise your thoughts and to make sure nothing important is missed. In it:

1. Go through every message and section of the conversation in chronological order, and for each of them identify:
   - the user's explicit requests and intents;
   - the approach the assistant took to address them;
   - key decisions, technical concepts and code patterns;
   - specific details such as file names, full code snippets, function signatures and file edits;
   - errors that came up and how they were fixed;
   - specific feedback from the user, above all any request to do something differently.
2. Then double-check the technical accuracy and the completeness of what you found, and address each required element thoroughly.

Your summary must contain the following sections:

1. Primary Request and Intent: capture every explicit request and intent of the user, in detail.
2. Key Technical Concepts: list the important technical concepts, technologies and frameworks that were discussed.
3. Files and Code Sections: list the files and code sections that were examined, modified or created. Pay special attention to the most recent messages, include full code snippets where applicable, and say for each file why it matters.
4. Errors and fixes: list every error that came up and how it was fixed. Record the feedback the user gave about it, especially when the user asked for something to be done differently.
5. Problem Solving: describe the problems that were solved and any troubleshooting that is still going on.
6. All user messages: list every message of the user that is not a tool result. They are essential for understanding the user's feedback and how their intent changed.
7. Pending Tasks: list the tasks the user explicitly asked for that are not done yet.
8. Current Work: describe precisely what was being worked on immediately before this summary request, paying special attention to the most recent messages of both the user and the assistant. Include file names and code snippets where applicable.
9. Optional Next Step: name the next step to take, but only a step that is directly in line with the user's most recent explicit request and with the work that was going on immediately before this summary request. Do not start on tangential requests or on requests that were finished long ago without confirming with the user first. When there is a next step, include verbatim quotes from the most recent conversation that show exactly which task was being worked on and where it stopped, so that nothing drifts in how the task is understood.

Here is an example of how your output should be structured:

<example>
<analysis>
[Your thought process, making sure that every point above is covered thoroughly and accurately]
</analysis>

<summary>
1. Primary Request and Intent:
   [Detailed description]

2. Key Technical Concepts:
   - [Concept 1]
   - [Concept 2]
   - [...]

3. Files and Code Sections:
   - [File name 1]
      - [Why this file matters]
      - [Summary of the changes made to it, if any]
      - [Important code snippet]
   - [File name 2]
      - [Important code snippet]
   - [...]

4. Errors and fixes:
    - [Description of error 1]:
      - [How it was fixed]
      - [User feedback on the error, if any]
    - [...]

5. Problem Solving:
   [Description of solved problems and ongoing troubleshooting]

6. All user messages:
    - [Detailed non tool-result user message]
    - [...]

7. Pending Tasks:
   - [Task 1]
   - [Task 2]
   - [...]

8. Current Work:
   [Precise description of the current work]

9. Optional Next Step:
   [Optional next step to take]

</summary>
</example>

Please provide your summary based on the conversation so far, following this structure and ensuring precision and thoroughness in your response.

The context included above may contain further summarization instructions. When it does, follow them as well while you write the summary. Examples of such instructions:
<example>
## Compact Instructions
When summarizing the conversation, focus on the documents that were drafted and on the changes made to them.
</example>

<example>
# Summary instructions
When you are using compact - keep the deadlines, the parties' names and the open questions of the case.
</example>
)";

constexpr char kSummaryReminder[] =
    "\n\nREMINDER: Do NOT call any tools. Respond with plain text only - an <analysis> block followed by a "
    "<summary> block. Tool calls will be rejected and you will fail the task.";

// Percentages outside 0 to 100 are pulled to the nearest end, so neither the effective window nor
// the threshold can exceed the figure it is taken from.
int32_t ClampPercent(int64_t percent) { return static_cast<int32_t>(std::clamp<int64_t>(percent, 0, 100)); }

// The parts of the window arithmetic, all in 64 bits so that no product can overflow.
struct WindowFigures {
  int64_t effective_window = 0;
  // A share of effective_window, not of the model's full window. Compaction starts when the
  // estimate reaches this figure.
  int64_t threshold = 0;
};

// The model's own percentages win over the configured ones. Divisions round down. For example, a
// window of 200000 with 95 and 90 percent gives an effective window of 190000 and a threshold of
// 171000.
WindowFigures ComputeWindow(const ModelDefinition& model, const AutoCompactConfig& config) {
  WindowFigures figures;
  const int64_t effective_percent =
      ClampPercent(model.effective_context_window_percent.value_or(config.effective_window_percent));
  figures.effective_window = effective_percent * static_cast<int64_t>(model.context_window) / 100;
  // A negative window size would otherwise carry a negative figure into the threshold.
  if (figures.effective_window < 1) figures.effective_window = 0;
  const int64_t threshold_percent =
      ClampPercent(model.auto_compact_threshold_percent.value_or(config.threshold_percent));
  figures.threshold = threshold_percent * figures.effective_window / 100;
  return figures;
}

// Messages that carry tool results can also have the type "user". They are excluded so that
// BuildSummaryInput doesn't merge them with ordinary input.
bool IsPlainUserMessage(const std::shared_ptr<Message>& message) {
  return message && message->type == "user" && !message->has_tool_result();
}

// Two plain user messages in a row become one, so that the summary request alternates roles as models expect.
std::shared_ptr<Message> MergeUserMessages(const Message& earlier, const Message& later) {
  // The blocks are copied into a new message because the originals are shared with the caller's
  // history, which must not change. Only the content is carried over; other fields of the two
  // messages are not.
  std::vector<ContentBlock> content;
  if (const auto* blocks = earlier.content_ptr()) content = *blocks;
  const std::vector<ContentBlock>* later_blocks = later.content_ptr();
  if (later_blocks != nullptr && !later_blocks->empty()) {
    // The newline is added only where text meets text. "fix this" followed by "and that" becomes
    // the blocks "fix this\n" and "and that", which stay separate blocks but do not run together
    // when joined.
    if (!content.empty() && std::holds_alternative<TextBlock>(content.back()) &&
        std::holds_alternative<TextBlock>(later_blocks->front())) {
      std::get<TextBlock>(content.back()).text += "\n";
    }
    content.insert(content.end(), later_blocks->begin(), later_blocks->end());
  }
  return std::make_shared<UserMessage>(std::move(content));
}

// Filters the history, replaces its images, merges neighbouring user messages and appends the
// instruction. The instruction must stay the last element, since FitSummaryInput and
// TruncateSummaryInput both protect the end of the list from being cut.
MessageList BuildSummaryInput(const MessageList& messages) {
  MessageList taken;
  for (const auto& message : messages) {
    // Nulls are dropped here, so the loop below can dereference its elements. Boundary messages of
    // earlier compactions go as system messages, while the summary that followed them is a user
    // message and flows into the new summary.
    if (!message || message->type == "system" || message->type == "tombstone" || message->type == "attachment") {
      continue;
    }
    taken.push_back(message);
  }
  // Images are replaced before any size is estimated, so the later cut is based on the text that
  // will really be sent.
  taken = ReplaceContextImagesWithText(taken, kCompactionImageText);

  MessageList input;
  bool previous_plain_user = false;
  for (const auto& message : taken) {
    const bool plain_user = IsPlainUserMessage(message);
    // The flag stays set after a merge, so a longer run folds into one message: A, B, C becomes AB
    // and then ABC. input.back() exists here because the flag is true only after a message was
    // pushed.
    if (plain_user && previous_plain_user) {
      input.back() = MergeUserMessages(*input.back(), *message);
    } else {
      input.push_back(message);
    }
    previous_plain_user = plain_user;
  }
  input.push_back(std::make_shared<UserMessage>(BuildSummaryInstruction()));
  return input;
}

// The most the summary may take of the window.
int32_t SummaryTokenLimit(const ModelDefinition& model, const AutoCompactConfig& config) {
  // With a configured 20000 and a model maximum of 8192 this gives 8192. The same figure is sent
  // as the request's limit and subtracted from the input budget, so the two stay in step.
  return std::min(config.max_summary_tokens, model.max_tokens);
}

ChatCompletionRequest BuildSummaryRequest(MessageList input, const ModelDefinition& model,
                                          const std::string& model_name, const AutoCompactConfig& config) {
  ChatCompletionRequest request;
  request.messages = std::move(input);
  request.system_prompt = kSummarySystemPrompt;
  request.model = model_name;
  request.temperature = 0.0;
  request.max_tokens = SummaryTokenLimit(model, config);
  // The request offers no tools, in line with the instruction that demands plain text.
  request.tools.clear();
  request.tool_choice_auto = false;
  request.thinking_level = "off";
  request.input_formats = model.NormalizedInputFormats();
  return request;
}

// Trims blanks, tabs, newlines and carriage returns; other white space is part of the summary.
std::string TrimCompactText(std::string_view text) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && blank(text[begin])) ++begin;
  while (end > begin && blank(text[end - 1])) --end;
  return std::string(text.substr(begin, end - begin));
}

// The cast matters: std::isspace has undefined behaviour for negative values, which a plain char
// can hold for bytes outside ASCII.
bool IsSummarySpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads a run of digits at `pos`; false when there is none or it does not fit 63 bits (such a figure is no
// token count, so no gap is derived from it).
bool ReadNumber(std::string_view text, size_t& pos, int64_t& value) {
  const size_t start = pos;
  value = 0;
  bool overflow = false;
  while (pos < text.size() && IsDigit(text[pos])) {
    // Checked before multiplying, so that value * 10 + 9 still fits. After an overflow the
    // remaining digits are still consumed, which leaves pos behind the whole number, but value no
    // longer holds it.
    if (value > (INT64_MAX - 9) / 10) overflow = true;
    if (!overflow) value = value * 10 + (text[pos] - '0');
    ++pos;
  }
  return pos > start && !overflow;
}

// Matches, at `pos` right after the phrase: non-digits, a number, blanks, "token"/"tokens", blanks, ">",
// blanks, a number.
std::optional<std::pair<int64_t, int64_t>> MatchTokenFigures(std::string_view lower, size_t pos) {
  while (pos < lower.size() && !IsDigit(lower[pos])) ++pos;
  // For ": 137500 tokens > 135000 maximum" the result is the pair 137500 and 135000. Whatever
  // follows the second number is ignored.
  int64_t actual = 0;
  if (!ReadNumber(lower, pos, actual)) return std::nullopt;
  while (pos < lower.size() && IsSummarySpace(lower[pos])) ++pos;
  // The unit must follow the number directly or after white space. A figure with separators such
  // as "137,500 tokens" is read as 137, meets the comma here and gives no match.
  if (!lower.substr(pos).starts_with("token")) return std::nullopt;
  pos += 5;
  if (pos < lower.size() && lower[pos] == 's') ++pos;
  while (pos < lower.size() && IsSummarySpace(lower[pos])) ++pos;
  if (pos >= lower.size() || lower[pos] != '>') return std::nullopt;
  ++pos;
  while (pos < lower.size() && IsSummarySpace(lower[pos])) ++pos;
  int64_t maximum = 0;
  if (!ReadNumber(lower, pos, maximum)) return std::nullopt;
  return std::make_pair(actual, maximum);
}

// Joins the groups from index `first` on in their order; an index at or past the end gives an
// empty list.
MessageList Concatenate(const std::vector<MessageList>& groups, size_t first) {
  MessageList out;
  for (size_t i = first; i < groups.size(); ++i) out.insert(out.end(), groups[i].begin(), groups[i].end());
  return out;
}

// Splits a summary input into the rounds of the conversation: an assistant message with a new id opens a group,
// and the messages after it (tool results, the next user input) belong to it.
std::vector<MessageList> SplitIntoGroups(const MessageList& messages) {
  // The messages U1, A(id a), tool result, A(id a), U2, A(id b), instruction become three groups:
  // U1 alone, then the four from the first answer to U2, then the last answer with the
  // instruction. Only the first group can start with something other than an assistant message.
  std::vector<MessageList> groups;
  MessageList current;
  std::string current_id;
  for (const auto& message : messages) {
    const auto* assistant = dynamic_cast<const AssistantMessage*>(message.get());
    if (assistant != nullptr) {
      // A missing id counts as an empty one, so successive answers without ids stay in one group.
      const std::string id = assistant->id.value_or("");
      if (!current.empty() && id != current_id) {
        groups.push_back(std::move(current));
        // A moved-from vector has an unspecified content, so it is cleared before it is filled
        // again.
        current.clear();
      }
      current_id = id;
    }
    current.push_back(message);
  }
  if (!current.empty()) groups.push_back(std::move(current));
  return groups;
}

// The summary input without its oldest rounds, sized by the gap the provider reported when it named one.
// Nothing when the input cannot be cut further.
std::optional<MessageList> TruncateSummaryInput(const MessageList& input, const std::string& reply) {
  MessageList rest = input;
  // The marker of an earlier cut is taken off first. Left in, it would form the oldest group by
  // itself, and dropping one group could remove just the marker, which is then added again,
  // leaving the retry no smaller.
  if (!rest.empty() && rest.front() && rest.front()->type == "user" && rest.front()->text() == kTruncationMarker) {
    rest.erase(rest.begin());
  }
  std::vector<MessageList> groups = SplitIntoGroups(rest);
  // The last group holds the instruction, so at least one other group is needed for anything to be
  // dropped.
  if (groups.size() < 2) return std::nullopt;

  size_t drop = 0;
  // Whole groups are dropped until their estimates cover the gap. With a gap of 2500 and groups of
  // 1000, 1200, 900 and 4000 tokens, three go, as 2200 is not enough and 3100 is. A gap is
  // positive whenever one is returned, so at least one group is dropped.
  if (std::optional<int64_t> gap = PromptTooLongTokenGap(reply)) {
    int64_t covered = 0;
    while (drop < groups.size() && covered < *gap) covered += EstimateMessageTokenCount(groups[drop++]);
  } else {
    // Without usable figures a fifth of the groups goes, rounded down but at least one: 12 groups
    // lose 2, and 4 groups lose 1.
    drop = std::max<size_t>(1, groups.size() / 5);
  }
  // Keeps the final group with the instruction, even when the gap is larger than everything before
  // it.
  drop = std::min(drop, groups.size() - 1);

  MessageList truncated = Concatenate(groups, drop);
  // Groups after the first open with an answer, so the marker supplies the user message that has
  // to come before it.
  if (!truncated.empty() && dynamic_cast<const AssistantMessage*>(truncated.front().get()) != nullptr) {
    truncated.insert(truncated.begin(), std::make_shared<UserMessage>(std::string(kTruncationMarker)));
  }
  return truncated;
}

// What a summary input costs, each message estimated on its own: the usage a provider reported on an answer in it
// stood for the whole conversation of its time, not for what is left of it here.
int64_t EstimateEach(const MessageList& messages) {
  int64_t tokens = 0;
  for (const auto& message : messages) tokens += EstimateSingleMessageTokens(message);
  return tokens;
}

// The summary input cut to `budget` tokens, so that a history of any size can still be summarised: its oldest
// messages go until the rest fits, the instruction never; a tool result whose call went goes with it, and the
// marker heads what would start with an answer. The input as it is when it fits, or when the window leaves no room.
MessageList FitSummaryInput(const MessageList& input, int64_t budget, const std::shared_ptr<spdlog::logger>& logger) {
  int64_t tokens = EstimateEach(input);
  if (budget <= 0 || tokens <= budget || input.size() < 2) return input;
  // Index of the instruction. Both loops below stop there, so it survives even when it alone
  // exceeds the budget.
  const size_t instruction = input.size() - 1;
  // With messages of 500, 300 and 900 tokens, an instruction of 200 and a budget of 1200, the
  // total of 1900 falls to 1400 and then 1100, so start ends at 2. Tool results at the new front
  // are then skipped as well, because their calls have gone.
  size_t start = 0;
  while (start < instruction && tokens > budget) tokens -= EstimateSingleMessageTokens(input[start++]);
  while (start < instruction && input[start] && input[start]->has_tool_result()) ++start;
  MessageList fitted(input.begin() + static_cast<std::ptrdiff_t>(start), input.end());
  // front() is valid because the instruction is part of the list in every case.
  if (dynamic_cast<const AssistantMessage*>(fitted.front().get()) != nullptr) {
    fitted.insert(fitted.begin(), std::make_shared<UserMessage>(std::string(kTruncationMarker)));
  }
  if (logger) {
    logger->warn("autocompact: summary input cut to the model's window ({} of {} messages left out)", start,
                 instruction);
  }
  return fitted;
}

// Shared exit for the failure paths: the caller gets its messages back unchanged, and the failure
// counts towards the limit. The count is raised here, before the callers log it, so the log shows
// the new value.
AutoCompactResult CompactionFailure(const MessageList& messages, AutoCompactTrackingState& tracking) {
  tracking.consecutive_failures += 1;
  AutoCompactResult result;
  result.messages = messages;
  return result;
}

// Values beyond the 32-bit range stop at its ends and do not wrap to the opposite sign.
int32_t ToInt32(int64_t value) { return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX)); }

}  // namespace

// The ban on tool calls stands both before and after the long task text, so it is also the last
// thing the model reads.
std::string BuildSummaryInstruction() {
  return std::string(kTextOnlyWarning) + kSummaryTask + kSummaryReminder;
}

std::string BuildCompactSummaryMessageText(const std::string& summary) {
  return std::string(kSummaryLead) + "\n\n" + summary + "\n\n" + kSummaryClosing;
}

int32_t CompactionThreshold(const ModelDefinition& model, const AutoCompactConfig& config) {
  return ToInt32(ComputeWindow(model, config).threshold);
}

int32_t EffectiveContextWindow(const ModelDefinition& model, const AutoCompactConfig& config) {
  return ToInt32(ComputeWindow(model, config).effective_window);
}

// Can be negative when the effective window is smaller than the reserve. The budget computed from
// it is then not positive either, and FitSummaryInput leaves the input uncut.
int32_t CompactionHardLimit(const ModelDefinition& model, const AutoCompactConfig& config) {
  return ToInt32(ComputeWindow(model, config).effective_window - kContextWindowReserveTokens);
}

// Gives how many tokens the prompt was over. "Prompt is too long: 137500 tokens > 135000 maximum"
// yields 2500. Lowering the text first makes the search independent of case.
std::optional<int64_t> PromptTooLongTokenGap(const std::string& reply) {
  const std::string lower = AsciiLower(reply);
  constexpr std::string_view kPhrase = "prompt is too long";
  // An occurrence of the phrase without figures after it does not end the search; the next one is
  // tried.
  for (size_t at = lower.find(kPhrase); at != std::string::npos; at = lower.find(kPhrase, at + 1)) {
    if (auto figures = MatchTokenFigures(lower, at + kPhrase.size())) {
      // Figures that show no excess yield no gap, which makes TruncateSummaryInput fall back to
      // dropping a share of the groups.
      if (figures->first > figures->second) return figures->first - figures->second;
      return std::nullopt;
    }
  }
  return std::nullopt;
}

// Works in three passes: cut out analysis blocks, replace tagged summaries by a "Summary:" heading
// with the trimmed text, then collapse blank lines. A reply of
// "<analysis>a</analysis>\n<summary>\nx\n</summary>" becomes "Summary:\nx". Text without tags
// passes through with only its white space tidied.
std::string FormatCompactSummary(const std::string& text) {
  constexpr std::string_view kAnalysisOpen = "<analysis>";
  constexpr std::string_view kAnalysisClose = "</analysis>";
  constexpr std::string_view kSummaryOpen = "<summary>";
  constexpr std::string_view kSummaryClose = "</summary>";

  // Plain searches rather than a regex replacement: the summary is inserted literally, so "$1,000" stays.
  std::string without_analysis;
  size_t pos = 0;
  while (true) {
    const size_t open = text.find(kAnalysisOpen, pos);
    const size_t close = open == std::string::npos ? open : text.find(kAnalysisClose, open + kAnalysisOpen.size());
    // An opening tag without a closing one is no block: everything from pos on is kept, so a reply
    // that was cut off does not lose its text.
    if (close == std::string::npos) {
      without_analysis.append(text, pos, std::string::npos);
      break;
    }
    without_analysis.append(text, pos, open - pos);
    pos = close + kAnalysisClose.size();
  }

  std::string formatted;
  const size_t first_open = without_analysis.find(kSummaryOpen);
  const size_t first_close = first_open == std::string::npos
                                 ? first_open
                                 : without_analysis.find(kSummaryClose, first_open + kSummaryOpen.size());
  // Without a complete pair of summary tags the remaining text is used as it is, including a lone
  // tag.
  if (first_close == std::string::npos) {
    formatted = std::move(without_analysis);
  } else {
    std::string inner = without_analysis.substr(first_open + kSummaryOpen.size(),
                                                first_close - first_open - kSummaryOpen.size());
    const std::string replacement = "Summary:\n" + TrimCompactText(inner);
    pos = 0;
    while (true) {
      const size_t open = without_analysis.find(kSummaryOpen, pos);
      const size_t close =
          open == std::string::npos ? open : without_analysis.find(kSummaryClose, open + kSummaryOpen.size());
      if (close == std::string::npos) {
        formatted.append(without_analysis, pos, std::string::npos);
        break;
      }
      formatted.append(without_analysis, pos, open - pos);
      formatted += replacement;
      pos = close + kSummaryClose.size();
    }
  }

  std::string collapsed;
  collapsed.reserve(formatted.size());
  size_t newlines = 0;
  for (char c : formatted) {
    if (c == '\n') {
      // At most two newlines in a row survive, so "a\n\n\n\nb" becomes "a\n\nb". A space between
      // newlines starts the count again.
      if (++newlines <= 2) collapsed.push_back(c);
    } else {
      newlines = 0;
      collapsed.push_back(c);
    }
  }
  // Trimming comes last because removing the analysis usually leaves newlines at the front.
  return TrimCompactText(collapsed);
}

std::shared_ptr<SystemMessage> CreateCompactBoundaryMessage(int32_t pre_compact_token_count,
                                                            int32_t post_compact_token_count,
                                                            int32_t summarized_message_count,
                                                            int32_t retained_message_count) {
  auto boundary = std::make_shared<SystemMessage>();
  // IsCompactBoundaryMessage identifies a boundary by this exact string, so both must change
  // together.
  boundary->subtype = "compact_boundary";
  boundary->level = "info";
  boundary->content = "Conversation compacted";
  boundary->metadata = {{"pre_compact_token_count", pre_compact_token_count},
                        {"post_compact_token_count", post_compact_token_count},
                        {"summarized_message_count", summarized_message_count},
                        {"retained_message_count", retained_message_count}};
  return boundary;
}

// Returns the given messages untouched unless a summary was obtained, with `compacted` set only on
// success. The provider is called synchronously, up to four times, and exceptions derived from
// std::exception are turned into a counted failure. The tracking state must be kept by the caller
// between turns for the failure limit to work.
AutoCompactResult AutoCompactIfNeeded(const std::vector<std::shared_ptr<Message>>& messages,
                                      const std::shared_ptr<LLMProvider>& provider, const ModelDefinition& model,
                                      const std::string& model_name, const AutoCompactConfig& config,
                                      const RestoreCallback& restore_callback, AutoCompactTrackingState& tracking,
                                      const std::shared_ptr<spdlog::logger>& logger) {
  AutoCompactResult result;
  result.messages = messages;
  if (!config.enabled || !provider) return result;
  // With a limit of 3, three failed turns in a row make the fourth return here without a request.
  // Nothing on this path lowers the count, so attempts resume only when the caller changes the
  // state or the limit.
  if (tracking.consecutive_failures >= config.max_consecutive_failures) {
    if (logger) {
      logger->warn("autocompact: circuit breaker tripped after {} consecutive failures - skipping this turn",
                   tracking.consecutive_failures);
    }
    return result;
  }

  const int32_t tokens = EstimateMessageTokenCount(messages);
  const WindowFigures window = ComputeWindow(model, config);
  if (logger) {
    logger->debug("autocompact: tokens={} threshold={} effective_window={}", tokens, window.threshold,
                  window.effective_window);
  }
  // Reaching the threshold exactly is enough to compact. Returning here leaves the failure count
  // as it is.
  if (tokens < window.threshold) return result;

  // The summary request has the window to itself: the input, then the summary.
  MessageList input = FitSummaryInput(
      BuildSummaryInput(messages),
      static_cast<int64_t>(CompactionHardLimit(model, config)) - SummaryTokenLimit(model, config), logger);
  int32_t retries = 0;
  std::string reply;
  while (true) {
    try {
      ChatCompletionResponse response =
          provider->ChatCompletion(BuildSummaryRequest(input, model, model_name, config), {}, nullptr);
      // Some replies carry their text only in the reasoning field, which is used when the content
      // is empty.
      reply = !response.content.empty() ? std::move(response.content) : std::move(response.reasoning);
    } catch (const std::exception& error) {
      AutoCompactResult failed = CompactionFailure(messages, tracking);
      if (logger) {
        logger->warn("autocompact: summary generation failed ({}): {}", error.what(), tracking.consecutive_failures);
      }
      return failed;
    }

    // This condition arrives as reply text and not as an exception, so it has to be tested before
    // the reply is taken for a summary.
    if (!reply.starts_with(kPromptTooLongPrefix)) break;
    if (retries >= kMaxPromptTooLongRetries) {
      AutoCompactResult failed = CompactionFailure(messages, tracking);
      if (logger) {
        logger->warn("autocompact: prompt-too-long after {} retries, giving up (failure {})",
                     kMaxPromptTooLongRetries, tracking.consecutive_failures);
      }
      return failed;
    }
    std::optional<MessageList> truncated = TruncateSummaryInput(input, reply);
    if (!truncated) {
      AutoCompactResult failed = CompactionFailure(messages, tracking);
      if (logger) {
        logger->warn("autocompact: prompt-too-long, cannot truncate further (failure {})",
                     tracking.consecutive_failures);
      }
      return failed;
    }
    retries += 1;
    if (logger) {
      logger->warn("autocompact: prompt-too-long, retry {}/{} (dropped {} messages)", retries,
                   kMaxPromptTooLongRetries,
                   static_cast<int64_t>(input.size()) - static_cast<int64_t>(truncated->size()));
    }
    // The next round starts from the shortened input, so the cuts of successive retries add up.
    input = std::move(*truncated);
  }

  // Reached when both content and reasoning were empty. Going on would replace the whole history
  // with a blank summary.
  if (reply.empty()) {
    AutoCompactResult failed = CompactionFailure(messages, tracking);
    if (logger) {
      logger->warn("autocompact: summary generation returned empty content (failure {})",
                   tracking.consecutive_failures);
    }
    return failed;
  }
  // An error delivered as text would otherwise be stored as the summary and the real history lost.
  if (reply.starts_with(kApiErrorPrefix)) {
    AutoCompactResult failed = CompactionFailure(messages, tracking);
    if (logger) {
      logger->warn("autocompact: summary generation returned API error (failure {}): {}",
                   tracking.consecutive_failures, reply);
    }
    return failed;
  }

  const std::string summary = FormatCompactSummary(reply);
  // Called only once a usable summary exists, so failed attempts do not trigger a restore. Without
  // a callback nothing is restored.
  MessageList restored = restore_callback ? restore_callback() : MessageList{};
  // Counts four bytes as one token and rounds up: 4001 bytes give 1001 tokens.
  const int64_t summary_tokens = (static_cast<int64_t>(summary.size()) + 3) / 4;
  const int32_t post_tokens =
      ToInt32(EstimateMessageTokenCount(restored) + summary_tokens + kSummaryMessageOverheadTokens);
  const int32_t summarized = ToInt32(static_cast<int64_t>(messages.size()));

  auto summary_message = std::make_shared<UserMessage>(BuildCompactSummaryMessageText(summary));
  summary_message->is_compact_summary = true;
  summary_message->is_visible_in_transcript_only = true;

  MessageList compacted;
  compacted.reserve(2 + restored.size());
  // The boundary must come first, since GetMessagesAfterCompactBoundary returns the list from
  // there and would otherwise leave out the summary. The retained count is 0 because no message of
  // the old history is carried over.
  compacted.push_back(CreateCompactBoundaryMessage(tokens, post_tokens, summarized, 0));
  compacted.push_back(std::move(summary_message));
  compacted.insert(compacted.end(), restored.begin(), restored.end());

  // Only a complete success clears the count, which makes the limit apply to failures in a row.
  tracking.consecutive_failures = 0;
  result.compacted = true;
  // The list is copied into the compaction record before the next statement moves it into the
  // result; swapping the two would leave the record without messages.
  result.compaction = CompactionResult{compacted, tokens, post_tokens, summarized, 0};
  result.messages = std::move(compacted);
  if (logger) {
    // The log reckons two restored messages to a file, so six are reported as three files.
    logger->info("autocompact: compacted {} messages and restored {} file(s) ({}->~{} tokens)", summarized,
                 restored.size() / 2, tokens, post_tokens);
  }
  return result;
}

bool IsCompactBoundaryMessage(const std::shared_ptr<Message>& message) {
  // The type string and the actual class are both checked, so a null or a message of another class
  // gives false.
  if (!message || message->type != "system") return false;
  const auto* system = dynamic_cast<const SystemMessage*>(message.get());
  return system != nullptr && system->subtype == "compact_boundary";
}

// Searches from the end so that the newest of several boundaries counts. The boundary itself is
// included: in the list M1, B1, S1, M2, B2, S2 the result is B2, S2. Without a boundary the whole
// list is returned.
std::vector<std::shared_ptr<Message>> GetMessagesAfterCompactBoundary(
    const std::vector<std::shared_ptr<Message>>& messages) {
  for (size_t i = messages.size(); i > 0; --i) {
    if (IsCompactBoundaryMessage(messages[i - 1])) {
      return {messages.begin() + static_cast<std::ptrdiff_t>(i - 1), messages.end()};
    }
  }
  return messages;
}

// Returns true when the request was shortened and should be sent again, and false, with the
// request and `attempts` untouched, for other errors or after three attempts. The caller has to
// keep `attempts` across the retries of one request, or the limit has no effect.
bool handle_overflow_compaction_retry(ProviderErrorKind kind, int32_t& attempts, ChatCompletionRequest& request,
                                      const std::shared_ptr<spdlog::logger>& logger, const std::string& log_prefix) {
  if (kind != ProviderErrorKind::ContextOverflow || attempts >= kMaxOverflowRetries) return false;
  attempts += 1;
  if (logger) {
    logger->warn("{}context overflow (attempt {}/{}), compacting and retrying", log_prefix, attempts,
                 kMaxOverflowRetries);
  }

  const size_t n = request.messages.size();
  // Keeps the newer half, but at least two messages. Of 10 messages the last 5 stay, of 3 the last
  // 2, and with 2 nothing is dropped at this step. The notice is added on top, so without tool
  // results to skip, 10 messages shrink to 6, then 4, then 3 over three attempts; an earlier
  // notice stands at the front and goes with the older part.
  const size_t keep = std::max<size_t>(2, n / 2);
  size_t start = n > keep ? n - keep : 0;
  // A tool result without the call before it is refused by providers, so the kept part never starts with one.
  while (start < n && request.messages[start] && request.messages[start]->has_tool_result()) ++start;

  auto notice = std::make_shared<SystemMessage>();
  notice->subtype = "informational";
  notice->level = "warning";
  notice->content = kOverflowNotice;

  MessageList kept;
  // If the kept part consisted of tool results alone, start has reached n and the notice is the
  // only message left.
  kept.reserve(1 + n - start);
  kept.push_back(std::move(notice));
  // Only the pointers are copied, so messages shared with the conversation's history stay
  // unchanged; the request alone gets the shorter list.
  kept.insert(kept.end(), request.messages.begin() + static_cast<std::ptrdiff_t>(start), request.messages.end());
  request.messages = std::move(kept);
  return true;
}

}  // namespace borvik
