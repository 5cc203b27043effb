#pragma once

#include "model/content_block.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace borvik {

// A text made from a model message's role and content, kept by the message and shared with its copies: a turn
// works on copies of the stored messages, and the copies of the next turn find what the last one made. The text
// counts only while role and content are still what it was made from, so a message changed in place, or a copy
// changed afterwards, has it made again. Safe to use from any thread.
class ContentMemo {
 public:
  // The text `make` gives for `role` and `content`; `make` runs only when they differ from the last call's.
  std::shared_ptr<const std::string> Get(const std::string& role, const std::vector<ContentBlock>& content,
                                         const std::function<std::string()>& make);

 private:
  struct Kept {
    std::string role;
    std::vector<ContentBlock> content;
    std::shared_ptr<const std::string> text;
  };

  std::mutex mutex_;
  std::shared_ptr<const Kept> kept_;
};

}  // namespace borvik
