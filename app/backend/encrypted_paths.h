#pragma once

#include <array>
#include <string_view>

namespace dorvane {

// The API paths whose bodies (requests and answers) travel encrypted in production builds. An address is
// encrypted when it contains one of them.
inline constexpr std::array<std::string_view, 22> kEncryptedApiPaths = {
    "/digitalUser/checkLogin",
    "/digitalUser/getUserInfo",
    "/digitalUser/logOut",
    "/digitalUser/wechat/generateQrCode",
    "/digitalUser/wechat/qrCodeStatus",
    "/digitalUser/wechat/qrCode/expired",
    "/digitalUser/wechat/allowLogin",
    "/vellomir/digitalUser/sendSms",
    "/lawCaseSearch/caseContentSearch",
    "/lawCaseSearch/caseDetailSearch",
    "/lawCaseSearch/caseSimilarRecommendation",
    "/legalSearch/queryLegalSearchResult",
    "/legalSearch/getAllLegalContent",
    "/legalSearch/factContentHoverSearch",
    "/giftPackage/getMemberGiftPackageList",
    "/giftPackage/getPointsGiftPackageList",
    "/payment/order/create",
    "/payment/order/detail",
    "/payment/order/list",
    "/points/flow",
    "/pointsTask/today/signInfo",
    "/legalAgent/recommendedQuestions",
};

}  // namespace dorvane
