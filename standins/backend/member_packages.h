#pragma once

// The membership packages the stand-in sells, as the package list answers them: "giftId", "giftName",
// "giftPrice", "originalPrice", "oncePoints", "tag", "memberType", "memberLevel", "giftDesc" and the days a
// purchase adds ("days").

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace dorvane::standin {

nlohmann::json MemberPackages();
std::optional<nlohmann::json> FindMemberPackage(const std::string& gift_id);

}  // namespace dorvane::standin
