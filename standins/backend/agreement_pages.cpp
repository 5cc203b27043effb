/*
 * Serves two fixed HTML agreement pages over plain GET routes registered as open. Both pages go
 * through one shared HTML shell, are built on first use and then stay in memory for the life of
 * the process. The route handlers hold no state of their own: each one copies the finished page
 * into its answer.
 */
#include <string>

#include "envelope.h"
#include "routes.h"

namespace dorvane::standin {
namespace {

// Title and body are inserted as they stand, with no HTML escaping, so both must already be valid
// markup. The title is used twice, for the head and the h1.
std::string Page(const std::string& title, const std::string& body) {
  return "<!DOCTYPE html>\n<html lang=\"zh-CN\">\n<head>\n<meta charset=\"utf-8\">\n<title>" + title +
         "</title>\n<style>body{font-family:sans-serif;max-width:760px;margin:40px auto;padding:0 20px;"
         "line-height:1.7;color:#222}h1{font-size:24px}</style>\n</head>\n<body>\n<h1>" +
         title + "</h1>\n" + body + "</body>\n</html>\n";
}

const std::string& UserAgreement() {
  // A function-local static is initialised exactly once even when several worker threads arrive
  // together, so the returned reference can be shared.
  static const std::string page =
      Page("Dorvane用户协议",
           "<p>本页面由本地替身服务提供，仅用于开发与测试，不构成正式协议。</p>\n"
           "<h2>一、服务内容</h2>\n<p>Dorvane 为法律工作者提供基于人工智能的文书阅读、检索与编辑辅助。"
           "生成的内容仅供参考，不构成法律意见。</p>\n"
           "<h2>二、账号</h2>\n<p>您通过手机号验证码或扫码登录。请妥善保管您的设备与登录状态。</p>\n"
           "<h2>三、数据</h2>\n<p>案件文件保存在您本机的工作文件夹中。您发送给模型的内容会经由服务端转发处理。</p>\n");
  return page;
}

const std::string& PaymentAgreement() {
  static const std::string page =
      Page("Dorvane付费服务协议",
           "<p>本页面由本地替身服务提供，仅用于开发与测试，不构成正式协议。</p>\n"
           "<h2>一、会员服务</h2>\n<p>会员权益以购买时页面展示为准，自支付成功起生效。</p>\n"
           "<h2>二、积分</h2>\n<p>积分可通过签到等方式获得，仅限本账号使用，不可转让或兑换现金。</p>\n");
  return page;
}

}  // namespace

void AddAgreementRoutes(RouteTable& routes) {
  const std::string root = std::string(kApiRoot) + "/vellomir/agreement/";
  routes.AddRaw("GET", root + "user.html", Access::kOpen, [](const ApiCall&, httplib::Response& response) {
    response.set_content(UserAgreement(), "text/html; charset=utf-8");
  });
  routes.AddRaw("GET", root + "payment.html", Access::kOpen, [](const ApiCall&, httplib::Response& response) {
    response.set_content(PaymentAgreement(), "text/html; charset=utf-8");
  });
}

}  // namespace dorvane::standin
