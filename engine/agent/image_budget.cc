/*
 * Swaps images in a message list for text notices, either all of them or just enough to meet a
 * limit. Applying the budget takes a fixed order: count, replace images whose files are gone,
 * count again, then replace the excess from one end of the list. Running counters are passed by
 * reference from message to message. A message object is cloned only when one of its blocks
 * changed, so the caller's messages stay intact and shared.
 */
#include "agent/image_budget.h"

#include <filesystem>
#include <system_error>
#include <utility>
#include <variant>

namespace borvik {

namespace {

// The qualified call selects the block-list overload from the header, not the overloads in this
// unnamed namespace. A message without content counts as 0.
int32_t CountImages(const Message& message) {
  const std::vector<ContentBlock>* content = message.content_ptr();
  return content ? borvik::CountImages(*content) : 0;
}

int32_t CountImages(const std::vector<std::shared_ptr<Message>>& messages) {
  int32_t count = 0;
  for (const auto& message : messages) {
    if (message) count += CountImages(*message);
  }
  return count;
}

// A failed status query counts as missing too: an image that cannot be looked at cannot be sent either.
bool IsMissing(const std::string& path) {
  // An image without a path is kept and still counts towards the limit; asking for the status of
  // an empty path would report it as missing.
  if (path.empty()) return false;
  std::error_code error;
  // The overload with an error code does not throw. Only existence matters here, so a directory
  // passes.
  const std::filesystem::file_status status = std::filesystem::status(path, error);
  return error || status.type() == std::filesystem::file_type::not_found;
}

// A copy of a user or assistant message holding `content`; any other message comes back as it is.
std::shared_ptr<Message> CloneWithContent(const std::shared_ptr<Message>& message, std::vector<ContentBlock> content) {
  if (auto user = std::dynamic_pointer_cast<UserMessage>(message)) {
    // Copying the whole message first keeps its other fields, such as ids and usage.
    auto copy = std::make_shared<UserMessage>(*user);
    copy->content = std::move(content);
    return copy;
  }
  if (auto assistant = std::dynamic_pointer_cast<AssistantMessage>(message)) {
    auto copy = std::make_shared<AssistantMessage>(*assistant);
    copy->content = std::move(content);
    return copy;
  }
  return message;
}

// `remaining` is both input and output: each replaced image lowers it, so the caller can carry it
// on to the next message.
std::shared_ptr<Message> ReplaceImagesInMessage(const std::shared_ptr<Message>& message, int32_t& remaining,
                                                const std::string& text) {
  if (!message || remaining <= 0 || !message->content_ptr()) return message;
  // The edits go into a copy of the blocks, because the original message is shared with the
  // caller's list.
  std::vector<ContentBlock> content = *message->content_ptr();
  bool changed = false;
  for (ContentBlock& block : content) {
    if (remaining <= 0) break;
    if (std::holds_alternative<ImageBlock>(block)) {
      block = TextBlock{text};
      --remaining;
      changed = true;
    } else if (auto* result = std::get_if<ToolResultBlock>(&block)) {
      for (ToolResultContentBlock& part : result->content) {
        // This leaves only the inner loop; the check at the top of the outer loop then ends the
        // walk.
        if (remaining <= 0) break;
        if (std::holds_alternative<ImageBlock>(part)) {
          part = TextBlock{text};
          --remaining;
          changed = true;
        }
      }
    }
  }
  return changed ? CloneWithContent(message, std::move(content)) : message;
}

// The message with every image whose file is missing replaced by the notice; `omitted` counts them.
std::shared_ptr<Message> ReplaceMissingImages(const std::shared_ptr<Message>& message, int32_t& omitted) {
  if (!message || !message->content_ptr()) return message;
  std::vector<ContentBlock> content = *message->content_ptr();
  bool changed = false;
  for (ContentBlock& block : content) {
    if (const auto* image = std::get_if<ImageBlock>(&block)) {
      if (IsMissing(image->blob_path)) {
        // The assignment destroys the image that `image` points to, so its path must be read
        // before this.
        block = TextBlock{kMissingImageNotice};
        ++omitted;
        changed = true;
      }
    } else if (auto* result = std::get_if<ToolResultBlock>(&block)) {
      for (ToolResultContentBlock& part : result->content) {
        const auto* part_image = std::get_if<ImageBlock>(&part);
        if (part_image && IsMissing(part_image->blob_path)) {
          part = TextBlock{kMissingImageNotice};
          ++omitted;
          changed = true;
        }
      }
    }
  }
  return changed ? CloneWithContent(message, std::move(content)) : message;
}

}  // namespace

int32_t CountImages(const std::vector<ContentBlock>& content) {
  int32_t count = 0;
  for (const ContentBlock& block : content) {
    if (std::holds_alternative<ImageBlock>(block)) {
      ++count;
    } else if (const auto* result = std::get_if<ToolResultBlock>(&block)) {
      for (const ToolResultContentBlock& part : result->content) {
        if (std::holds_alternative<ImageBlock>(part)) ++count;
      }
    }
  }
  return count;
}

// With 20 images, 2 of them missing, and a limit of 16: total 20, omitted 2, 18 left to count,
// replaced 2, retained 16.
ContextImageBudgetResult ApplyContextImageBudget(const std::vector<std::shared_ptr<Message>>& messages,
                                                 const ContextImageBudgetConfig& config) {
  ContextImageBudgetResult result;
  result.messages = messages;
  result.total_images = CountImages(messages);
  if (result.total_images == 0) return result;

  // Missing images go first so that they do not use up places that images with a file could take.
  for (auto& message : result.messages) message = ReplaceMissingImages(message, result.omitted_missing_images);

  const int32_t count = CountImages(result.messages);
  // Without the clamp, 3 images and a limit of -3 would give 6 to replace and -3 retained.
  const int32_t limit = config.max_images < 0 ? 0 : config.max_images;
  if (count <= limit) {
    result.retained_images = count;
    return result;
  }
  result.replaced_images = count - limit;
  result.retained_images = limit;
  int32_t remaining = result.replaced_images;
  // `remaining` is captured by reference, so both loops below stop as soon as the excess is used
  // up.
  const auto replace = [&](std::shared_ptr<Message>& message) {
    message = ReplaceImagesInMessage(message, remaining, kOverLimitImageNotice);
  };
  if (config.replace_oldest_first) {
    for (auto it = result.messages.begin(); it != result.messages.end() && remaining > 0; ++it) replace(*it);
  } else {
    for (auto it = result.messages.rbegin(); it != result.messages.rend() && remaining > 0; ++it) replace(*it);
  }
  return result;
}

std::vector<std::shared_ptr<Message>> ReplaceContextImagesWithText(
    const std::vector<std::shared_ptr<Message>>& messages, const std::string& text) {
  std::vector<std::shared_ptr<Message>> replaced;
  replaced.reserve(messages.size());
  for (const auto& message : messages) {
    // The message's own image count is the allowance, so all its images go, whether their files
    // exist or not. With 0 the same pointer comes back.
    int32_t remaining = message ? CountImages(*message) : 0;
    replaced.push_back(ReplaceImagesInMessage(message, remaining, text));
  }
  return replaced;
}

}  // namespace borvik
