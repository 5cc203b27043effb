/*
 * Makes the function through which a chip's hover gets an article's summary. Calling it starts a
 * coroutine that asks the backend and turns the answer into a map under the keys the popover's
 * texts are read from. An answer without a summary becomes nullopt, and a missing backend an
 * exception.
 */
#include "cards/panels/fact_hover_request.h"

#include <stdexcept>

#include "cards/card_services.h"
#include "cards/detail/result_card_detail_api.h"

namespace dorvane {
namespace {

// The arguments are taken by value so that they live in the coroutine's frame during the wait.
QCoro::Task<std::optional<QVariantMap>> requestFactHoverSummary(QPointer<CardServices> services, QString factName,
                                                                QString factCnOrder) {
  // Checked at each call, because the services may have been destroyed since the fetch was made;
  // the QPointer is null then.
  if (!services || services->request() == nullptr) throw std::runtime_error("no backend");
  const std::optional<FactHoverInfo> info =
      co_await ResultCardDetailApi::fetchFactContentHover(*services->request(), factName, factCnOrder);
  if (!info) co_return std::nullopt;
  co_return QVariantMap{{QStringLiteral("factName"), info->factName},
                        {QStringLiteral("factCnOrder"), info->factCnOrder},
                        {QStringLiteral("content"), info->content},
                        {QStringLiteral("state"), info->state},
                        {QStringLiteral("factLevel"), info->factLevel},
                        {QStringLiteral("publishDepartment"), info->publishDepartment},
                        {QStringLiteral("publishDate"), info->publishDate},
                        {QStringLiteral("implementDate"), info->implementDate}};
}

}  // namespace

FactCodeHover::Fetch factHoverRequest(CardServices* services) {
  // A plain lambda, not a coroutine: it passes its pointer on by value, so a running request does
  // not need the lambda to stay alive.
  return [services = QPointer<CardServices>(services)](QString factName, QString factCnOrder) {
    return requestFactHoverSummary(services, std::move(factName), std::move(factCnOrder));
  };
}

}  // namespace dorvane
