/*
 * Checks how raw engine events become typed stream events, comparing each parsed result with one
 * line of text. JSON literals are wrapped into raw events, parsed through BorvikAgentEventParsing,
 * and flattened by describe() into a string that the three case tables spell out as their expected
 * value. That line leaves out the session context, so separate tests check how the context is
 * filled, how events are filtered by session and which raw event types are parsed at all. The last
 * test covers the phase words and their printed names, which the snapshot rows of the tables also
 * rely on.
 */
#include "engine_client/stream_events.h"

#include <gtest/gtest.h>

#include "engine_client/lenient_json.h"
#include "testing/engine_json.h"

namespace dorvane {
namespace {

using testing::parsedMap;

// The raw type is fixed here to the one value the parser accepts, so a table row varies only in
// its payload and toStreamEvent() owes it a non-null result.
BorvikAgentEvent streamEvent(const char* payload) {
  return BorvikAgentEvent{QStringLiteral("agent.stream_event"), parsedMap(payload)};
}

// The dash keeps an absent value apart from an empty one. In a tool call line "title= " is an
// empty title, while "status=-" is a status that was not set.
QString optionalText(const std::optional<QString>& text) { return text ? *text : QStringLiteral("-"); }
// Validity is tested, not nullness, because a JSON null arrives as a valid variant. A snapshot
// with "message":null therefore prints "null", and one without the key prints "-". Strings keep
// their JSON quotes, so an input that is the text {oops prints as "{oops" in quotes and cannot be
// mistaken for an object.
QString valueText(const QVariant& value) { return value.isValid() ? compactJson(value) : QStringLiteral("-"); }
QString flag(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

// One line naming the event's kind and every field beside the context.
QString describe(const BorvikStreamEventPtr& event) {
  // Must come before the as<>() calls, which dereference the event. A null result is what the
  // parser gives for a raw event of another type.
  if (!event) return QStringLiteral("none");
  // as<>() compares kind() with the record's kKind and then casts statically, so at most one of
  // these branches can match and their order does not affect the result.
  if (event->as<BorvikMessageStartEvent>()) return QStringLiteral("message_start");
  if (const auto* e = event->as<BorvikStreamRequestStartEvent>()) {
    // Both fields are optional in the record and print as "-" when missing, so a request start
    // without a turn count cannot pass for turn 0.
    return QStringLiteral("stream_request_start trace=%1 turn=%2")
        .arg(optionalText(e->traceId), e->turnCount ? QString::number(*e->turnCount) : QStringLiteral("-"));
  }
  if (const auto* e = event->as<BorvikTextDeltaEvent>()) return QStringLiteral("text_delta ") + e->delta;
  if (const auto* e = event->as<BorvikThinkingDeltaEvent>()) return QStringLiteral("thinking_delta ") + e->delta;
  if (const auto* e = event->as<BorvikToolTextDeltaEvent>()) {
    // The id and the delta go into one arg() call, which fills both places in a single pass. With
    // chained calls, a delta holding "%2" or the like would itself be taken for a place marker.
    return QStringLiteral("tool_text_delta %1 %2").arg(e->toolCallId, e->delta);
  }
  if (const auto* e = event->as<BorvikToolCallEvent>()) {
    // Seven values in one arg() call, again so that percent signs inside titles or arguments stay
    // as they are. Id, name and title print bare because the record holds them as plain strings,
    // while the last two go through optionalText() to show when they are absent.
    return QStringLiteral("tool_call id=%1 name=%2 title=%3 args=%4 error=%5 status=%6 wait=%7")
        .arg(e->id, e->toolName, e->title, valueText(e->arguments), flag(e->isError), optionalText(e->status),
             optionalText(e->waitReason));
  }
  if (const auto* e = event->as<BorvikToolResultEvent>()) {
    // The content prints without quotes, so empty content shows as "content= error=false". A
    // structured result appears in whatever text form the parser gave it.
    return QStringLiteral("tool_result id=%1 content=%2 error=%3").arg(e->toolCallId, e->content, flag(e->isError));
  }
  if (const auto* e = event->as<BorvikApprovalEvent>()) {
    // The id is printed first although the constructor takes the command first. Both are QString,
    // so swapping them would still compile, and the labels here are what make such a swap show up
    // in the approval rows.
    return QStringLiteral("approval id=%1 command=%2").arg(e->toolCallId, e->command);
  }
  if (const auto* e = event->as<BorvikMessageSnapshotEvent>()) {
    // The phase goes through toString(), so the snapshot rows depend on its exact spelling, for
    // example "BorvikMessagePhase.assistantFinal".
    return QStringLiteral("message %1 %2").arg(toString(e->phase), valueText(e->message));
  }
  if (const auto* e = event->as<BorvikMessageEndEvent>()) return QStringLiteral("message_end error=") + optionalText(e->error);
  // The first word is the kind and the rest is the reason, which is why an unrecognised type reads
  // "unknown unknown stream type" in the tables.
  if (const auto* e = event->as<BorvikUnknownStreamEvent>()) return QStringLiteral("unknown ") + e->reason;
  // Every value of Kind has a branch above, so this is reached only by a kind added later without
  // one. A new record needs its own branch here before its rows can match.
  return QStringLiteral("?");
}

// Both members are bare pointers, so rows must be built from string literals or other text that
// outlives the test run. The expected text is compared as UTF-8, which the row with the Chinese
// title depends on.
struct ParseCase {
  const char* payload;
  const char* expected;
};

// Holds no state. The type exists to carry the parameter, and each table below instantiates it
// under its own prefix, with rows numbered by position. Inserting a row in the middle therefore
// renumbers the tests after it.
class StreamEventParsingTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(StreamEventParsingTest, Parses) {
  // toStdString() makes one side a std::string, so the comparison is by content and not by
  // pointer. The payload is added to the failure message because the generated test name gives
  // only the row's index.
  EXPECT_EQ(describe(BorvikAgentEventParsing::toStreamEvent(streamEvent(GetParam().payload))).toStdString(),
            GetParam().expected)
      << GetParam().payload;
}

INSTANTIATE_TEST_SUITE_P(
    EngineForms, StreamEventParsingTest,
    ::testing::Values(
        // What the engine emits, with its "sequence", "sessionId" and "conversation_id" beside.
        ParseCase{R"({"type":"message_start","status":"started","sessionId":"s","sequence":1})", "message_start"},
        ParseCase{R"({"type":"stream_request_start","trace_id":"t1","turn_count":2,"model":"m","transition":"x"})",
                  "stream_request_start trace=t1 turn=2"},
        ParseCase{R"({"type":"text_delta","delta":{"text":"Hi"},"sessionId":"s"})", "text_delta Hi"},
        ParseCase{R"({"type":"thinking_delta","delta":{"thinking":"hmm"}})", "thinking_delta hmm"},
        ParseCase{R"({"type":"tool_call","call_id":"c1","name":"Read","input":{"file_path":"/a"},)"
                  R"("need_user_response":false,"title":"读取文件","status":"pending"})",
                  R"(tool_call id=c1 name=Read title=读取文件 args={"file_path":"/a"} error=false status=pending wait=-)"},
        ParseCase{R"({"type":"tool_call","call_id":"c1","name":"Bash","status":"pending","wait_reason":"approval"})",
                  "tool_call id=c1 name=Bash title= args=- error=false status=pending wait=approval"},
        ParseCase{R"({"type":"tool_call","call_id":"c1","name":"X","input":"{oops","is_error":true,"error":"bad json"})",
                  R"(tool_call id=c1 name=X title= args="{oops" error=true status=- wait=-)"},
        ParseCase{R"({"type":"approval","command":"rm -rf /tmp/x","call_id":"c1"})",
                  "approval id=c1 command=rm -rf /tmp/x"},
        ParseCase{R"({"type":"tool_result","call_id":"c1","content":[{"type":"text","text":"line 1"},)"
                  R"({"type":"text","text":"line 2"}],"is_error":false})",
                  "tool_result id=c1 content=line 1\nline 2 error=false"},
        ParseCase{R"({"type":"tool_result","call_id":"c1","content":[{"type":"image_blob_ref","blob_path":"/s.png"}]})",
                  R"(tool_result id=c1 content=[{"blob_path":"/s.png","type":"image_blob_ref"}] error=false)"},
        ParseCase{R"({"type":"tool_result","call_id":"c1","content":"Error: denied","is_error":true})",
                  "tool_result id=c1 content=Error: denied error=true"},
        ParseCase{R"({"type":"message","phase":"assistant_final","message":{"role":"assistant"}})",
                  R"(message BorvikMessagePhase.assistantFinal {"role":"assistant"})"},
        ParseCase{R"({"type":"message_end","reason":"completed"})", "message_end error=-"},
        ParseCase{R"({"type":"message_end","reason":"provider_error","error":"[Error: 500]"})",
                  "message_end error=[Error: 500]"},
        ParseCase{R"({"type":"tool_text_delta","delta":"50%","tool_call_id":"c9","conversation_id":"cv"})",
                  "tool_text_delta c9 50%"}));

// Rows with two candidate keys pin the order of preference: with "callId":"d" and "call_id":"e"
// the id is d. An empty string counts as absent, so "input":"" falls through to "args":[1], and an
// empty delta text falls through to the top-level "text". Status words are matched exactly, so
// "Running" leaves the status unset. An "error" text can mark a result as failed by itself, as
// "disk full" does, but the word "ok" does not.
INSTANTIATE_TEST_SUITE_P(
    KeyAliases, StreamEventParsingTest,
    ::testing::Values(
        // kind
        ParseCase{R"({"eventType":"message_start"})", "message_start"},
        ParseCase{R"({"type":"","eventType":"message_start"})", "message_start"},
        // flattening: the first wrapper whose map names a kind
        ParseCase{R"({"streamEvent":{"type":"text_delta","text":"a"}})", "text_delta a"},
        ParseCase{R"({"stream_event":{"type":"text_delta","text":"b"}})", "text_delta b"},
        ParseCase{R"({"event":{"eventType":"text_delta","text":"c"}})", "text_delta c"},
        ParseCase{R"({"payload":{"type":"text_delta","text":"d"}})", "text_delta d"},
        ParseCase{R"({"data":{"type":"text_delta","text":"e"}})", "text_delta e"},
        ParseCase{R"({"event":{"text":"no kind"},"data":{"type":"text_delta","text":"f"}})", "text_delta f"},
        ParseCase{R"({"event":"text_delta","text":"g"})", "unknown unknown stream type"},
        // text delta keys, inside "delta" first, then at the top
        ParseCase{R"({"type":"text_delta","delta":{"content":"c"}})", "text_delta c"},
        ParseCase{R"({"type":"text_delta","delta":{"output":"o"}})", "text_delta o"},
        ParseCase{R"({"type":"text_delta","delta":{"text":""},"text":"top"})", "text_delta top"},
        ParseCase{R"({"type":"text_delta","content":"top content"})", "text_delta top content"},
        ParseCase{R"({"type":"text_delta","output":"top output"})", "text_delta top output"},
        ParseCase{R"({"type":"text_delta","delta":{"text":"in"},"text":"out"})", "text_delta in"},
        // thinking delta keys
        ParseCase{R"({"type":"thinking_delta","delta":{"reasoning":"r"}})", "thinking_delta r"},
        ParseCase{R"({"type":"thinking_delta","delta":{"text":"t"}})", "thinking_delta t"},
        ParseCase{R"({"type":"thinking_delta","content":"c"})", "thinking_delta c"},
        ParseCase{R"({"type":"thinking_delta","thinking":"top"})", "thinking_delta top"},
        // tool call id keys, in order
        ParseCase{R"({"type":"approval","toolCallId":"a","tool_call_id":"b"})", "approval id=a command="},
        ParseCase{R"({"type":"approval","tool_call_id":"b","tool_use_id":"c"})", "approval id=b command="},
        ParseCase{R"({"type":"approval","tool_use_id":"c","callId":"d"})", "approval id=c command="},
        ParseCase{R"({"type":"approval","callId":"d","call_id":"e"})", "approval id=d command="},
        ParseCase{R"({"type":"approval","call_id":"e","id":"f"})", "approval id=e command="},
        ParseCase{R"({"type":"approval","id":7})", "approval id=7 command="},
        // command keys
        ParseCase{R"({"type":"approval","id":"x","commandName":"ls"})", "approval id=x command=ls"},
        ParseCase{R"({"type":"approval","id":"x","command_name":"pwd"})", "approval id=x command=pwd"},
        // tool name keys, in order
        ParseCase{R"({"type":"tool_call","id":"i","toolName":"A","tool_name":"B"})",
                  "tool_call id=i name=A title= args=- error=false status=- wait=-"},
        ParseCase{R"({"type":"tool_call","id":"i","tool_name":"B","name":"C"})",
                  "tool_call id=i name=B title= args=- error=false status=- wait=-"},
        ParseCase{R"({"type":"tool_call","id":"i","tool":"D","commandName":"E"})",
                  "tool_call id=i name=D title= args=- error=false status=- wait=-"},
        ParseCase{R"({"type":"tool_call","id":"i","commandName":"E"})",
                  "tool_call id=i name=E title= args=- error=false status=- wait=-"},
        ParseCase{R"({"type":"tool_call","id":"i","command_name":"F"})",
                  "tool_call id=i name=F title= args=- error=false status=- wait=-"},
        // titles, then the title inside the arguments
        ParseCase{R"({"type":"tool_call","id":"i","name":"n","toolTitle":"T1","title":"T2"})",
                  "tool_call id=i name=n title=T1 args=- error=false status=- wait=-"},
        ParseCase{R"({"type":"tool_call","id":"i","name":"n","tool_title":"T"})",
                  "tool_call id=i name=n title=T args=- error=false status=- wait=-"},
        ParseCase{R"({"type":"tool_call","id":"i","name":"n","displayTitle":"T"})",
                  "tool_call id=i name=n title=T args=- error=false status=- wait=-"},
        ParseCase{R"({"type":"tool_call","id":"i","name":"n","display_title":"T"})",
                  "tool_call id=i name=n title=T args=- error=false status=- wait=-"},
        ParseCase{R"({"type":"tool_call","id":"i","name":"n","input":{"title":"From input"}})",
                  R"(tool_call id=i name=n title=From input args={"title":"From input"} error=false status=- wait=-)"},
        // argument keys
        ParseCase{R"({"type":"tool_call","id":"i","name":"n","arguments":{"a":1},"args":2})",
                  R"(tool_call id=i name=n title= args={"a":1} error=false status=- wait=-)"},
        ParseCase{R"({"type":"tool_call","id":"i","name":"n","input":"","args":[1]})",
                  "tool_call id=i name=n title= args=[1] error=false status=- wait=-"},
        // status and wait reason
        ParseCase{R"({"type":"tool_call","id":"i","name":"n","status":"Running","waitReason":"user_input"})",
                  "tool_call id=i name=n title= args=- error=false status=- wait=user_input"},
        ParseCase{R"({"type":"tool_call","id":"i","name":"n","status":"done","wait_reason":"later"})",
                  "tool_call id=i name=n title= args=- error=false status=- wait=-"},
        ParseCase{R"({"type":"tool_call","id":"i","name":"n","status":"running"})",
                  "tool_call id=i name=n title= args=- error=false status=running wait=-"},
        // nested kind maps win over the outer entries
        ParseCase{R"({"type":"tool_call","call_id":"outer","name":"O","tool_call":{"call_id":"inner","name":"N"}})",
                  "tool_call id=inner name=N title= args=- error=false status=- wait=-"},
        ParseCase{R"({"type":"tool_call","tool_call":{"id":"inner","name":"N"}})",
                  "tool_call id=inner name=N title= args=- error=false status=- wait=-"},
        ParseCase{R"({"type":"tool_result","tool_result":{"tool_use_id":"u","output":"out"}})",
                  "tool_result id=u content=out error=false"},
        ParseCase{R"({"type":"approval","approval":{"callId":"ap","command":"c"}})", "approval id=ap command=c"},
        ParseCase{R"({"type":"tool_text_delta","tool_text_delta":{"toolCallId":"t","text":"x"}})",
                  "tool_text_delta t x"},
        // tool result content keys
        ParseCase{R"({"type":"tool_result","id":"r","text":"t"})", "tool_result id=r content=t error=false"},
        ParseCase{R"({"type":"tool_result","id":"r","output":"o"})", "tool_result id=r content=o error=false"},
        ParseCase{R"({"type":"tool_result","id":"r"})", "tool_result id=r content= error=false"},
        ParseCase{R"({"type":"tool_result","id":"r","content":"","error":"ok"})",
                  "tool_result id=r content= error=false"},
        ParseCase{R"({"type":"tool_result","id":"r","error":"disk full"})", "tool_result id=r content= error=true"},
        // tool text delta sources
        ParseCase{R"({"type":"tool_text_delta","id":"t","content":"c"})", "tool_text_delta t c"},
        ParseCase{R"({"type":"tool_text_delta","id":"t","output":"o"})", "tool_text_delta t o"},
        ParseCase{R"({"type":"tool_text_delta","id":"t","delta":{"output":"o"}})", "tool_text_delta t o"},
        ParseCase{R"({"type":"tool_text_delta","id":"t","delta":{"bytes":3}})", R"(tool_text_delta t {"bytes":3})"},
        ParseCase{R"({"type":"tool_text_delta","id":"t","delta":7})", "tool_text_delta t 7"}));

// The reason depends on the order of the checks: a tool call with neither id nor name reports the
// missing id. A plain string as "delta" is not read for text_delta, although tool_text_delta
// accepts one. The last three rows are typed events, not unknown ones: an unrecognised or missing
// phase still gives a snapshot, with the phase unknown, and a blank error on message_end counts as
// no error.
INSTANTIATE_TEST_SUITE_P(
    Unknown, StreamEventParsingTest,
    ::testing::Values(
        ParseCase{R"({"type":"Text_Delta","text":"x"})", "unknown unknown stream type"},
        ParseCase{R"({"text":"x"})", "unknown unknown stream type"},
        ParseCase{R"({"type":"usage"})", "unknown unknown stream type"},
        ParseCase{R"({"type":"text_delta","delta":"plain"})", "unknown empty delta"},
        ParseCase{R"({"type":"text_delta"})", "unknown empty delta"},
        ParseCase{R"({"type":"thinking_delta","delta":{"thinking":""}})", "unknown empty delta"},
        ParseCase{R"({"type":"tool_text_delta","id":"t"})", "unknown empty delta"},
        ParseCase{R"({"type":"tool_text_delta","text":"x"})", "unknown missing tool call id"},
        ParseCase{R"({"type":"tool_call"})", "unknown missing tool call id"},
        ParseCase{R"({"type":"tool_call","name":"Read"})", "unknown missing tool call id"},
        ParseCase{R"({"type":"tool_call","call_id":"c"})", "unknown missing tool name"},
        ParseCase{R"({"type":"tool_call","call_id":"c","name":""})", "unknown missing tool name"},
        ParseCase{R"({"type":"tool_result","content":"x"})", "unknown missing tool call id"},
        ParseCase{R"({"type":"approval","command":"x"})", "unknown missing tool call id"},
        ParseCase{R"({"type":"message","phase":"ASSISTANT_FINAL"})", "message BorvikMessagePhase.unknown -"},
        ParseCase{R"({"type":"message","message":null})", "message BorvikMessagePhase.unknown null"},
        ParseCase{R"({"type":"message_end","error":"   "})", "message_end error=-"}));

// The payload is one that parses fully under the right type, so a null result in the loop can only
// come from the raw event's type.
TEST(StreamEventsTest, OnlyStreamEventsAreTyped) {
  const QVariantMap payload = parsedMap(R"({"type":"tool_text_delta","tool_call_id":"c","delta":"x"})");
  // The last entry differs from the accepted type by a trailing space, which shows that the type
  // is compared as it stands, without trimming.
  for (const char* type : {"agent.tool.text_delta", "automation.run_started", "automation.run_finished",
                           "agent.error", "unknown", "agent.stream_event "}) {
    const BorvikAgentEvent event{QString::fromLatin1(type), payload};
    EXPECT_FALSE(BorvikAgentEventParsing::isStreamEvent(event)) << type;
    // Null, not an unknown event: unknown is kept for stream events whose payload cannot be read.
    EXPECT_EQ(BorvikAgentEventParsing::toStreamEvent(event), nullptr) << type;
  }
  const BorvikAgentEvent stream{QStringLiteral("agent.stream_event"), payload};
  EXPECT_TRUE(BorvikAgentEventParsing::isStreamEvent(stream));
  EXPECT_EQ(describe(BorvikAgentEventParsing::toStreamEvent(stream)), "tool_text_delta c x");
  // An empty payload still gives an event, since under the accepted type the parser answers with
  // an unknown event and not with null.
  EXPECT_EQ(describe(BorvikAgentEventParsing::toStreamEvent(BorvikAgentEvent{"agent.stream_event", {}})),
            "unknown unknown stream type");
}

TEST(StreamEventsTest, TheContextComesFromTheFlattenedPayload) {
  // The wrapper's entries win; the outer session id stays when the inner map has none.
  BorvikStreamEventPtr event = BorvikAgentEventParsing::toStreamEvent(
      streamEvent(R"({"sessionId":"outer","trace_id":"t","data":{"type":"text_delta","text":"x"}})"));
  // The event is dereferenced without a null check here and below, which relies on toStreamEvent()
  // returning an event for each payload built by streamEvent(). The text and kind came from
  // "data", yet the outer session id and trace id are both still found.
  EXPECT_EQ(event->context.sessionId, "outer");
  EXPECT_EQ(event->context.traceId, "t");
  event = BorvikAgentEventParsing::toStreamEvent(
      streamEvent(R"({"sessionId":"outer","data":{"type":"text_delta","text":"x","session_id":"x","sessionId":"in"}})"));
  // Two rules meet here: the inner "sessionId" replaces the outer one, and it is preferred to the
  // "session_id" beside it. The result is "in", neither "outer" nor "x".
  EXPECT_EQ(event->context.sessionId, "in");
  // A kind's own nested map does not change the context.
  event = BorvikAgentEventParsing::toStreamEvent(
      streamEvent(R"({"type":"tool_call","sessionId":"s","tool_call":{"id":"c","name":"n","sessionId":"other"}})"));
  // "tool_call" is treated differently from a wrapper such as "data". Its entries win for the
  // event's own fields, as the nested rows in the KeyAliases table show, but the session id is
  // still taken from the level above.
  EXPECT_EQ(event->context.sessionId, "s");
  // Unknown events carry their context too.
  event = BorvikAgentEventParsing::toStreamEvent(streamEvent(R"({"type":"tool_call","session_key":"k"})"));
  // The payload names no tool call id, so the tool call becomes an unknown event. "session_key" is
  // the only session entry in it and is enough to fill the session id.
  ASSERT_NE(event->as<BorvikUnknownStreamEvent>(), nullptr);
  EXPECT_EQ(event->context.sessionId, "k");
  // The request start copies the context's trace id and turn count.
  event = BorvikAgentEventParsing::toStreamEvent(
      streamEvent(R"({"type":"stream_request_start","traceId":"tt","turnCount":"4","sessionId":"s"})"));
  // This pointer looks into the object that `event` owns, so it is valid only until `event` is
  // assigned again.
  const auto* start = event->as<BorvikStreamRequestStartEvent>();
  // ASSERT and not EXPECT, because the lines after it dereference the pointer and the test has to
  // stop if it is null.
  ASSERT_NE(start, nullptr);
  EXPECT_EQ(start->traceId, "tt");
  // The payload has the turn count as the string "4", so this also checks the conversion to a
  // number. Comparing the optional directly makes a missing value a plain mismatch, with no need
  // to unwrap it first.
  EXPECT_EQ(start->turnCount, 4);
}

// Checks only whether an event passes the filter, since its contents are covered by the tables
// above.
TEST(StreamEventsTest, PerSessionFiltering) {
  struct Case {
    const char* payload;
    const char* filter;
    bool passes;
  };
  // Blanks are trimmed on both sides before comparing, so " A " matches "A" either way round, but
  // case matters and "a" does not match. An event with a missing or blank session id fails any
  // filter that is not blank. Unknown events are filtered by the same rule as the others, as the
  // "nonsense" rows show.
  const Case cases[] = {
      {R"({"type":"message_start","sessionId":"A"})", "A", true},
      {R"({"type":"message_start","sessionId":"A"})", " A ", true},
      {R"({"type":"message_start","sessionId":" A "})", "A", true},
      {R"({"type":"message_start","sessionId":"B"})", "A", false},
      {R"({"type":"message_start"})", "A", false},
      {R"({"type":"message_start","sessionId":"  "})", "A", false},
      {R"({"type":"message_start","sessionId":"a"})", "A", false},
      {R"({"type":"message_start","sessionId":"B"})", "", true},
      {R"({"type":"message_start"})", "  ", true},
      {R"({"type":"nonsense","session_id":"A"})", "A", true},
      {R"({"type":"nonsense","session_id":"B"})", "A", false},
  };
  for (const Case& c : cases) {
    const BorvikStreamEventPtr event =
        BorvikAgentEventParsing::toStreamEventForSession(streamEvent(c.payload), QString::fromLatin1(c.filter));
    // The filter is printed in quotes so that leading and trailing spaces can be seen in a failure
    // message.
    EXPECT_EQ(event != nullptr, c.passes) << c.payload << " for '" << c.filter << "'";
  }
  // The filter used with this event is empty and would let any typed event through, so the null
  // result comes from the raw type alone.
  const BorvikAgentEvent raw{QStringLiteral("agent.tool.text_delta"), parsedMap(R"({"sessionId":"A"})")};
  EXPECT_EQ(BorvikAgentEventParsing::toStreamEventForSession(raw, ""), nullptr);
}

TEST(StreamEventsTest, MessagePhases) {
  // The words are matched exactly: " error" with a leading space is unknown although "error" is a
  // phase. A word outside the known set, such as "assistant_truncated", also maps to unknown and
  // is not reported as a failure.
  const std::pair<const char*, BorvikMessagePhase> words[] = {
      {"assistant_tool_use", BorvikMessagePhase::assistantToolUse},
      {"tool_result", BorvikMessagePhase::toolResult},
      {"assistant_final", BorvikMessagePhase::assistantFinal},
      {"assistant_incomplete", BorvikMessagePhase::assistantIncomplete},
      {"interruption", BorvikMessagePhase::interruption},
      {"max_output_tokens_recovery", BorvikMessagePhase::maxOutputTokensRecovery},
      {"error", BorvikMessagePhase::error},
      {"compact_boundary", BorvikMessagePhase::compactBoundary},
      {"compact_summary", BorvikMessagePhase::compactSummary},
      {"microcompact_boundary", BorvikMessagePhase::microcompactBoundary},
      {"max_turns_reached", BorvikMessagePhase::maxTurnsReached},
      {"assistant_truncated", BorvikMessagePhase::unknown},
      {" error", BorvikMessagePhase::unknown},
      {"", BorvikMessagePhase::unknown},
  };
  for (const auto& [word, phase] : words) EXPECT_EQ(_messagePhase(QString::fromLatin1(word)), phase) << word;
  // An invalid variant stands for no value at all and gives the same phase as an empty or
  // unrecognised word.
  EXPECT_EQ(_messagePhase(QVariant()), BorvikMessagePhase::unknown);
  // The printed form is the enumerator's own name behind the type name, not the engine's word:
  // "max_output_tokens_recovery" goes in and "maxOutputTokensRecovery" comes out. Changing this
  // form also breaks the snapshot rows in the tables.
  EXPECT_EQ(toString(BorvikMessagePhase::maxOutputTokensRecovery), "BorvikMessagePhase.maxOutputTokensRecovery");
  EXPECT_EQ(toString(BorvikMessagePhase::unknown), "BorvikMessagePhase.unknown");
}

}  // namespace
}  // namespace dorvane
