#pragma once

// The backend's plugin store: the store's plugins, one plugin's detail, the detail of one of its skills, and the
// downloads of a plugin package and of a skill's markdown text. The store calls go through the backend request
// client and send the client platform ("platform": "linux"); downloads go through the store's downloads
// (store_download.h) without any backend header, and end with them. Keys and addresses are trimmed before use.
//
// Failures reach the caller: the request client's errors unchanged (HttpCallError, RequestException), an
// envelope the request client lets through with a failure code as RequestException with its message,
// DownloadClientError, StoreError for a blank address or an empty download, and ServicesGoingError for a download
// that the store's downloads ended (or would not start) as they went.
#include <qcoro/qcorotask.h>

#include <QList>
#include <QPointer>
#include <QString>
#include <optional>

#include "common/download_client.h"
#include "skills/store/store_plugin_records.h"

namespace dorvane {

class Request;
class StoreDownloads;

class PluginsApi {
 public:
  static constexpr char kListPath[] = "/vellomir/plugins/list";
  static constexpr char kDetailPath[] = "/vellomir/plugins/detail";
  static constexpr char kSkillDetailPath[] = "/vellomir/plugins/skill/detail";

  PluginsApi(Request& request, StoreDownloads& downloads);
  virtual ~PluginsApi() = default;

  // The store's plugins in the answer's order, without entries that do not parse or that the store marks as
  // deleted; a "data" that is not a list gives the empty list.
  virtual QCoro::Task<QList<StorePluginItem>> fetchStorePlugins();
  // Nothing for a blank key (no request is sent) or a "data" that is no detail.
  virtual QCoro::Task<std::optional<StorePluginItem>> fetchPluginDetail(QString pluginKey);
  // Nothing when either key is blank (no request is sent) or "data" is no skill.
  virtual QCoro::Task<std::optional<PluginSkillItem>> fetchPluginSkillDetail(QString pluginKey, QString skillKey);
  // The package, written to a private file as it arrives (it may be up to 512 MiB). StoreError: "插件下载地址为空",
  // "插件包内容为空".
  virtual QCoro::Task<DownloadedFile> downloadPluginPackage(QString address);
  // The markdown text. StoreError: "技能正文下载地址为空", "技能正文为空".
  virtual QCoro::Task<QString> downloadSkillMarkdown(QString address);

 protected:
  Request& request_;
  QPointer<StoreDownloads> downloads_;
};

}  // namespace dorvane
