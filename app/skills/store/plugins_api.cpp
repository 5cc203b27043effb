/*
 * Talks to the plugin store in two ways. The detail and list calls post a small JSON body through
 * the request client, take "data" out of the reply and hand it to the record parsers, where
 * something unparsable becomes an absent result and not an error. The downloads go through
 * StoreDownloads, which may be gone before this object is.
 */
#include "skills/store/plugins_api.h"

#include "backend/json_text.h"
#include "backend/request.h"
#include "common/platform_values.h"
#include "skills/store/store_download.h"
#include "skills/store/store_reply.h"

namespace dorvane {

using namespace Qt::StringLiterals;

// downloads_ is a QPointer and turns null when the downloads are destroyed, while request_ is a
// plain reference and must outlive this object.
PluginsApi::PluginsApi(Request& request, StoreDownloads& downloads) : request_(request), downloads_(&downloads) {}

QCoro::Task<QList<StorePluginItem>> PluginsApi::fetchStorePlugins() {
  Json body = Json::object();
  body["platform"] = kWirePlatform;
  const Json reply = co_await request_.post(QString::fromLatin1(kListPath), std::move(body));
  // The reply is held in a local of its own because data may refer into it while the loop runs.
  const Json& data = storeReplyData(reply);
  QList<StorePluginItem> plugins;
  if (!data.is_array()) co_return plugins;
  for (const Json& entry : data) {
    std::optional<StorePluginItem> plugin = StorePluginItem::tryParse(entry);
    // An entry that does not parse costs just itself; the rest of the list is still answered.
    if (plugin && !plugin->isDeletedInStore()) plugins.append(std::move(*plugin));
  }
  co_return plugins;
}

QCoro::Task<std::optional<StorePluginItem>> PluginsApi::fetchPluginDetail(QString pluginKey) {
  const QString key = pluginKey.trimmed();
  if (key.isEmpty()) co_return std::nullopt;
  Json body = Json::object();
  body["pluginKey"] = utf8(key);
  body["platform"] = kWirePlatform;
  const Json reply = co_await request_.post(QString::fromLatin1(kDetailPath), std::move(body));
  co_return StorePluginItem::tryParseDetail(storeReplyData(reply));
}

QCoro::Task<std::optional<PluginSkillItem>> PluginsApi::fetchPluginSkillDetail(QString pluginKey, QString skillKey) {
  const QString plugin = pluginKey.trimmed();
  const QString skill = skillKey.trimmed();
  // The blank check is made on the trimmed keys, so "  " counts as missing and nothing is posted.
  if (plugin.isEmpty() || skill.isEmpty()) co_return std::nullopt;
  Json body = Json::object();
  body["pluginKey"] = utf8(plugin);
  body["skillKey"] = utf8(skill);
  body["platform"] = kWirePlatform;
  const Json reply = co_await request_.post(QString::fromLatin1(kSkillDetailPath), std::move(body));
  co_return PluginSkillItem::tryParse(storeReplyData(reply));
}

QCoro::Task<DownloadedFile> PluginsApi::downloadPluginPackage(QString address) {
  // Checked at the start of the call, before the pointer is used; the error reaches the caller
  // through the task.
  if (!downloads_) throw ServicesGoingError();
  // The two texts are the messages for a blank address and for an empty package.
  DownloadedFile package = co_await downloads_->fetchFile(StoreDownloadKind::pluginPackage, std::move(address),
                                                          u"插件下载地址为空"_s, u"插件包内容为空"_s);
  co_return package;
}

QCoro::Task<QString> PluginsApi::downloadSkillMarkdown(QString address) {
  if (!downloads_) throw ServicesGoingError();
  const QByteArray body = co_await downloads_->fetch(StoreDownloadKind::markdown, std::move(address),
                                                     u"技能正文下载地址为空"_s, u"技能正文为空"_s);
  // Bytes that are not valid UTF-8 become replacement characters here and do not fail the call.
  co_return QString::fromUtf8(body);
}

}  // namespace dorvane
