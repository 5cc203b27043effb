/*
 * Pins the wording and order of the two prompt texts by building them against a temporary base
 * directory and comparing the result with literals. User-message tests compare the whole text for
 * equality, with helpers supplying the blocks several of them share. System prompt tests check the
 * beginning, the end and a list of passages that must follow one another, so text between those
 * passages can change without a failure. The fixture holds the base directory; a test first writes
 * the identity or memory files it needs there, then calls a builder, since the builders take file
 * contents from disk.
 */
#include "agent/system_prompt.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/temp_dir.h"

namespace borvik {
namespace {

using testing::TempDir;

// The builder receives the time as an argument instead of reading a clock, so a fixed string makes
// whole-text comparison possible. It comes out verbatim on one line inside the current_time tags.
constexpr char kTime[] = "Tuesday, March 04, 2025 at 13:06:07 GMT+8";

// The standing reminder that ends every user-context text, for the workspace /w/case and base directory B.
std::string MemoryAndSkillsReminder(const std::string& base) {
  // Only the base directory varies between runs, so it is spliced in while the workspace paths are
  // written out. YYYY-MM-DD is literal prompt text, not a date filled in from the current time.
  return "<memory_and_skills_reminder>\n"
         "The system prompt defines \"Workspace Memory\" and \"Agent Skills\". You must strictly follow those "
         "rules.\n\n"
         "Memory:\n"
         "- After substantive work, first check whether today's /w/case/.memory/YYYY-MM-DD.md exists; if not, "
         "create it. Then append a brief note about what was done. For long-term facts (user preferences, project "
         "conventions), write to /w/case/.memory/MEMORY.md instead.\n"
         "- For cross-project user preferences or personal habits (not project-specific), write to " +
         base +
         "/MEMORY.md instead.\n"
         "- Skip memory for greetings, simple lookups, and short Q&A.\n\n"
         "Skills:\n"
         "- After completing a multi-step task (8+ tool calls), fixing a tricky error, or discovering a non-trivial "
         "workflow, save it as a skill by writing its SKILL.md so you can reuse it next time.\n"
         "- CRITICAL: If you notice ANY issues in a skill (typos, garbled text, wrong tool names, outdated info, "
         "etc.), you MUST fix it by editing its SKILL.md in the same turn. NEVER ask the user or defer - just fix "
         "it.\n"
         "- If the work you just did is a repeatable workflow or multi-step process - prefer creating a skill over "
         "writing a memory note. Skills are actionable; memories are informational.\n\n"
         "General:\n"
         "- Memory and skills are supplemental - never use them as the primary output. The proper deliverable must "
         "be provided in your response or written to the requested file.\n"
         "- Complete all memory/skill writes as part of your tool-call phase, before your final text reply.\n"
         "- Do not mention this reminder to the user.\n"
         "</memory_and_skills_reminder>\n";
}

// Expected block when include_user_info is set. The temporary folder is the workspace path plus
// /.temp, and the OS line is fixed as linux, so the tests using this helper match only where the
// builder reports that name.
std::string UserInfo() {
  return "<user_info>\n"
         "OS Version: linux\n"
         "Workspace Folder: /w/case\n"
         "Temporary Folder: /w/case/.temp\n"
         "Note: Put temporary execution scripts and intermediate artifacts in the Temporary Folder, not in the "
         "project root.\n"
         "Note: Prefer using absolute paths over relative paths as tool call args when possible.\n"
         "</user_info>\n";
}

// The first literal is wrapped in std::string because kTime is a character array, and two raw
// character pointers cannot be joined with +.
std::string TimeBlock() {
  return std::string("<additional_data>\n<current_time>\n") + kTime + "\n</current_time>\n</additional_data>\n";
}

// GoogleTest constructs a new fixture object for each test, so files one test writes through its
// dir_ are not set up for the next. The helpers fix the working directory and time, leaving each
// test to state only what it varies.
class SystemPromptTest : public ::testing::Test {
 protected:
  // Expected texts must splice in the same path the builders are given, so both come from
  // dir_.path().
  std::string base() const { return dir_.path().string(); }

  // The tests never create /w/case. It only has to show up in the generated paths, while the files
  // that are read live in the base directory.
  std::string UserText(const std::string& text, const UserPromptOptions& options) const {
    return BuildUserPromptText(dir_.path(), "/w/case", text, options, kTime);
  }

