#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "model/message.h"

namespace borvik {

struct ContextImageBudgetConfig {
  int32_t max_images = 16;  // negative counts as 0
  bool replace_oldest_first = true;
};

struct ContextImageBudgetResult {
  std::vector<std::shared_ptr<Message>> messages;
  int32_t total_images = 0;
  int32_t retained_images = 0;
  int32_t replaced_images = 0;
  int32_t omitted_missing_images = 0;
};

// Notices that stand in for an image in a request.
inline constexpr char kMissingImageNotice[] = "[image omitted because its source file is no longer available]";
inline constexpr char kOverLimitImageNotice[] =
    "[image omitted from earlier context because this request supports at most 16 images]";
inline constexpr char kCompactionImageNotice[] = "[image omitted from compaction input]";

// The images `content` carries: image blocks and the image parts of tool results.
int32_t CountImages(const std::vector<ContentBlock>& content);

// Replaces images whose file is gone, then the images beyond the limit, by short notices; changed messages
// are copies.
ContextImageBudgetResult ApplyContextImageBudget(const std::vector<std::shared_ptr<Message>>& messages,
                                                 const ContextImageBudgetConfig& config);

// The list with every image (image blocks and image parts of tool results) replaced by `text`; messages
// without images are the same objects.
std::vector<std::shared_ptr<Message>> ReplaceContextImagesWithText(
    const std::vector<std::shared_ptr<Message>>& messages, const std::string& text);

}  // namespace borvik
