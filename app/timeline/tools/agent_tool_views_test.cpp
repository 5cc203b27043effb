/*
 * Checks the titles, headers and answer lists that a group of tool renderers derive from a call's
 * input, status and output. Each test builds its calls through the shared fixture, with inputs
 * written as JSON or plain text, and compares the results with literal wording. Several are tables
 * of cases that print the input or status on a mismatch. The first two question tests go through
 * answersFor, which fixes the questions and varies the reply.
 */
#include <gtest/gtest.h>

#include "testing/qt_printers.h"
#include "timeline/tools/ask_user_question_tool_renderer.h"
#include "timeline/tools/automation_tool_renderer.h"
#include "timeline/tools/conversation_search_tool_renderer.h"
#include "timeline/tools/defer_execute_tool_renderer.h"
#include "timeline/tools/named_tool_renderer.h"
#include "timeline/tools/subagent_tool_renderer.h"
#include "timeline/tools/tool_call_fixture.h"
#include "timeline/tools/tool_search_tool_renderer.h"

namespace dorvane {
namespace {

using testing::jsonInput;
using testing::toolCall;
using testing::utf8;
using Status = ToolCallStatus;

// The first question has options and the second has none. Replies are matched by position, so
// "q-0" means the first.
const char* kTwoQuestions =
    R"({"questions": [{"question": "选择管辖法院？", "options": [{"label": "北京"}, {"label": "上海"}]},
                      {"question": "是否需要保全？"}]})";

QuestionAnswerPanel answersFor(const char* answerText, Status status = Status::completed) {
  AskUserQuestionToolRenderer view;
  const ToolPanel panel = view.buildOutput(toolCall(QStringLiteral("AskUserQuestion"), jsonInput(kTwoQuestions), status,
                                                    utf8(answerText)));
  // std::get throws when the renderer returned another kind of panel, so a wrong kind fails the
  // test by itself.
  return std::get<QuestionAnswerPanel>(panel);
}

TEST(AskUserQuestionToolRendererTest, AnswersFromTheOverlaysForm) {
  const QList<QuestionAnswerItem> both = {{QStringLiteral("选择管辖法院？"), QStringLiteral("北京, 尽快")},
                                          {QStringLiteral("是否需要保全？"), QStringLiteral("是")}};
  // The first answer contains a comma, which must survive inside one text and not split it into
  // two items.
  EXPECT_EQ(answersFor("· q-0 → 北京, 尽快\n· q-1 → 是").items, both);
  // Other separators and bullets read the same way.
  EXPECT_EQ(answersFor("- q-0 -> 北京, 尽快\n* q-1: 是").items, both);
  // No bullets, a blank line between and blanks around the second line: each line is trimmed and
  // empty ones are skipped before matching.
  EXPECT_EQ(answersFor("q-0: 北京, 尽快\n\n  q-1 → 是  ").items, both);
  // Only position 1 answered.
  EXPECT_EQ(answersFor("· q-1 → 是").items,
            (QList<QuestionAnswerItem>{{QStringLiteral("选择管辖法院？"), QStringLiteral("(未作答)")},
                                       {QStringLiteral("是否需要保全？"), QStringLiteral("是")}}));
  // A later line for the same position wins; the overlay's own "(未作答)" passes through.
  EXPECT_EQ(answersFor("· q-0 → A\n· q-0 → B\n· q-1 → (未作答)").items,
            (QList<QuestionAnswerItem>{{QStringLiteral("选择管辖法院？"), QStringLiteral("B")},
                                       {QStringLiteral("是否需要保全？"), QStringLiteral("(未作答)")}}));
}

TEST(AskUserQuestionToolRendererTest, FallbackTexts) {
  // "[]" and blank text both count as a skipped question, which gives no items and a fixed notice.
  EXPECT_EQ(answersFor("[]").fallback, QStringLiteral("用户跳过回答"));
  EXPECT_TRUE(answersFor("[]").items.isEmpty());
  EXPECT_EQ(answersFor("  ").fallback, QStringLiteral("用户跳过回答"));
  // The text is trimmed as a whole, so the outer blanks go and the space before the line break
  // stays.
  EXPECT_EQ(answersFor(" 随便聊聊 \n第二行").fallback, QStringLiteral("随便聊聊 \n第二行"));
  // An input the question parser cannot read still lists its error item.
  AskUserQuestionToolRenderer view;
  const ToolPanel panel = view.buildOutput(toolCall(QStringLiteral("AskUserQuestion"), QStringLiteral("not json"),
                                                    Status::completed, QStringLiteral("· q-0 → 好")));
  ASSERT_EQ(std::get<QuestionAnswerPanel>(panel).items.size(), 1);
  // The reply still pairs by position: the error item is question 0, so "q-0" answers it.
  EXPECT_EQ(std::get<QuestionAnswerPanel>(panel).items[0].answer, QStringLiteral("好"));
}

