#pragma once

// The backend's answer envelope and its wire rules: business codes, which paths travel encrypted, and which
// hosts count as production.

#include <array>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace dorvane::standin {

inline constexpr std::string_view kApiRoot = "/lawyer";

// Business codes. "50005" to "50007" are shown to the user as they stand, so they carry the failures a user can
// act on (a wrong SMS code, an unconfirmed QR code); the 4xxxx codes are faults of the request itself.
namespace code {
inline constexpr std::string_view kSuccess = "10000";
inline constexpr std::string_view kAlreadySignedIn = "50005";
inline constexpr std::string_view kLoginRejected = "50006";
inline constexpr std::string_view kBadRequest = "40000";
inline constexpr std::string_view kCredentialMismatch = "40001";
inline constexpr std::string_view kUndecryptable = "40002";
inline constexpr std::string_view kBadSignature = "40003";
inline constexpr std::string_view kNotFound = "40004";
}  // namespace code

// The API paths whose bodies travel encrypted, both ways, on a production host.
inline constexpr std::array<std::string_view, 22> kEncryptedPaths = {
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

// True when the request target (path and query as sent) contains one of the encrypted paths.
bool IsEncryptedPath(std::string_view target);
// The client encrypts only when its base address contains none of "-pre", "-dev" and "localhost"; the Host a
// request was sent to is what the stand-in sees of that address.
bool IsProductionHost(std::string_view host);

nlohmann::json SuccessEnvelope(nlohmann::json data = nullptr, std::string_view message = "成功");
nlohmann::json FailureEnvelope(std::string_view code, std::string_view message);
// The body of an HTTP 403 for a login-only path reached without a valid login.
nlohmann::json ExpiredLoginBody();

}  // namespace dorvane::standin
