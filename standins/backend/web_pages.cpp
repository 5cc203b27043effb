/*
 * Serves five pages of the same build and logs what their script reports. AddWebPageRoutes makes
 * each page's HTML once, at registration; in the browser the script shows the local storage and
 * posts it to /web-pages/report, whose handler writes a log line. A click on the button ends at
 * the same route, after a call to the host application's bridge if there is one.
 */
#include <string>

#include "routes.h"

namespace dorvane::standin {
namespace {

struct WebPage {
  const char* path;
  const char* title;
};

// The web host's five pages that the application shows in its main window.
constexpr WebPage kWebPages[] = {
    {"/ai-law", "法律咨询"},
    {"/ai-case", "类案检索"},
    {"/legal-home", "法条检索"},
    {"/contract-review", "合同智审"},
    {"/intelligent-document", "智能文书"},
};

// Works byte by byte: the five characters are ASCII, and no byte of a longer UTF-8 sequence equals
// one of them, so Chinese text passes unchanged. Each input character is looked at once, so the
// "&" of an inserted entity is not escaped again.
std::string HtmlEscape(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

// A plain page that reports the keys and values of its local storage (the login values shortened to their
// length, so no log holds a credential) and offers the expired-login message and a link to another site, at
// fixed places for a driver that clicks: the button's 240×48 box at (24, 24), the link's at (24, 84).
std::string PageHtml(const WebPage& page, const std::string& other_site) {
  // The top padding of 144px keeps the text clear of the fixed boxes, the lower of which ends at
  // 84 + 48 = 132. The line height of 46 is the box's 48 less its two 1px borders, which centres
  // the label. Titles come from the constant table and go in unescaped.
  std::string html =
      "<!DOCTYPE html>\n<html lang=\"zh-CN\">\n<head>\n<meta charset=\"utf-8\">\n<title>" + std::string(page.title) +
      "</title>\n<style>body{font-family:sans-serif;margin:0;padding:144px 24px 24px;color:#222}"
      "#authExpired,#otherSite{position:fixed;left:24px;box-sizing:border-box;width:240px;height:48px;margin:0;"
      "padding:0;font-size:16px;line-height:46px;text-align:center;border:1px solid #3f59ff;border-radius:8px;"
      "background:#fff;color:#3f59ff;text-decoration:none}#authExpired{top:24px}#otherSite{top:84px}"
      "pre{background:#f5f6fa;padding:12px}</style>\n</head>\n<body>\n<h1>" +
      std::string(page.title) + "</h1>\n<p>本页面由本地替身服务提供，仅用于开发与测试。</p>\n" +
      "<button id=\"authExpired\" type=\"button\">模拟登录失效</button>\n";
  // Without an address the page has no link element at all, though the style rule for it remains.
  if (!other_site.empty()) {
    html += "<a id=\"otherSite\" class=\"site\" href=\"" + HtmlEscape(other_site) + "\">前往其他站点</a>\n";
  }
  // The script comes after the elements it looks up, so they exist when it runs. A 12-character
  // token is shown and sent as "[12 chars]"; in a parsed `user` value only accessToken is replaced
  // this way. The click is reported even without a bridge, with `bridged` false.
  html += R"HTML(<pre id="storage"></pre>
<script>
(function () {
  function shortened(key, value) {
    if (key === 'token') return '[' + value.length + ' chars]';
    if (key !== 'user') return value;
    try {
      var user = JSON.parse(value);
      if (user && typeof user.accessToken === 'string' && user.accessToken !== '') {
        user.accessToken = '[' + user.accessToken.length + ' chars]';
      }
      return JSON.stringify(user);
    } catch (e) { return value; }
  }
  var storage = {};
  for (var i = 0; i < localStorage.length; i++) {
    var key = localStorage.key(i);
    storage[key] = shortened(key, localStorage.getItem(key));
  }
  document.getElementById('storage').textContent = JSON.stringify(storage, null, 2);
  function report(body) {
    body.path = location.pathname;
    body.origin = location.origin;
    fetch('/web-pages/report', { method: 'POST', headers: { 'Content-Type': 'application/json' },
                                 body: JSON.stringify(body) });
  }
  report({ storage: storage });
  document.getElementById('authExpired').addEventListener('click', function () {
    var bridged = !!window.vellomirHost;
    if (bridged) window.vellomirHost.callHandler('vellomirAuthExpired');
    report({ event: 'vellomirAuthExpired', bridged: bridged });
  });
})();
</script>
</body>
</html>
)HTML";
  return html;
}

}  // namespace

void AddWebPageRoutes(RouteTable& routes, StandinState& state) {
  for (const WebPage& page : kWebPages) {
    // The link is read here, so a later change of the options does not reach the pages. The
    // handler copies the text because this variable ends with the loop step.
    const std::string html = PageHtml(page, state.options.web_link);
    routes.AddRaw("GET", page.path, Access::kOpen, [html](const ApiCall&, httplib::Response& response) {
      response.set_content(html, "text/html; charset=utf-8");
    });
  }
  routes.AddRaw("POST", "/web-pages/report", Access::kOpen, [&state](const ApiCall& call, httplib::Response& response) {
    const nlohmann::json& body = call.body;
    // value() throws on JSON that is not an object, so this check has to come before the reads
    // below.
    if (!body.is_object()) {
      response.status = 400;
      return;
    }
    const std::string path = body.value("path", "");
    const std::string origin = body.value("origin", "");
    // The key's presence tells the two reports apart: the one on page load carries "storage", the
    // one on a click carries "event" and "bridged".
    if (body.contains("storage")) {
      state.log->info("web page {} at {} local storage: {}", path, origin, body["storage"].dump());
    } else {
      state.log->info("web page {} at {} sent {} (bridge: {})", path, origin, body.value("event", ""),
                      body.value("bridged", false) ? "yes" : "no");
    }
    response.status = 204;
  });
}

}  // namespace dorvane::standin