TEST(AskUserQuestionToolRendererTest, TitleAndWhetherTheOutputShows) {
  AskUserQuestionToolRenderer view;
  EXPECT_TRUE(view.hideInput());
  struct Case {
    Status status;
    std::optional<QString> result;
    const char* streamed;
    const char* title;
    bool showsOutput;
  };
  // A completed call with an empty result shows output, because a result that exists but is empty
  // reads as a skipped question; without a result it needs streamed text that is not blank. The
  // error case hides its output although it has a result text. Pending and streaming share the
  // renderer's own title.
  const Case cases[] = {
      {Status::pending, std::nullopt, "", "向用户发起提问", false},
      {Status::awaitingUserResponse, std::nullopt, "", "等待用户回答", false},
      {Status::streaming, std::nullopt, "progress", "向用户发起提问", true},
      {Status::completed, QStringLiteral(""), "", "用户已回答", true},
      {Status::completed, std::nullopt, "  ", "用户已回答", false},
      {Status::completed, std::nullopt, "· q-0 → x", "用户已回答", true},
      {Status::error, QStringLiteral("Error: cancelled"), "", "提问失败", false},
  };
  for (const Case& c : cases) {
    const ToolCallItem call = toolCall(QStringLiteral("AskUserQuestion"), jsonInput(kTwoQuestions), c.status, c.result,
                                       false, utf8(c.streamed));
    EXPECT_EQ(view.titleFor(call), utf8(c.title)) << toString(c.status).toStdString();
    EXPECT_EQ(view.shouldShowOutput(call), c.showsOutput) << toString(c.status).toStdString();
  }
}

TEST(AutomationToolRendererTest, Summary) {
  AutomationToolRenderer view;
  struct Case {
    const char* input;
    const char* title;
  };
  // "DELETE" shows that the mode ignores case, while "PAUSED" is printed as given. The update case
  // lacks name and schedule, and their empty parts leave no extra gap. An unknown mode falls back
  // to the general title and drops the id; the create case's prompt is not shown.
  const Case cases[] = {
      {R"({"mode": "list"})", "自动化列表"},
      {R"({"mode": "create", "name": "Daily digest", "schedule": "0 9 * * *", "prompt": "p"})",
       "创建自动化  Daily digest  0 9 * * *"},
      {R"({"mode": "DELETE", "id": "job-1"})", "删除自动化  job-1"},
      {R"({"mode": "view", "id": "job-2"})", "查看自动化  job-2"},
      {R"({"mode": "update", "id": "job-3", "status": "PAUSED"})", "更新自动化  job-3  PAUSED"},
      {R"({"mode": "archive", "id": "x"})", "自动化任务"},
      {"{}", "自动化任务"},
  };
  for (const Case& c : cases) {
    const ToolCallItem call = toolCall(QStringLiteral("Automation"), jsonInput(c.input));
    EXPECT_EQ(view.titleFor(call), utf8(c.title)) << c.input;
    // The header must carry the same text as the title, in the grey-line kind.
    EXPECT_EQ(view.buildHeaderTitle(call), ToolHeaderTitle::greyLine(utf8(c.title)));
  }
}

