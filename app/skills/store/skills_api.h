#pragma once

// The backend's skill store: the list of store skills, one skill's detail, and the downloads of a skill's
// markdown text (preview) and of its package (install). List and detail go through the backend request client
// (login headers, envelope); downloads go through the store's downloads (store_download.h) on the absolute
// addresses the store hands out, without any backend header, and end with them.
//
// Failures reach the caller: the request client's errors unchanged (HttpCallError, RequestException), an
// envelope the request client lets through with a failure code (the expired login, the codes shown to the user)
// as RequestException with its message, DownloadClientError, StoreError for the checks below, and
// ServicesGoingError for a download that the store's downloads ended (or would not start) as they went.
#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QString>

#include "skills/store/store_skill_records.h"

namespace dorvane {

class Request;
class StoreDownloads;

class SkillsApi {
 public:
  static constexpr char kListPath[] = "/vellomir/skills/list";
  static constexpr char kDetailPath[] = "/vellomir/skills/detail";

  SkillsApi(Request& request, StoreDownloads& downloads);
  virtual ~SkillsApi() = default;

  // The store's skills in the answer's order; entries that do not parse are dropped; a "data" that is not a
  // list gives the empty list.
  virtual QCoro::Task<QList<StoreSkillItem>> fetchStoreSkillsList();
  // The detail of the skill `skillId` (trimmed). StoreError: a blank id (argument "skillId", "不能为空"), a
  // "data" that is no detail ("技能详情响应格式无效"), a detail of another skill, compared ignoring case
  // ("技能详情响应的 skillId 不匹配").
  virtual QCoro::Task<StoreSkillDetail> fetchSkillDetail(QString skillId);
  // The text at `address` (trimmed), unchanged. StoreError: "下载地址为空", "下载内容为空".
  virtual QCoro::Task<QString> downloadMarkdownFromUrl(QString address);
  // The package of `detail`. StoreError: "技能包下载地址为空", "技能包内容为空", a length other than the
  // detail's archive size ("技能包大小校验失败：期望 N 字节，实际 M 字节"), and, when the detail carries a
  // SHA-256, a package that does not match it ("技能包校验失败：SHA-256 不一致").
  virtual QCoro::Task<QByteArray> downloadSkillPackage(StoreSkillDetail detail);

 protected:
  Request& request_;
  QPointer<StoreDownloads> downloads_;
};

}  // namespace dorvane
