/*
 * Builds the fixed list of membership packages anew on each call and finds one by its "giftId"
 * with a linear search over that list.
 */
#include "member_packages.h"

namespace dorvane::standin {

// Readers must allow for missing keys: the free package has no "originalPrice", "oncePoints" or
// "tag". "giftDesc" comes in different shapes too: lines of text, a JSON array written as text,
// and a plain list in one string.
nlohmann::json MemberPackages() {
  return nlohmann::json::array({
      {{"giftId", "free"},
       {"giftName", "免费版"},
       {"giftPrice", "0"},
       {"memberType", "FOREVER"},
       {"memberLevel", "FREE"},
       {"giftDesc", "每日签到领积分,基础法律问答\n案例检索、法规检索"},
       {"days", 0}},
      {{"giftId", "vip-month"},
       {"giftName", "月度会员"},
       {"giftPrice", "30.00"},
       {"originalPrice", "39.00"},
       {"oncePoints", 3000},
       {"tag", "热门"},
       {"memberType", "MONTH"},
       {"memberLevel", "PRO"},
       {"giftDesc", R"(["每月赠送 3000 积分","AI 定时任务","专家库全部角色","优先客服支持"])"},
       {"days", 30}},
      {{"giftId", "vip-year"},
       {"giftName", "年度会员"},
       {"giftPrice", "298.00"},
       {"originalPrice", "468.00"},
       {"oncePoints", 36000},
       {"memberType", "YEAR"},
       {"memberLevel", "PRO"},
       {"giftDesc", "每年赠送 36000 积分、AI 定时任务、专家库全部角色、优先客服支持、专属法律顾问"},
       {"days", 365}},
  });
}

// Returns a copy, or nullopt for an unknown id.
std::optional<nlohmann::json> FindMemberPackage(const std::string& gift_id) {
  for (const nlohmann::json& package : MemberPackages()) {
    if (package["giftId"] == gift_id) return package;
  }
  return std::nullopt;
}

}  // namespace dorvane::standin
