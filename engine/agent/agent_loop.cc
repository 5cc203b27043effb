/*
 * Runs one user message through the model and its tools until the call has an outcome.
 * ProcessMessageStream builds an AgentLoopCall on the stack; its Run resolves the model, sets up
 * the state and repeats RunTurn, where an empty optional asks for another round and a response
 * ends the call. state_.messages is the conversation carried from round to round, while a round
 * trims its own list in PreparedTurn and sends that. Lines are stored before they are announced,
 * and a failure to store one during a round ends the call through EndUnsaved. Stops are noticed by
 * polling ShouldAbort between steps and during the stream.
 */
#include "agent/agent_loop.h"

#include <exception>
#include <stdexcept>
#include <unordered_set>
#include <utility>

#include "agent/file_restore.h"
#include "agent/image_budget.h"
#include "agent/interrupted_tool_calls.h"
#include "agent/microcompaction.h"
#include "agent/streamed_turn.h"
#include "agent/streaming_tool_executor.h"
#include "agent/token_estimate.h"
#include "agent/tool_call_execution.h"
#include "agent/tool_call_ids.h"
#include "agent/tool_call_names.h"
#include "base/random_util.h"
#include "base/string_util.h"
#include "model/session_manager.h"
#include "model/tool_result_pairing.h"
#include "providers/provider_error.h"
#include "providers/provider_registry.h"
#include "tools/exec_approval_manager.h"
#include "tools/file_read_state.h"
#include "tools/file_tool_helpers.h"
#include "tools/tool_registry.h"
#include "tools/tool_user_response_manager.h"

namespace borvik {

namespace {

// Counted over the whole call, with empty and partial replies together: three cut-off replies are
// continued, and a fourth ends the call.
constexpr int32_t kMaxOutputRecoveryAttempts = 3;
constexpr uint64_t kMaxConcurrentTools = 4;
constexpr int32_t kMaxRequestImages = 16;

constexpr char kRecoveryText[] =
    "Output token limit hit. Resume directly. Do not apologize or recap. Continue from where the response stopped "
    "and break remaining work into smaller pieces.";
constexpr char kInterruptionText[] = "[Request interrupted by user]";
constexpr char kEmptyResponseText[] = "[Error: Empty model response.]";
constexpr char kBlockingLimitText[] =
    "[Error: Context too long. The conversation exceeds the model's context window. Please start a new session "
    "or manually compact the conversation.]";
constexpr char kContextOverflowText[] =
    "[Error: Context overflow. Unable to process the request due to model context window limitations.]";

// The three spellings are treated alike, so a reply cut off by the context window is continued
// with a recovery message just like one that hit the output limit.
bool is_max_output_finish_reason(const std::string& finish_reason) {
  return finish_reason == "length" || finish_reason == "max_tokens" || finish_reason == "model_context_window_exceeded";
}

// Four zero counts are taken as "not reported", and the message then keeps its usage unset.
bool HasUsage(const TokenUsage& usage) {
  return usage.input_tokens != 0 || usage.output_tokens != 0 || usage.total_tokens != 0 || usage.cached_tokens != 0;
}

void Append(std::vector<std::shared_ptr<Message>>& to, std::vector<std::shared_ptr<Message>> from) {
  for (auto& message : from) to.push_back(std::move(message));
}

}  // namespace

// Uses a default AutoCompactConfig, as SetUpCall does for compaction. The two must stay the same,
// or the blocking limit and the compaction would be worked out from different settings.
int32_t BlockingTokenLimit(const ModelDefinition& model) { return CompactionHardLimit(model, AutoCompactConfig{}); }

// The frame of one ProcessMessageStream call: its ids, event wrapper, resolved model and LoopState, and the
// turn steps that work on them. Lives on the calling thread for the length of the call.
class AgentLoopCall {
 public:
  // The system prompt and the model reference are kept as references, so the caller's strings must
  // outlive this object. ProcessMessageStream ensures that by running the call before it returns.
  AgentLoopCall(AgentLoop& loop, std::vector<std::shared_ptr<Message>> messages, const std::string& system_prompt,
                const std::string& model_reference, AgentEventCallback on_event)
      : loop_(loop),
        initial_messages_(std::move(messages)),
        system_prompt_(system_prompt),
        model_reference_(model_reference),
        on_event_(std::move(on_event)) {}

  AgentResponse Run();

 private:
  // What one streamed turn did with its tool calls, so that the error handler stores each piece only once.
  struct TurnTools {
    // Null until StreamTurn creates it, so the error path has to check it: announcing the request
    // may already have failed.
    std::unique_ptr<StreamingToolExecutor> executor;
    // Results in the order the executor handed them over, gathered both during the stream and
    // after it.
    std::vector<std::shared_ptr<Message>> collected;
    // Tells the error path that the line holding the tool calls is already in the transcript.
    bool tool_use_stored = false;
    // How many leading entries of `collected` have been taken for storing, which makes it the
    // index of the next one.
    size_t results_stored = 0;
  };

  void ResolveModel();
  void SetUpCall();
  // What preparing one request's context gives: the context and the listings of the pool's tools.
  struct PreparedTurn {
    IterationContextResult context;
    // Stays empty when the loop has no tool registry.
    ListingSnapshots listings;
    bool pool_has_skill = false;
  };