TEST(SubagentToolRendererTest, Title) {
  SubagentToolRenderer view;
  EXPECT_TRUE(view.hideInput());
  struct Case {
    const char* input;
    const char* title;
  };
  // A description wins over the prompt, which stands in when there is none. The type is read under
  // several keys, and the colon appears when both type and text are there. The fourth case wraps
  // the fields in a JSON text under "arguments", which must be unpacked first.
  const Case cases[] = {
      {R"({"subagent_type": "explore", "description": "Find contracts", "prompt": "long"})", "任务 explore: Find contracts"},
      {R"({"prompt": "Summarise the file"})", "任务 Summarise the file"},
      {R"({"agentType": "general-purpose"})", "任务 general-purpose"},
      {R"({"arguments": "{\"type\": \"explore\", \"task\": \"t\"}"})", "任务 explore: t"},
      {"{}", "任务"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(view.titleFor(toolCall(QStringLiteral("Agent"), jsonInput(c.input))), utf8(c.title)) << c.input;
  }
  // Text that is not JSON adds nothing to the title here, unlike in the skill test below, where
  // plain text is the name itself.
  EXPECT_EQ(view.titleFor(toolCall(QStringLiteral("Agent"), QStringLiteral("not json"))), QStringLiteral("任务"));
}

TEST(NamedToolRendererTest, SkillAndAppNames) {
  SkillToolRenderer skill;
  AppToolRenderer app;
  EXPECT_EQ(skill.titleFor(toolCall(QStringLiteral("Skill"), jsonInput(R"({"skill": "contract-review", "args": "x"})"))),
            QStringLiteral("contract-review"));
  // With no known key the name falls back to "skill"; the invalid QVariant on the next line does
  // the same.
  EXPECT_EQ(skill.titleFor(toolCall(QStringLiteral("Skill"), jsonInput(R"({"other": "x"})"))), QStringLiteral("skill"));
  EXPECT_EQ(skill.titleFor(toolCall(QStringLiteral("Skill"), QVariant())), QStringLiteral("skill"));
  EXPECT_EQ(skill.titleFor(toolCall(QStringLiteral("Skill"), QStringLiteral(" pdf "))), QStringLiteral("pdf"));
  // The name is also found one level down, inside "input", and under another key.
  EXPECT_EQ(skill.titleFor(toolCall(QStringLiteral("Skill"), jsonInput(R"({"input": {"slug": "docx"}})"))),
            QStringLiteral("docx"));
  EXPECT_EQ(app.titleFor(toolCall(QStringLiteral("app"), jsonInput(R"({"appName": "Calendar"})"))), QStringLiteral("Calendar"));
  // Reachable only through an override: a prefixed tool name gives its last part.
  EXPECT_EQ(skill.titleFor(toolCall(QStringLiteral("plugin:legal-research"), jsonInput("{}"))), QStringLiteral("legal-research"));
  // The slash ends the prefix and the dot does not, so "mail.send" stays whole.
  EXPECT_EQ(app.titleFor(toolCall(QStringLiteral("apps/mail.send"), jsonInput("{}"))), QStringLiteral("mail.send"));
  // Nothing follows the colon, so the whole name is kept rather than an empty one.
  EXPECT_EQ(app.nameFromToolName(QStringLiteral("x:")), QStringLiteral("x:"));
  // Upper-case "APP" is still the tool's own name, so it yields no app name.
  EXPECT_EQ(app.nameFromToolName(QStringLiteral("APP")), QString());
}

TEST(ConversationSearchToolRendererTest, Title) {
  ConversationSearchToolRenderer view;
  struct Case {
    const char* input;
    Status status;
    const char* title;
  };
  // The status picks the verb: completed, failed, or the plain form for pending and streaming. Two
  // dates give a range, a lone end date "至", a lone start date "起". The limit prints alike from
  // the number 10 and the text "10", and absent fields leave no gap.
  const Case cases[] = {
      {R"({"query": "租赁", "start_date": "2026-01-01", "end_date": "2026-02-01"})", Status::completed,
       "已搜索对话记录  租赁  2026-01-01 - 2026-02-01"},
      {R"({"query": "租赁", "end_date": "2026-02-01"})", Status::streaming, "搜索对话记录  租赁  至 2026-02-01"},
      {R"({"startDate": "2026-01-01", "limit": 10})", Status::completed, "已搜索对话记录  2026-01-01 起  limit: 10"},
      {R"({"query": "租赁", "limit": "10"})", Status::error, "搜索对话记录失败  租赁  limit: 10"},
      {"{}", Status::pending, "搜索对话记录"},
  };
  for (const Case& c : cases) {
    const ToolCallItem call = toolCall(QStringLiteral("ConversationSearch"), jsonInput(c.input), c.status);
    EXPECT_EQ(view.titleFor(call), utf8(c.title)) << c.input;
    EXPECT_EQ(view.buildHeaderTitle(call).kind, ToolHeaderTitle::Kind::greyLine);
  }
}

TEST(ToolSearchAndDeferExecuteTest, Headers) {
  ToolSearchToolRenderer search;
  DeferExecuteToolRenderer execute;
  // Takes the base class, so one helper serves both renderers through the virtual header method.
  const auto header = [](const ToolRenderer& view, const char* tool, const char* input) {
    return view.buildHeaderTitle(toolCall(utf8(tool), jsonInput(input))).plainText();
  };
  // Queries are trimmed, blank ones dropped and the rest joined with a comma; in the next check a
  // single text counts as a list of one.
  EXPECT_EQ(header(search, "ToolSearch", R"({"queries": ["calendar", " mail ", ""]})"), QStringLiteral("搜索工具  calendar, mail"));
  EXPECT_EQ(header(search, "ToolSearch", R"({"queries": "pdf"})"), QStringLiteral("搜索工具  pdf"));
  // "tool_names" is not read as a query, so just the title is left.
  EXPECT_EQ(header(search, "ToolSearch", R"({"tool_names": ["mcp__a__b"]})"), QStringLiteral("搜索工具"));
  // The list sits in a JSON text under "input", and its numbers print as text.
  EXPECT_EQ(header(search, "ToolSearch", R"({"input": "{\"queries\": [1, 2]}"})"), QStringLiteral("搜索工具  1, 2"));
  EXPECT_EQ(header(execute, "DeferExecuteTool", R"({"toolName": "mcp__mail__send", "params": {"to": "a"}})"),
            QStringLiteral("执行工具  mcp__mail__send"));
  // The key is accepted in lower case too and found inside "arguments"; the name is trimmed.
  EXPECT_EQ(header(execute, "DeferExecuteTool", R"({"arguments": {"toolname": " inner "}})"), QStringLiteral("执行工具  inner"));
  EXPECT_EQ(header(execute, "DeferExecuteTool", "{}"), QStringLiteral("执行工具"));
}

}  // namespace
}  // namespace dorvane
