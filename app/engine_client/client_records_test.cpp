/*
 * Pins how the client's records are read from engine maps and written as JSON and text. Most tests
 * parse a small JSON literal or set fields by hand, convert, and compare with an exact string or
 * value, so key order, number format and wording are part of what is checked. Tables of cases
 * cover the rules that have many edge cases: type errors, file types and alternative key
 * spellings. The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <functional>

#include "engine_client/client_records.h"
#include "engine_client/configuration_records.h"
#include "engine_client/content_block.h"
#include "engine_client/lenient_json.h"
#include "engine_client/listing_records.h"
#include "engine_client/session_context.h"
#include "testing/engine_json.h"

namespace dorvane {
namespace {

using testing::parsedMap;

// ---- configuration records -----------------------------------------------------------------------------------

TEST(ConfigurationRecordsTest, JsonFormsKeepTheirKeyOrder) {
  BorvikModelDefinition model;
  model.id = "m1";
  model.name = QString::fromUtf8("模型");
  model.input = {"text", "image"};
  model.contextWindow = 128000;
  model.maxTokens = 8192;
  // Assigned as an integer but expected below as 1.0: the field is a floating-point number, and
  // its JSON form shows it.
  model.temperature = 1;
  model.supportedThinkingLevels = {"low", "high"};
  model.defaultThinking = "low";
  // Comparing dumped text instead of JSON values is what makes the key order count here.
  EXPECT_EQ(model.toJson().dump(),
            R"({"id":"m1","name":"模型","input":["text","image"],"contextWindow":128000,"maxTokens":8192,)"
            R"("temperature":1.0,"supportedThinkingLevels":["low","high"],"defaultThinking":"low"})");
  // An untouched record still writes all its keys, with empty lists as [] and not left out.
  EXPECT_EQ(BorvikModelDefinition().toJson().dump(),
            R"({"id":"","name":"","input":[],"contextWindow":0,"maxTokens":0,"temperature":0.0,)"
            R"("supportedThinkingLevels":[],"defaultThinking":""})");

  BorvikModelProvider provider;
  provider.baseUrl = "https://models.example";
  provider.apiKey = "k";
  provider.models = {model};
  const nlohmann::ordered_json json = provider.toJson();
  // Keys are gathered in iteration order. "extra" is missing from the expected list because an
  // empty `extra` writes no key.
  std::vector<std::string> keys;
  for (const auto& item : json.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "baseUrl", "apiKey", "api", "rsaPublicKey", "timeout", "models"}));
  // Neither the id nor the timeout was set above, so these two lines pin the defaults.
  EXPECT_EQ(json["id"], "openai-compatible");
  EXPECT_EQ(json["timeout"], 30);
  EXPECT_EQ(json["models"][0], model.toJson());

  // Given b first but expected a first: the keys inside `extra` come out sorted, while the
  // provider's own keys keep their fixed order, with "id" still leading.
  provider.extra = {{"b", 1}, {"a", QVariantList{true}}};
  EXPECT_EQ(provider.toJson()["extra"].dump(), R"({"a":[true],"b":1})");
  EXPECT_EQ(provider.toJson().items().begin().key(), "id");
}

TEST(ConfigurationRecordsTest, McpHttpService) {
  BorvikMcpHttpService service("legal", "http://127.0.0.1:9/mcp", 30, true);
  EXPECT_EQ(service.toJson().dump(),
            R"({"type":"http","name":"legal","timeout":30,"defer_tools":true,"url":"http://127.0.0.1:9/mcp"})");
  // An empty token counts as no token: the key is left out instead of being sent as "".
  service.authToken = "";
  EXPECT_FALSE(service.toJson().contains("auth_token"));
  service.authToken = "secret";
  // With a token the key is appended after "url"; the rest of the object is unchanged.
  EXPECT_EQ(service.toJson().dump(), R"({"type":"http","name":"legal","timeout":30,"defer_tools":true,)"
                                     R"("url":"http://127.0.0.1:9/mcp","auth_token":"secret"})");
}

// ---- listing records ---------------------------------------------------------------------------------------

TEST(ListingRecordsTest, DefaultsOfAbsentAndNullKeys) {
  // Only the id is present, so every other expectation in this group is a default; "pending" is
  // the one text default that is not empty.
  const BorvikSessionInfo session = BorvikSessionInfo::fromMap(parsedMap(R"({"sessionId":"s1"})"));
  EXPECT_EQ(session.sessionId, "s1");
  EXPECT_EQ(session.status, "pending");
  EXPECT_EQ(session.updatedAt, 0);
  EXPECT_EQ(session.displayName, "");
  EXPECT_EQ(session.workspaceDir, "");
  EXPECT_EQ(session.model, "");
  EXPECT_EQ(session.expertId, "");
  // Null is treated like an absent key, but an empty text is a value of its own and does not bring
  // the default back.
  EXPECT_EQ(BorvikSessionInfo::fromMap(parsedMap(R"({"status":null})")).status, "pending");
  EXPECT_EQ(BorvikSessionInfo::fromMap(parsedMap(R"({"status":""})")).status, "") << "an empty status stays empty";
  // Fractions are cut toward zero: -1.9 gives -1, where rounding down would give -2.
  EXPECT_EQ(BorvikSessionInfo::fromMap(parsedMap(R"({"updatedAt":1.9})")).updatedAt, 1);
  EXPECT_EQ(BorvikSessionInfo::fromMap(parsedMap(R"({"updatedAt":-1.9})")).updatedAt, -1);
  // Larger than 2147483647, so this fails if the value ever passes through a 32-bit integer.
  EXPECT_EQ(BorvikSessionInfo::fromMap(parsedMap(R"({"updatedAt":1700000000123})")).updatedAt, 1700000000123);

  // The default of "enabled" depends on the record: a skill is on unless the engine says
  // otherwise, a plugin or an automation job is off.
  EXPECT_TRUE(BorvikSkillInfo::fromMap({}).enabled);
  EXPECT_TRUE(BorvikSkillInfo::fromMap(parsedMap(R"({"enabled":null})")).enabled);
  EXPECT_FALSE(BorvikPluginInfo::fromMap({}).enabled);
  EXPECT_FALSE(BorvikAutomationJob::fromMap({}).enabled);

  // Jobs spell this key "workspace_dir" whereas sessions use "workspaceDir". The session spelling
  // is not even a fallback for a job, as the second check shows.
  const BorvikAutomationJob job =
      BorvikAutomationJob::fromMap(parsedMap(R"({"workspaceDir":"/ignored","workspace_dir":"/case"})"));
  EXPECT_EQ(job.workspaceDir, "/case");
  EXPECT_EQ(BorvikAutomationJob::fromMap(parsedMap(R"({"workspaceDir":"/ignored"})")).workspaceDir, "");
}

TEST(ListingRecordsTest, ReadsTheEngineListings) {
  // Entries as the engine's listings write them (extra keys are ignored); an automation run names its job.
  const BorvikSessionInfo session = BorvikSessionInfo::fromMap(parsedMap(
      R"({"displayName":"合同审查","expertId":"","model":"openai/m1","sessionId":"s-1","status":"completed",)"
      R"("updatedAt":1700000000000,"workspaceDir":"/home/u/case","automationId":"j1"})"));
  EXPECT_EQ(session.toString(), QString::fromUtf8("BorvikSessionInfo(sessionId: s-1, displayName: 合同审查, status: "
                                                  "completed, updatedAt: 1700000000000, workspaceDir: /home/u/case, "
                                                  "model: openai/m1, expertId: , automationId: j1)"));
  const BorvikSkillInfo skill = BorvikSkillInfo::fromMap(parsedMap(
      R"({"count":1,"description":"d","enabled":false,"name":"s","path":"/k/s/SKILL.md","rootDir":"/k/s","skillKey":"x"})"));
  // An explicit false must win over the skill's default of true.
  EXPECT_FALSE(skill.enabled);
  EXPECT_EQ(skill.rootDir, "/k/s");
  EXPECT_EQ(skill.toString(), "BorvikSkillInfo(name: s, path: /k/s/SKILL.md)");
  const BorvikPluginInfo plugin = BorvikPluginInfo::fromMap(parsedMap(
      R"({"enabled":true,"name":"p","path":"/p","version":"1.2","skillStates":{"a":true,"b":"true","c":1,"d":false},)"
      R"("mcpServerStates":["x"]})"));
  // Inside the state map only a real true counts: the text "true" and the number 1 both read as
  // false and raise no error, unlike the plugin's own "enabled" key.
  EXPECT_EQ(plugin.skillStates, (QMap<QString, bool>{{"a", true}, {"b", false}, {"c", false}, {"d", false}}));
  // A list where a map is expected gives an empty map, again without an error.
  EXPECT_TRUE(plugin.mcpServerStates.isEmpty());
  EXPECT_EQ(plugin.toString(), "BorvikPluginInfo(name: p, enabled: true, version: 1.2, path: /p)");
  const BorvikAutomationJob job = BorvikAutomationJob::fromMap(parsedMap(
      R"({"enabled":true,"id":"j1","model":"m","name":"n","prompt":"p","schedule":"0 9 * * *","workspace_dir":"/w"})"));
  EXPECT_EQ(job.toString(), "BorvikAutomationJob(id: j1, name: n, schedule: 0 9 * * *, workspaceDir: /w, enabled: true)");
  EXPECT_EQ(job.prompt, "p");
  EXPECT_EQ(job.model, "m");
}

TEST(ListingRecordsTest, AValueOfAnotherTypeFailsTheConversion) {
  struct Case {
    const char* entry;
    std::function<void(const QVariantMap&)> convert;
    const char* message;
  };
  // The converters drop the record they build, since only the exception matters; this lets four
  // record types share one table.
  const auto session = [](const QVariantMap& m) { BorvikSessionInfo::fromMap(m); };
  const auto skill = [](const QVariantMap& m) { BorvikSkillInfo::fromMap(m); };
  const auto plugin = [](const QVariantMap& m) { BorvikPluginInfo::fromMap(m); };
  const auto job = [](const QVariantMap& m) { BorvikAutomationJob::fromMap(m); };
  // Each message names the record, the key, the kind found and the kind expected. Numbers are not
  // taken as flags, so 0 and 1 fail for "enabled", and texts are not parsed, so "5" fails for
  // "updatedAt".
  const Case cases[] = {
      {R"({"sessionId":7})", session, R"(BorvikSessionInfo: "sessionId" is an integer, expected a text)"},
      {R"({"updatedAt":"5"})", session, R"(BorvikSessionInfo: "updatedAt" is a text, expected a number)"},
      {R"({"status":false})", session, R"(BorvikSessionInfo: "status" is a flag, expected a text)"},
      {R"({"enabled":"true"})", skill, R"(BorvikSkillInfo: "enabled" is a text, expected a flag)"},
      {R"({"rootDir":[]})", skill, R"(BorvikSkillInfo: "rootDir" is a list, expected a text)"},
      {R"({"enabled":1})", plugin, R"(BorvikPluginInfo: "enabled" is an integer, expected a flag)"},
      {R"({"version":1.0})", plugin, R"(BorvikPluginInfo: "version" is a real number, expected a text)"},
      {R"({"workspace_dir":{}})", job, R"(BorvikAutomationJob: "workspace_dir" is a map, expected a text)"},
      {R"({"enabled":0})", job, R"(BorvikAutomationJob: "enabled" is an integer, expected a flag)"},
  };
  for (const Case& c : cases) {
    try {
      c.convert(parsedMap(c.entry));
      // Without this line a conversion that wrongly succeeds would pass unnoticed.
      ADD_FAILURE() << c.entry << " converted";
    } catch (const BorvikRecordTypeError& error) {
      // Only this exception type is caught; another one would end the test and leave the remaining
      // cases unchecked.
      EXPECT_STREQ(error.what(), c.message);
    }
  }
}

// ---- response, error, event, decision -----------------------------------------------------------------------

TEST(ClientRecordsTest, AgentResponse) {
  // Explicit nulls must give the same record as no values at all. The comparison uses the
  // defaulted operator==, so a field added later is covered by it too.
  const BorvikAgentResponse empty = BorvikAgentResponse::fromResultMap(
      parsedMap(R"({"content":null,"sessionId":null,"tokenUsage":null,"stopReason":null,"isApiError":null})"));
  EXPECT_EQ(empty, BorvikAgentResponse());
  EXPECT_EQ(empty.toString(), "BorvikAgentResponse(content: ..., sessionId: , tokenUsage: 0, stopReason: , "
                              "isApiError: false)");

  const BorvikAgentResponse response = BorvikAgentResponse::fromResultMap(parsedMap(
      R"({"content":"done","sessionId":"s1","tokenUsage":123,"stopReason":"stop","isApiError":true})"));
  EXPECT_EQ(response.toString(),
            "BorvikAgentResponse(content: done..., sessionId: s1, tokenUsage: 123, stopReason: stop, isApiError: true)");

  BorvikAgentResponse longer;
  // A plain cut at 100 units would keep 99 letters and the first half of the emoji. The cut steps
  // back by one, so the expected text has the 99 letters only.
  longer.content = QString(99, u'a') + QString::fromUtf8("😀") + "tail";  // the emoji is units 100 and 101
  EXPECT_TRUE(longer.toString().startsWith("BorvikAgentResponse(content: " + QString(99, u'a') + "..., "));
  // The counterpart: unit 100 is an ordinary letter, so all 100 stay and only the "c" is dropped.
  longer.content = QString(100, u'b') + "c";
  EXPECT_TRUE(longer.toString().startsWith("BorvikAgentResponse(content: " + QString(100, u'b') + "..., "));
}

TEST(ClientRecordsTest, SdkExceptionEventAndDecision) {
  // An invalid QVariant stands for a reply that carries no error text.
  EXPECT_EQ(BorvikSdkException::fromReplyError(QVariant()).error(), "Unknown error");
  EXPECT_EQ(BorvikSdkException::fromReplyError(QString("Rename session failed: x")).error(), "Rename session failed: x");
  // what() returns the message as UTF-8, so text outside ASCII must survive the conversion from
  // QString.
  EXPECT_STREQ(BorvikSdkException(QString::fromUtf8("失败")).what(), "失败");

  BorvikAgentEvent event{"agent.stream_event", parsedMap(R"({"type":"text_delta","delta":{"text":"Hi"}})")};
  // The payload was written with "type" first but prints "delta" first, because a QVariantMap is
  // sorted by key.
  EXPECT_EQ(event.toString(),
            R"(BorvikAgentEvent(eventType: agent.stream_event, payload: {"delta":{"text":"Hi"},"type":"text_delta"}))");

  // The engine receives these integers, so reordering the enum or inserting a value in the middle
  // would change what an answer means.
  EXPECT_EQ(decisionValue(BorvikApprovalDecisionValue::approve), 0);
  EXPECT_EQ(decisionValue(BorvikApprovalDecisionValue::deny), 1);
  EXPECT_EQ(decisionValue(BorvikApprovalDecisionValue::timeout), 2);
  EXPECT_EQ(toString(BorvikApprovalDecisionValue::timeout), "BorvikApprovalDecisionValue.timeout");
}

// ---- content block -------------------------------------------------------------------------------------------

TEST(ContentBlockTest, FileTypes) {
  // `mime` is empty for a type that is not recognised, while `imageMime` always holds a value,
  // falling back to image/png.
  struct Case {
    QString path;
    std::optional<QString> extension;
    std::optional<QString> mime;
    QString imageMime;
    QString basename;
  };
  // The extension is the lower-cased text after the last dot of the whole path, so
  // "/cases/v1.2/scan" yields "2/scan", which matches no type. A trailing dot or no dot yields
  // none. The base name keeps its case and is cut at the last slash or backslash, so
  // "C:\docs\a.png" gives "a.png".
  const Case cases[] = {
      {"/tmp/Scan.JPEG", "jpeg", "image/jpeg", "image/jpeg", "Scan.JPEG"},
      {"/tmp/a.jpg", "jpg", "image/jpeg", "image/jpeg", "a.jpg"},
      {"/tmp/a.PNG", "png", "image/png", "image/png", "a.PNG"},
      {"a.gif", "gif", "image/gif", "image/gif", "a.gif"},
      {"a.webp", "webp", "image/webp", "image/webp", "a.webp"},
      {"a.bmp", "bmp", "image/bmp", "image/bmp", "a.bmp"},
      {"a.svg", "svg", "image/svg+xml", "image/svg+xml", "a.svg"},
      {"/tmp/scan.heic", "heic", std::nullopt, "image/png", "scan.heic"},
      {"C:\\docs\\a.png", "png", "image/png", "image/png", "a.png"},
      {"/cases/v1.2/scan", "2/scan", std::nullopt, "image/png", "scan"},
      {"/tmp/file.", std::nullopt, std::nullopt, "image/png", "file."},
      {"README", std::nullopt, std::nullopt, "image/png", "README"},
      {"", std::nullopt, std::nullopt, "image/png", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.toStdString());
    EXPECT_EQ(BorvikContentBlock::_extension(c.path), c.extension);
    EXPECT_EQ(BorvikContentBlock::guessMimeType(c.path), c.mime);
    // A path counts as an image exactly when its type is recognised: "scan.heic" does not,
    // although it has an image/png fallback.
    EXPECT_EQ(BorvikContentBlock::isImagePath(c.path), c.mime.has_value());
    EXPECT_EQ(BorvikContentBlock::_guessImageMimeType(c.path), c.imageMime);
    EXPECT_EQ(BorvikContentBlock::_basename(c.path), c.basename);
  }
}

TEST(ContentBlockTest, JsonAndTextForms) {
  // The type and the original file name are both derived from the path; the path itself is passed
  // on with its case unchanged.
  const BorvikContentBlock image = BorvikContentBlock::imageFromPath("/tmp/Scan.JPEG");
  EXPECT_EQ(image.toJson().dump(),
            R"({"type":"image_blob_ref","blob_path":"/tmp/Scan.JPEG","mime":"image/jpeg","original_filename":"Scan.JPEG"})");
  EXPECT_EQ(image.toString(), "BorvikContentBlock.image(/tmp/Scan.JPEG)");
  // A missing type and an empty file name both leave their keys out.
  EXPECT_EQ(BorvikContentBlock::imageBlock("/b.png", std::nullopt, "").toJson().dump(),
            R"({"type":"image_blob_ref","blob_path":"/b.png"})");
  EXPECT_EQ(BorvikContentBlock::textBlock(QString::fromUtf8("你好")).toJson().dump(), R"({"type":"text","text":"你好"})");
  // A text block whose text was never set still writes "text", as an empty string.
  BorvikContentBlock noText;
  noText.type = "text";
  EXPECT_EQ(noText.toJson().dump(), R"({"type":"text","text":""})");
  EXPECT_EQ(noText.toString(), "BorvikContentBlock.text()");
  const BorvikContentBlock file = BorvikContentBlock::fileBlock("/c/a.pdf");
  EXPECT_EQ(file.toJson().dump(), R"({"type":"input_file","file_path":"/c/a.pdf"})");
  EXPECT_EQ(file.toString(), "BorvikContentBlock.file(/c/a.pdf)");
  // A type without a form of its own writes only its "type" in JSON, and its text form is the
  // image one with an empty path.
  BorvikContentBlock other;
  other.type = "audio";
  EXPECT_EQ(other.toJson().dump(), R"({"type":"audio"})");
  EXPECT_EQ(other.toString(), "BorvikContentBlock.image()");
}

// ---- session context -----------------------------------------------------------------------------------------

TEST(SessionContextTest, ReadsTheFirstUsableSpelling) {
  struct Case {
    const char* payload;
    std::optional<QString> sessionId;
    std::optional<qint64> turnCount;
  };
  // An empty or null id moves on to the next spelling, but a blank one is chosen and then trimmed
  // to nothing, so "s2" is not reached. Likewise "turnCount":"x" ends the search although
  // "turn_count" holds 4. A number is accepted as an id (12 gives "12"), a numeric text as a count
  // ("3" gives 3), and 2.7 is cut to 2.
  const Case cases[] = {
      {R"({"session_id":"  s1  ","turn_count":"3"})", "s1", 3},
      {R"({"sessionId":"","session_id":"s2"})", "s2", std::nullopt},
      {R"({"sessionId":"   ","session_id":"s2"})", std::nullopt, std::nullopt},
      {R"({"sessionId":null,"sessionKey":"k"})", "k", std::nullopt},
      {R"({"session_key":12,"turnCount":2.7})", "12", 2},
      {R"({"turnCount":"x","turn_count":4})", std::nullopt, std::nullopt},
      {R"({"turnCount":[]})", std::nullopt, std::nullopt},
      {R"({})", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    const BorvikSessionContext context = BorvikSessionContext::fromPayload(parsedMap(c.payload));
    EXPECT_EQ(context.sessionId, c.sessionId) << c.payload;
    EXPECT_EQ(context.turnCount, c.turnCount) << c.payload;
  }
  // The model is trimmed in the same way as the session id.
  const BorvikSessionContext full = BorvikSessionContext::fromPayload(parsedMap(
      R"({"conversation_id":"c","trace_id":"t","model":" openai/m1 ","transition":"next_turn","sessionId":"s"})"));
  EXPECT_EQ(full.conversationId, "c");
  EXPECT_EQ(full.traceId, "t");
  EXPECT_EQ(full.model, "openai/m1");
  EXPECT_EQ(full.transition, "next_turn");
}

TEST(SessionContextTest, MatchesSession) {
  BorvikSessionContext withId;
  withId.sessionId = "s1";
  const BorvikSessionContext withoutId;
  // A blank session asks for no particular one, so it matches with or without an id in the
  // context.
  EXPECT_TRUE(withId.matchesSession(""));
  EXPECT_TRUE(withId.matchesSession("  "));
  EXPECT_TRUE(withoutId.matchesSession(" "));
  // The requested id is trimmed before it is compared.
  EXPECT_TRUE(withId.matchesSession(" s1 "));
  EXPECT_FALSE(withId.matchesSession("s2"));
  // A context without an id does not match a named session, so such a payload is not attributed to
  // it.
  EXPECT_FALSE(withoutId.matchesSession("s1"));
}

}  // namespace
}  // namespace dorvane