  // An empty optional means "go on with another round" and a response means "the call is over".
  // The steps below that return an optional follow the same convention.
  std::optional<AgentResponse> RunTurn();
  // The context of the next request: the tool pool and its listings refreshed, interrupted tool calls answered,
  // then the tool-result budget, microcompaction and compaction applied, and the size measured against the
  // blocking limit. Stores only the listings and the budget's records.
  PreparedTurn PrepareContext();
  // Whether the refreshed pool holds the Skill tool.
  bool RefreshToolPool();
  // This step and the next two each replace context.messages with their own result. They run in
  // this order, so compaction judges a conversation that the two cheaper steps have already
  // trimmed.
  void BudgetToolResults(IterationContextResult& context);
  void Microcompact(IterationContextResult& context);
  void Compact(IterationContextResult& context);
  // Stores and announces the boundaries and summary that preparing made; ends the call at the blocking limit.
  std::optional<AgentResponse> StoreAndAnnounce(PreparedTurn& turn);
  void StoreCompaction(PreparedTurn& turn);
  AgentResponse EndAtBlockingLimit(int32_t token_count);
  // Builds the request from `messages`, streams it and finishes the turn.
  std::optional<AgentResponse> SendRequest(const std::vector<std::shared_ptr<Message>>& messages);
  std::optional<AgentResponse> StreamTurn(const ChatCompletionRequest& request, const std::vector<std::string>& headers,
                                          const std::string& trace_id, TurnTools& tools);
  std::optional<AgentResponse> FinishToolTurn(const StreamedAssistantTurn& turn, const std::vector<ToolCall>& calls,
                                              const std::string& trace_id, TurnTools& tools);
  std::optional<AgentResponse> FinishEmptyTurn(const StreamedAssistantTurn& turn, const std::string& trace_id);
  // Takes the turn's thinking and text into the answer.
  std::optional<AgentResponse> FinishAnswerTurn(StreamedAssistantTurn& turn, const std::string& trace_id);
  AgentResponse FailTurn(const char* reason, std::string text, TurnTools& tools, const std::string& trace_id);
  AgentResponse AbortPath();
  // Ends the call once a line of it could not be stored.
  AgentResponse EndUnsaved(const TranscriptWriteError& error);

  StreamingToolExecutor::Options MakeExecutorOptions();
  void DrainToolResults(TurnTools& tools);
  void StoreToolResults(TurnTools& tools);
  void FlushToolCalls(TurnTools& tools, const std::string& trace_id);
  // Lets go of every tool call of a refused reply, storing none of them.
  void DiscardToolCalls(TurnTools& tools);
  std::shared_ptr<UserMessage> AddRecoveryMessage();

  void Persist(const std::shared_ptr<Message>& message);
  void EmitMessage(const std::shared_ptr<Message>& message, const char* phase);
  void EmitEnd(nlohmann::json payload);
  // Storing comes first: when it throws, no event goes out for a line that the transcript lacks.
  void PersistAndEmit(const std::shared_ptr<Message>& message, const char* phase) {
    Persist(message);
    EmitMessage(message, phase);
  }
  std::shared_ptr<AssistantMessage> NewAssistant(std::vector<ContentBlock> content, const std::string& trace_id,
                                                 const TokenUsage& usage);

  AgentLoop& loop_;
  std::vector<std::shared_ptr<Message>> initial_messages_;
  const std::string& system_prompt_;
  const std::string& model_reference_;
  AgentEventCallback on_event_;

