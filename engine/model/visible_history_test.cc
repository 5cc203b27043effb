/*
 * Checks what VisibleHistory leaves out, how its limit counts, and that tool results do not
 * outlive their calls. Each builder makes one kind of message and passes it through Named; Names
 * then reads the uuids back, so an expectation is just a list of names in order.
 */
#include "model/visible_history.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace borvik {
namespace {

using ::testing::ElementsAre;

// Each message's uuid is its name, so a test reads which ones are left.
template <typename M>
std::shared_ptr<M> Named(std::shared_ptr<M> message, const std::string& name) {
  // The message is changed in place and handed back as the type it came in; the builders' return
  // type then turns it into a pointer to Message.
  message->uuid = name;
  return message;
}

std::shared_ptr<Message> User(const std::string& name) { return Named(std::make_shared<UserMessage>(name), name); }

std::shared_ptr<Message> Assistant(const std::string& name) {
  return Named(std::make_shared<AssistantMessage>(name), name);
}

// The call id is separate from the message's name: the name shows up in expectations, while the id
// ties the call to a ToolResultFor with the same one.
std::shared_ptr<Message> ToolCallBy(const std::string& name, const std::string& call_id) {
  return Named(std::make_shared<AssistantMessage>(std::vector<ContentBlock>{ToolUseBlock{call_id, "Read", {}}}), name);
}

std::shared_ptr<Message> ToolResultFor(const std::string& name, const std::string& call_id) {
  return Named(std::make_shared<UserMessage>(call_id, "text", false), name);
}

std::shared_ptr<Message> Attachment(const std::string& name, const std::string& type) {
  auto attachment = std::make_shared<AttachmentMessage>();
  attachment->attachment_type = type;
  return Named(attachment, name);
}

std::shared_ptr<Message> System(const std::string& name, const std::string& subtype) {
  auto system = std::make_shared<SystemMessage>();
  system->subtype = subtype;
  return Named(system, name);
}

std::shared_ptr<Message> Tombstone(const std::string& name, const std::string& target) {
  auto tombstone = std::make_shared<TombstoneMessage>();
  tombstone->target_uuid = target;
  return Named(tombstone, name);
}

// Follows each pointer without a null check, so the list must hold no null entries.
std::vector<std::string> Names(const std::vector<std::shared_ptr<Message>>& messages) {
  std::vector<std::string> names;
  for (const auto& message : messages) names.push_back(message->uuid);
  return names;
}

TEST(VisibleHistoryTest, LeavesOutWhatTheUserNeverSees) {
  // The stone comes after the message it withdraws, and both are left out. The file attachment and
  // the boundary show that only certain attachment types and subtypes are hidden. The stray
  // tombstone has no target and hides nothing but itself.
  const std::vector<std::shared_ptr<Message>> history = {
      User("question"),
      Attachment("skills", "skill_listing"),
      Attachment("mcp", "mcp_instructions_listing"),
      Attachment("file", "edited_text_file"),
      System("replaced", "content_replacement"),
      System("boundary", "compact_boundary"),
      Assistant("withdrawn"),
      Tombstone("stone", "withdrawn"),
      Tombstone("stray", ""),
      nullptr,
      Assistant("answer"),
  };
  EXPECT_THAT(Names(VisibleHistory(history, 0)), ElementsAre("question", "file", "boundary", "answer"));
}

TEST(VisibleHistoryTest, TheLimitCountsVisibleMessagesFromTheEnd) {
  // Four of the five are visible, so a limit of 3 drops a alone. A limit above four or below zero
  // keeps all four.
  const std::vector<std::shared_ptr<Message>> history = {User("a"), Attachment("skills", "skill_listing"),
                                                         Assistant("b"), User("c"), Assistant("d")};
  EXPECT_THAT(Names(VisibleHistory(history, 3)), ElementsAre("b", "c", "d"));
  EXPECT_THAT(Names(VisibleHistory(history, 10)), ElementsAre("a", "b", "c", "d"));
  EXPECT_THAT(Names(VisibleHistory(history, -1)), ElementsAre("a", "b", "c", "d"));
}

TEST(VisibleHistoryTest, NeverStartsWithResultsWhoseCallsWereCutAway) {
  const std::vector<std::shared_ptr<Message>> history = {User("ask"),           ToolCallBy("call", "c1"),
                                                         ToolResultFor("r1", "c1"), ToolResultFor("r2", "c1"),
                                                         Assistant("done")};
  // The last three are r1, r2 and done; with the call cut away both results go, and one message is
  // left of the three asked for.
  EXPECT_THAT(Names(VisibleHistory(history, 3)), ElementsAre("done"));
  // One message more brings the call back, and both results stay, though r2 follows r1 and not the
  // call.
  EXPECT_THAT(Names(VisibleHistory(history, 4)), ElementsAre("call", "r1", "r2", "done"));
  // A result without a call is dropped even when no limit cuts anything.
  EXPECT_THAT(Names(VisibleHistory({ToolResultFor("orphan", "c0"), User("next")}, 0)), ElementsAre("next"));
}

}  // namespace
}  // namespace borvik
