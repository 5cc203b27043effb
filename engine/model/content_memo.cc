#include "model/content_memo.h"

#include <utility>

namespace borvik {

std::shared_ptr<const std::string> ContentMemo::Get(const std::string& role, const std::vector<ContentBlock>& content,
                                                    const std::function<std::string()>& make) {
  std::shared_ptr<const Kept> kept;
  {
    std::lock_guard lock(mutex_);
    kept = kept_;
  }
  // Compared outside the lock: what is kept never changes, it is only replaced.
  if (kept && kept->role == role && kept->content == content) return kept->text;
  auto made = std::make_shared<const Kept>(Kept{role, content, std::make_shared<const std::string>(make())});
  std::lock_guard lock(mutex_);
  kept_ = made;
  return made->text;
}

}  // namespace borvik