  std::string conversation_id_;
  // Takes over on_event_ at the start of Run; every event of the call goes through this wrapper.
  AgentEventCallback events_;
  std::shared_ptr<LLMProvider> provider_;
  ModelDefinition model_;
  std::string model_name_;
  // What survives from one round to the next: the messages, the turn count, the retry counters and
  // the reason for the latest transition.
  LoopState state_;
  std::filesystem::path tool_results_dir_;
  std::string trace_id_;  // of the request under way; empty before the first
  // Tools whose result_size_limit is -1, handed to the tool-result budget as exempt.
  std::unordered_set<std::string> exempt_tool_names_;
  TimeBasedMicrocompactConfig microcompact_config_;
  AutoCompactContext compact_context_;
  // Begins with the ids of the conversation and of the replacement records; the ids of newly
  // streamed calls are made unique against it.
  SessionToolCallIds used_call_ids_;
};

// Resolving the model comes before message_start, so a model that cannot be resolved throws to the
// caller without the host seeing a conversation begin. The try block covers the rounds only; what
// ResolveModel or SetUpCall throws is not turned into a stored error.
AgentResponse AgentLoopCall::Run() {
  conversation_id_ = common::RandomUtil::GenerateHexString(32);
  events_ = MakeConversationEventWrapper(std::move(on_event_), conversation_id_);
  if (loop_.logger_) loop_.logger_->debug("Processing message (streaming)");
  // Clears a stop left over from an earlier call on this loop. A stop raised just before this line
  // is lost from the flag as well, and is noticed only if the definition's should_abort callback
  // reports it.
  loop_.abort_flag_->store(false);
  ResolveModel();
  emit_stream_event(events_, event_kind::kMessageStart, {{"status", "started"}});
  SetUpCall();
  try {
    while (true) {
      // Asked before each round, so a stop that arrives between rounds ends the call before
      // another context is prepared or request sent.
      if (loop_.ShouldAbort()) return AbortPath();
      if (std::optional<AgentResponse> end = RunTurn()) return std::move(*end);
    }
  } catch (const TranscriptWriteError& error) {
    return EndUnsaved(error);
  }
}

// Fails in two ways with different messages: no registry or no match gives "Unable to resolve",
// while a match without a usable provider gives "No provider available". After it returns,
// provider_ is not null.
void AgentLoopCall::ResolveModel() {
  std::optional<ResolvedModel> resolved;
  if (loop_.provider_registry_) resolved = loop_.provider_registry_->ResolveModel(model_reference_);
  if (!resolved) {
    throw std::runtime_error("Unable to resolve configured model: " + PrintablePeerText(model_reference_));
  }
  if (!resolved->first.empty()) {
    provider_ = loop_.provider_registry_->GetProvider(resolved->first);
    if (!provider_ && loop_.logger_) {
      loop_.logger_->warn("ProviderRegistry failed to create provider for model '{}'",
                          PrintablePeerText(resolved->second.QualifiedName()));
    }
  }
  if (!provider_) throw std::runtime_error("No provider available for model: " + PrintablePeerText(model_reference_));
  model_ = resolved->second;
  // Takes the first that is not empty of id, name and the reference as given: a model with an
  // empty id and the name "fast" is sent as "fast".
  model_name_ = !model_.id.empty() ? model_.id : !model_.name.empty() ? model_.name : model_reference_;
}

// Order matters here: the messages must be in state_ and the records loaded before the budget
// state and the set of used ids are built from them.
void AgentLoopCall::SetUpCall() {
  state_.messages = std::move(initial_messages_);
  state_.max_turns = loop_.definition_.max_turns;

  // The fallback place: for working folder /w and session s1 it is /w/.borvik/s1/tool-results. The
  // session's artifact folder replaces it when the session manager knows one.
  tool_results_dir_ = std::filesystem::path(loop_.working_dir_) / ".borvik" / loop_.session_id_ / "tool-results";
  std::vector<ToolResultReplacementRecord> records;
  if (loop_.session_manager_) {
    if (auto artifact_dir = loop_.session_manager_->GetSessionArtifactDir(loop_.session_id_)) {
      tool_results_dir_ = *artifact_dir / "tool-results";
    }
    records = ToolResultReplacementRecordsFromJson(loop_.session_manager_->GetContentReplacements(loop_.session_id_),
                                                   loop_.logger_);
  }
  // Seeds the budget with the replacements that earlier calls recorded through BudgetToolResults,
  // so this call starts from those decisions.
  InitializeToolResultBudgetState(state_.replacements, state_.messages, records);
  used_call_ids_.AddConversation(state_.messages);
  // Ids named by a record are reserved too, even if the messages no longer hold them, so that a
  // new call cannot take the id of an old replacement.
  for (const auto& record : records) used_call_ids_.Add(record.tool_call_id);

  if (loop_.tool_registry_) {
    for (const auto& schema : loop_.tool_registry_->GetToolSchemas()) {
      if (schema.result_size_limit == -1) exempt_tool_names_.insert(schema.name);
    }
    // Deferred tools come in a separate list, so their exemptions have to be collected separately.
    for (const auto& schema : loop_.tool_registry_->GetDeferredToolSchemas()) {
      if (schema.result_size_limit == -1) exempt_tool_names_.insert(schema.name);
    }
  }

  microcompact_config_ = GetTimeBasedMicrocompactConfigFromEnv();

  compact_context_.provider = provider_;
  compact_context_.model = model_;
  compact_context_.model_name = model_name_;
  compact_context_.config = AutoCompactConfig{};
  // Captures `this`, so the callback must not be kept beyond the call.
  compact_context_.restore_callback = [this]() { return RestoreRecentFileReads(loop_, model_name_, conversation_id_); };
}

// One round: the context is prepared, what preparing it produced is stored and announced, then the request is
// sent, unless the context is already too long for the model.
std::optional<AgentResponse> AgentLoopCall::RunTurn() {
  PreparedTurn turn = PrepareContext();
  // Has to run before SendRequest reads the messages, because after a compaction it appends fresh
  // listings to that same list.
  if (std::optional<AgentResponse> end = StoreAndAnnounce(turn)) return end;
  return SendRequest(turn.context.messages);
}

// Starts anew from state_.messages in each round and writes the trimmed list to context.messages.
// The trimming reaches state_ only when StoreCompaction adopts a compacted conversation, or when
// an overflow retry adopts the messages of the request.
AgentLoopCall::PreparedTurn AgentLoopCall::PrepareContext() {
  PreparedTurn turn;
  // Comes first because the listings depend on whether the Skill tool is present.
  turn.pool_has_skill = RefreshToolPool();
  if (loop_.tool_registry_) {
    turn.listings =
        UpdateListingAttachments(*loop_.tool_registry_, turn.pool_has_skill, state_.messages, loop_.listing_hashes_,
                                 [this](const std::shared_ptr<Message>& message) { Persist(message); });
  }
  IterationContextResult& context = turn.context;
  // Before every step that sends the conversation anywhere (the summary request of compaction included): every
  // result with its call, every call with a result.
  AnsweredToolCalls answered =
      AnswerInterruptedToolCalls(WithoutUnpairedToolResults(GetMessagesAfterCompactBoundary(state_.messages)));
  context.messages = std::move(answered.messages);
  if (answered.answered > 0 && loop_.logger_) {
    loop_.logger_->info("answered {} interrupted tool call(s) in the request", answered.answered);
  }
  BudgetToolResults(context);
  Microcompact(context);
  Compact(context);
  // A conversation that was just compacted is sent without this check. Otherwise reaching the
  // limit is enough: with a limit of 180000, an estimate of 180000 blocks and 179999 goes on.
  if (!context.auto_compacted) {
    const int32_t estimate = EstimateMessageTokenCount(context.messages);
    if (estimate >= BlockingTokenLimit(model_)) {
      context.blocking = true;
      context.blocking_token_count = estimate;
    }
  }
  return turn;
}

// The pool belongs to the loop and outlives the call. SendRequest renders the tools of the request
// from it, so the refresh must come before the request is built.
bool AgentLoopCall::RefreshToolPool() {
  const AgentLoopDefinition& definition = loop_.definition_;
  loop_.tool_pool_.Refresh(definition.pool,
                           ToolPoolContext{definition.main_thread, definition.async, definition.pool_label});
  bool pool_has_skill = false;
  for (const auto& tool : loop_.tool_pool_.tools) pool_has_skill = pool_has_skill || tool.name == "Skill";
  return pool_has_skill;
}

// Each new replacement is appended to the session as well as applied, because SetUpCall of a later
// call reads the records back to rebuild the budget state.
void AgentLoopCall::BudgetToolResults(IterationContextResult& context) {
  ToolResultBudgetResult budget = ApplyToolResultBudget(context.messages, state_.replacements, tool_results_dir_,
                                                        exempt_tool_names_, loop_.logger_);
  for (const auto& record : budget.added_records) {
    if (loop_.session_manager_) {
      loop_.session_manager_->AppendContentReplacement(loop_.session_id_, ToolResultReplacementRecordToJson(record));
    }
  }
  context.messages = std::move(budget.messages);
}

void AgentLoopCall::Microcompact(IterationContextResult& context) {
  MicrocompactResult microcompact = ApplyTimeBasedMicrocompact(context.messages, microcompact_config_,
                                                               loop_.definition_.main_thread, loop_.logger_);
  context.messages = std::move(microcompact.messages);
  // The cleared results took the file contents out of the conversation, so the record that those
  // files were read is dropped with them.
  for (const auto& path : microcompact.cleared_read_paths) {
    // Resolved as the Read tool resolved it, so the record it made is the one forgotten.
    file_tool::ClearFileReadState(loop_.file_read_state_, file_tool::ResolveToolPath(path, loop_.working_dir_));
  }
  context.cleared_tool_results = microcompact.cleared_tool_results;
  context.chars_saved = microcompact.chars_saved;
  // Needs both a cleared result and a change in size: two results cleared with 0 characters saved
  // leave no boundary message.
  context.microcompact_applied = microcompact.cleared_tool_results >= 1 && microcompact.chars_saved != 0;
}

// Leaves the context untouched when no compaction happened. Otherwise auto_compacted is set, which
// makes PrepareContext skip the size check and StoreAndAnnounce store the new conversation.
void AgentLoopCall::Compact(IterationContextResult& context) {
  AutoCompactResult compacted = AutoCompactIfNeeded(
      context.messages, compact_context_.provider, compact_context_.model, compact_context_.model_name,
      compact_context_.config, compact_context_.restore_callback, state_.compaction_tracking, loop_.logger_);
  if (!compacted.compacted) return;
  context.messages = std::move(compacted.messages);
  context.auto_compacted = true;
  // The details may be absent; the token and message counts, used for the log line, then keep
  // their initial values.
  if (compacted.compaction) {
    context.tokens_before = compacted.compaction->pre_compact_token_count;
    context.tokens_after = compacted.compaction->post_compact_token_count;
    context.messages_summarized = compacted.compaction->summarized_message_count;
  }
  // The boundary is recognised only as the first message. The pointer is kept so that
  // StoreCompaction can pick out that very message when it labels the events.
  if (!context.messages.empty() && IsCompactBoundaryMessage(context.messages.front())) {
    context.compact_boundary = std::static_pointer_cast<SystemMessage>(context.messages.front());
  }
}

// The microcompaction boundary goes to the transcript and the host but not into state_.messages.
// StoreCompaction and the blocking end never both happen in one round, since the size is measured
// only when nothing was compacted.
std::optional<AgentResponse> AgentLoopCall::StoreAndAnnounce(PreparedTurn& turn) {
  IterationContextResult& context = turn.context;
  if (context.microcompact_applied) {
    PersistAndEmit(CreateMicrocompactBoundaryMessage(context.cleared_tool_results, context.chars_saved),
                   message_phase::kMicrocompactBoundary);
  }
  if (context.auto_compacted) StoreCompaction(turn);
  if (context.blocking) return EndAtBlockingLimit(context.blocking_token_count);
  return std::nullopt;
}

// The compacted conversation replaces the loop's messages; the listings it summarised away are given afresh.
void AgentLoopCall::StoreCompaction(PreparedTurn& turn) {
  IterationContextResult& context = turn.context;
  for (const auto& message : context.messages) {
    // Compares pointers, not contents. Everything that is not the boundary is announced as
    // summary, and without a boundary that is the whole list.
    PersistAndEmit(message, message == context.compact_boundary ? message_phase::kCompactBoundary
                                                                : message_phase::kCompactSummary);
  }
  state_.messages = context.messages;
  std::vector<std::shared_ptr<Message>> fresh_listings;
  // The skill catalogue is given again only while the pool offers the Skill tool; the MCP
  // instructions below do not depend on it.
  if (turn.pool_has_skill && turn.listings.skill) {
    fresh_listings.push_back(MakeSkillCatalogAttachment(*turn.listings.skill));
  }
  if (turn.listings.mcp) fresh_listings.push_back(MakeMcpInstructionsAttachment(*turn.listings.mcp));
  // Added to both lists, because SendRequest sends context.messages in this round while later
  // rounds start from state_.messages. The listings are stored without an event.
  for (const auto& listing : fresh_listings) {
    Persist(listing);
    state_.messages.push_back(listing);
    context.messages.push_back(listing);
  }
  // Reported in the start event of the request that follows.
  state_.transition = "auto_compact";
  if (loop_.logger_) {
    loop_.logger_->info("autocompact applied: {}->{} tokens ({} messages summarized)", context.tokens_before,
                        context.tokens_after, context.messages_summarized);
  }
}

// No request was made in this round, so the message gets no trace id. The response carries the
// blocking-limit outcome itself, unlike FailTurn, which returns the general error outcome.
AgentResponse AgentLoopCall::EndAtBlockingLimit(int32_t token_count) {
  auto error = std::make_shared<AssistantMessage>(std::string(kBlockingLimitText));
  error->is_api_error = true;
  error->model = model_name_;
  PersistAndEmit(error, message_phase::kError);
  EmitEnd({{"reason", loop_outcome::kBlockingLimit}, {"token_count", token_count}});
  if (loop_.logger_) {
    loop_.logger_->warn("Blocking limit hit: {} tokens exceed hard limit, skipping provider request", token_count);
  }
  return AgentResponse{loop_outcome::kBlockingLimit, error};
}

// Passes on what StreamTurn returns and turns its exceptions into an outcome: an overflow that
// could be compacted leads to another round, other failures become a stored error that ends the
// call, and a failed transcript write is left to Run.
std::optional<AgentResponse> AgentLoopCall::SendRequest(const std::vector<std::shared_ptr<Message>>& messages) {
  ChatCompletionRequest request = BuildTurnRequest(RenderRequestMessages(messages), system_prompt_, model_name_,
                                                   model_, loop_.tool_pool_.RenderToolsJson());
  // Applied after rendering, so it counts the images that the request would carry. With 20 images
  // and a maximum of 16, four are over the budget.
  ContextImageBudgetResult images = ApplyContextImageBudget(request.messages, {kMaxRequestImages, true});
  request.messages = std::move(images.messages);
  if (loop_.logger_ && (images.replaced_images >= 1 || images.omitted_missing_images >= 1)) {
    loop_.logger_->info(
        "request image budget: omitted {} missing image(s), replaced {} old image(s), retained {}/{}, "
        "max {}",
        images.omitted_missing_images, images.replaced_images, images.retained_images, images.total_images,
        kMaxRequestImages);
  }

  const std::string trace_id = common::RandomUtil::GenerateHexString(32);
  // Kept in a member as well, because EndUnsaved is reached from Run, where the local id no longer
  // exists.
  trace_id_ = trace_id;
  const std::vector<std::string> headers =
      BuildRequestHeaders(loop_.session_id_, conversation_id_, trace_id, request.model);

  // Declared outside the try block, so that the handlers can still reach the executor and its
  // calls; inside, unwinding would destroy them first.
  TurnTools tools;
  try {
    emit_stream_event(events_, event_kind::kStreamRequestStart,
                      MakeStreamRequestStartPayload(trace_id, request.model, state_.turn_count, state_.transition));
    return StreamTurn(request, headers, trace_id, tools);
  } catch (const TranscriptWriteError&) {
    throw;  // the call ends without storing or running anything more
  } catch (const ProviderError& error) {
    // Tried before any error is stored. When it succeeds, nothing of the failed turn is written to
    // the transcript, and only the round is repeated.
    if (handle_overflow_compaction_retry(error.kind, state_.overflow_retry_attempts, request, loop_.logger_,
                                         "Streaming ")) {
      // The retry worked on the request's messages, so these become the conversation that the next
      // round starts from.
      state_.messages = request.messages;
      state_.transition = "context_overflow_retry";
      return std::nullopt;
    }
    // Reached only once the retry has been declined, so the overflow ends the call here.
    if (error.kind == ProviderErrorKind::ContextOverflow) {
      return FailTurn(loop_outcome::kContextOverflow, kContextOverflowText, tools, trace_id);
    }
    // Must come before FailTurn, which would otherwise store the calls and their results.
    if (error.kind == ProviderErrorKind::ReplyTooLarge) DiscardToolCalls(tools);
    // The text goes into JSON events, and the JSON library throws on invalid UTF-8 when it
    // serialises a string.
    return FailTurn(loop_outcome::kProviderError, "[Error: " + ToValidUtf8(error.what()) + "]", tools, trace_id);
  } catch (const std::exception& error) {
    return FailTurn(loop_outcome::kException, "[Error: " + ToValidUtf8(error.what()) + "]", tools, trace_id);
  }
}

// Feeds tool calls to the executor while the reply is still streaming, then chooses the ending by
// what arrived: calls first, then an empty reply, then an answer.
std::optional<AgentResponse> AgentLoopCall::StreamTurn(const ChatCompletionRequest& request,
                                                       const std::vector<std::string>& headers,
                                                       const std::string& trace_id, TurnTools& tools) {
  tools.executor = std::make_unique<StreamingToolExecutor>(MakeExecutorOptions());
  StreamingToolExecutor& executor = *tools.executor;
  auto cancel = [this]() { return loop_.ShouldAbort(); };
  // The ids must be final before the executor gets the calls, since calls may start during the
  // stream and their events and results refer to the id. Unusable ids are replaced first, so that
  // the uniqueness step also covers the replacements.
  auto add_calls = [this, &executor](std::vector<ToolCall> identified) {
    ReplaceUnusableToolCallIds(identified);
    used_call_ids_.MakeUnique(identified);
    if (loop_.tool_registry_) BoundRefusedToolNames(identified, *loop_.tool_registry_);
    executor.AddToolCalls(std::move(identified));
  };
  auto poll = [&]() { Append(tools.collected, executor.GetCompletedResults()); };

  StreamedAssistantTurn turn = stream_assistant_turn(provider_, request, headers, cancel, events_, add_calls, poll);
  // Picks up results that were finished after the last poll of the stream.
  poll();
  if (loop_.logger_) {
    loop_.logger_->debug("Token usage (stream): prompt={} completion={} cached={}", turn.usage.input_tokens,
                         turn.usage.output_tokens, turn.usage.cached_tokens);
  }
  // The executor holds the calls; the turn keeps none of them, so that a call of many megabytes lives once.
  const std::vector<ToolCall>& calls = executor.tool_calls();
  // Only logged: the reply is then handled as an empty one or as an answer, depending on its text
  // and thinking.
  if (calls.empty() && turn.finish_reason == "tool_calls" && loop_.logger_) {
    loop_.logger_->error("finish_reason is tool_calls but no tool calls collected");
  }

  // Calls take precedence over text. A reply with both is not an answer yet: its text and thinking
  // are stored with the calls, and the loop goes on.
  if (!calls.empty()) return FinishToolTurn(turn, calls, trace_id, tools);
  if (turn.thinking.empty() && turn.text.empty()) return FinishEmptyTurn(turn, trace_id);
  return FinishAnswerTurn(turn, trace_id);
}

// Stores the message with the calls first and the results after it, so each result follows its
// call in the transcript. The same order is then repeated in state_.messages.
std::optional<AgentResponse> AgentLoopCall::FinishToolTurn(const StreamedAssistantTurn& turn,
                                                           const std::vector<ToolCall>& calls,
                                                           const std::string& trace_id, TurnTools& tools) {
  auto assistant = loop_.handle_assistant_tool_message(turn.thinking, turn.text, calls);
  assistant->id = trace_id;
  assistant->model = model_name_;
  assistant->stop_reason = "tool_use";
  if (HasUsage(turn.usage)) assistant->usage = turn.usage;
  Persist(assistant);
  // Set between storing and announcing: if the event callback throws, the error path finds the
  // flag and does not store the message again.
  tools.tool_use_stored = true;
  EmitMessage(assistant, message_phase::kAssistantToolUse);

  DrainToolResults(tools);
  StoreToolResults(tools);
  state_.messages.push_back(assistant);
  for (const auto& result : tools.collected) state_.messages.push_back(result);

  // Checked only after the results are stored, so a stopped turn still leaves its calls and
  // results in the transcript.
  if (loop_.ShouldAbort()) return AbortPath();
  // Compared before the count goes up: with a maximum of 3 and a count of 3 the call ends here and
  // reports turnCount 4. The results of this turn are stored, but the model is not asked again.
  if (state_.max_turns && state_.turn_count >= *state_.max_turns) {
    auto reached = std::make_shared<AttachmentMessage>();
    reached->attachment_type = "max_turns_reached";
    reached->data = {{"maxTurns", *state_.max_turns}, {"turnCount", state_.turn_count + 1}};
    PersistAndEmit(reached, message_phase::kMaxTurnsReached);
    EmitEnd({{"reason", loop_outcome::kMaxTurns}});
    return AgentResponse{loop_outcome::kMaxTurns, nullptr};
  }
  state_.transition = "next_turn";
  // Counts only rounds that ran tools; output recoveries and overflow retries use up no turns.
  state_.turn_count += 1;
  return std::nullopt;
}

// The stop check comes first, because a cancelled stream can also end without content and should
// count as an interruption, not as an empty response.
std::optional<AgentResponse> AgentLoopCall::FinishEmptyTurn(const StreamedAssistantTurn& turn,
                                                            const std::string& trace_id) {
  if (loop_.ShouldAbort()) return AbortPath();
  if (is_max_output_finish_reason(turn.finish_reason) &&
      state_.max_output_recovery_attempts < kMaxOutputRecoveryAttempts) {
    state_.max_output_recovery_attempts += 1;
    // There is no partial answer to keep, so only the recovery message joins the conversation.
    state_.messages.push_back(AddRecoveryMessage());
    state_.transition = "max_output_tokens_recovery";
    if (loop_.logger_) {
      loop_.logger_->warn("max output tokens reached without content; retrying (attempt {}/{})",
                          state_.max_output_recovery_attempts, kMaxOutputRecoveryAttempts);
    }
    return std::nullopt;
  }
  auto error = NewAssistant({TextBlock{kEmptyResponseText}}, trace_id, turn.usage);
  error->is_api_error = true;
  PersistAndEmit(error, message_phase::kError);
  // The event names the specific reason, while the returned outcome is the general error.
  EmitEnd({{"reason", loop_outcome::kEmptyResponse}, {"error", error->text()}});
  return AgentResponse{loop_outcome::kError, error};
}

// Has four endings: a stopped answer, a cut-off one that is continued, a cut-off one with no
// attempts left, and a complete one. Only the second asks for another round.
std::optional<AgentResponse> AgentLoopCall::FinishAnswerTurn(StreamedAssistantTurn& turn,
                                                             const std::string& trace_id) {
  std::vector<ContentBlock> content;
  if (!turn.thinking.empty()) content.emplace_back(ThinkingBlock{std::move(turn.thinking)});
  if (!turn.text.empty()) content.emplace_back(TextBlock{std::move(turn.text)});
  auto answer = NewAssistant(std::move(content), trace_id, turn.usage);
  const bool cut_off = is_max_output_finish_reason(turn.finish_reason);
  answer->stop_reason = cut_off ? turn.finish_reason : "end_turn";

  // The partial answer is kept, marked "pause_turn" and followed by the interruption line. Unlike
  // AbortPath, the response also hands the answer back.
  if (loop_.ShouldAbort()) {
    answer->stop_reason = "pause_turn";
    PersistAndEmit(answer, message_phase::kAssistantIncomplete);
    PersistAndEmit(std::make_shared<UserMessage>(std::string(kInterruptionText)), message_phase::kInterruption);
    EmitEnd({{"reason", loop_outcome::kAbortedStreaming}});
    return AgentResponse{loop_outcome::kAbortedStreaming, answer};
  }

  if (cut_off && state_.max_output_recovery_attempts < kMaxOutputRecoveryAttempts) {
    state_.max_output_recovery_attempts += 1;
    // The answer is stored before AddRecoveryMessage stores its line, and the two pushes below
    // keep that order, so the model finds its own partial text right before the request to
    // continue it.
    PersistAndEmit(answer, message_phase::kAssistantIncomplete);
    auto recovery = AddRecoveryMessage();
    state_.messages.push_back(answer);
    state_.messages.push_back(recovery);
    state_.transition = "max_output_tokens_recovery";
    if (loop_.logger_) {
      loop_.logger_->warn("max output tokens reached; continuing response (attempt {}/{})",
                          state_.max_output_recovery_attempts, kMaxOutputRecoveryAttempts);
    }
    return std::nullopt;
  }

  // A cut-off answer gets here only after the recovery attempts are used up.
  PersistAndEmit(answer, cut_off ? message_phase::kAssistantTruncated : message_phase::kAssistantFinal);
  const char* reason = cut_off ? loop_outcome::kMaxOutputTokens : loop_outcome::kCompleted;
  EmitEnd({{"reason", reason}});
  // A stop that lands while the answer is stored and announced changes the returned outcome only;
  // the stored line and the end event keep the reason chosen above.
  return AgentResponse{loop_.ShouldAbort() ? loop_outcome::kAbortedStreaming : reason, answer};
}

// Flushes the tool calls first, so that calls already received get their lines and results ahead
// of the error. `reason` appears only in the end event; the returned outcome is the general error.
AgentResponse AgentLoopCall::FailTurn(const char* reason, std::string text, TurnTools& tools,
                                      const std::string& trace_id) {
  FlushToolCalls(tools, trace_id);
  auto message = std::make_shared<AssistantMessage>(std::move(text));
  message->is_api_error = true;
  // The text may carry a server's error body: one line, cut short.
  if (loop_.logger_) loop_.logger_->error("{}", PrintablePeerText(message->text(), kShownPeerMessageBytes));
  if (!trace_id.empty()) message->id = trace_id;
  message->model = model_name_;
  PersistAndEmit(message, message_phase::kError);
  EmitEnd({{"reason", reason}, {"error", message->text()}});
  return AgentResponse{loop_outcome::kError, message};
}

// For stops that leave no partial answer to return, hence the null message in the response.
AgentResponse AgentLoopCall::AbortPath() {
  PersistAndEmit(std::make_shared<UserMessage>(std::string(kInterruptionText)), message_phase::kInterruption);
  EmitEnd({{"reason", loop_outcome::kAborted}});
  return AgentResponse{loop_outcome::kAborted, nullptr};
}

// Whatever the turn had still to store, run or ask is dropped: a call that ran, or a reply that came, without
// its line in the transcript would be missing from every later request and from what the user is shown. Tools
// that were held back for the end of the stream never start; the error line is stored if the disk has room for
// it again, so that the conversation shows where it stopped.
AgentResponse AgentLoopCall::EndUnsaved(const TranscriptWriteError& error) {
  auto message = std::make_shared<AssistantMessage>("[Error: " + ToValidUtf8(error.what()) + "]");
  message->is_api_error = true;
  if (!trace_id_.empty()) message->id = trace_id_;
  message->model = model_name_;
  if (loop_.logger_) loop_.logger_->error("{}", message->text());
  // This write can fail for the same reason as the first one. Uncaught, the exception would leave
  // Run and the caller would get no response.
  try {
    Persist(message);
  } catch (const TranscriptWriteError&) {
    // Still no room: the log has the cause, and the caller is told below.
  }
  // Announced even if it was not stored, so that the host still learns why the conversation ended.
  EmitMessage(message, message_phase::kError);
  EmitEnd({{"reason", loop_outcome::kException}, {"error", message->text()}});
  return AgentResponse{loop_outcome::kError, message};
}

// The callbacks hold copies of the event wrapper and the ids, so they do not depend on this call
// object. The copied wrappers share one mutex, which keeps events from different threads apart.
// The loop is held as a plain pointer and must outlive the executor.
StreamingToolExecutor::Options AgentLoopCall::MakeExecutorOptions() {
  StreamingToolExecutor::Options options;
  options.tool_registry = loop_.tool_registry_;
  options.logger = loop_.logger_;
  options.execute = [loop = &loop_, events = events_, qualified_model = model_.QualifiedName(),
                     conversation_id = conversation_id_,
                     folder = tool_results_dir_](std::span<const ToolCall> calls) {
    return loop->execute_tool_calls(calls, events, qualified_model, conversation_id, folder);
  };
  options.on_tool_call = [events = events_, registry = loop_.tool_registry_](
                             const ToolCall& call, const std::string& status,
                             const std::optional<std::string>& wait_reason) {
    // The full description of the call goes out with the "pending" status only; other statuses
    // carry just the id and the name, so large arguments are not sent again.
    nlohmann::json payload = status == "pending" ? BuildToolCallPayload(call, *registry)
                                                 : nlohmann::json{{"call_id", call.id}, {"name", call.name}};
    payload["status"] = status;
    if (wait_reason) payload["wait_reason"] = *wait_reason;
    emit_stream_event(events, event_kind::kToolCall, std::move(payload));
  };
  options.on_tool_result = [events = events_](const ToolCall& call, const std::string& content, bool is_error) {
    emit_stream_event(events, event_kind::kToolResult,
                      {{"call_id", call.id}, {"content", content}, {"is_error", is_error}});
  };
  options.max_concurrency = kMaxConcurrentTools;
  return options;
}

// Appends behind what the polls have gathered, so results_stored remains a valid index into the
// list.
void AgentLoopCall::DrainToolResults(TurnTools& tools) {
  if (tools.executor && !tools.executor->tool_calls().empty()) {
    Append(tools.collected, tools.executor->GetRemainingResults(true));
  }
}

// A reply refused for its size or its number of calls is refused whole, as one too large in its text is: the calls
// it held back for its end never start, those that started while it streamed (calls that only read) are waited
// for, and none of them leaves a line, so that the transcript, and every later request, holds the error alone.
void AgentLoopCall::DiscardToolCalls(TurnTools& tools) {
  if (tools.executor) tools.executor->GetRemainingResults(false, StreamingToolExecutor::NotStarted::kDrop);
  // With no executor left, FlushToolCalls returns at once when FailTurn runs next.
  tools.executor.reset();
  tools.collected.clear();
}

// Can be called again after a failure. The index moves on before the line is stored and announced:
// if announcing the second of three results throws, the next call resumes with the third and does
// not store the second twice.
void AgentLoopCall::StoreToolResults(TurnTools& tools) {
  while (tools.results_stored < tools.collected.size()) {
    const auto& result = tools.collected[tools.results_stored++];
    PersistAndEmit(result, message_phase::kToolResult);
  }
}

// Serves turns that failed while calls were already known. The text and thinking of the failed
// stream are not at hand here, so the message is stored with both empty.
void AgentLoopCall::FlushToolCalls(TurnTools& tools, const std::string& trace_id) {
  if (!tools.executor || tools.executor->tool_calls().empty()) return;
  // A failure after the tool-use message was stored must not store it (or its results) a second time.
  if (!tools.tool_use_stored) {
    auto assistant = loop_.handle_assistant_tool_message("", "", tools.executor->tool_calls());
    assistant->id = trace_id;
    assistant->model = model_name_;
    assistant->stop_reason = "tool_use";
    tools.tool_use_stored = true;
    PersistAndEmit(assistant, message_phase::kAssistantToolUse);
  }
  DrainToolResults(tools);
  StoreToolResults(tools);
}

// Stores and announces the message but leaves state_.messages alone, so that the caller can put a
// partial answer in front of it.
std::shared_ptr<UserMessage> AgentLoopCall::AddRecoveryMessage() {
  auto recovery = std::make_shared<UserMessage>(std::string(kRecoveryText));
  PersistAndEmit(recovery, message_phase::kMaxOutputTokensRecovery);
  return recovery;
}

// The message must not be null. It is stamped with the conversation id even when there is no
// session manager to store it, and a failed write leaves here as TranscriptWriteError.
void AgentLoopCall::Persist(const std::shared_ptr<Message>& message) {
  message->prompt_id = conversation_id_;
  if (loop_.session_manager_) loop_.session_manager_->AppendMessage(loop_.session_id_, message);
}

void AgentLoopCall::EmitMessage(const std::shared_ptr<Message>& message, const char* phase) {
  if (!message) return;
  emit_stream_event(events_, event_kind::kMessage, {{"phase", phase}, {"message", message->ToJsonl()}});
}

void AgentLoopCall::EmitEnd(nlohmann::json payload) {
  emit_stream_event(events_, event_kind::kMessageEnd, std::move(payload));
}

std::shared_ptr<AssistantMessage> AgentLoopCall::NewAssistant(std::vector<ContentBlock> content,
                                                              const std::string& trace_id, const TokenUsage& usage) {
  auto message = std::make_shared<AssistantMessage>(std::move(content));
  message->id = trace_id;
  message->model = model_name_;
  // Only usage the provider reported: the token estimate anchors on it.
  if (HasUsage(usage)) message->usage = usage;
  return message;
}

// Several initialisers read members set by earlier ones, so the class must declare tool_registry_
// and definition_ before tool_pool_, and logger_ after tool_pool_ but before the two managers. The
// pool is given the parameter `logger`, which is moved into logger_ only later.
AgentLoop::AgentLoop(const std::string& agent_name, const std::string& session_id, const std::string& working_dir,
                     const AgentLoopDefinition& definition, std::shared_ptr<ToolRegistry> tool_registry,
                     std::shared_ptr<ProviderRegistry> provider_registry,
                     std::shared_ptr<SessionManager> session_manager, std::shared_ptr<spdlog::logger> logger)
    : agent_name_(agent_name),
      session_id_(session_id),
      working_dir_(working_dir),
      definition_(definition),
      tool_registry_(std::move(tool_registry)),
      tool_pool_(ToolPool::Assemble(tool_registry_, definition_.pool,
                                    ToolPoolContext{definition_.main_thread, definition_.async, definition_.pool_label},
                                    logger)),
      provider_registry_(std::move(provider_registry)),
      session_manager_(std::move(session_manager)),
      logger_(std::move(logger)),
      abort_flag_(std::make_shared<std::atomic<bool>>(false)),
      file_read_state_(std::make_shared<FileReadState>(FileReadState::kDefaultCapacity)),
      approval_manager_(std::make_shared<ExecApprovalManager>(logger_)),
      user_response_manager_(std::make_shared<ToolUserResponseManager>(logger_)) {}

AgentLoop::~AgentLoop() = default;

// Combines the loop's own flag, which Run clears at the start of a call, with the definition's
// optional callback, which Run does not reset. The callback is asked only while the flag is down.
bool AgentLoop::ShouldAbort() const {
  if (abort_flag_->load()) return true;
  return definition_.should_abort && definition_.should_abort();
}

// Everything that belongs to one call lives in the local object, while the tool pool, the listing
// hashes and the file read state stay in the loop for the next call. Calls on one loop must not
// overlap, since they would share that state and the stop flag.
AgentResponse AgentLoop::ProcessMessageStream(std::vector<std::shared_ptr<Message>> messages,
                                              const std::string& system_prompt, const std::string& model,
                                              AgentEventCallback on_event) {
  AgentLoopCall call(*this, std::move(messages), system_prompt, model, std::move(on_event));
  return call.Run();
}

}  // namespace borvik