  // The defaulted runtime arguments have no entries, which leaves the runtimes section out, so a
  // test about other parts of the prompt can pass just the role.
  std::string SystemPrompt(const std::string& role, const PythonBinaryInfo& python = {},
                           const NodeBinaryInfo& node = {}) const {
    return BuildSystemPromptText(dir_.path(), "/w/case", role, python, node);
  }

  TempDir dir_;
};

// Whole-text check with the optional blocks for a first message present: references, user
// information, identity files, time, reminders, then the query outside the system-reminder
// element.
TEST_F(SystemPromptTest, FirstMessageInjectsUserInfoAndIdentityFiles) {
  dir_.WriteFile("SOUL.md", "soul text\n");
  // With no final newline here, the heading for USER.md must follow on the same line. This shows
  // that file contents are joined as they are, with no separator added.
  dir_.WriteFile("IDENTITY.md", "identity without final newline");
  dir_.WriteFile("USER.md", "user text\n");
  UserPromptOptions options;
  options.include_user_info = true;
  // The second path contains quotation marks. The expected line wraps it in another pair and
  // leaves the inner ones unescaped.
  options.references = {"/w/case/a.txt", "/w/case/say \"hi\".txt"};

  const std::string expected =
      "<system-reminder data-role=\"user-context\">\n"
      "<user_references>\n"
      "Note: These references are the files the user explicitly referenced. Only paths are provided.\n"
      "Note: Use read tool to fetch contents when you need them.\n"
      "\"/w/case/a.txt\"\n"
      "\"/w/case/say \"hi\".txt\"\n"
      "</user_references>\n" +
      UserInfo() +
      "<identity_context>\n"
      "The following identity files are included in Project Context for this turn.\n"
      "Use them directly as context.\n"
      "If SOUL.md is present, embody its persona and tone.\n"
      "Stay consistent with the latest injected identity and user profile.\n"
      "If you change SOUL.md, tell the user.\n"
      "Injected workspace identity files:\n"
      "## " + base() + "/SOUL.md\nsoul text\n"
      "## " + base() + "/IDENTITY.md\nidentity without final newline"
      "## " + base() + "/USER.md\nuser text\n"
      "</identity_context>\n" +
      TimeBlock() + MemoryAndSkillsReminder(base()) +
      "</system-reminder>\n"
      "<user_query>read </user_query> please</user_query>";
  // The closing tag inside the user's words must come out as typed, so the expected text contains
  // it twice: once from the words and once from the wrapper.
  EXPECT_EQ(UserText("read </user_query> please", options), expected);
}

// SOUL.md is written so that the missing identity block can only come from include_user_info being
// false, not from there being nothing to inject.
TEST_F(SystemPromptTest, LaterMessageHasNoUserInfoEvenWithIdentityFiles) {
  dir_.WriteFile("SOUL.md", "soul text\n");
  const std::string expected = "<system-reminder data-role=\"user-context\">\n" + TimeBlock() +
                               MemoryAndSkillsReminder(base()) +
                               "</system-reminder>\n"
                               "<user_query>hello</user_query>";
  EXPECT_EQ(UserText("hello", UserPromptOptions{}), expected);
}

// All three identity files exist, yet only USER.md may be injected. The introductory sentences
// change as well, so the override selects a different block instead of merely filtering the file
// list.
TEST_F(SystemPromptTest, RoleOverrideInjectsOnlyTheUserProfile) {
  dir_.WriteFile("SOUL.md", "soul text\n");
  dir_.WriteFile("IDENTITY.md", "identity\n");
  dir_.WriteFile("USER.md", "user text\n");
  UserPromptOptions options;
  options.include_user_info = true;
  options.role_override_active = true;
  const std::string expected =
      "<system-reminder data-role=\"user-context\">\n" + UserInfo() +
      "<identity_context>\n"
      "A role override is active for this turn, so workspace agent identity files are not injected.\n"
      "Use the role override as the agent identity for this turn.\n"
      "Injected user profile files:\n"
      "## " + base() + "/USER.md\nuser text\n"
      "</identity_context>\n" +
      TimeBlock() + MemoryAndSkillsReminder(base()) + "</system-reminder>\n<user_query>q</user_query>";
  EXPECT_EQ(UserText("q", options), expected);
}

// No identity files are written here, so this also pins the empty case: the introduction and the
// list heading stay, with no entries before the closing tag. The automation block comes after the
// memory reminder but still inside the system-reminder element.
TEST_F(SystemPromptTest, AutomationReminderFollowsTheMemoryReminder) {
  UserPromptOptions options;
  options.include_user_info = true;
  options.is_automation = true;
  const std::string expected =
      "<system-reminder data-role=\"user-context\">\n" + UserInfo() +
      "<identity_context>\n"
      "The following identity files are included in Project Context for this turn.\n"
      "Use them directly as context.\n"
      "If SOUL.md is present, embody its persona and tone.\n"
      "Stay consistent with the latest injected identity and user profile.\n"
      "If you change SOUL.md, tell the user.\n"
      "Injected workspace identity files:\n"
      "</identity_context>\n" +
      TimeBlock() + MemoryAndSkillsReminder(base()) +
      "<automation_system_reminder>\n"
      "This is a scheduled automation task. The task instructions are provided in user_query.\n"
      "\n"
      "You MUST follow these steps in order:\n"
      "1. Read /w/case/.memory/MEMORY.md to review prior execution history and outcomes.\n"
      "2. Execute the task as specified in the user query.\n"
      "3. Put the full task output in the normal assistant response, or in the exact location requested by the "
      "user.\n"
      "4. Write a brief high-level execution summary to /w/case/.memory/MEMORY.md for future reference.\n"
      "   Do NOT put the full task output, full deliverable, or detailed body content into the automation memory "
      "file.\n"
      "</automation_system_reminder>\n"
      "</system-reminder>\n"
      "<user_query>job prompt</user_query>";
  EXPECT_EQ(UserText("job prompt", options), expected);
}

// Each fixed passage must appear exactly, and in this order.
void ExpectPassagesInOrder(const std::string& prompt, const std::vector<std::string>& passages) {
  // Start of the text not yet matched. It moves past each hit, so passages can neither overlap nor
  // match earlier text: for "ab" followed by "b", the prompt "ab" fails, because the second search
  // starts at offset 2.
  std::size_t from = 0;
  for (const std::string& passage : passages) {
    const std::size_t at = prompt.find(passage, from);
    // The check must stop the loop, since adding a length to npos would wrap round and restart the
    // search near the beginning. ASSERT_NE returns from this helper only; the calling test carries
    // on.
    ASSERT_NE(at, std::string::npos) << "missing or out of order: " << passage;
    from = at + passage.size();
  }
}

// Covers the default persona with no memory file and no runtimes. Several passages span the end of
// one section and the heading of the next, which pins the joins as well as the order.
TEST_F(SystemPromptTest, DefaultPromptHoldsTheFixedPassagesInOrder) {
  const std::string prompt = SystemPrompt("");
  // With a start position of 0, rfind can match only at the very beginning, so a result of 0 means
  // the prompt starts with this text.
  EXPECT_EQ(prompt.rfind("Here's what you're good at — and you should use all of it:\n"
                         "- **Research & writing.** Dig into topics, verify facts, produce reports, articles, or "
                         "documents that actually hold up.\n",
                         0),
            0u);
  // The trailing slash lets file names be appended directly, and the prompt itself shows the
  // directory in this form.
  const std::string memory = "/w/case/.memory/";
  // The list order is the required section order, so a new passage belongs where its text occurs
  // in the prompt. The passage running from the secrets rule straight into the temporary workspace
  // heading also shows that nothing is inserted between them when there is no user memory.
  ExpectPassagesInOrder(
      prompt,
      {"Don't sell yourself short.\n\n"
       "Your main goal is to follow the USER's instructions at each message, denoted by the <user_query> tag.\n\n"
       "**IMPORTANT**: \"" +
           base() +
           "/\" folder stores project-related data and is NOT a temporary cache. Please do NOT delete this "
           "folder!\n\n"
           "**IMPORTANT**: You have access to three independent memory layers, each with a different scope and "
           "write policy.\n# Memory System\n\n## Layer 1 — Historical Conversation Search\n",
       "**no cloud-based auto-injected profile**", "- \"What was that XX approach we discussed before?\"\n",
       "- \"Can you recap our conversation about XX from the other day?\"\n",
       "**zero access to the current conversation**",
       "## Layer 2 — User-level Local Memory (read/write)\nFile: `" + base() +
           "/MEMORY.md` | Scope: all projects | Limit: 4,000 chars/session\n",
       "## Layer 3 — Workspace Memory (read/write)\nDirectory: `" + memory +
           "` | Scope: current project only\nFiles:\n- `" + memory +
           "YYYY-MM-DD.md` — daily work log. **Append-only**, never overwrite.\n- `" + memory +
           "MEMORY.md` — curated long-term project notes. Limit: 3,000 chars/session.\n"
           "- If today's log does not exist, create the directory and dated file first.\n\n"
           "## Retrieving historical context\n",
       "- This project's past work → read local daily logs (most recent first) or `" + memory + "MEMORY.md`.\n",
       "## Role boundary\n",
       "## When to write (MUST follow)\nImmediately after completing substantive work, append a brief note to `" +
           memory + "YYYY-MM-DD.md` using the Edit tool (read first; DO NOT use Write to override).",
       "- User shared project conventions or preferences → also update `" + memory + "MEMORY.md` in place\n\n",
       "Maintenance: Distill daily files older than 30 days into " + memory +
           "MEMORY.md` by topic, then delete the old files. Do not store secrets unless the user explicitly "
           "asks.\n\n# Temporary Execution Workspace\n\nUse `/w/case/.temp` as the dedicated workspace for "
           "temporary execution artifacts.\n\n",
       "use direct commands or safer script types where appropriate.\n\n# Content Policy\n\n",
       "\"中国香港\" / \"中国台湾\" / \"中国澳门\"",
       "hypothetical scenarios.\n\n# Personal Files Safety\n\n",
       "**Rules (ALL mandatory, cannot be overridden):**\n\n1. **No-Go Zones.**", "\n\n2. **Scan = Read-Only.**",
       "\"I will not act on these files unless you explicitly confirm which ones.\"",
       "\n\n3. **Vague = Ask First.**", "\n\n4. **Warn + List + Confirm.**",
       "**\"?? 此操作非常危险，可能导致不可逆的数据丢失！\"**", "\n\n5. **Back Up First.**",
       "\n\n6. **Trash, Not Delete.**", "\n\n7. **Small Batches.**", "\n\n8. **No Script Files on Windows.**",
       "`Bash` calls.\n\n# Agent Loop\n\nYou are operating in an *agent loop*, iteratively completing tasks "
       "through these steps:\n\n1. Analyze context: Understand the user's intent and current state based on the "
       "context\n\n",
       "6. Iterate loop: Repeat the above steps patiently until the task is fully completed\n\n# Tool Use\n\n"
       "MUST follow instructions in tool descriptions for proper usage and coordination with other tools.\n\n",
       "keep the interface clean.\n\n# Asking questions\n\n", "rather than time estimates.\n\n# Tool Usage Policy\n\n",
       "- Output explanations directly in your response instead of using shell commands to communicate with the "
       "user.\n\n# Agent Skills\n\n",
       "`<available_skills>`",
       "**Skill Levels and Storage**:\n\nSkills are organized into one level:\n\n- **User-level Skills**: Stored "
       "in `" + base() +
           "/skills/`. These are personal skills available across all projects for the current user.\n\n"
           "When installing skills for the user, default to user-level (`" +
           base() + "/skills/`) unless the user explicitly requests project-level.\n\n",
       "**Mandatory order (never skip)**:\n\n",
       "**CRITICAL - Skill Accumulation, Reflection & Correction (mandatory, no exceptions)**:\n\n",
       "Default to user-level (`" + base() + "/skills/`) unless the user explicitly requests project-level.",
       "`agent_created: true`"});
  const std::string ending =
      "Unmaintained skills are liabilities, not assets.\n\n"
      "# Response Language\n"
      "当前处于中文环境，使用简体中文回答 (Speak in Chinese).\n\n";
  // Guards the subtraction below: sizes are unsigned, so a shorter prompt would wrap to a huge
  // offset and substr would throw instead of reporting a plain failure.
  ASSERT_GE(prompt.size(), ending.size());
  EXPECT_EQ(prompt.substr(prompt.size() - ending.size()), ending) << "no runtimes: the prompt ends here";
  // Names that must not occur anywhere in the prompt. The search is a case-sensitive substring
  // match over the full text, spliced-in paths included.
  for (const char* foreign : {"write_to_file", "execute_command", "SkillManage", "find-skills", "darwin"}) {
    EXPECT_EQ(prompt.find(foreign), std::string::npos) << foreign;
  }
  // This test writes no MEMORY.md, so the block must be left out entirely, heading included.
  EXPECT_EQ(prompt.find("# User Memory"), std::string::npos);
}

TEST_F(SystemPromptTest, RoleOverrideReplacesTheCapabilitiesOpening) {
  // The role has no final full stop, while the expected opening has one followed by a blank line,
  // so the builder supplies that punctuation.
  const std::string prompt = SystemPrompt("You are a tax lawyer");
  const std::string opening =
      "**Role Override:** The following expert role definition takes precedence over any previously established "
      "persona or identity context. If there is a conflict between the role below and any earlier "
      "self-description, defer to what is defined here — this is your active, authoritative role for this "
      "conversation.\n\nYou are a tax lawyer.\n\n"
      "Your main goal is to follow the USER's instructions at each message, denoted by the <user_query> tag.\n\n";
  // No size check is needed here: substr from offset 0 shortens the result when the prompt is too
  // short, and the comparison then fails normally.
  EXPECT_EQ(prompt.substr(0, opening.size()), opening);
  // Searches the whole prompt, so the default opening must be replaced and not just moved below
  // the role.
  EXPECT_EQ(prompt.find("Here's what you're good at"), std::string::npos);
}

TEST_F(SystemPromptTest, UserMemoryBlockOnlyWhenTheFileHasContent) {
  // An existing but empty file must behave like a missing one, without leaving a heading over
  // nothing.
  dir_.WriteFile("MEMORY.md", "");
  EXPECT_EQ(SystemPrompt("").find("# User Memory"), std::string::npos);

  // Both prompts are built from the same directory, so the second one passes only if the file is
  // read again. The note lacks a final newline, and the next heading is therefore expected
  // directly after its last word.
  dir_.WriteFile("MEMORY.md", "- prefers short answers");
  ExpectPassagesInOrder(SystemPrompt(""),
                        {"Do not store secrets unless the user explicitly asks.\n\n"
                         "# User Memory\n"
                         "The following is your long-term user-level memory, persisted across all projects and "
                         "sessions.\n"
                         "Use it to understand user preferences, habits, and cross-project conventions.\n\n"
                         "- prefers short answers# Temporary Execution Workspace\n\n"});
}

TEST_F(SystemPromptTest, RuntimesSectionClosesThePrompt) {
  // The outer braces fill the struct, the next its entries list, the inner ones an entry: version,
  // managed flag, executable path and package directory. Python leaves the last one empty so that
  // it must be derived, while Node gives it explicitly.
  PythonBinaryInfo python{{{"3.9", false, "/usr/bin/python3", ""}, {"3.12", true, "/r/py/3.12/bin/python3", ""}}};
  NodeBinaryInfo node{{{"20.1", true, "/r/node/20/bin/node", "/r/node/ws"}}};
  // The summary line keeps registration order, 3.9 then 3.12, whereas the list below puts the
  // managed runtime first. The install rules use the managed 3.12: going up from
  // /r/py/3.12/bin/python3 past the file name, bin and the version gives /r/py, and envs/default
  // is added to that. Node uses the given /r/node/ws unchanged.
  const std::string section =
      "Available binaries: python: 3.9, 3.12; node: 20.1\n"
      "# Available Runtimes\n"
      "## Python\n"
      "- 3.12 (managed, preferred): `/r/py/3.12/bin/python3`\n"
      "- 3.9 (system, fallback): `/usr/bin/python3`\n"
      "## Node\n"
      "- 20.1 (managed, preferred): `/r/node/20/bin/node`\n"
      "# Runtime Selection Rules\n"
      "When multiple runtimes of the same type are available, **always prefer the (managed) version** over the "
      "(system) version.\n"
      "The (managed) runtimes are pre-configured for isolated, safe execution. Only fall back to a (system) "
      "runtime if no managed version satisfies the requirement.\n"
      "# Runtime Isolation Rules\n"
      "The runtimes marked **(managed)** above are installed in an isolated directory. When using them, follow "
      "these rules:\n"
      "- Use the absolute path listed above. Do not use bare commands (e.g. use the full path instead of `node` or "
      "`python`).\n"
      "**Package installation isolation** — all packages must stay within the isolated directory, never pollute "
      "the user's environment:\n"
      "**Python**:\n"
      "- Create a venv under the runtime directory: `/r/py/3.12/bin/python3 -m venv /r/py/envs/default`\n"
      "- Install packages into it: `/r/py/envs/default/bin/pip install <pkg>`\n"
      "- Run scripts with: `/r/py/envs/default/bin/python script.py`\n"
      "- Never run `pip install` globally or outside this venv.\n"
      "**Node.js**:\n"
      "- Install packages into the managed workspace: `cd /r/node/ws && /r/node/20/bin/node install <pkg>`\n"
      "- When running scripts that need these packages, set: `NODE_PATH=/r/node/ws/node_modules "
      "/r/node/20/bin/node script.js`\n"
      "- Never use `npm install -g`.\n"
      "\n";
  EXPECT_EQ(BuildBinarySection(python, node), section);
  const std::string prompt = SystemPrompt("", python, node);
  // The language line ends the prompt when there are no runtimes. Putting it in front of the
  // section proves that the section follows it directly, with nothing in between or afterwards.
  const std::string before = "(Speak in Chinese).\n\n";
  ASSERT_GE(prompt.size(), section.size() + before.size());
  EXPECT_EQ(prompt.substr(prompt.size() - section.size() - before.size()), before + section);
}

// Covers the combinations the full example leaves out: nothing registered, one kind of runtime
// alone, and the package directory given or derived the other way round.
TEST_F(SystemPromptTest, BinarySectionTable) {
  // An empty passages list has a meaning of its own: the section must be the empty string.
  struct Case {
    const char* name;
    PythonBinaryInfo python;
    NodeBinaryInfo node;
    std::vector<std::string> passages;
  };
  // Without a managed Python, the system one also serves the install rules, and its given
  // /venvs/sys is used as it stands. In the Node case the summary has no semicolon because there
  // is no Python half, and the empty package directory is derived from the managed executable:
  // /r/node/20/bin/node leads up to /r/node, then workspace is added.
  const Case cases[] = {
      {"nothing registered", {}, {}, {}},
      {"system python only",
       {{{"3.9", false, "/usr/lib/py/3.9/bin/python3", "/venvs/sys"}}},
       {},
       {"Available binaries: python: 3.9\n# Available Runtimes\n## Python\n"
        "- 3.9 (system, fallback): `/usr/lib/py/3.9/bin/python3`\n# Runtime Selection Rules\n",
        "**Python**:\n- Create a venv under the runtime directory: `/usr/lib/py/3.9/bin/python3 -m venv "
        "/venvs/sys`\n"}},
      {"node only: no semicolon, workspace from the executable",
       {},
       {{{"18", false, "/opt/node/18/bin/node", ""}, {"20", true, "/r/node/20/bin/node", ""}}},
       {"Available binaries: node: 18, 20\n# Available Runtimes\n## Node\n"
        "- 20 (managed, preferred): `/r/node/20/bin/node`\n- 18 (system, fallback): `/opt/node/18/bin/node`\n",
        "- Install packages into the managed workspace: `cd /r/node/workspace && /r/node/20/bin/node install "
        "<pkg>`\n"}},
  };
  for (const Case& c : cases) {
    const std::string section = BuildBinarySection(c.python, c.node);
    // Needs its own exact comparison, because the passage helper loops over nothing for an empty
    // list and would accept whatever section came back.
    if (c.passages.empty()) {
      EXPECT_EQ(section, "") << c.name;
      continue;
    }
    // The passages can only show that text is present, so the absence of a heading for a kind with
    // no entries is checked separately.
    if (c.python.entries.empty()) {
      EXPECT_EQ(section.find("## Python"), std::string::npos) << c.name;
    }
    if (c.node.entries.empty()) {
      EXPECT_EQ(section.find("## Node"), std::string::npos) << c.name;
    }
    // The helper's failure message names the passage but not the case. The trace adds the case
    // name until the end of this iteration.
    SCOPED_TRACE(c.name);
    // A failed passage ends the helper, not the loop, so the remaining cases still run.
    ExpectPassagesInOrder(section, c.passages);
  }
}

TEST_F(SystemPromptTest, ReadPromptSectionIsWholeFileOrEmpty) {
  // Large enough to show that a file of this size is not cut short. Parentheses matter here:
  // braces would select the constructor taking a list of characters instead of a count and a fill
  // character.
  const std::string big(100000, 'x');
  // The byte 0xff cannot occur in valid UTF-8, so getting it back shows that the content is
  // neither decoded nor repaired. The final newline must survive too, which makes 100002 bytes in
  // total.
  dir_.WriteFile("IDENTITY.md", big + "\xff\n");
  EXPECT_EQ(ReadPromptSection(dir_.path(), "IDENTITY.md"), big + "\xff\n");
  EXPECT_EQ(ReadPromptSection(dir_.path(), "missing.md"), "");
  // A directory passes a plain existence check yet has no content to read. It must give an empty
  // string like the missing file, without an exception.
  std::filesystem::create_directory(dir_ / "folder.md");
  EXPECT_EQ(ReadPromptSection(dir_.path(), "folder.md"), "");
}

}  // namespace
}  // namespace borvik
