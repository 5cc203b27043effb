/*
 * Turns the skill store's answers into records and its addresses into checked bytes. The list and
 * detail calls post JSON, unwrap the envelope with storeReplyData and parse what is left; both
 * downloads hand an address to StoreDownloads::fetch, which bounds and awaits the body. The detail
 * links the two halves: its address, size and digest drive the package download.
 */
#include "skills/store/skills_api.h"

#include <QCryptographicHash>

#include "backend/json_text.h"
#include "backend/request.h"
#include "common/off_thread.h"
#include "skills/store/store_download.h"
#include "skills/store/store_error.h"
#include "skills/store/store_reply.h"

namespace dorvane {

using namespace Qt::StringLiterals;

SkillsApi::SkillsApi(Request& request, StoreDownloads& downloads) : request_(request), downloads_(&downloads) {}

QCoro::Task<QList<StoreSkillItem>> SkillsApi::fetchStoreSkillsList() {
  const Json reply = co_await request_.post(QString::fromLatin1(kListPath), Json::object());
  const Json& data = storeReplyData(reply);
  QList<StoreSkillItem> items;
  if (!data.is_array()) co_return items;
  for (const Json& entry : data) {
    if (std::optional<StoreSkillItem> item = StoreSkillItem::tryParse(entry)) items.append(std::move(*item));
  }
  co_return items;
}

QCoro::Task<StoreSkillDetail> SkillsApi::fetchSkillDetail(QString skillId) {
  // The trimmed id is both sent and compared, so "  contract-review " still matches an answer for
  // "contract-review".
  const QString id = skillId.trimmed();
  if (id.isEmpty()) throw StoreError(StoreError::Kind::argument, u"不能为空"_s, u"skillId"_s);
  Json body = Json::object();
  body["skillId"] = utf8(id);
  const Json reply = co_await request_.post(QString::fromLatin1(kDetailPath), std::move(body));
  std::optional<StoreSkillDetail> detail = StoreSkillDetail::tryParse(storeReplyData(reply));
  if (!detail) throw StoreError(StoreError::Kind::format, u"技能详情响应格式无效"_s);
  if (detail->skillId.compare(id, Qt::CaseInsensitive) != 0) {
    throw StoreError(StoreError::Kind::format, u"技能详情响应的 skillId 不匹配"_s);
  }
  co_return std::move(*detail);
}

QCoro::Task<QString> SkillsApi::downloadMarkdownFromUrl(QString address) {
  // The QPointer turns null once the downloads object is destroyed.
  if (!downloads_) throw ServicesGoingError();
  const QByteArray body = co_await downloads_->fetch(StoreDownloadKind::markdown, std::move(address), u"下载地址为空"_s,
                                                     u"下载内容为空"_s);
  co_return QString::fromUtf8(body);
}

QCoro::Task<QByteArray> SkillsApi::downloadSkillPackage(StoreSkillDetail detail) {
  if (!downloads_) throw ServicesGoingError();
  // The declared size also caps the read: a body slightly off reaches the size check below, one
  // far larger fails inside fetch.
  QByteArray package =
      co_await downloads_->fetch(StoreDownloadKind::skillPackage, detail.downloadUrl, u"技能包下载地址为空"_s,
                                 u"技能包内容为空"_s, detail.archiveSize);
  if (package.size() != detail.archiveSize) {
    throw StoreError(StoreError::Kind::state,
                     u"技能包大小校验失败：期望 %1 字节，实际 %2 字节"_s.arg(detail.archiveSize).arg(package.size()));
  }
  if (!detail.archiveSha256.isEmpty()) {
    // The capture shares the bytes by reference count, so the worker holds them without a deep
    // copy.
    auto task =
        runOffThread([package] { return QCryptographicHash::hash(package, QCryptographicHash::Sha256).toHex(); });
    const QByteArray actual = co_await task;
    // toHex gives lower-case digits, hence the lowered record.
    if (QString::fromLatin1(actual) != detail.archiveSha256.toLower()) {
      throw StoreError(StoreError::Kind::state, u"技能包校验失败：SHA-256 不一致"_s);
    }
  }
  co_return package;
}

}  // namespace dorvane
